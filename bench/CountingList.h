#pragma once

#include "DatabaseList.h"

#include <cstddef>
#include <string>

// The registered names as the probes take them: counted, none kept, so that
// what is measured is the database path alone.
class CountingList : public NameList {
public:
    void clear() override { count = 0; }
    void append(const std::string&) override { ++count; }
    std::size_t count = 0;
};
