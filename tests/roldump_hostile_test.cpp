// roldump against a hostile user: outputs that name an input, devices,
// FIFOs, symlinks, standard output, full devices and file-size limits,
// closed descriptors, low memory, bad rule files and arguments. Each case
// gives the exact status, standard output and standard error, and the
// files left in the folder afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "program_case_judge.h"
#include "rol_layout.h"
#include "test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ASAN 1
#endif
#endif

namespace {

// A small song: two notes on voice 0, an instrument change, a tempo change.
Bytes small_song() {
    rol::Song s;
    s.base_tempo = 120.0f;
    s.tempos = {{0, 1.0f}, {12, 1.5f}};
    s.voices = {rol::voice(24, {{60, 12}, {64, 12}}, {{0, "piano1"}, {12, "brass"}})};
    return s.bytes();
}

// Every voice full of one-tick notes: a file of 1.4 MB whose MIDI form
// takes some tens of megabytes to build (unused under the address sanitizer).
[[maybe_unused]] Bytes big_song() {
    rol::Song s;
    std::vector<rol::Record> notes(32767, {60, 1});
    s.voices = std::vector<Bytes>(11, rol::voice(32767, notes));
    return s.bytes();
}

// The bytes roldump writes for the small song in a folder of its own.
Bytes reference(const std::vector<std::string>& kind) {
    TempDir dir;
    write_file(dir.file("song.rol"), small_song());
    std::vector<std::string> args = kind;
    args.push_back("out");
    args.push_back("song.rol");
    RunResult r = run_program(ROLDUMP_PATH, args, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    return read_file(dir.file("out"));
}

// Runs roldump with the given descriptors closed (standard output and
// error otherwise captured).
RunResult run_closed(const std::vector<std::string>& args, const std::string& cwd,
                     const std::vector<int>& closed) {
    TempDir capture;
    std::string out_path = capture.file("out"), err_path = capture.file("err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    for (int fd : closed) posix_spawn_file_actions_addclose(&actions, fd);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<char*> argv = {const_cast<char*>(ROLDUMP_PATH)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    RunResult result = {-1, "", ""};
    if (posix_spawn(&pid, ROLDUMP_PATH, &actions, nullptr, argv.data(), environ) != 0)
        return result;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    return result;
}

struct HostileCase {
    const char* label;
    std::function<void(const TempDir&)> prepare;  // files beside song.rol
    std::vector<std::string> args;
    int status;
    std::string out;                            // exact standard output; "*" for the MIDI bytes
    std::string err;                            // exact standard error
    std::vector<std::string> files;             // the folder afterwards, sorted
    std::function<void(const TempDir&)> check;  // further checks, or empty
    int resource;                               // a resource limit for the run, or -1
    rlim_t limit;
    std::vector<int> closed;  // descriptors closed for the run
};

std::string mode_of(const std::string& path) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) return "missing";
    char text[16];
    std::snprintf(text, sizeof text, "%o", static_cast<unsigned>(info.st_mode & 07777));
    if (S_ISLNK(info.st_mode)) return std::string("link ") + text;
    if (S_ISCHR(info.st_mode)) return "device";
    if (S_ISFIFO(info.st_mode)) return "fifo";
    return text;
}

void make_link(const std::string& target, const std::string& link) {
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
}

std::vector<HostileCase> hostile_cases() {
    const Bytes midi = reference({"--midi"});
    const Bytes svg = reference({"--svg"});
    const Bytes old = "old contents\n";
    const std::string usage_start = "Usage:\n";
    std::vector<HostileCase> cases;
    auto none = [](const TempDir&) {};

    // Outputs that name an input.
    cases.push_back(
        {"svg over its song",
         none,
         {"--svg", "song.rol", "song.rol"},
         1,
         "",
         "roldump: output file song.rol would replace an input file\n",
         {"song.rol"},
         [](const TempDir& d) { EXPECT_EQ(read_file(d.file("song.rol")), small_song()); },
         -1,
         RLIM_INFINITY,
         {}});
    cases.push_back(
        {"midi over its song by another name",
         none,
         {"--midi", "./song.rol", "song.rol"},
         1,
         "",
         "roldump: output file ./song.rol would replace an input file\n",
         {"song.rol"},
         [](const TempDir& d) { EXPECT_EQ(read_file(d.file("song.rol")), small_song()); },
         -1,
         RLIM_INFINITY,
         {}});
    cases.push_back(
        {"midi over a hard link to its song",
         [](const TempDir& d) {
             ASSERT_EQ(link(d.file("song.rol").c_str(), d.file("hard.rol").c_str()), 0);
         },
         {"--midi", "hard.rol", "song.rol"},
         1,
         "",
         "roldump: output file hard.rol would replace an input file\n",
         {"hard.rol", "song.rol"},
         [](const TempDir& d) { EXPECT_EQ(read_file(d.file("hard.rol")), small_song()); },
         -1,
         RLIM_INFINITY,
         {}});
    cases.push_back(
        {"midi over a symlink to its song",
         [](const TempDir& d) { make_link("song.rol", d.file("soft.mid")); },
         {"--midi", "soft.mid", "song.rol"},
         1,
         "",
         "roldump: output file soft.mid would replace an input file\n",
         {"soft.mid", "song.rol"},
         [](const TempDir& d) { EXPECT_EQ(mode_of(d.file("soft.mid")).compare(0, 4, "link"), 0); },
         -1,
         RLIM_INFINITY,
         {}});
    cases.push_back(
        {"rule file out over the rule file in",
         [](const TempDir& d) { write_file(d.file("r.rules"), "bankfile X.BNK\n"); },
         {"--midi", "o.mid", "--rules", "r.rules", "--rules-out", "r.rules", "song.rol"},
         1,
         "",
         "roldump: output file r.rules would replace an input file\n",
         {"r.rules", "song.rol"},
         [](const TempDir& d) { EXPECT_EQ(read_file(d.file("r.rules")), "bankfile X.BNK\n"); },
         -1,
         RLIM_INFINITY,
         {}});
    cases.push_back({"midi file and rule file one file",
                     none,
                     {"--midi", "o.mid", "--rules-out", "o.mid", "song.rol"},
                     1,
                     "",
                     "roldump: the MIDI file and the rule file would both be o.mid\n",
                     {"song.rol"},
                     nullptr,
                     -1,
                     RLIM_INFINITY,
                     {}});

    // Paths that are not regular files are written directly and kept.
    cases.push_back({"the null device",
                     none,
                     {"--midi", "/dev/null", "song.rol"},
                     0,
                     "",
                     "",
                     {"song.rol"},
                     [](const TempDir&) { EXPECT_EQ(mode_of("/dev/null"), "device"); },
                     -1,
                     RLIM_INFINITY,
                     {}});
    cases.push_back({"a full device",
                     none,
                     {"--svg", "/dev/full", "song.rol"},
                     1,
                     "",
                     "roldump: cannot write /dev/full: No space left on device\n",
                     {"song.rol"},
                     [](const TempDir&) { EXPECT_EQ(mode_of("/dev/full"), "device"); },
                     -1,
                     RLIM_INFINITY,
                     {}});
    cases.push_back({"a symlink to a full device",
                     [](const TempDir& d) { make_link("/dev/full", d.file("full.mid")); },
                     {"--midi", "full.mid", "song.rol"},
                     1,
                     "",
                     "roldump: cannot write full.mid: No space left on device\n",
                     {"full.mid", "song.rol"},
                     [](const TempDir& d) { EXPECT_EQ(mode_of(d.file("full.mid")), "link 777"); },
                     -1,
                     RLIM_INFINITY,
                     {}});
    cases.push_back({"standard output as -",
                     none,
                     {"--midi", "-", "song.rol"},
                     0,
                     midi,
                     "",
                     {"song.rol"},
                     nullptr,
                     -1,
                     RLIM_INFINITY,
                     {}});
    cases.push_back({"the picture on standard output",
                     none,
                     {"--svg", "-", "song.rol"},
                     0,
                     svg,
                     "",
                     {"song.rol"},
                     nullptr,
                     -1,
                     RLIM_INFINITY,
                     {}});
    cases.push_back({"a folder",
                     [](const TempDir& d) { mkdir(d.file("sub").c_str(), 0755); },
                     {"--midi", "sub", "song.rol"},
                     1,
                     "",
                     "roldump: cannot create sub: Is a directory\n",
                     {"song.rol", "sub"},
                     nullptr,
                     -1,
                     RLIM_INFINITY,
                     {}});
    cases.push_back({"a missing folder",
                     none,
                     {"--midi", "no/such.mid", "song.rol"},
                     1,
                     "",
                     "roldump: cannot create no/such.mid: No such file or directory\n",
                     {"song.rol"},
                     nullptr,
                     -1,
                     RLIM_INFINITY,
                     {}});
    // As for rezed's .ROL: a link to nothing makes the file it names.
    cases.push_back({"a dangling symlink",
                     [](const TempDir& d) { make_link("gone.mid", d.file("dangling.mid")); },
                     {"--midi", "dangling.mid", "song.rol"},
                     0,
                     "",
                     "",
                     {"dangling.mid", "gone.mid", "song.rol"},
                     nullptr,
                     -1,
                     RLIM_INFINITY,
                     {}});

    // Regular files are replaced whole: through symlinks, with their mode.
    cases.push_back({"a symlink to a regular file",
                     [old](const TempDir& d) {
                         write_file(d.file("real.mid"), old);
                         make_link("real.mid", d.file("link.mid"));
                     },
                     {"--midi", "link.mid", "song.rol"},
                     0,
                     "",
                     "",
                     {"link.mid", "real.mid", "song.rol"},
                     [midi](const TempDir& d) {
                         EXPECT_EQ(mode_of(d.file("link.mid")), "link 777");
                         EXPECT_EQ(read_file(d.file("real.mid")), midi);
                     },
                     -1,
                     RLIM_INFINITY,
                     {}});
    cases.push_back({"an existing file keeps its mode",
                     [old](const TempDir& d) {
                         write_file(d.file("old.mid"), old);
                         chmod(d.file("old.mid").c_str(), 0640);
                     },
                     {"--midi", "old.mid", "song.rol"},
                     0,
                     "",
                     "",
                     {"old.mid", "song.rol"},
                     [midi](const TempDir& d) {
                         EXPECT_EQ(mode_of(d.file("old.mid")), "640");
                         EXPECT_EQ(read_file(d.file("old.mid")), midi);
                     },
                     -1,
                     RLIM_INFINITY,
                     {}});
    cases.push_back({"a file-size limit keeps the old picture",
                     [old](const TempDir& d) { write_file(d.file("old.svg"), old); },
                     {"--svg", "old.svg", "song.rol"},
                     1,
                     "",
                     "roldump: cannot write old.svg: File too large\n",
                     {"old.svg", "song.rol"},
                     [old](const TempDir& d) { EXPECT_EQ(read_file(d.file("old.svg")), old); },
                     RLIMIT_FSIZE,
                     2048,
                     {}});

    // Closed descriptors: the files opened later do not take their numbers.
    cases.push_back({"standard output and error closed",
                     none,
                     {"--midi", "out.mid", "song.rol"},
                     0,
                     "",
                     "",
                     {"out.mid", "song.rol"},
                     [midi](const TempDir& d) { EXPECT_EQ(read_file(d.file("out.mid")), midi); },
                     -1,
                     RLIM_INFINITY,
                     {1, 2}});
    cases.push_back({"all three closed, text form",
                     none,
                     {"song.rol"},
                     0,
                     "",
                     "",
                     {"song.rol"},
                     nullptr,
                     -1,
                     RLIM_INFINITY,
                     {0, 1, 2}});

    // Bad rule files and arguments: nothing is written.
    cases.push_back({"a missing rule file",
                     none,
                     {"--midi", "o.mid", "--rules", "none.rules", "song.rol"},
                     1,
                     "",
                     "roldump: cannot open none.rules\n",
                     {"song.rol"},
                     nullptr,
                     -1,
                     RLIM_INFINITY,
                     {}});
    cases.push_back({"a device as rule file",
                     none,
                     {"--midi", "o.mid", "--rules", "/dev/zero", "song.rol"},
                     1,
                     "",
                     "roldump: cannot open /dev/zero\n",
                     {"song.rol"},
                     nullptr,
                     -1,
                     RLIM_INFINITY,
                     {}});
    cases.push_back({"a folder as rule file",
                     [](const TempDir& d) { mkdir(d.file("sub").c_str(), 0755); },
                     {"--midi", "o.mid", "--rules", "sub", "song.rol"},
                     1,
                     "",
                     "roldump: cannot open sub\n",
                     {"song.rol", "sub"},
                     nullptr,
                     -1,
                     RLIM_INFINITY,
                     {}});
    cases.push_back(
        {"an assign line without its program",
         [](const TempDir& d) {
             write_file(d.file("bad.rules"), "bankfile X.BNK\r\nassign piano1 * *\r\n");
         },
         {"--midi", "o.mid", "--rules", "bad.rules", "song.rol"},
         1,
         "",
         "roldump: bad.rules line 2: an assign line needs an instrument, a track, a channel and a "
         "program\n",
         {"bad.rules", "song.rol"},
         nullptr,
         -1,
         RLIM_INFINITY,
         {}});
    cases.push_back({"a bank name of two words",
                     none,
                     {"--midi", "o.mid", "--rules-out", "o.rules", "--bank", "my bank", "song.rol"},
                     1,
                     "",
                     "roldump: the bank name \"my bank\" is not one word of a rule file\n",
                     {"song.rol"},
                     nullptr,
                     -1,
                     RLIM_INFINITY,
                     {}});
    cases.push_back(
        {"a broken song",
         [](const TempDir& d) { write_file(d.file("cut.rol"), small_song().substr(0, 300)); },
         {"--midi", "o.mid", "--rules-out", "o.rules", "cut.rol"},
         1,
         "",
         "roldump: cut.rol: offset 300: file cut short: an event count needs 2 bytes, 0 remain\n",
         {"cut.rol", "song.rol"},
         nullptr,
         -1,
         RLIM_INFINITY,
         {}});
    const std::vector<std::vector<std::string>> usage_errors = {
        {"--rules", "r.rules", "song.rol"},
        {"--midi", "o.mid", "--bank", "B.BNK", "song.rol"},
        {"--midi", "o.mid", "--svg", "o.svg", "song.rol"},
        {"--midi", "o.mid", "--midi", "p.mid", "song.rol"},
        {"--midi", "o.mid"},
        {"--midi", "o.mid", "--rules", "song.rol"},
    };
    for (const auto& args : usage_errors)
        cases.push_back(
            {"usage", none, args, 1, "", "*usage", {"song.rol"}, nullptr, -1, RLIM_INFINITY, {}});
    return cases;
}

TEST(RoldumpHostile, EachCaseEndsAsItShould) {
    for (const HostileCase& c : hostile_cases()) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        write_file(dir.file("song.rol"), small_song());
        c.prepare(dir);
        RunResult r = c.closed.empty()
                          ? (c.resource >= 0 ? run_program_limited(ROLDUMP_PATH, c.args, dir.path,
                                                                   c.resource, c.limit)
                                             : run_program(ROLDUMP_PATH, c.args, dir.path))
                          : run_closed(c.args, dir.path, c.closed);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.out == c.out) << r.out.substr(0, 200);
        if (c.err == "*usage")
            EXPECT_EQ(r.err.compare(0, 7, "Usage:\n"), 0) << r.err;
        else
            EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(folder_entries(dir.path), c.files);
        if (c.check) c.check(dir);
    }
}

