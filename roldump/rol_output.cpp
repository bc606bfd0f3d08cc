#include "roldump/rol_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/path_split.h"
#include "common/replace_file.h"

static const char RD_TEMPORARY_NAME[] = ".roldump-XXXXXX";
static const mode_t RD_NEW_FILE_MODE = 0666;
static const mode_t RD_MODE_BITS = 07777;

// The temporary file being written; process-wide, so that an exit on an
// error (out of memory) can remove it.
static char rd_temporary_path[PATH_MAX + sizeof RD_TEMPORARY_NAME];

static std::string rd_reason(const char* what, const std::string& path, int error) {
    return std::string(what) + " " + path + ": " + std::strerror(error);
}

void rd_output_abandon() {
    if (rd_temporary_path[0] == '\0') return;
    unlink(rd_temporary_path);
    rd_temporary_path[0] = '\0';
}

std::string rd_output_open(const char* path, RdOutput* output) {
    output->path = path;
    output->target = path;
    output->temporary.clear();
    output->file = nullptr;
    if (std::strcmp(path, "-") == 0) {
        output->file = stdout;
        return "";
    }
    struct stat link_info, info;
    bool exists = stat(path, &info) == 0;
    if (exists && S_ISDIR(info.st_mode)) return rd_reason("cannot create", path, EISDIR);
    if (exists && !S_ISREG(info.st_mode)) {
        output->file = std::fopen(path, "wb");
        return output->file ? "" : rd_reason("cannot create", path, errno);
    }
    mode_t mode = RD_NEW_FILE_MODE;
    if (exists) {
        mode = info.st_mode & RD_MODE_BITS;
        // A symlink to a regular file: the file it points to is replaced.
        if (lstat(path, &link_info) == 0 && S_ISLNK(link_info.st_mode)) {
            char resolved[PATH_MAX];
            if (!realpath(path, resolved)) return rd_reason("cannot create", path, errno);
            output->target = resolved;
        }
    } else if (lstat(path, &link_info) == 0) {
        return rd_reason("cannot create", path, ENOENT);  // a symlink to nothing
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode &= ~mask;
    }
    std::string temporary =
        output->target.substr(0, path_folder_length(output->target)) + RD_TEMPORARY_NAME;
    if (temporary.size() >= sizeof rd_temporary_path)
        return rd_reason("cannot create", path, ENAMETOOLONG);
    int fd = mkstemp(&temporary[0]);
    if (fd < 0) return rd_reason("cannot create", path, errno);
    std::memcpy(rd_temporary_path, temporary.c_str(), temporary.size() + 1);
    output->temporary = temporary;
    if (fchmod(fd, mode) != 0 || !(output->file = fdopen(fd, "wb"))) {
        int error = errno;
        close(fd);
        rd_output_abandon();
        return rd_reason("cannot create", path, error);
    }
    return "";
}

std::string rd_output_close(RdOutput* output) {
    FILE* file = output->file;
    output->file = nullptr;
    errno = 0;
    bool failed = std::fflush(file) != 0 || std::ferror(file) != 0;
    int error = errno;
    if (output->temporary.empty()) {
        if (file != stdout && std::fclose(file) != 0 && !failed) {
            failed = true;
            error = errno;
        }
        if (failed) return rd_reason("cannot write", output->path == "-" ? "standard output" : output->path,
                                     error ? error : EIO);
        return "";
    }
    if (!failed && fsync(fileno(file)) != 0) {
        failed = true;
        error = errno;
    }
    if (std::fclose(file) != 0 && !failed) {
        failed = true;
        error = errno;
    }
    if (failed) {
        rd_output_abandon();
        return rd_reason("cannot write", output->path, error ? error : EIO);
    }
    error = replace_file(output->temporary.c_str(), output->target.c_str());
    if (error != 0) {
        rd_output_abandon();
        return rd_reason("cannot create", output->path, error);
    }
    rd_temporary_path[0] = '\0';
    return "";
}
