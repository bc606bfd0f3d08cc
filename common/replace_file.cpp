#include "common/replace_file.h"

#include <cerrno>
#include <cstdio>

int replace_file(const char* temporary, const char* target) {
    if (std::rename(temporary, target) != 0) return errno;
    return 0;
}
