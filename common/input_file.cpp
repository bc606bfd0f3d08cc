#include "common/input_file.h"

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

FILE* open_regular_input_file(const char* path, const char* mode) {
    // A FIFO or a device is not even opened: a FIFO would wait for a
    // writer, and opening some devices has effects of its own.
    struct stat info;
    if (stat(path, &info) == 0 && !S_ISREG(info.st_mode)) return nullptr;
    FILE* file = std::fopen(path, mode);
    if (!file) return nullptr;
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}
