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

// Windows has no SIGPIPE: a write to a closed pipe fails with EPIPE.
void ignore_broken_pipes() {}

#else

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

void open_closed_standard_streams() {
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is the closed one. Where /dev/null
        // cannot be opened (a chroot, a container), the root folder holds
        // the number instead: it reads and writes nothing.
        int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened < 0) opened = open("/", O_RDONLY);
        if (opened != fd) return;
    }
}

void ignore_broken_pipes() {
    std::signal(SIGPIPE, SIG_IGN);
}

#endif
