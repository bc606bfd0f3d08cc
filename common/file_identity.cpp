#include "common/file_identity.h"

#include <cstring>

#ifdef _WIN32

#include <windows.h>

// Windows has no inode numbers in stat(); a file is known by the serial
// number of its volume and its index on that volume.
static bool file_index(const char* path, BY_HANDLE_FILE_INFORMATION* info) {
    HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool known = GetFileInformationByHandle(file, info) != 0;
    CloseHandle(file);
    return known;
}

bool same_file(const char* a, const char* b) {
    BY_HANDLE_FILE_INFORMATION ia, ib;
    if (!a || !*a || !b || !*b || !file_index(a, &ia) || !file_index(b, &ib)) return false;
    return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

#else

#include <sys/stat.h>

bool same_file(const char* a, const char* b) {
    struct stat sa, sb;
    if (!a || !*a || !b || !*b || stat(a, &sa) != 0 || stat(b, &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

#endif

bool names_one_file(const char* a, const char* b) {
    if (!a || !b) return false;
    return std::strcmp(a, b) == 0 || same_file(a, b);
}
