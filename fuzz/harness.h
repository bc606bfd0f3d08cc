// What the fuzz targets share: running product code that ends the process
// on every error as if it were a function, a conversion started anew for
// every run, a private folder for the files a run opens, and the
// judgement of a run's messages.
//
// The fuzz programs are linked with --wrap for exit, malloc, calloc,
// realloc, free, fopen and fclose (see CMakeLists.txt). While a guarded run
// is active, exit jumps back into guarded_run, every block and every file
// that the product code takes is recorded, and whatever the run left behind
// (the pool's blocks, the rule and instrument tables and the rule index,
// files an error left open) is released when it ends.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/known_messages.h"

struct Conversion;

namespace fuzzing {

struct RunOutcome {
    bool exited;      // the product called exit
    int status;       // its status, when it did
    std::string err;  // what it printed on standard error
};

// Sets up the private folder and the streams; call once, from
// LLVMFuzzerInitialize.
void init_harness();

// The conversion of the current run, made anew by guarded_run and printing
// on the process's standard streams.
Conversion& conversion();

// Starts the run's conversion anew, then calls body(context) with standard
// output going nowhere and standard error collected. Returns when body
// returns or when the product calls exit.
RunOutcome guarded_run(void (*body)(void* context), void* context);

// Whether product code is running inside guarded_run, and has not exited.
bool run_is_guarded();

// Ends the fuzz run with a report when the outcome breaks a rule of the
// programs: an exit status other than 1, or messages that the program
// does not have, or a failed run without its one error message.
void judge(const RunOutcome& outcome, const std::vector<KnownMessage>& known);

// Ends the fuzz run with a report on standard error.
[[noreturn]] void finding(const std::string& what, const RunOutcome& outcome);

// Files in the private folder. Product code may open only these: a
// relative name refers to the folder, and any other path does not exist.
std::string sandbox_path(const std::string& name);
void write_sandbox_file(const std::string& name, const uint8_t* data, size_t size);
void write_sandbox_file(const std::string& name, const std::string& bytes);

// The steps of a conversion as rezed runs them, from the opened MIDI file
// to the written song; rule_step stands where the rule file is read, and
// the song goes to rol instead of a file beside the MIDI file. The output
// step's own checks before writing are left out: no input of the fuzz
// targets' size can hold the 32768 tempo or instrument changes that the
// ROL count word refuses, nor name an input as its output.
void convert(const char* midi_path, void (*rule_step)(void* context), void* context, FILE* rol);

// An in-memory stream for the written song.
struct MemoryStream {
    char* data = nullptr;
    size_t size = 0;
    FILE* file = nullptr;
    MemoryStream();
    ~MemoryStream();
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;
    std::string contents();  // flushes first
};

}  // namespace fuzzing
