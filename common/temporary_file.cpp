#include "common/temporary_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "common/path_split.h"
#include "common/replace_file.h"

// What differs between the platforms: the signals that end a program
// while it writes, holding them off, links, permission bits, bringing a
// file to the disk and removing one. The temporary file's life is written
// once, below them.

#ifdef _WIN32

#include <io.h>

// Windows knows only these two of the signals; it has no symbolic links
// to follow and no permission bits to keep, beyond the read-only attribute
// that replace_file keeps.
static const int cleanup_signals[] = {SIGINT, SIGTERM};

// Long enough for a long path in UTF-8.
static const size_t TEMPORARY_NAME_SIZE = 3 * 32768;

typedef int SignalMask;
typedef int FileMode;
static void block_cleanup_signals(SignalMask*) {}
static void restore_signals(const SignalMask*) {}

static void remove_name(const char* name) {
    _unlink(name);
}

extern "C" void remove_temporary_and_die(int signal_number);

static void die_of(int signal_number) {
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

static void catch_signal(int signal_number) {
    if (std::signal(signal_number, remove_temporary_and_die) == SIG_IGN)
        std::signal(signal_number, SIG_IGN);
}

int resolve_output_path(const std::string& path, std::string& target) {
    target = path;
    return 0;
}

static bool replacement_mode(const std::string& target, FileMode& mode) {
    struct _stat64 info;
    mode = 0;
    if (_stat64(target.c_str(), &info) == 0) {
        if (!(info.st_mode & _S_IFREG)) {
            errno = EEXIST;
            return false;
        }
        return true;
    }
    return errno == ENOENT;
}

static void give_mode(int, FileMode) {}

static int sync_to_disk(FILE* file) {
    return _commit(_fileno(file));
}

#else

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

// Signals that end the process while it may be writing, and that remove
// the temporary file first.
static const int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};

// The links followed before a chain counts as a loop, as the kernel counts.
static const int MAX_LINKS = 40;

static const size_t TEMPORARY_NAME_SIZE = PATH_MAX;

typedef sigset_t SignalMask;
typedef mode_t FileMode;

static void block_cleanup_signals(SignalMask* before) {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int s : cleanup_signals) sigaddset(&blocked, s);
    sigprocmask(SIG_BLOCK, &blocked, before);
}

static void restore_signals(const SignalMask* before) {
    sigprocmask(SIG_SETMASK, before, nullptr);
}

static void remove_name(const char* name) {
    unlink(name);
}

extern "C" void remove_temporary_and_die(int signal_number);

static void die_of(int signal_number) {
    struct sigaction default_action;
    std::memset(&default_action, 0, sizeof default_action);
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    // Blocked while the handler runs; it ends the process as soon as it
    // is let through.
    raise(signal_number);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
}

// Every cleanup signal is held off while the handler runs.
static void catch_signal(int signal_number) {
    struct sigaction before;
    if (sigaction(signal_number, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) return;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = remove_temporary_and_die;
    sigemptyset(&action.sa_mask);
    for (int s : cleanup_signals) sigaddset(&action.sa_mask, s);
    sigaction(signal_number, &action, nullptr);
}

int resolve_output_path(const std::string& path, std::string& target) {
    target = path;
    for (int links = 0;; links++) {
        struct stat info;
        if (lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return 0;
        if (links == MAX_LINKS) return ELOOP;
        char link[PATH_MAX];
        ssize_t length = readlink(target.c_str(), link, sizeof link);
        if (length < 0) return errno;
        if (length == static_cast<ssize_t>(sizeof link)) return ENAMETOOLONG;
        std::string leads_to(link, static_cast<size_t>(length));
        if (!leads_to.empty() && leads_to[0] == '/')
            target = leads_to;
        else
            target = target.substr(0, path_folder_length(target)) + leads_to;
    }
}

// The permission bits for the file that replaces `target`; false, with
// errno set, when `target` is there and is not a regular file.
static bool replacement_mode(const std::string& target, FileMode& mode) {
    struct stat info;
    if (stat(target.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) {
            errno = EEXIST;
            return false;
        }
        mode = info.st_mode & 0777;
        return true;
    }
    if (errno != ENOENT) return false;
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
    return true;
}

// Some file systems cannot set permissions; their files keep their own.
static void give_mode(int fd, FileMode mode) {
    fchmod(fd, mode);
}

static int sync_to_disk(FILE* file) {
    return fsync(fileno(file));
}

#endif

// The names live in fixed buffers: the signal handler may not allocate.
struct TemporarySlot {
    char name[TEMPORARY_NAME_SIZE];
    volatile sig_atomic_t exists;
};
static TemporarySlot temporary_slots[TEMPORARY_FILE_SLOTS];
static std::string slot_targets[TEMPORARY_FILE_SLOTS];  // what each one replaces
static bool cleanup_installed;

static void remove_slots() {
    for (TemporarySlot& slot : temporary_slots) {
        if (slot.exists) remove_name(slot.name);
        slot.exists = 0;
    }
}

extern "C" void remove_temporary_and_die(int signal_number) {
    remove_slots();
    die_of(signal_number);
}

static void install_cleanup() {
    if (cleanup_installed) return;
    cleanup_installed = true;
    std::atexit(remove_temporary_file);
    for (int s : cleanup_signals) catch_signal(s);
}

FILE* create_temporary_file(const std::string& target, const char* prefix) {
    FileMode mode;
    if (!replacement_mode(target, mode)) return nullptr;
    // A short name, so that it fits the folder wherever the target's own
    // name fits.
    std::string name = target.substr(0, path_folder_length(target)) + "." + prefix + "-XXXXXX";
    if (name.size() >= TEMPORARY_NAME_SIZE) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    // Between the file's creation and its name being known, no signal may
    // come: its handler would miss the file.
    SignalMask before;
    block_cleanup_signals(&before);
    TemporarySlot* slot = nullptr;
    for (TemporarySlot& free_slot : temporary_slots) {
        if (free_slot.exists) continue;
        slot = &free_slot;
        break;
    }
    if (!slot) {
        restore_signals(&before);
        errno = EMFILE;
        return nullptr;
    }
    install_cleanup();
    std::memcpy(slot->name, name.c_str(), name.size() + 1);
    int fd = mkstemp(slot->name);
    if (fd >= 0) slot->exists = 1;
    restore_signals(&before);
    if (fd < 0) return nullptr;
    slot_targets[slot - temporary_slots] = target;
    give_mode(fd, mode);
    FILE* file = fdopen(fd, "wb");
    if (!file) {
        int error = errno;
        close(fd);
        block_cleanup_signals(&before);
        remove_name(slot->name);
        slot->exists = 0;
        restore_signals(&before);
        errno = error;
    }
    return file;
}

int finish_temporary_file(FILE* file) {
    int error = 0;
    if (std::fflush(file) != 0 || std::ferror(file)) error = errno ? errno : EIO;
    if (!error && sync_to_disk(file) != 0) error = errno;
    if (std::fclose(file) != 0 && !error) error = errno;
    return error;
}

int install_temporary_file(const std::string& target) {
    for (int i = 0; i < TEMPORARY_FILE_SLOTS; i++) {
        TemporarySlot& slot = temporary_slots[i];
        if (!slot.exists || slot_targets[i] != target) continue;
        SignalMask before;
        block_cleanup_signals(&before);
        int error = replace_file(slot.name, target.c_str());
        if (error == 0) slot.exists = 0;
        restore_signals(&before);
        return error;
    }
    return ENOENT;
}

void remove_temporary_file() {
    SignalMask before;
    block_cleanup_signals(&before);
    remove_slots();
    restore_signals(&before);
}
