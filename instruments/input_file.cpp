#include "instruments/input_file.h"

#include <sys/stat.h>

#include "common/device_name.h"

FILE* open_input_file(const char* path, const char* mode) {
    if (is_device_name(path)) return nullptr;
    FILE* file = std::fopen(path, mode);
    if (!file) return nullptr;
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode)) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}
