#include "Startup.h"

#include "Data.h"
#include "main.h"

#include "winforms/MessageLoop.h"
#include "winforms/Messages.h"

#include <memory>

int runProgram() {
    int exitCode = 1;
    std::unique_ptr<TFrm_main> form;
    std::unique_ptr<TDM> dm;
    try {
        form = std::make_unique<TFrm_main>();
        Frm_main = form.get();
        form->create();
        winforms::setMainForm(form->handle());
        dm = std::make_unique<TDM>();
        DM = dm.get();
        form->show();
        exitCode = winforms::runMessageLoop();
    } catch (const std::exception& error) {
        winforms::reportException(error);
    }
    DM = nullptr;
    dm.reset();
    Frm_main = nullptr;
    form.reset();
    winforms::setMainForm(nullptr);
    return exitCode;
}
