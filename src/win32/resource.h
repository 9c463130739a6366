#pragma once

// Resource ids of the program (logcompress.rc, Bitmaps.rc).
#define IDB_IMAGE1 101
