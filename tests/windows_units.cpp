// The Windows halves of common/, run under Wine by tests/windows_crosscheck.sh
// (GoogleTest is not built for Windows here): tables of cases, one line per
// case that fails, exit status 1 when any did. Run in an empty folder.
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/device_name.h"
#include "common/file_identity.h"
#include "common/output_files.h"
#include "common/path_split.h"
#include "common/replace_file.h"

static int failures = 0;

static void check(bool ok, const char* what, const char* detail) {
    if (ok) return;
    std::printf("FAIL: %s: %s\n", what, detail);
    failures++;
}

// Paths and the length of their folder part.
static const struct {
    const char* path;
    size_t folder;
} folder_cases[] = {
    {"song.mid", 0},
    {"music\\song.mid", 6},
    {"music/song.mid", 6},
    {"C:\\music\\song.mid", 9},
    {"C:/music/song.mid", 9},
    {"C:song.mid", 2},
    {"C:", 2},
    {"\\song.mid", 1},
    {"a/b\\c.mid", 4},
    {"a\\b/c.mid", 4},
    {"\\\\host\\share\\x.mid", 13},
    {"1:song.mid", 0},
    {"", 0},
};

// Names of devices, and names that only look like them.
static const struct {
    const char* path;
    bool device;
} device_cases[] = {
    {"aux.mid", true},
    {"AUX", true},
    {"Aux.tar.gz", true},
    {"con", true},
    {"nul.rol", true},
    {"PRN.rules", true},
    {"com1", true},
    {"COM9.BNK", true},
    {"lpt1.bnk", true},
    {"LPT3", true},
    {"aux .mid", true},
    {"C:\\music\\con.mid", true},
    {"music/nul", true},
    {"conin$", true},
    {"CONOUT$.txt", true},
    {"\\\\.\\COM1", true},
    {"auxiliary.mid", false},
    {"com10.mid", false},
    {"lpt.mid", false},
    {"xaux.mid", false},
    {"con\\song.mid", false},
    {"song.aux", false},
    {"nul/song.mid", false},
    {"C:aux2.mid", false},
    {"", false},
};

// Names of one folder's entries that Windows takes for one entry, or not.
static const struct {
    const char* a;
    const char* b;
    bool same;
} entry_name_cases[] = {
    {"a.mid", "a.mid", true},
    {"a.mid", "A.MID", true},
    {"x.bnk", "X.Bnk", true},
    {"a.mid", "a.mid.", true},
    {"a.mid", "a.mid .", true},
    {"\xC3\xA9t\xC3\xA9.rol", "\xC3\x89T\xC3\x89.ROL", true},  // été, ÉTÉ
    {"a.mid", "b.mid", false},
    {"a.mid", "a.mi", false},
    {"a.mid", ".a.mid", false},
};

// Two outputs, or an output and an input, that Windows takes for one file
// whether or not it exists: the folder by its identity, the name in any case.
static const struct {
    const char* output;
    const char* other;  // an earlier output, or with is_input an input
    bool is_input;
    OutputProblem problem;
} output_cases[] = {
    {".\\x.bnk", "x.bnk", false, OUTPUT_NAMED_TWICE},
    {"OUT.BNK", "out.bnk", false, OUTPUT_NAMED_TWICE},
    {"sub\\..\\a.mid", "A.MID", false, OUTPUT_NAMED_TWICE},
    {"sub/new.mid", "SUB\\NEW.MID", false, OUTPUT_NAMED_TWICE},
    {"SUB\\ONE.ROL", "sub\\one.rol", true, OUTPUT_IS_INPUT},
    {"a.mid", "b.mid", false, OUTPUT_FINE},
    {"sub\\a.mid", "a.mid", false, OUTPUT_FINE},
};

static bool write_text(const char* path, const char* text) {
    FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    bool ok = std::fputs(text, file) >= 0;
    return std::fclose(file) == 0 && ok;
}

static std::string read_text(const char* path) {
    std::string text;
    FILE* file = std::fopen(path, "rb");
    if (!file) return "(missing)";
    int c;
    while ((c = std::getc(file)) != EOF) text += static_cast<char>(c);
    std::fclose(file);
    return text;
}

