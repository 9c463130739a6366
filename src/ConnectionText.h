#pragma once

#include <string>

// The connection text that the connection dialog builds for each mode, from
// the trimmed values of its boxes. Ordinary values go in as they stand; a
// value that holds ';', a quote, or starts with '=' is quoted the OLE DB way
// so that it cannot add or change a key of the text.
std::string windowsAuthConnectionText(const std::string& server);
std::string sqlServerAuthConnectionText(const std::string& server, const std::string& user,
                                        const std::string& password);
