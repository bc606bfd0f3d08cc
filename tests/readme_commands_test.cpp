// The commands of README.md, run by tests/readme_commands.py in a copy of
// the examples with the built programs: each must succeed and print what
// the README shows after it. The script tells which blocks it skipped and why.
// Also what a fresh clone promises: the README's two commands are what
// .ci/deps and .ci/run do, and no text a user reads names a file outside
// the project.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "players.h"
#include "testkit/test_support.h"

namespace {

TEST(Readme, CommandsRunAsWritten) {
    const std::string python = "/usr/bin/python3";
    if (access(python.c_str(), X_OK) != 0)
        GTEST_SKIP() << "no " << python << ": the README is not run";
    std::vector<std::string> args = {std::string(SOURCE_DIR) + "/tests/readme_commands.py",
                                     SOURCE_DIR, SHARED_DATA_DIR, REZED_PATH, ZURIRU_PATH};
#ifdef ROLDUMP_PATH
    args.push_back(ROLDUMP_PATH);
#endif
#ifdef BNKTOOL_PATH
    args.push_back(BNKTOOL_PATH);
#endif
    TempDir dir;
    RunResult r = run_program(python, args, dir.path);
    std::cout << r.out;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    // The printed output of the example conversion, at least, is compared.
    EXPECT_NE(r.out.find(" matches the output of block "), std::string::npos) << r.out;
}

std::string source_text(const std::string& name) {
    Bytes bytes = read_file(std::string(SOURCE_DIR) + "/" + name);
    return std::string(bytes.begin(), bytes.end());
}

// The lines of the README's first code block: its two commands.
std::vector<std::string> readme_commands() {
    std::string readme = source_text("README.md");
    size_t start = readme.find("```\n");
    size_t end = readme.find("```", start + 4);
    if (start == std::string::npos || end == std::string::npos) return {};
    return lines_of(readme.substr(start + 4, end - start - 4));
}

TEST(Readme, TheTestCommandIsWhatCiRuns) {
    std::vector<std::string> commands = readme_commands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].compare(0, 12, ".ci/deps && "), 0) << commands[0];
    EXPECT_EQ(commands[1], ".ci/deps --tests && tests/run_all.sh");
    std::vector<std::string> run = lines_of(source_text(".ci/run"));
    ASSERT_FALSE(run.empty());
    EXPECT_EQ(run.back(), commands[1]);
}

// The opening paragraph and the one after the two commands name every
// program that the first command builds, and where it lands.
TEST(Readme, OpeningNamesEveryProgramAndWhereItLands) {
    std::string readme = source_text("README.md");
    size_t block = readme.find("```\n");
    size_t after = readme.find("```", block + 4);
    ASSERT_NE(after, std::string::npos);
    std::string opening = readme.substr(0, block);
    size_t text = readme.find_first_not_of("`\n", after);
    std::string next = readme.substr(text, readme.find("\n\n", text) - text);
    for (const char* program : {"rezed", "zuriru", "roldump", "bnktool"}) {
        EXPECT_NE(opening.find(std::string("`") + program + "`"), std::string::npos) << program;
        EXPECT_NE(next.find(std::string("`build/") + program + "`"), std::string::npos) << program;
    }
}

TEST(Readme, NoTextForUsersNamesTheFilesBesideTheProject) {
    std::vector<std::string> texts = {"README.md", "windows/README.txt"};
    for (const char* manual : {"rezed", "zuriru", "roldump", "bnktool"})
        texts.push_back(std::string("man/") + manual + ".1.in");
    for (const std::string& name : texts) {
        std::string text = source_text(name);
        EXPECT_FALSE(text.empty()) << name;
        for (const char* outside : {"../shared", "shared/data", "HIP_D"})
            EXPECT_EQ(text.find(outside), std::string::npos) << name << " names " << outside;
    }
}

// .ci/deps --dry-run in an environment whose PATH finds nothing, so that
// every program it looks for is missing.
RunResult deps_with_nothing(const std::vector<std::string>& options) {
    TempDir empty;
    std::vector<std::string> args = {"-i", "PATH=" + empty.path, "/bin/bash",
                                     std::string(SOURCE_DIR) + "/.ci/deps"};
    args.insert(args.end(), options.begin(), options.end());
    return run_program("/usr/bin/env", args, empty.path);
}

TEST(CiDeps, InstallsTheBuildAloneAndTheTestMaterialOnlyWhenAsked) {
    RunResult build = deps_with_nothing({"--dry-run"});
    EXPECT_EQ(build.status, 0) << build.err;
    EXPECT_EQ(build.out, ".ci/deps: would install: cmake g++ make\n");
    EXPECT_EQ(build.err, "");

    RunResult tests = deps_with_nothing({"--tests", "--dry-run"});
    EXPECT_EQ(tests.status, 0) << tests.err;
    EXPECT_EQ(tests.err, "");
    const std::string prefix = ".ci/deps: would install: cmake g++ make ";
    ASSERT_EQ(tests.out.compare(0, prefix.size(), prefix), 0) << tests.out;
    std::vector<std::string> words;
    std::string word;
    for (char c : tests.out.substr(prefix.size()))
        if (c == ' ' || c == '\n') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    for (const char* package : {"adplay", "midicsv", "timidity", "clang", "wine", "zip", "unzip",
                                "g++-mingw-w64-x86-64-posix", "openttd-openmsx", "mma"})
        EXPECT_EQ(std::count(words.begin(), words.end(), package), 1) << package << ": " << tests.out;

    // Where everything is there, nothing is installed.
    if (!find_program("cmake").empty() && !find_program("g++").empty() &&
        !find_program("make").empty()) {
        RunResult here = run_program("/bin/bash", {std::string(SOURCE_DIR) + "/.ci/deps", "--dry-run"},
                                     SOURCE_DIR);
        EXPECT_EQ(here.status, 0) << here.err;
        EXPECT_EQ(here.out, ".ci/deps: nothing to install\n");
    }
}

TEST(CiDeps, RefusesAnUnknownArgument) {
    RunResult r = deps_with_nothing({"--test"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, ".ci/deps: unknown argument: --test\nusage: .ci/deps [--tests] [--dry-run]\n");
}

}  // namespace