TEST(RoldumpHostile, AFifoIsWrittenThrough) {
    TempDir dir;
    write_file(dir.file("song.rol"), small_song());
    ASSERT_EQ(mkfifo(dir.file("pipe.mid").c_str(), 0600), 0);
    Bytes got;
    std::thread reader([&] { got = read_file(dir.file("pipe.mid")); });
    RunResult r = run_program(ROLDUMP_PATH, {"--midi", "pipe.mid", "song.rol"}, dir.path);
    reader.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(got, reference({"--midi"}));
    EXPECT_EQ(mode_of(dir.file("pipe.mid")), "fifo");
    EXPECT_EQ(folder_entries(dir.path), (std::vector<std::string>{"pipe.mid", "song.rol"}));
}

TEST(RoldumpHostile, LowMemoryIsAnErrorOfItsOwn) {
#ifdef UNDER_ASAN
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#else
    TempDir dir;
    write_file(dir.file("big.rol"), big_song());
    write_file(dir.file("old.mid"), "old\n");
    // Building the MIDI file of every note takes some tens of megabytes.
    RunResult r = run_program_limited(ROLDUMP_PATH, {"--midi", "old.mid", "big.rol"}, dir.path,
                                      RLIMIT_AS, 20u << 20);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "roldump: out of memory\n");
    EXPECT_TRUE(read_file(dir.file("old.mid")) == "old\n");
    EXPECT_EQ(folder_entries(dir.path), (std::vector<std::string>{"big.rol", "old.mid"}));
    RunResult whole = run_program(ROLDUMP_PATH, {"--midi", "old.mid", "big.rol"}, dir.path);
    EXPECT_EQ(whole.status, 0) << whole.err;
