#include "common/std_streams.h"

#ifdef _WIN32

#include <io.h>

#include <cstdint>
#include <cstdio>

// A stream without a handle (a program started with none) is opened on the
// NUL device, so that writing to it goes nowhere instead of failing.
void open_closed_standard_streams() {
    FILE* const streams[] = {stdin, stdout, stderr};
    for (int fd = 0; fd <= 2; fd++) {
        intptr_t handle = _get_osfhandle(fd);
        if (handle != -1 && handle != -2) continue;
        std::freopen("NUL", fd == 0 ? "r" : "w", streams[fd]);
    }
}

#else

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

void open_closed_standard_streams() {
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is the closed one.
        if (open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) return;
    }
}

#endif
