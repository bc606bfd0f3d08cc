#include "common/path_split.h"

size_t path_folder_length(const std::string& path) {
    size_t separator = path.find_last_of('/');
    return separator == std::string::npos ? 0 : separator + 1;
}
