// What the fuzz targets share: a conversion run through the converter's
// library on bytes in memory, a private folder for the files that roldump's
// and bnktool's code open, and the judgement of a run's messages.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "testkit/known_messages.h"

struct Conversion;

namespace fuzzing {

struct RunOutcome {
    bool exited;      // the run failed: the program would exit there
    int status;       // its status, when it did
    std::string err;  // what it printed on standard error
};

// Sets up the private folder; call once, from LLVMFuzzerInitialize.
void init_harness();

// Ends the fuzz run with a report when the outcome breaks a rule of the
// programs: an exit status other than 1, or messages that the program
// does not have, or a failed run without its one error message.
void judge(const RunOutcome& outcome, const std::vector<KnownMessage>& known);

// Ends the fuzz run with a report on standard error.
[[noreturn]] void finding(const std::string& what, const RunOutcome& outcome);

// Files in the private folder.
std::string sandbox_path(const std::string& name);
void write_sandbox_file(const std::string& name, const uint8_t* data, size_t size);
void write_sandbox_file(const std::string& name, const std::string& bytes);

// One conversion as rezed runs it, through the library's convert_song, on
// the MIDI file's bytes in memory: rule_step stands where the rule file is
// read (it fills the conversion's rules and loaded bank, or records a
// failure), and the song goes to *rol. The progress lines are dropped,
// standard error's text and the status come back as the program would
// leave them. The output step's own checks before writing are left out:
// no input of the fuzz targets' size can hold the 32768 tempo or
// instrument changes that the ROL count word refuses, nor name an input
// as its output. What the conversion took is given back within the call;
// `inspect`, when given, sees it after a successful run, before that.
struct ConvertRun {
    const uint8_t* midi;
    size_t midi_size;
    bool (*rule_step)(void* context, Conversion* cv);
    void (*inspect)(void* context, const Conversion& cv);
    void* context;
};
RunOutcome convert(const ConvertRun& run, std::string* rol);

// An in-memory stream for the text a program writes to a FILE.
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
