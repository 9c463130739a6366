#pragma once

#include "odbc/Command.h"
#include "odbc/Connection.h"
#include "odbc/Query.h"

#include <string>

// The data module: the program's one connection with its command and query.
class TDM {
public:
    TDM();

    odbc::Connection conn1;
    odbc::Command comm1;
    odbc::Query Query1;
    std::string connStr;
};

extern TDM* DM;
