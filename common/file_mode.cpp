/*
 * Applies the process's umask to an open file on POSIX.
 */
#include "common/file_mode.h"

#ifdef _WIN32

void give_new_file_mode(int) {}

#else

#include <sys/stat.h>

void give_new_file_mode(int fd) {
    // umask can only be read by setting it, so the old mask is put back at once.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
}

#endif
