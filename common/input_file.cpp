#include "common/input_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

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

// The first read of read_whole_file; later ones double the buffer.
static const size_t READ_CHUNK = 1u << 16;

int read_whole_file(FILE* file, size_t limit, std::vector<uint8_t>* bytes) {
    bytes->clear();
    size_t got, wanted;
    do {
        size_t used = bytes->size();
        wanted = std::max(READ_CHUNK, used);
        bytes->resize(used + wanted);
        errno = 0;
        got = std::fread(bytes->data() + used, 1, wanted, file);
        bytes->resize(used + got);
        if (bytes->size() > limit) return EFBIG;
    } while (got == wanted);
    if (std::ferror(file)) return errno ? errno : EIO;
    return 0;
}
