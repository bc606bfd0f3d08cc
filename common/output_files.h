// The files that one run of a program writes, taken together: checked
// against each other and against the run's inputs before anything is
// written, each written completely to a temporary file beside its place,
// and put in their places together only when all are complete. Every
// program writes its outputs through this one module, in these steps:
//
//     OutputError e = output_check(&run);         // outputs and inputs set
//     if (!e.problem) e = output_open_all(&run);
//     ... write to run.outputs[i].file, then for each output:
//     if (!e.problem) e = output_finish(&run, i);
//     if (!e.problem) e = output_commit(&run);
//     if (e.problem) output_abandon(&run);        // and print e its own way
//
// Nothing prints or ends the run here: each error comes back with its
// errno value, for the program's own message.
//
// What a path is decides how it is written:
// - "-" is standard output, written as it is (in binary on Windows);
// - a path that leads to one of the process's own open descriptors
//   (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N) is written to
//   that descriptor, as "-" is to standard output;
// - a path that names a device, a FIFO or another file that is not a
//   regular one (on Windows, a reserved device name) is opened and written
//   directly;
// - a regular file, or a name where nothing is yet, is written to a
//   temporary file in the folder of the file it replaces (the end of the
//   chain of symbolic links the path starts, which stay), which takes its
//   place in output_commit.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

struct OutputFile {
    std::string path;           // as given, for messages
    bool regular_only = false;  // anything but a regular file is refused (EEXIST)
    // Filled in by output_check:
    std::string target;      // the file written: the path, or the end of its links
    bool replacing = false;  // through a temporary file that replaces target
    int descriptor = -1;     // an open descriptor written as it is, or -1
    FILE* file = nullptr;    // open from output_open_all to output_finish
};

struct OutputRun {
    std::vector<OutputFile> outputs;
    std::vector<std::string> inputs;  // the files the run reads
    const char* prefix = "output";    // of the temporary files' names
};

enum OutputProblem {
    OUTPUT_FINE,
    OUTPUT_IS_INPUT,       // output `output` names input `other`
    OUTPUT_NAMED_TWICE,    // outputs `other` and `output` name one file
    OUTPUT_CANNOT_CREATE,  // with `error`
    OUTPUT_CANNOT_WRITE,   // with `error`
};

struct OutputError {
    OutputProblem problem;
    size_t output;  // which output
    size_t other;   // the input or the earlier output it clashes with
    int error;      // the errno value, for the last two problems
};

// Decides how each output is written, and refuses before anything is
// opened an output that names an input or an earlier output: one file,
// whether or not it exists yet, by its folder (the folder itself, however
// it is reached) and its name (on Windows in any case), or, for files that
// exist, by their identity (a hard link is one file with the other). A
// character device (a terminal, /dev/null) may be an input and an output
// at once; two outputs never name one file. A chain of links that does
// not end (ELOOP), a folder (EISDIR) and a file that a folder with the
// sticky bit keeps from being replaced (EPERM) are OUTPUT_CANNOT_CREATE;
// a link to nothing makes the file it names.
OutputError output_check(OutputRun* run);

// Opens every output, the temporary files first: on a failure, nothing has
// been written (the temporary files made so far stay until output_abandon
// or the exit). A regular_only output that is not a regular file is
// OUTPUT_CANNOT_CREATE with EEXIST.
OutputError output_open_all(OutputRun* run);

// Writes out output `i`, brings a temporary file to the disk, and closes
// the file: OUTPUT_CANNOT_WRITE with the reason when any write to it
// failed. Standard output is flushed, not closed.
OutputError output_finish(OutputRun* run, size_t i);

// Puts every finished temporary file in its place, in the order of the
// outputs, through install_temporary_files: a rename that fails puts the
// outputs renamed before it back as they were (OUTPUT_CANNOT_CREATE).
OutputError output_commit(OutputRun* run);

// Closes what is open and removes the temporary files, after a failure.
void output_abandon(OutputRun* run);

// The rest of a run that passed output_check, whose outputs are strings of
// bytes, one for each output in order: open, write, finish, commit, or
// abandon on the first failure.
OutputError output_write_all(OutputRun* run, const std::vector<std::string>& contents);

// On Windows, puts standard output into binary mode, so that no byte 0x0A
// gains a 0x0D; nothing elsewhere.
void binary_standard_output();
