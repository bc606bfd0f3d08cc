// bnktool's code ends the process with exit on every error. Its fuzz
// target is linked with --wrap for exit, malloc, calloc, realloc, free,
// fopen and fclose (see CMakeLists.txt): while a guarded run is active,
// exit jumps back into guarded_run, every block and every file that the
// product code takes is recorded, and whatever the run left behind is
// released when it ends, as the end of a process would. Product code may
// open only the files of the private folder: a relative name refers to
// the folder, and any other path does not exist.
#pragma once
#include "fuzz/harness.h"

namespace fuzzing {

// Call once, after init_harness.
void init_exit_guard();

// Calls body(context) with standard output going nowhere and standard
// error collected. Returns when body returns or when the product calls
// exit.
RunOutcome guarded_run(void (*body)(void* context), void* context);

// Whether product code is running inside guarded_run, and has not exited.
bool run_is_guarded();

}  // namespace fuzzing
