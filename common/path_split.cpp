#include "common/path_split.h"

#ifdef _WIN32

#include <cctype>

// Both slashes separate folders, and a drive's "X:" is a folder of its own.
size_t path_folder_length(const std::string& path) {
    size_t separator = path.find_last_of("\\/");
    if (separator != std::string::npos) return separator + 1;
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])))
        return 2;
    return 0;
}

#else

size_t path_folder_length(const std::string& path) {
    size_t separator = path.find_last_of('/');
    return separator == std::string::npos ? 0 : separator + 1;
}

#endif
