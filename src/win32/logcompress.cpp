// The program's entry. It takes no arguments and reads no command line,
// environment, file or registry setting.
#include "Startup.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    return runProgram();
}
