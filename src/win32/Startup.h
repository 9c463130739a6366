#pragma once

// The whole run: creates the main window Frm_main (the first form, hence
// the main form), then the data module DM, shows the window and runs the
// message loop until it closes; then destroys DM and Frm_main, in that
// order, leaving both globals null. An error at start-up gets the standard
// error report. Returns the message loop's exit code.
int runProgram();
