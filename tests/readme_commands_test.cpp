// The commands of README.md, run by tests/readme_commands.py in a copy of
// the examples with the built programs: each must succeed and print what
// the README shows after it. The script tells which blocks it skipped and why.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_support.h"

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

}  // namespace
