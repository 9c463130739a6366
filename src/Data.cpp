#include "Data.h"

TDM* DM = nullptr;

TDM::TDM() : comm1(conn1), Query1(conn1) {}