#endif
}

TEST(RoldumpHostile, ManyInstrumentNamesAreAllDrawn) {
    // 11 voices of 32727 instrument events, every name another: a file of
    // 5 MB whose legend holds 359997 names (bench/roldump_names.sh times it).
    rol::Song s;
    int k = 0;
    for (int v = 0; v < 11; v++) {
        std::vector<rol::Timbre> timbres;
        for (int i = 0; i < 32727; i++) {
            char name[16];
            std::snprintf(name, sizeof name, "n%07d", k++);
            timbres.push_back({i / 1000, name});
        }
        s.voices.push_back(rol::voice(24, {{60, 24}}, timbres));
    }
    TempDir dir;
    write_file(dir.file("names.rol"), s.bytes());
    RunResult r = run_program(ROLDUMP_PATH, {"--svg", "names.svg", "names.rol"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    Bytes svg = read_file(dir.file("names.svg"));
    ASSERT_GT(svg.size(), 7u);
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
    size_t swatches = 0;
    for (size_t at = 0; (at = svg.find("width=\"12\" height=\"10\"", at)) != std::string::npos;
         at++)
        swatches++;
    EXPECT_EQ(swatches, 359997u);
    EXPECT_NE(svg.find(">n0359996</text>"), std::string::npos);
}

TEST(RoldumpHostile, AFolderWithoutWriteAccessKeepsTheOldFile) {
    // Run as an unprivileged user when the tests run as root, whom the
    // folder's mode would not stop.
    std::string program = ROLDUMP_PATH;
    std::vector<std::string> args = {"--svg", "old.svg", "song.rol"};
    if (getuid() == 0) {
        if (access("/usr/bin/setpriv", X_OK) != 0)
            GTEST_SKIP() << "setpriv is missing (Debian package util-linux)";
        args.insert(args.begin(),
                    {"--reuid=65534", "--regid=65534", "--clear-groups", ROLDUMP_PATH});
        program = "/usr/bin/setpriv";
    }
    TempDir dir;
    write_file(dir.file("song.rol"), small_song());
    write_file(dir.file("old.svg"), "old\n");
    chmod(dir.path.c_str(), 0555);
    RunResult r = run_program(program, args, dir.path);
    chmod(dir.path.c_str(), 0755);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "roldump: cannot create old.svg: Permission denied\n");
    EXPECT_EQ(read_file(dir.file("old.svg")), "old\n");
    EXPECT_EQ(folder_entries(dir.path), (std::vector<std::string>{"old.svg", "song.rol"}));
}

}  // namespace