int main() {
    for (const auto& c : folder_cases) {
        size_t got = path_folder_length(c.path);
        char detail[160];
        std::snprintf(detail, sizeof detail, "\"%s\": %zu, expected %zu", c.path, got, c.folder);
        check(got == c.folder, "path_folder_length", detail);
    }
    for (const auto& c : device_cases)
        check(is_device_name(c.path) == c.device, "is_device_name", c.path);

    // same_file: one file under other spellings of its name, another file,
    // a missing one.
    CreateDirectoryA("sub", nullptr);
    check(write_text("sub\\one.rol", "one") && write_text("sub\\two.rol", "two"), "setup", "files");
    char full[MAX_PATH];
    GetFullPathNameA("sub\\one.rol", sizeof full, full, nullptr);
    check(same_file("sub\\one.rol", "sub/one.rol"), "same_file", "sub\\one.rol, sub/one.rol");
    check(same_file("sub\\one.rol", "SUB\\ONE.ROL"), "same_file", "sub\\one.rol, SUB\\ONE.ROL");
    check(same_file("sub\\one.rol", ".\\sub\\..\\sub\\one.rol"), "same_file", "a path through ..");
    check(same_file("sub\\one.rol", full), "same_file", full);
    check(!same_file("sub\\one.rol", "sub\\two.rol"), "same_file", "two files are one");
    check(!same_file("sub\\one.rol", "sub\\three.rol"), "same_file", "a missing file");
    check(!same_file("sub\\one.rol", nullptr) && !same_file("", "sub\\one.rol"), "same_file",
          "no name");
    CreateHardLinkA("sub\\link.rol", "sub\\one.rol", nullptr);
    if (GetFileAttributesA("sub\\link.rol") != INVALID_FILE_ATTRIBUTES)
        check(same_file("sub\\one.rol", "sub\\link.rol"), "same_file", "a hard link");

    // replace_file: over an existing file, to a new name, over a read-only
    // file (which stays read-only), and failures with their errno.
    check(write_text("sub\\new.tmp", "new") && replace_file("sub\\new.tmp", "sub\\one.rol") == 0 &&
              read_text("sub\\one.rol") == "new" &&
              GetFileAttributesA("sub\\new.tmp") == INVALID_FILE_ATTRIBUTES,
          "replace_file", "over an existing file");
    check(write_text("sub\\new.tmp", "fresh") &&
              replace_file("sub\\new.tmp", "sub\\fresh.rol") == 0 &&
              read_text("sub\\fresh.rol") == "fresh",
          "replace_file", "to a new name");
    SetFileAttributesA("sub\\two.rol", FILE_ATTRIBUTE_READONLY);
    check(write_text("sub\\new.tmp", "newer") &&
              replace_file("sub\\new.tmp", "sub\\two.rol") == 0 &&
              read_text("sub\\two.rol") == "newer",
          "replace_file", "over a read-only file");
    DWORD attributes = GetFileAttributesA("sub\\two.rol");
    check(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY),
          "replace_file", "the read-only attribute is lost");
    SetFileAttributesA("sub\\two.rol", FILE_ATTRIBUTE_NORMAL);
    check(replace_file("sub\\absent.tmp", "sub\\one.rol") == ENOENT &&
              read_text("sub\\one.rol") == "new",
          "replace_file", "a missing temporary file");
    check(write_text("sub\\new.tmp", "x") &&
              replace_file("sub\\new.tmp", "nofolder\\one.rol") == ENOENT,
          "replace_file", "into a missing folder");
    CreateDirectoryA("sub\\folder", nullptr);
    check(replace_file("sub\\new.tmp", "sub\\folder") != 0 &&
              (GetFileAttributesA("sub\\folder") & FILE_ATTRIBUTE_DIRECTORY),
          "replace_file", "over a folder");
    // A name in UTF-8, the process's code page under the manifest.
    check(write_text("sub\\new.tmp", "\xE6\x9B\xB2") &&
              replace_file("sub\\new.tmp", "sub\\\xE6\x9B\xB2.rol") == 0 &&
              GetFileAttributesW(L"sub\\\x66F2.rol") != INVALID_FILE_ATTRIBUTES,
          "replace_file", "a UTF-8 name");

    for (const auto& c : entry_name_cases)
        check(same_entry_name(c.a, c.b) == c.same && same_entry_name(c.b, c.a) == c.same,
              "same_entry_name", c.a);
    for (const auto& c : output_cases) {
        OutputRun run;
        run.prefix = "units";
        OutputFile first, second;
        first.path = c.other;
        second.path = c.output;
        if (c.is_input) {
            run.inputs.push_back(c.other);
            run.outputs.push_back(second);
        } else {
            run.outputs.push_back(first);
            run.outputs.push_back(second);
        }
        OutputError e = output_check(&run);
        check(e.problem == c.problem, "output_check", c.output);
    }

    std::printf("windows_units: %d failures\n", failures);
    return failures ? 1 : 0;
}
