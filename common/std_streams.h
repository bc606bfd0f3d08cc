// Standard input, output and error, made safe to use before anything else
// is opened.
#pragma once

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so
// that no file the program opens later takes one of their numbers; the
// root folder, read-only, where /dev/null cannot be opened.
void open_closed_standard_streams();

// A write to a pipe whose reader has gone fails with EPIPE instead of
// ending the process, so that the program itself decides what such a
// write means.
void ignore_broken_pipes();
