/*
 * Runs a function so that a call to exit inside it comes back as a result instead of ending the
 * process. The linker sends the wrapped calls to the __wrap_ functions, which reach the C library
 * through the __real_ names. While guard_active is set they record blocks and files in two sets
 * shared by all runs; guarded_run empties both at its end, whether the body returned or exited.
 * init_exit_guard must have made the sets before the first run.
 */
#include "fuzz/exit_guard.h"


#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <unordered_set>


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
    // The real calls leave the sets alone; the wrappers would erase entries from the set this loop
    // is walking.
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
    // The status travels in a variable because setjmp cannot return 0 after a jump, and exit(0)
    // must still count as an exit.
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
    // The old address left the set before this call, since realloc may free it and a later
    // allocation may get it again. When realloc fails, the old block is still allocated and is put
    // back below.
    void* moved = __real_realloc(block, size);
    if (moved && taken)
        taken_blocks->insert(moved);
    else if (!moved && taken)
        taken_blocks->insert(block);
    return moved;
}

void __wrap_free(void* block) {
    // Erased even outside a run, or release_leftovers could free the block a second time. The set
    // is null until init_exit_guard has run.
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

void init_exit_guard() {
    taken_blocks = new std::unordered_set<void*>();
    open_files = new std::unordered_set<FILE*>();
    // Room enough that no run grows them (see fuzz_bnk.cpp).
    taken_blocks->reserve(1u << 16);
    open_files->reserve(64);
    show_output = std::getenv("FUZZ_SHOW_OUTPUT") != nullptr;
    std::string folder = sandbox_path("");
    // Drops the last character, the folder's closing slash, because map_path adds its own.
    sandbox = folder.substr(0, folder.size() - 1);
    // Opened through the real call, so it is never in open_files and stays open from run to run.
    null_stream = __real_fopen("/dev/null", "w");
    if (!null_stream) std::abort();
}

RunOutcome guarded_run(void (*body)(void*), void* context) {
    char* err_data = nullptr;
    size_t err_size = 0;
    FILE* err_stream = open_memstream(&err_data, &err_size);
    if (!err_stream) std::abort();
    FILE* saved_out = stdout;
    FILE* saved_err = stderr;
    if (!show_output) stdout = null_stream;
    stderr = err_stream;

    RunOutcome outcome{false, 0, ""};
    // The locals set above are not changed between setjmp and the jump, so they still hold their
    // values in the else branch.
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
    // The stream must be closed before err_data and err_size are read: open_memstream brings them
    // up to date only on a flush or a close.
    __real_fclose(err_stream);
    outcome.err.assign(err_data, err_size);
    __real_free(err_data);
    release_leftovers();
    if (show_output) std::fwrite(outcome.err.data(), 1, outcome.err.size(), stderr);
    return outcome;
}

}  // namespace fuzzing
