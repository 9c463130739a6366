// The program's entry. It takes no arguments and reads no command line,
// environment, file or registry setting.
#include "Startup.h"

#include "forms/Application.h"

int main() {
    forms::Application app;
    return runProgram(app);
}
