// Whether two paths name one file.
#pragma once
#include <cstdint>
#include <string>

// What a file is, as the system knows it: its volume (device) and its
// number on that volume, and its kind.
struct FileId {
    bool known;  // false: the file cannot be looked at (missing, no access)
    uint64_t volume, index;
    bool regular, directory, character_device;
};

// The file at `path`, symbolic links followed; an empty path is ".".
FileId file_id_of_path(const std::string& path);
// The file open on descriptor `fd`.
FileId file_id_of_descriptor(int fd);
// True when both are known and are one file.
bool same_file_id(const FileId& a, const FileId& b);

// True when both paths name one existing file; false when either is null,
// empty or cannot be looked at.
bool same_file(const char* a, const char* b);

// True when two names of entries in one folder name the same entry: byte
// for byte on POSIX; on Windows in any case, and without the dots and
// blanks at the end that Windows drops from a name.
bool same_entry_name(const std::string& a, const std::string& b);
