/*
 * Opens an output for writing and later commits it, with the state between the two calls held in
 * RdOutput. The open call picks one of three routes: standard output, a direct write, or a
 * temporary file, and sets replacing for the last. The close call follows that flag: it flushes a
 * direct output, or finishes the temporary file and then installs it over target. Close belongs
 * after a successful open, since it uses file without a null check.
 */
#include "roldump/rol_output.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "common/temporary_file.h"

static std::string rd_reason(const char* what, const std::string& path, int error) {
    return std::string(what) + " " + path + ": " + std::strerror(error);
}

std::string rd_output_open(const char* path, RdOutput* output) {
    output->path = path;
    output->target = path;
    output->replacing = false;
    output->file = nullptr;
    if (std::strcmp(path, "-") == 0) {
        output->file = stdout;
        return "";
    }
    // A symlink is followed to the file it leads to, which is replaced.
    int error = resolve_output_path(path, output->target);
    if (error != 0) return rd_reason("cannot create", path, error);
    struct stat info;
    bool exists = stat(output->target.c_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode)) return rd_reason("cannot create", path, EISDIR);
    // A missing path fails stat, so it counts as a new file and goes on to the temporary file.
    if (exists && !S_ISREG(info.st_mode)) {
        output->file = std::fopen(path, "wb");
        return output->file ? "" : rd_reason("cannot create", path, errno);
    }
    output->file = create_temporary_file(output->target, "roldump");
    if (!output->file) return rd_reason("cannot create", path, errno);
    output->replacing = true;
    return "";
}

std::string rd_output_close(RdOutput* output) {
    FILE* file = output->file;
    output->file = nullptr;
    if (!output->replacing) {
        // Cleared so that an old error code isn't reported: a stream whose error flag was set by
        // an earlier write can flush without setting errno, and then EIO is given.
        errno = 0;
        bool failed = std::fflush(file) != 0 || std::ferror(file) != 0;
        int error = errno;
        // Standard output stays open, and a close failure doesn't displace an earlier flush error.
        if (file != stdout && std::fclose(file) != 0 && !failed) {
            failed = true;
            error = errno;
        }
        if (failed)
            return rd_reason("cannot write", output->path == "-" ? "standard output" : output->path,
                             error ? error : EIO);
        return "";
    }
    int error = finish_temporary_file(file);
    if (error != 0) {
        remove_temporary_file();
        return rd_reason("cannot write", output->path, error);
    }
    error = install_temporary_file(output->target);
    if (error != 0) {
        remove_temporary_file();
        return rd_reason("cannot create", output->path, error);
    }
    return "";
}
