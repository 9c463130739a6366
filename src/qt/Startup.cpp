#include "Startup.h"

#include "Data.h"
#include "main.h"

#include "forms/Application.h"

#include <memory>

void createProgramObjects(forms::Application& app) {
    app.createForm(Frm_main);
    app.adopt(std::make_unique<TDM>(), DM);
}

int runProgram(forms::Application& app) {
    int exitCode = 1;
    try {
        createProgramObjects(app);
        exitCode = app.run();
    } catch (const std::exception& error) {
        app.showException(error);
    }
    app.destroyOwned();
    return exitCode;
}
