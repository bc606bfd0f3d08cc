// The two command lines every program answers the same way: --help and
// --version, each as the only argument.
#pragma once

// With --help alone, prints usage and a pointer to the program's manual page
// on standard output; with --version alone, the program's name and version.
// Either ends the run with status 0. Any other command line returns at once
// and is the program's own.
void answer_help_or_version(int argc, char** argv, const char* program, const char* usage);
