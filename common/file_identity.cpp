#include "common/file_identity.h"

#ifdef _WIN32

#include <io.h>
#include <windows.h>

static const FileId unknown_file = {false, 0, 0, false, false, false};

// Windows has no inode numbers in stat(); a file is known by the serial
// number of its volume and its index on that volume.
static FileId id_of_handle(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) return unknown_file;
    FileId id = unknown_file;
    id.known = true;
    id.volume = info.dwVolumeSerialNumber;
    id.index = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    id.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    DWORD type = GetFileType(file);
    id.regular = type == FILE_TYPE_DISK && !id.directory;
    id.character_device = type == FILE_TYPE_CHAR;
    return id;
}

FileId file_id_of_path(const std::string& path) {
    // Folders open only with backup semantics.
    HANDLE file = CreateFileA(path.empty() ? "." : path.c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return unknown_file;
    FileId id = id_of_handle(file);
    CloseHandle(file);
    return id;
}

FileId file_id_of_descriptor(int fd) {
    intptr_t handle = _get_osfhandle(fd);
    if (handle == -1 || handle == -2) return unknown_file;
    HANDLE file = reinterpret_cast<HANDLE>(handle);
    FileId id = id_of_handle(file);
    if (!id.known && GetFileType(file) == FILE_TYPE_CHAR) {
        // The console has no index; it is a device of its own.
        id.known = true;
        id.character_device = true;
        id.index = static_cast<uint64_t>(handle);
    }
    return id;
}

// Windows drops dots and blanks at the end of a name: "a.mid." is "a.mid".
static std::string without_trailing_dots(const std::string& name) {
    size_t end = name.find_last_not_of(". ");
    return end == std::string::npos ? name : name.substr(0, end + 1);
}

// Names arrive in the process's code page (UTF-8 under the manifest).
static bool wide_name(const std::string& name, std::wstring* wide) {
    wide->clear();
    if (name.empty()) return true;
    int size = MultiByteToWideChar(CP_ACP, 0, name.c_str(), static_cast<int>(name.size()), nullptr,
                                   0);
    if (size <= 0) return false;
    wide->assign(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, name.c_str(), static_cast<int>(name.size()), &(*wide)[0], size);
    return true;
}

bool same_entry_name(const std::string& a, const std::string& b) {
    std::string plain_a = without_trailing_dots(a), plain_b = without_trailing_dots(b);
    if (plain_a == plain_b) return true;
    std::wstring wide_a, wide_b;
    if (!wide_name(plain_a, &wide_a) || !wide_name(plain_b, &wide_b)) return false;
    // As the file system compares names: each character in upper case, by
    // its number.
    return CompareStringOrdinal(wide_a.c_str(), static_cast<int>(wide_a.size()), wide_b.c_str(),
                                static_cast<int>(wide_b.size()), TRUE) == CSTR_EQUAL;
}

#else

#include <sys/stat.h>

static FileId id_of_stat(const struct stat& info) {
    FileId id;
    id.known = true;
    id.volume = static_cast<uint64_t>(info.st_dev);
    id.index = static_cast<uint64_t>(info.st_ino);
    id.regular = S_ISREG(info.st_mode);
    id.directory = S_ISDIR(info.st_mode);
    id.character_device = S_ISCHR(info.st_mode);
    return id;
}

static const FileId unknown_file = {false, 0, 0, false, false, false};

FileId file_id_of_path(const std::string& path) {
    struct stat info;
    if (stat(path.empty() ? "." : path.c_str(), &info) != 0) return unknown_file;
    return id_of_stat(info);
}

FileId file_id_of_descriptor(int fd) {
    struct stat info;
    if (fstat(fd, &info) != 0) return unknown_file;
    return id_of_stat(info);
}

bool same_entry_name(const std::string& a, const std::string& b) {
    return a == b;
}

#endif

bool same_file_id(const FileId& a, const FileId& b) {
    return a.known && b.known && a.volume == b.volume && a.index == b.index;
}

bool same_file(const char* a, const char* b) {
    if (!a || !*a || !b || !*b) return false;
    return same_file_id(file_id_of_path(a), file_id_of_path(b));
}
