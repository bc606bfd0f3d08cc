#include "common/std_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

void open_closed_standard_streams() {
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is the closed one.
        if (open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) return;
    }
}

void ignore_broken_pipes() {
    std::signal(SIGPIPE, SIG_IGN);
}
