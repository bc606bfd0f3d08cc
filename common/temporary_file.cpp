#include "common/temporary_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/path_split.h"
#include "common/replace_file.h"

// What differs between the platforms: the signals that end a program
// while it writes, holding them off, permission bits, making a new file
// or a second name, bringing a file to the disk and removing one. The
// temporary files' life is written once, below them.

#ifdef _WIN32

#include <io.h>
#include <process.h>

// Windows knows only these two of the signals; it has no permission bits
// to keep, beyond the read-only attribute that replace_file keeps.
static const int cleanup_signals[] = {SIGINT, SIGTERM};

// Long enough for a long path in UTF-8.
static const size_t TEMPORARY_NAME_SIZE = 3 * 32768;
// MAX_PATH less its NUL: longer paths work only where long paths are
// enabled.
static const size_t PLAIN_PATH_LIMIT = 259;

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

static bool is_regular_file(const char* path) {
    struct _stat64 info;
    return _stat64(path, &info) == 0 && (info.st_mode & _S_IFREG);
}

static int open_new_file(const char* name) {
    return _open(name, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}

static void give_mode(int, FileMode) {}

static int sync_to_disk(FILE* file) {
    return _commit(_fileno(file));
}

static unsigned process_number() {
    return static_cast<unsigned>(_getpid());
}

#else

#include <limits.h>
#include <unistd.h>

// Signals that end the process while it may be writing, and that remove
// the temporary file first.
static const int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};

static const size_t TEMPORARY_NAME_SIZE = PATH_MAX;
// The longest path the system takes: PATH_MAX counts its NUL.
static const size_t PLAIN_PATH_LIMIT = PATH_MAX - 1;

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

static bool is_regular_file(const char* path) {
    struct stat info;
    return lstat(path, &info) == 0 && S_ISREG(info.st_mode);
}

static int open_new_file(const char* name) {
    return open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}

// Some file systems cannot set permissions; their files keep their own.
static void give_mode(int fd, FileMode mode) {
    fchmod(fd, mode);
}

static int sync_to_disk(FILE* file) {
    return fsync(fileno(file));
}

static unsigned process_number() {
    return static_cast<unsigned>(getpid());
}

#endif

// The names live in fixed buffers: the signal handler may not allocate.
// A slot holds a temporary file, or a second name of a file being replaced.
struct TemporarySlot {
    char name[TEMPORARY_NAME_SIZE];
    volatile sig_atomic_t exists;
};
// The one state of the programs that stays at file scope: the signal
// handler and the exit handler remove the temporary files, and neither can
// be handed a record, so the slots are where they can reach them.
static TemporarySlot temporary_slots[TEMPORARY_FILE_SLOTS];
static std::string slot_targets[TEMPORARY_FILE_SLOTS];  // what each one is for
static bool slot_is_second_name[TEMPORARY_FILE_SLOTS];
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

// The letters of generated names: no upper case, since Windows does not
// tell case apart.
static const char name_letters[] = "0123456789abcdefghijklmnopqrstuvwxyz";
static const uint64_t NAME_LETTER_COUNT = sizeof name_letters - 1;
static const size_t RANDOM_LETTERS = 6;
static const int NAME_ATTEMPTS = 1000;

// One step of splitmix64: a well-mixed number of each of a sequence.
static uint64_t mixed(uint64_t value) {
    value += 0x9E3779B97F4A7C15u;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9u;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBu;
    return value ^ (value >> 31);
}

static uint64_t name_seed() {
    static uint64_t calls;
    uint64_t now = static_cast<uint64_t>(
        std::chrono::high_resolution_clock::now().time_since_epoch().count());
    return mixed(now ^ (static_cast<uint64_t>(process_number()) << 32) ^ ++calls);
}

// The hidden name of a new file beside `target`, up to its random letters:
// the folder, then ".`prefix`-", or only "." where that would make the path
// too long; and how many letters follow.
static void hidden_name_start(const std::string& target, const char* prefix, std::string* start,
                              size_t* letters) {
    std::string folder = target.substr(0, path_folder_length(target));
    size_t own_length = target.size() - folder.size();
    std::string plain = std::string(".") + prefix + "-";
    if (folder.size() + plain.size() + RANDOM_LETTERS <= PLAIN_PATH_LIMIT ||
        plain.size() + RANDOM_LETTERS <= own_length) {
        *start = folder + plain;
        *letters = RANDOM_LETTERS;
        return;
    }
    *start = folder + ".";
    *letters = own_length > 2 ? own_length - 1 : 1;
}

