// Whole runs of rezed: the exact console output, the exit status and the
// exact bytes of the written .ROL file, and what the folder holds after a
// run that fails.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "conversion_cases.h"
#include "testkit/song_list_helpers.h"
#include "testkit/test_support.h"

namespace {

namespace fs = std::filesystem;

// Lays out a case's input below the test's folder. Files come before links, and only files get
// their parent folders made, so a link in a subfolder needs a file of the case there too. A link's
// target is stored as spelled, so a relative one resolves from the link's own folder.
void make_files(const TempDir& dir, const cases::Case& c) {
    for (const auto& f : c.files) {
        fs::path path = fs::path(dir.path) / f.first;
        fs::create_directories(path.parent_path());
        write_file(path.string(), f.second);
    }
    for (const auto& l : c.links) fs::create_symlink(l.second, fs::path(dir.path) / l.first);
}

// Every entry below the folder: files with their contents, links with
// their targets, folders as such.
std::map<std::string, std::string> listing(const std::string& root) {
    std::map<std::string, std::string> entries;
    // The iterator does not follow links to folders by default, so a link that points back up
    // cannot make it loop.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        std::string name = fs::relative(it->path(), root).string();
        // Links are asked about first because is_directory follows them: a link to a folder would
        // otherwise be listed as "folder", and one to a file by that file's contents.
        if (it->is_symlink())
            entries[name] = "link to " + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            entries[name] = "folder";
        else
            entries[name] = read_file(it->path().string());
    }
    return entries;
}

std::vector<std::string> names(const std::map<std::string, std::string>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.first);
    return out;
}

// The folder after a run: what it held before, and the one file written.
void expect_folder(const std::map<std::string, std::string>& before,
                   const std::map<std::string, std::string>& after, const std::string& written,
                   const std::string& bytes) {
    std::map<std::string, std::string> expected = before;
    // An older file of the same name gets its expected bytes replaced here, so the entry count
    // stays the same. An empty name means that the run must leave the folder exactly as it was.
    if (!written.empty()) expected[written] = bytes;
    // This covers leftovers such as temporary files, which show up as extra names. Being fatal, it
    // also keeps at() below from throwing on a missing entry.
    ASSERT_EQ(names(after), names(expected));
    for (const auto& e : expected) {
        if (e.first == written)
            EXPECT_EQ(hex_dump(after.at(e.first)), hex_dump(e.second)) << e.first;
        else
            EXPECT_TRUE(after.at(e.first) == e.second) << e.first << " changed";
    }
}

class Conversion : public ::testing::TestWithParam<cases::Case> {};

TEST_P(Conversion, PrintsAndWritesExactly) {
    const cases::Case& c = GetParam();
    // A success writes its file, whose bytes the case gives; a failure none.
    ASSERT_EQ(c.status == 0, !c.rol_path.empty());
    ASSERT_EQ(c.status == 0, !c.rol.empty());
    TempDir dir;
    make_files(dir, c);
    // Taken after the input is laid out and before the run, so changed or deleted input files
    // count as failures too.
    auto before = listing(dir.path);
    RunResult r = run_program(REZED_PATH, c.args, dir.path);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    expect_folder(before, listing(dir.path), c.rol_path, c.rol);
}

std::vector<cases::Case> table() {
    std::vector<cases::Case> list = cases::all();
    // An older file of the output's name is replaced on success.
    cases::Case again = list.front();
    // Test names must be unique within the suite, so the copy cannot keep the first case's name.
    again.name = "replaces_older_rol";
    // This relies on the first case being a success that writes song.rol. With another output name
    // the older file would merely stay, and no replacement would be tested.
    again.files["song.rol"] = "an older song";
    list.push_back(again);
    return list;
}

INSTANTIATE_TEST_SUITE_P(Cases, Conversion, ::testing::ValuesIn(table()),
                         [](const ::testing::TestParamInfo<cases::Case>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, which
                             // binds the names in the case table.
                             return info.param.name;
                         });

