/*
 * Runs a conversion on bytes in memory and reduces it to a RunOutcome, which judge holds against
 * the known messages and finding reports before it aborts. init_harness must come first, because
 * the file functions build their paths on the folder it makes. The Conversion is shared by
 * successive runs: convert initialises it on entry and frees what it holds before returning, so
 * nothing may keep a pointer into it afterwards.
 */
#include "fuzz/harness.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

#include "common/console.h"
#include "common/failure.h"
#include "common/fatal_error.h"
#include "converter/conversion.h"
#include "converter/driver.h"
#include "converter/rol_writer.h"

namespace {

std::string sandbox;
bool show_output;  // FUZZ_SHOW_OUTPUT set: the product's output stays visible
// Taken once: a conversion holds the MIDI file's 64 KB read buffer, and
// under the address sanitizer taking and giving back a block that large
// for every run halved the number of runs a second.
Conversion* run_conversion;

// Runs through atexit, so a normal exit removes the folder, while abort, which skips such
// handlers, leaves it in place.
void remove_sandbox() {
    if (sandbox.empty()) return;
    std::string command = "rm -rf '" + sandbox + "'";
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "cannot remove %s\n", sandbox.c_str());
}

// The single context that both steps receive: the rule step needs the run, the output step the
// string.
struct SongOutput {
    const fuzzing::ConvertRun* run;
    std::string* rol;
};

// Unwraps the shared context, so that the target's rule step sees its own context and not the
// SongOutput.
bool run_rule_step(void* context, Conversion* cv) {
    const fuzzing::ConvertRun& run = *static_cast<SongOutput*>(context)->run;
    return run.rule_step(run.context, cv);
}

// The writer's messages go to the conversion's console, so they land in the text that judge
// examines.
bool write_song(void* context, Conversion* cv) {
    std::string messages;
    write_rol_song(*cv, static_cast<SongOutput*>(context)->rol, &messages);
    console_puts(cv->console.err, messages.c_str());
    return true;
}

}  // namespace

namespace fuzzing {

void init_harness() {
    show_output = std::getenv("FUZZ_SHOW_OUTPUT") != nullptr;
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/rezed-fuzz-XXXXXX";
    // mkdtemp replaces the X's in place, so the pattern holds the real folder name afterwards.
    if (!mkdtemp(&pattern[0])) {
        std::perror("mkdtemp");
        std::abort();
    }
    sandbox = pattern;
    std::atexit(remove_sandbox);
}

std::string sandbox_path(const std::string& name) {
    return sandbox + "/" + name;
}

void write_sandbox_file(const std::string& name, const uint8_t* data, size_t size) {
    std::string path = sandbox_path(name);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
        std::perror(path.c_str());
        std::abort();
    }
    size_t done = 0;
    // write may take fewer bytes than asked, hence the loop; with size 0 it is skipped and the
    // file stays empty.
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) {
            std::perror(path.c_str());
            std::abort();
        }
        done += static_cast<size_t>(n);
    }
    close(fd);
}

void write_sandbox_file(const std::string& name, const std::string& bytes) {
    write_sandbox_file(name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

RunOutcome convert(const ConvertRun& run, std::string* rol) {
    RunOutcome outcome{false, 0, ""};
    ConsoleText text;
    if (!run_conversion) run_conversion = new Conversion;
    Conversion* cv = run_conversion;
    init_conversion(cv, text_console(&text));
    cv->midi_path = "input.mid";
    MidiSource source{nullptr, 0, run.midi, run.midi_size, 0};
    SongOutput output{&run, rol};
    ConvertSteps steps{&source, run.rule_step ? run_rule_step : nullptr, write_song, &output};
    bool converted;
    try {
        converted = convert_song(cv, steps);
    } catch (const std::bad_alloc&) {
        // An exhausted heap becomes a failed run like any other, so the clean-up below still
        // happens.
        converted = fail_out_of_memory(&cv->failure);
    }
    if (converted && run.inspect) run.inspect(run.context, *cv);
    if (!converted) {
        outcome.exited = true;
        outcome.status = cv->failure.status;
        // Appended after whatever the run had already printed. It must be read before
        // free_conversion, as the failure lives in the conversion.
        text.err += cv->failure.out_of_memory ? out_of_memory_message : cv->failure.message;
        if (cv->failure.out_of_memory) outcome.status = 1;
    }
    free_conversion(cv);
    outcome.err.swap(text.err);
    if (show_output) {
        std::fwrite(text.out.data(), 1, text.out.size(), stdout);
        std::fwrite(outcome.err.data(), 1, outcome.err.size(), stderr);
    }
    return outcome;
}

// The abort is what makes the fuzzer record the current input as a crash.
void finding(const std::string& what, const RunOutcome& outcome) {
    std::fprintf(stderr, "\n==== finding: %s\n", what.c_str());
    if (outcome.exited) std::fprintf(stderr, "==== exit status %d\n", outcome.status);
    std::fprintf(stderr, "==== standard error of the run:\n%s\n==== end\n", outcome.err.c_str());
    std::abort();
}

void judge(const RunOutcome& outcome, const std::vector<KnownMessage>& known) {
    if (outcome.exited && outcome.status != 1)
        finding("exit with status " + std::to_string(outcome.status), outcome);
    std::string problem = judge_messages(outcome.err, outcome.exited, known);
    if (!problem.empty()) finding(problem, outcome);
}

MemoryStream::MemoryStream() {
    file = open_memstream(&data, &size);
    if (!file) std::abort();
}

MemoryStream::~MemoryStream() {
    // Closing comes first, since it flushes into the buffer and updates the pointer that is then
    // freed.
    std::fclose(file);
    std::free(data);
}

std::string MemoryStream::contents() {
    // open_memstream brings data and size up to date only on a flush or close.
    std::fflush(file);
    return std::string(data, size);
}

}  // namespace fuzzing
