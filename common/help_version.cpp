/*
 * Answers two fixed command lines and ends the run, or returns with nothing printed.
 */
#include "common/help_version.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void answer_help_or_version(int argc, char** argv, const char* program, const char* usage) {
    if (argc != 2) return;
    if (std::strcmp(argv[1], "--help") == 0) {
        std::fputs(usage, stdout);
        std::printf("The manual page tells the rest: man %s\n", program);
    } else if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s version %s\n", program, TOOLS_VERSION);
    } else {
        return;
    }
    errno = 0;
    // Output is buffered, so a full disk may show only at this flush. errno was cleared first so
    // that no stale value is reported; EIO stands in when none is set.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "%s: cannot write standard output: %s\n", program,
                     std::strerror(errno ? errno : EIO));
        std::exit(1);
    }
    std::exit(0);
}