TEST(ConversionFile, IsReadableAsTheUmaskAllows) {
    TempDir dir;
    write_file(dir.file("song.mid"), cases::song(96, {cases::melody()}));
    // The child process inherits the umask. It is put back before the first assertion, which may
    // leave the test early.
    mode_t mask = umask(022);
    RunResult r = run_program(REZED_PATH, {"song.mid"}, dir.path);
    umask(mask);
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat info;
    ASSERT_EQ(stat(dir.file("song.rol").c_str(), &info), 0);
    // 0666 without the bits of 022 is 0644. An output created with mode 0600, as mkstemp does,
    // would fail here.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

// Runs rezed with a limit on the size of the files it writes; writes past
// it fail.
RunResult run_with_file_size_limit(const std::vector<std::string>& args, const std::string& cwd,
                                   rlim_t limit) {
    // Past RLIMIT_FSIZE a write fails with EFBIG, the "File too large" of the messages expected
    // below. The kernel also raises SIGXFSZ, whose default action would kill the program before it
    // could report and exit with 1.
    return run_program_limited(REZED_PATH, args, cwd, RLIMIT_FSIZE, limit);
}

TEST(ConversionFailure, WriteFailureKeepsTheOlderFileAndLeavesNothingBehind) {
    TempDir dir;
    write_file(dir.file("song.mid"), cases::song(96, {cases::melody()}));
    write_file(dir.file("song.rol"), "an older song");
    auto before = listing(dir.path);
    RunResult r = run_with_file_size_limit({"song.mid"}, dir.path, 1000);  // the file is 1259 bytes
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, cases::scanned("song.mid", " 1") +
                         "Assigning voices.\nBuilding .ROL file: song.rol\n");
    EXPECT_EQ(r.err,
              cases::banner() + "Error: Cannot write output file song.rol: File too large\n");
    expect_folder(before, listing(dir.path), "", "");
}

TEST(ConversionFailure, WriteFailureWithoutAnOlderFileLeavesNoFile) {
    TempDir dir;
    write_file(dir.file("song.mid"), cases::song(96, {cases::melody()}));
    auto before = listing(dir.path);
    // Only the last of the 1259 bytes fails to fit, so an error that buffered output meets as late
    // as its final flush must be noticed too.
    RunResult r = run_with_file_size_limit({"song.mid"}, dir.path, 1258);  // one byte short
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              cases::banner() + "Error: Cannot write output file song.rol: File too large\n");
    expect_folder(before, listing(dir.path), "", "");
}

TEST(ConversionFailure, FolderOfTheOutputNameIsLeftAlone) {
    TempDir dir;
    write_file(dir.file("song.mid"), cases::song(96, {cases::melody()}));
    fs::create_directory(dir.file("song.rol"));
    // The file inside shows that the folder's contents survive, not just its name.
    write_file(dir.file("song.rol/inside"), "kept");
    auto before = listing(dir.path);
    RunResult r = run_program(REZED_PATH, {"song.mid"}, dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, cases::banner() + "Error: Cannot create output file song.rol\n");
    expect_folder(before, listing(dir.path), "", "");
}

TEST(ConversionFailure, ReadOnlyFolderKeepsTheOlderFile) {
    if (geteuid() == 0) GTEST_SKIP() << "running as root: a read-only folder does not stop writes";
    TempDir dir;
    fs::create_directory(dir.file("tunes"));
    write_file(dir.file("tunes/song.mid"), cases::song(96, {cases::melody()}));
    write_file(dir.file("tunes/song.rol"), "an older song");
    // Mode 0555 stops entries from being created, renamed or removed, but song.rol itself stays
    // writable. Overwriting it in place would therefore succeed and fail this test.
    chmod(dir.file("tunes").c_str(), 0555);
    auto before = listing(dir.path);
    RunResult r = run_program(REZED_PATH, {"tunes/song.mid"}, dir.path);
    // Write permission returns before the checks, since files in a read-only folder cannot be
    // deleted when the temporary folder is cleared.
    chmod(dir.file("tunes").c_str(), 0755);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, cases::banner() + "Error: Cannot create output file tunes/song.rol\n");
    expect_folder(before, listing(dir.path), "", "");
}

}  // namespace
