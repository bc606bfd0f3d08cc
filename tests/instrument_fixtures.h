// Fixtures of the bank, rule-file and lister tests: raw bank records for
// banks that make_bank cannot build, exact-message patterns for EXPECT_EXIT,
// and a scratch folder that a death test's child process shares with the
// test that started it.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "death_tests.h"
#include "testkit/test_support.h"

// A 28-byte header with the given signature and fields; bytes 0, 1 and
// 20 to 27 are filled with `filler`.
inline Bytes bank_header(uint16_t in_use, uint16_t name_records, uint32_t names_at,
                         uint32_t data_at, const Bytes& signature = "ADLIB-", char filler = 0) {
    return Bytes(2, filler) + signature + le16(in_use) + le16(name_records) + le32(names_at) +
           le32(data_at) + Bytes(8, filler);
}

// A 12-byte name record; `name` is cut or padded with NULs to 9 bytes.
inline Bytes name_record(uint16_t index, uint8_t in_use, const Bytes& name) {
    Bytes text = name;
    text.resize(9, '\0');
    return le16(index) + static_cast<char>(in_use) + text;
}

// A 30-byte data record; the bytes after the voice hold `fill`.
inline Bytes data_record(uint8_t percussive, uint8_t voice, char fill = 0) {
    return Bytes{static_cast<char>(percussive), static_cast<char>(voice)} + Bytes(28, fill);
}

// A stream that delivers the bytes before `fail_at` and then fails to read.
struct FailingSource {
    Bytes bytes;
    size_t position;
    size_t fail_at;
};

inline ssize_t failing_read(void* cookie, char* buffer, size_t size) {
    FailingSource& s = *static_cast<FailingSource*>(cookie);
    if (s.position >= s.fail_at) {
        errno = EIO;
        return -1;
    }
    if (s.position >= s.bytes.size()) return 0;
    size_t n = std::min({size, s.fail_at - s.position, s.bytes.size() - s.position});
    std::memcpy(buffer, s.bytes.data() + s.position, n);
    s.position += n;
    return static_cast<ssize_t>(n);
}

inline int failing_seek(void* cookie, off64_t* offset, int whence) {
    FailingSource& s = *static_cast<FailingSource*>(cookie);
    if (whence != SEEK_SET || *offset < 0) return -1;
    s.position = static_cast<size_t>(*offset);
    return 0;
}

// Opens the source for reading; without `seekable` every seek fails.
inline FILE* open_failing_stream(FailingSource* source, bool seekable) {
    cookie_io_functions_t io = {failing_read, nullptr, seekable ? failing_seek : nullptr, nullptr};
    return fopencookie(source, "rb", io);
}

// A pattern for EXPECT_EXIT that matches exactly the given text.
inline std::string exactly(const std::string& text) {
    std::string pattern = "^";
    for (char c : text) {
        if (std::string("\\.[]()*+?{}|^$").find(c) != std::string::npos) pattern += '\\';
        pattern += c;
    }
    return pattern + "$";
}

// Makes a folder; a death test's child finds it made by its parent.
inline bool make_folder(const std::string& path) {
    return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// A temporary folder for one test. A death test's child runs the test again
// from its start; it finds the folder of its parent in the environment and
// works there, so that the files it leaves behind are removed with it.
class SharedTempDir {
   public:
    SharedTempDir() {
        const char* inherited = std::getenv(VARIABLE);
        if (inherited) {
            path = inherited;
        } else {
            owned.reset(new TempDir);
            path = owned->path;
            setenv(VARIABLE, path.c_str(), 1);
        }
    }
    ~SharedTempDir() {
        if (owned) unsetenv(VARIABLE);
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::string path;

   private:
    static constexpr const char* VARIABLE = "INSTRUMENT_TEST_SCRATCH";
    std::unique_ptr<TempDir> owned;
};
