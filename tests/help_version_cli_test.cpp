// --help and --version of every program: the answer on standard output
// and status 0 when either is the only argument; with anything beside it
// the command line is read as it always was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_texts.h"
#include "testkit/test_support.h"

namespace {

struct Program {
    const char* name;
    std::string path;
    std::string usage;           // as printed on standard error for a wrong command line
    std::string help_more = "";  // what --help prints after the usage text
};

std::vector<Program> programs() {
    std::vector<Program> all = {
        {"rezed", REZED_PATH, REZED_USAGE, REZED_HELP_MORE},
        {"zuriru", ZURIRU_PATH, ZURIRU_USAGE},
    };
#ifdef ROLDUMP_PATH
    // roldump's usage text is its own; it comes back from a wrong command line.
    all.push_back({"roldump", ROLDUMP_PATH, ""});
#endif
#ifdef BNKTOOL_PATH
    all.push_back({"bnktool", BNKTOOL_PATH, ""});
#endif
    return all;
}

// The usage text as the program prints it for a command line it refuses.
std::string refused_usage(const Program& p, const std::string& dir) {
    if (!p.usage.empty()) return p.usage;
    RunResult r = run_program(p.path, {}, dir);
    EXPECT_EQ(r.status, 1) << p.name;
    return r.err;
}

TEST(HelpVersion, AloneTheyAnswerOnStandardOutput) {
    TempDir dir;
    for (const Program& p : programs()) {
        SCOPED_TRACE(p.name);
        const std::string usage = refused_usage(p, dir.path);
        ASSERT_NE(usage.find("Usage:\n"), std::string::npos) << usage;

        RunResult help = run_program(p.path, {"--help"}, dir.path);
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.err, "");
        EXPECT_EQ(help.out,
                  usage + p.help_more + "The manual page tells the rest: man " + p.name + "\n");

        RunResult version = run_program(p.path, {"--version"}, dir.path);
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.err, "");
        EXPECT_EQ(version.out, std::string(p.name) + " version " TOOLS_VERSION "\n");
    }
}

// With a second argument, or spelt otherwise, they are what the command
// line of each program always made of them: file names, or a wrong one.
TEST(HelpVersion, NotAloneTheyAreOrdinaryArguments) {
    TempDir dir;
    const std::vector<Program> all = programs();
    const Program& zuriru = all[1];
    struct Case {
        std::string path;
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {REZED_PATH, {"-h"}, REZED_BANNER + "Error: Can't open MIDI file -h.\n"},
        {REZED_PATH, {"--HELP"}, REZED_BANNER + "Error: Can't open MIDI file --HELP.\n"},
        {REZED_PATH, {"--help", "x.rules"}, REZED_BANNER + "Error: Can't open MIDI file --help.\n"},
        {REZED_PATH,
         {"--version", "--help"},
         REZED_BANNER + "Error: Can't open MIDI file --version.\n"},
        {ZURIRU_PATH, {"-h"}, ZURIRU_BANNER + "Cannot open file: -h\n"},
        {ZURIRU_PATH, {"--version", "x.bnk"}, ZURIRU_BANNER + zuriru.usage},
        {ZURIRU_PATH, {"--help", "--help"}, ZURIRU_BANNER + zuriru.usage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        RunResult r = run_program(c.path, c.args, dir.path);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
#ifdef ROLDUMP_PATH
    const std::string roldump_usage = refused_usage(all[2], dir.path);
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--help", "song.rol"}, {"--version", "--help"}}) {
        RunResult r = run_program(ROLDUMP_PATH, args, dir.path);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, roldump_usage);
    }
#endif
}

}  // namespace
