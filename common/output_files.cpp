#include "common/output_files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/device_name.h"
#include "common/file_identity.h"
#include "common/path_split.h"
#include "common/temporary_file.h"

// What differs between the platforms: links to follow, the process's own
// descriptors among the paths, and standard output's mode.

#ifdef _WIN32

#include <fcntl.h>
#include <io.h>

// Windows programs follow no links of their own here, and have no folder
// of their descriptors.
static int resolve_output(const std::string& path, std::string* target, int* descriptor) {
    *target = path;
    *descriptor = -1;
    return 0;
}

static bool is_device_path(const std::string& path) {
    return is_device_name(path.c_str());
}

static int sticky_refusal(const std::string&) {
    return 0;
}

static FILE* open_descriptor_stream(int) {
    errno = EBADF;
    return nullptr;
}

void binary_standard_output() {
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
}

#else

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

// The links followed before a chain counts as a loop, as the kernel counts.
static const int MAX_LINKS = 40;
// The folder in which the kernel shows the process's open descriptors.
static const char OWN_DESCRIPTORS[] = "/proc/self/fd";

// The descriptor of this process that `path` names as an entry of its
// folder of descriptors (also reached as /dev/fd or /proc/PID/fd), or -1.
// Opening such a path would open the file anew, at its start, or fail for
// a socket; the descriptor itself is written instead.
static int own_descriptor(const std::string& path) {
    size_t cut = path_folder_length(path);
    std::string name = path.substr(cut);
    if (name.empty() || name.size() > 9 ||
        name.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    FileId folder = file_id_of_path(path.substr(0, cut));
    if (!folder.directory || !same_file_id(folder, file_id_of_path(OWN_DESCRIPTORS))) return -1;
    int fd = std::atoi(name.c_str());
    return fcntl(fd, F_GETFD) == -1 ? -1 : fd;
}

// Follows the chain of symbolic links that `path` starts to the file it
// leads to, which need not exist: 0, or the errno value of the failure
// (ELOOP for a chain that does not end). A link to one of the process's
// own descriptors ends the chain there, its number in *descriptor.
static int resolve_output(const std::string& path, std::string* target, int* descriptor) {
    *target = path;
    for (int links = 0;; links++) {
        *descriptor = own_descriptor(*target);
        if (*descriptor >= 0) return 0;
        struct stat info;
        if (lstat(target->c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return 0;
        if (links == MAX_LINKS) return ELOOP;
        char link[PATH_MAX];
        ssize_t length = readlink(target->c_str(), link, sizeof link);
        if (length < 0) return errno;
        if (length == static_cast<ssize_t>(sizeof link)) return ENAMETOOLONG;
        std::string leads_to(link, static_cast<size_t>(length));
        if (!leads_to.empty() && leads_to[0] == '/')
            *target = leads_to;
        else
            *target = target->substr(0, path_folder_length(*target)) + leads_to;
    }
}

static bool is_device_path(const std::string&) {
    return false;
}

// A folder with the sticky bit (as /tmp has) lets only the owner of a file
// in it, the folder's owner or root replace the file: EPERM when a rename
// over `target` would be refused so, else 0. Known before anything is
// written, where the rename itself fails only after outputs before it
// have taken their places.
static int sticky_refusal(const std::string& target) {
    struct stat file, folder;
    if (lstat(target.c_str(), &file) != 0) return 0;
    std::string name = target.substr(0, path_folder_length(target));
    if (stat(name.empty() ? "." : name.c_str(), &folder) != 0 || !(folder.st_mode & S_ISVTX))
        return 0;
    uid_t user = geteuid();
    return user == 0 || user == file.st_uid || user == folder.st_uid ? 0 : EPERM;
}

static FILE* open_descriptor_stream(int fd) {
    int copy = dup(fd);
    if (copy < 0) return nullptr;
    FILE* file = fdopen(copy, "wb");
    if (!file) {
        int error = errno;
        close(copy);
        errno = error;
    }
    return file;
}

void binary_standard_output() {}

#endif

static const int STANDARD_OUTPUT = 1;

// What a path names, to tell whether two paths name one file: the folder
// and the name of its entry there, and the file itself when it exists.
struct NamedFile {
    bool descriptor;  // an open descriptor, which has no name
    std::string folder_text, name;
    FileId folder, file;
};

static NamedFile named_file(const std::string& target, int descriptor) {
    NamedFile named;
    named.descriptor = descriptor >= 0;
    if (named.descriptor) {
        named.folder = FileId{};
        named.file = file_id_of_descriptor(descriptor);
        return named;
    }
    size_t cut = path_folder_length(target);
    named.folder_text = target.substr(0, cut);
    named.name = target.substr(cut);
    named.folder = file_id_of_path(named.folder_text);
    named.file = file_id_of_path(target);
    return named;
}

// Two paths name one file when they lead to one existing file, or to one
// entry of one folder: the folder itself (two folders that cannot be
// looked at, when spelt alike) and the entry's name.
static bool one_file(const NamedFile& a, const NamedFile& b) {
    if (same_file_id(a.file, b.file)) return true;
    if (a.descriptor || b.descriptor) return false;
    bool one_folder = a.folder.known || b.folder.known ? same_file_id(a.folder, b.folder)
                                                       : a.folder_text == b.folder_text;
    return one_folder && same_entry_name(a.name, b.name);
}

static OutputError fine() {
    return {OUTPUT_FINE, 0, 0, 0};
}

static OutputError problem(OutputProblem kind, size_t output, size_t other, int error) {
    return {kind, output, other, error};
}

OutputError output_check(OutputRun* run) {
    std::vector<NamedFile> inputs, outputs;
    for (const std::string& path : run->inputs) {
        std::string target;
        int descriptor = -1;
        if (resolve_output(path, &target, &descriptor) != 0) target = path;
        inputs.push_back(named_file(target, descriptor));
    }
    for (size_t i = 0; i < run->outputs.size(); i++) {
        OutputFile& out = run->outputs[i];
        out.target = out.path;
        out.replacing = false;
        out.descriptor = -1;
        if (out.path == "-") {
            out.descriptor = STANDARD_OUTPUT;
        } else if (!is_device_path(out.path)) {
            int error = resolve_output(out.path, &out.target, &out.descriptor);
            if (error != 0) return problem(OUTPUT_CANNOT_CREATE, i, 0, error);
            FileId there = file_id_of_path(out.target);
            if (out.descriptor < 0 && there.known && there.directory)
                return problem(OUTPUT_CANNOT_CREATE, i, 0, EISDIR);
            out.replacing = out.descriptor < 0 && (!there.known || there.regular);
        }
        outputs.push_back(named_file(out.target, out.descriptor));
        const NamedFile& named = outputs.back();
        // Reading and writing a terminal or a device such as /dev/null at
        // once replaces nothing.
        bool device = named.file.known && named.file.character_device;
        for (size_t j = 0; j < inputs.size(); j++)
            if (!device && one_file(named, inputs[j])) return problem(OUTPUT_IS_INPUT, i, j, 0);
        for (size_t j = 0; j < i; j++)
            if (one_file(named, outputs[j])) return problem(OUTPUT_NAMED_TWICE, i, j, 0);
        int refused = out.replacing ? sticky_refusal(out.target) : 0;
        if (refused != 0) return problem(OUTPUT_CANNOT_CREATE, i, 0, refused);
    }
    return fine();
}

OutputError output_open_all(OutputRun* run) {
    // The temporary files first: a folder that cannot take one fails the
    // run before a device or a FIFO is opened.
    for (size_t i = 0; i < run->outputs.size(); i++) {
        OutputFile& out = run->outputs[i];
        if (!out.replacing && out.regular_only) return problem(OUTPUT_CANNOT_CREATE, i, 0, EEXIST);
        if (!out.replacing) continue;
        out.file = create_temporary_file(out.target, run->prefix);
        if (!out.file) return problem(OUTPUT_CANNOT_CREATE, i, 0, errno);
    }
    for (size_t i = 0; i < run->outputs.size(); i++) {
        OutputFile& out = run->outputs[i];
        if (out.replacing) continue;
        if (out.descriptor == STANDARD_OUTPUT) {
            binary_standard_output();
            out.file = stdout;
        } else if (out.descriptor >= 0) {
            out.file = open_descriptor_stream(out.descriptor);
        } else {
            out.file = std::fopen(out.path.c_str(), "wb");
        }
        if (!out.file) return problem(OUTPUT_CANNOT_CREATE, i, 0, errno);
    }
    return fine();
}

OutputError output_finish(OutputRun* run, size_t i) {
    OutputFile& out = run->outputs[i];
    FILE* file = out.file;
    out.file = nullptr;
    if (!file) return fine();
    int error = 0;
    if (out.replacing) {
        error = finish_temporary_file(file);
    } else {
        errno = 0;
        if (std::fflush(file) != 0 || std::ferror(file)) error = errno ? errno : EIO;
        if (file != stdout && std::fclose(file) != 0 && !error) error = errno ? errno : EIO;
    }
    return error ? problem(OUTPUT_CANNOT_WRITE, i, 0, error) : fine();
}

OutputError output_commit(OutputRun* run) {
    std::vector<std::string> targets;
    std::vector<size_t> which;
    for (size_t i = 0; i < run->outputs.size(); i++) {
        if (!run->outputs[i].replacing) continue;
        targets.push_back(run->outputs[i].target);
        which.push_back(i);
    }
    if (targets.empty()) return fine();
    size_t failed = 0;
    int error = install_temporary_files(targets, &failed);
    return error ? problem(OUTPUT_CANNOT_CREATE, which[failed], 0, error) : fine();
}

void output_abandon(OutputRun* run) {
    for (OutputFile& out : run->outputs) {
        if (out.file && out.file != stdout) std::fclose(out.file);
        out.file = nullptr;
    }
    remove_temporary_file();
}

OutputError output_write_all(OutputRun* run, const std::vector<std::string>& contents) {
    OutputError e = output_open_all(run);
    for (size_t i = 0; !e.problem && i < run->outputs.size(); i++) {
        std::fwrite(contents[i].data(), 1, contents[i].size(), run->outputs[i].file);
        e = output_finish(run, i);
    }
    if (!e.problem) e = output_commit(run);
    if (e.problem) output_abandon(run);
    return e;
}
