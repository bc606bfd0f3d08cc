#include "common/replace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#ifdef _WIN32

#include <windows.h>

#include <string>

// errno values of the failures that replacing a file can meet.
static const struct {
    DWORD error;
    int errno_value;
} replace_errors[] = {{ERROR_FILE_NOT_FOUND, ENOENT},   {ERROR_PATH_NOT_FOUND, ENOENT},
                      {ERROR_ACCESS_DENIED, EACCES},    {ERROR_SHARING_VIOLATION, EACCES},
                      {ERROR_LOCK_VIOLATION, EACCES},   {ERROR_NOT_SAME_DEVICE, EXDEV},
                      {ERROR_WRITE_PROTECT, EROFS},     {ERROR_DISK_FULL, ENOSPC},
                      {ERROR_HANDLE_DISK_FULL, ENOSPC}, {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
                      {ERROR_INVALID_NAME, EINVAL}};

static int errno_of(DWORD error) {
    for (const auto& e : replace_errors)
        if (e.error == error) return e.errno_value;
    return EIO;
}

// Paths arrive in the process's code page (UTF-8 under the manifest).
static bool wide_path(const char* path, std::wstring* wide) {
    int size = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (size <= 0) return false;
    wide->assign(static_cast<size_t>(size), L'\0');
    return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, &(*wide)[0], size) == size;
}

int replace_file(const char* temporary, const char* target) {
    std::wstring from, to;
    if (!wide_path(temporary, &from) || !wide_path(target, &to)) return EINVAL;
    // A read-only file is replaced as on POSIX, where only the folder's
    // permission counts, and the new file keeps its attributes. Windows
    // itself refuses to move a file over a read-only one.
    DWORD attributes = GetFileAttributesW(to.c_str());
    const DWORD kind = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY;
    bool read_only = attributes != INVALID_FILE_ATTRIBUTES &&
                     (attributes & kind) == FILE_ATTRIBUTE_READONLY;
    if (read_only && !SetFileAttributesW(to.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY))
        return errno_of(GetLastError());
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    bool moved = MoveFileExW(from.c_str(), to.c_str(), flags) != 0;
    DWORD error = moved ? 0 : GetLastError();
    // On the new file, or back on the old one when it stayed.
    if (read_only) SetFileAttributesW(to.c_str(), attributes);
    return moved ? 0 : errno_of(error);
}

int link_file(const char* existing, const char* name) {
    std::wstring from, to;
    if (!wide_path(existing, &from) || !wide_path(name, &to)) return EINVAL;
    if (CreateHardLinkW(to.c_str(), from.c_str(), nullptr)) return 0;
    DWORD error = GetLastError();
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? EEXIST : errno_of(error);
}

#else

#include <cstdio>
#include <string>

#include "common/path_split.h"

int replace_file(const char* temporary, const char* target) {
    if (std::rename(temporary, target) != 0) return errno;
    // After a crash the folder holds the old file or the new one. Some file
    // systems cannot sync a folder; the rename stands all the same.
    std::string folder(target, path_folder_length(target));
    int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
    return 0;
}

int link_file(const char* existing, const char* name) {
    return link(existing, name) == 0 ? 0 : errno;
}

#endif