// Makes a new entry of a hidden, unique name beside `target` in the free
// slot: a new empty file, whose descriptor is returned, or, when `existing`
// is given, a second name of that file (0 returned). -1, with errno set,
// when it cannot be made. The cleanup signals must be held off.
static int make_hidden_entry(TemporarySlot* slot, const std::string& target, const char* prefix,
                             const char* existing) {
    std::string start;
    size_t letters;
    hidden_name_start(target, prefix, &start, &letters);
    if (start.size() + letters >= TEMPORARY_NAME_SIZE) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(slot->name, start.c_str(), start.size());
    char* tail = slot->name + start.size();
    tail[letters] = '\0';
    // With few letters every name is tried in turn; with six, names at
    // random.
    uint64_t names = 1;
    for (size_t i = 0; i < letters && names < NAME_ATTEMPTS; i++) names *= NAME_LETTER_COUNT;
    uint64_t seed = name_seed();
    int attempts = names < NAME_ATTEMPTS ? static_cast<int>(names) : NAME_ATTEMPTS;
    for (int attempt = 0; attempt < attempts; attempt++) {
        uint64_t value = names < NAME_ATTEMPTS ? seed + static_cast<uint64_t>(attempt)
                                               : mixed(seed + static_cast<uint64_t>(attempt));
        for (size_t i = 0; i < letters; i++) {
            tail[i] = name_letters[value % NAME_LETTER_COUNT];
            value /= NAME_LETTER_COUNT;
        }
        int made;
        if (existing) {
            int error = link_file(existing, slot->name);
            made = error == 0 ? 0 : -1;
            if (error != 0) errno = error;
        } else {
            made = open_new_file(slot->name);
        }
        if (made >= 0) {
            slot->exists = 1;
            return made;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

// A slot that is not in use, or null.
static int free_slot() {
    for (int i = 0; i < TEMPORARY_FILE_SLOTS; i++)
        if (!temporary_slots[i].exists) return i;
    return -1;
}

FILE* create_temporary_file(const std::string& target, const char* prefix) {
    FileMode mode;
    if (!replacement_mode(target, mode)) return nullptr;
    // Between the file's creation and its name being known, no signal may
    // come: its handler would miss the file.
    SignalMask before;
    block_cleanup_signals(&before);
    int index = free_slot();
    if (index < 0) {
        restore_signals(&before);
        errno = EMFILE;
        return nullptr;
    }
    install_cleanup();
    TemporarySlot* slot = &temporary_slots[index];
    int fd = make_hidden_entry(slot, target, prefix, nullptr);
    restore_signals(&before);
    if (fd < 0) return nullptr;
    slot_targets[index] = target;
    slot_is_second_name[index] = false;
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

// The slot of the target's temporary file or second name, or -1.
static int slot_of(const std::string& target, bool second_name) {
    for (int i = 0; i < TEMPORARY_FILE_SLOTS; i++)
        if (temporary_slots[i].exists && slot_is_second_name[i] == second_name &&
            slot_targets[i] == target)
            return i;
    return -1;
}

// How a target renamed over can be put back as it was.
enum Previous {
    PREVIOUS_NONE,   // no file was there: removing the new one puts it back
    PREVIOUS_LINK,   // a second name of the old file is kept
    PREVIOUS_ASIDE,  // the old file was moved aside to a hidden name
    PREVIOUS_LOST,   // no second name could be made
};

// Keeps the file at `target` under a second, hidden name in a slot, so that
// a failure later in the run can put it back: as a hard link where the
// file system takes one, else by moving the file to a placeholder made for
// it (the target is then missing until its new file takes its place).
static Previous keep_previous(const std::string& target) {
    if (!is_regular_file(target.c_str())) return PREVIOUS_NONE;
    int index = free_slot();
    if (index < 0) return PREVIOUS_LOST;
    TemporarySlot* slot = &temporary_slots[index];
    slot_targets[index] = target;
    slot_is_second_name[index] = true;
    if (make_hidden_entry(slot, target, "kept", target.c_str()) == 0) return PREVIOUS_LINK;
    int fd = make_hidden_entry(slot, target, "kept", nullptr);
    if (fd < 0) return PREVIOUS_LOST;
    close(fd);
    if (replace_file(target.c_str(), slot->name) == 0) return PREVIOUS_ASIDE;
    remove_name(slot->name);
    slot->exists = 0;
    return PREVIOUS_LOST;
}

// Puts back what `target` held before; false when that fails.
static bool put_back(const std::string& target, Previous previous) {
    if (previous == PREVIOUS_NONE) {
        remove_name(target.c_str());
        return true;
    }
    int second = slot_of(target, true);
    if (second < 0 || replace_file(temporary_slots[second].name, target.c_str()) != 0) return false;
    temporary_slots[second].exists = 0;
    return true;
}

int install_temporary_files(const std::vector<std::string>& targets, size_t* failed) {
    if (targets.size() > static_cast<size_t>(TEMPORARY_FILE_SLOTS)) {
        *failed = 0;
        return EMFILE;
    }
    SignalMask before;
    block_cleanup_signals(&before);
    Previous previous[TEMPORARY_FILE_SLOTS];
    int error = 0;
    size_t installed = 0;
    for (; installed < targets.size(); installed++) {
        const std::string& target = targets[installed];
        int temporary = slot_of(target, false);
        if (temporary < 0) {
            error = ENOENT;
            break;
        }
        // The last rename needs nothing kept: nothing comes after it.
        bool last = installed + 1 == targets.size();
        previous[installed] = last ? PREVIOUS_LOST : keep_previous(target);
        error = replace_file(temporary_slots[temporary].name, target.c_str());
        if (error != 0) {
            if (previous[installed] == PREVIOUS_ASIDE) put_back(target, PREVIOUS_ASIDE);
            break;
        }
        temporary_slots[temporary].exists = 0;
    }
    bool all_put_back = true;
    if (error != 0) {
        *failed = installed;
        while (installed-- > 0)
            if (previous[installed] != PREVIOUS_LOST)
                all_put_back = put_back(targets[installed], previous[installed]) && all_put_back;
    }
    // The second names are not needed any more, and after a failure the
    // temporary files are not either. An old file that could not be put
    // back keeps its hidden name.
    for (int i = 0; i < TEMPORARY_FILE_SLOTS; i++) {
        TemporarySlot& slot = temporary_slots[i];
        if (!slot.exists || (!slot_is_second_name[i] && error == 0)) continue;
        if (!slot_is_second_name[i] || all_put_back) remove_name(slot.name);
        slot.exists = 0;
    }
    restore_signals(&before);
    return error;
}

void remove_temporary_file() {
    SignalMask before;
    block_cleanup_signals(&before);
    remove_slots();
    restore_signals(&before);
}
