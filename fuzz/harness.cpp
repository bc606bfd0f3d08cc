#include "fuzz/harness.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "common/failure.h"
#include "common/fatal_error.h"
#include "converter/conversion.h"
#include "converter/driver.h"
#include "converter/rol_writer.h"

extern "C" {
[[noreturn]] void __real_exit(int status);
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);
void __real_free(void* block);
FILE* __real_fopen(const char* path, const char* mode);
int __real_fclose(FILE* file);
}

namespace {

std::jmp_buf exit_jump;
bool guard_active;
int exit_status;
std::unordered_set<void*>* taken_blocks;
std::unordered_set<FILE*>* open_files;
std::string sandbox;
FILE* null_stream;
bool show_output;  // FUZZ_SHOW_OUTPUT set: the product's output stays visible
// Taken once, outside any run; what a run takes for it is released as the
// run's other blocks are.
Conversion* run_conversion;

void remove_sandbox() {
    if (sandbox.empty()) return;
    std::string command = "rm -rf '" + sandbox + "'";
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "cannot remove %s\n", sandbox.c_str());
}

// Restrict a path that product code opens to the private folder.
bool map_path(const char* path, std::string& mapped) {
    std::string p = path;
    if (p.find('/') == std::string::npos) {
        mapped = sandbox + "/" + p;
        return true;
    }
    std::string prefix = sandbox + "/";
    if (p.compare(0, prefix.size(), prefix) == 0 &&
        p.find('/', prefix.size()) == std::string::npos) {
        mapped = p;
        return true;
    }
    return false;
}

// What a run took and did not give back, as the end of a process would.
void release_leftovers() {
    for (FILE* f : *open_files) __real_fclose(f);
    open_files->clear();
    for (void* b : *taken_blocks) __real_free(b);
    taken_blocks->clear();
}

}  // namespace

extern "C" {

[[noreturn]] void __wrap_exit(int status) {
    if (!guard_active) __real_exit(status);
    guard_active = false;
    exit_status = status;
    std::longjmp(exit_jump, 1);
}

void* __wrap_malloc(size_t size) {
    void* block = __real_malloc(size);
    if (guard_active && block) taken_blocks->insert(block);
    return block;
}

void* __wrap_calloc(size_t count, size_t size) {
    void* block = __real_calloc(count, size);
    if (guard_active && block) taken_blocks->insert(block);
    return block;
}

void* __wrap_realloc(void* block, size_t size) {
    // A block that grows from nothing is taken as malloc takes one.
    bool taken = block ? taken_blocks && taken_blocks->erase(block) > 0 : guard_active;
    void* moved = __real_realloc(block, size);
    if (moved && taken)
        taken_blocks->insert(moved);
    else if (!moved && taken)
        taken_blocks->insert(block);
    return moved;
}

void __wrap_free(void* block) {
    if (block && taken_blocks) taken_blocks->erase(block);
    __real_free(block);
}

FILE* __wrap_fopen(const char* path, const char* mode) {
    if (!guard_active) return __real_fopen(path, mode);
    std::string mapped;
    if (!map_path(path, mapped)) {
        errno = ENOENT;
        return nullptr;
    }
    FILE* file = __real_fopen(mapped.c_str(), mode);
    if (file) open_files->insert(file);
    return file;
}

int __wrap_fclose(FILE* file) {
    if (open_files) open_files->erase(file);
    return __real_fclose(file);
}

}  // extern "C"

namespace fuzzing {

bool run_is_guarded() {
    return guard_active;
}

void init_harness() {
    taken_blocks = new std::unordered_set<void*>();
    open_files = new std::unordered_set<FILE*>();
    // Room enough that no run grows them (see fuzz_bnk.cpp).
    taken_blocks->reserve(1u << 16);
    open_files->reserve(64);
    show_output = std::getenv("FUZZ_SHOW_OUTPUT") != nullptr;
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/rezed-fuzz-XXXXXX";
    if (!mkdtemp(&pattern[0])) {
        std::perror("mkdtemp");
        std::abort();
    }
    sandbox = pattern;
    std::atexit(remove_sandbox);
    null_stream = __real_fopen("/dev/null", "w");
    if (!null_stream) std::abort();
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

Conversion& conversion() {
    if (!run_conversion) run_conversion = new Conversion;
    return *run_conversion;
}

RunOutcome guarded_run(void (*body)(void*), void* context) {
    init_conversion(&conversion(), standard_console());
    char* err_data = nullptr;
    size_t err_size = 0;
    FILE* err_stream = open_memstream(&err_data, &err_size);
    if (!err_stream) std::abort();
    FILE* saved_out = stdout;
    FILE* saved_err = stderr;
    if (!show_output) stdout = null_stream;
    stderr = err_stream;

    RunOutcome outcome{false, 0, ""};
    if (setjmp(exit_jump) == 0) {
        guard_active = true;
        body(context);
        guard_active = false;
    } else {
        outcome.exited = true;
        outcome.status = exit_status;
    }
    std::fflush(stdout);
    stdout = saved_out;
    stderr = saved_err;
    __real_fclose(err_stream);
    outcome.err.assign(err_data, err_size);
    __real_free(err_data);
    release_leftovers();
    if (show_output) std::fwrite(outcome.err.data(), 1, outcome.err.size(), stderr);
    return outcome;
}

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

void convert(const char* path, void (*rule_step)(void*), void* context, FILE* rol) {
    Conversion* cv = &conversion();
    // A failure ends the run as it ends rezed.
    cv->midi_path = path;
    cv->midi_file = std::fopen(path, "rb");
    if (!cv->midi_file) fail(&cv->failure, "Error: Can't open MIDI file %s.\n", path);
    if (!cv->midi_file) exit_with_failure(&cv->failure, out_of_memory);
    if (rule_step) rule_step(context);
    MidiSource source{cv->midi_file, 0};
    if (!scan_and_assign_voices(cv, &source)) exit_with_failure(&cv->failure, out_of_memory);
    std::string bytes;
    std::string messages;
    write_rol_song(*cv, &bytes, &messages);
    std::fputs(messages.c_str(), stderr);
    std::fwrite(bytes.data(), 1, bytes.size(), rol);
}

MemoryStream::MemoryStream() {
    file = open_memstream(&data, &size);
    if (!file) std::abort();
}

MemoryStream::~MemoryStream() {
    __real_fclose(file);
    __real_free(data);
}

std::string MemoryStream::contents() {
    std::fflush(file);
    return std::string(data, size);
}

}  // namespace fuzzing
