#include "common/replace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "common/path_split.h"

int replace_file(const char* temporary, const char* target) {
    if (std::rename(temporary, target) != 0) return errno;
    // After a crash the folder holds the old file or the new one. Some file
    // systems cannot sync a folder; the rename stands all the same.
    std::string folder(target, path_folder_length(target));
    int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
    return 0;
}
