// The output module on its own: which paths name one file, and a run whose
// last rename fails, which puts the outputs renamed before it back as they
// were (with a second name of the old file, or with the old file moved
// aside where no second name can be made).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "common/output_files.h"
#include "program_case_judge.h"
#include "testkit/test_support.h"

namespace {

struct CheckCase {
    std::string label;
    std::function<void(const std::string& folder)> prepare;
    std::vector<std::string> outputs, inputs;
    OutputProblem problem;
    size_t output;  // the output the problem is about
    int error;
};

void link_to(const std::string& target, const std::string& link) {
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
}

TEST(OutputFiles, CheckFindsOneFileUnderTwoNames) {
    auto none = [](const std::string&) {};
    const CheckCase cases[] = {
        {"two names", none, {"a.mid", "b.rules"}, {"in.rol"}, OUTPUT_FINE, 0, 0},
        {"./ before the name", none, {"a.mid", "./a.mid"}, {}, OUTPUT_NAMED_TWICE, 1, 0},
        {"a folder and back",
         [](const std::string& d) { mkdir((d + "/sub").c_str(), 0755); },
         {"sub/../a.mid", "a.mid"},
         {},
         OUTPUT_NAMED_TWICE,
         1,
         0},
        {"a dangling link",
         [](const std::string& d) { link_to("a.mid", d + "/l.rules"); },
         {"a.mid", "l.rules"},
         {},
         OUTPUT_NAMED_TWICE,
         1,
         0},
        {"a link to a folder",
         [](const std::string& d) {
             mkdir((d + "/real").c_str(), 0755);
             link_to("real", d + "/via");
         },
         {"via/a.mid", "real/a.mid"},
         {},
         OUTPUT_NAMED_TWICE,
         1,
         0},
        {"a hard link",
         [](const std::string& d) {
             write_file(d + "/a.mid", "a");
             ASSERT_EQ(link((d + "/a.mid").c_str(), (d + "/h.mid").c_str()), 0);
         },
         {"h.mid"},
         {"a.mid"},
         OUTPUT_IS_INPUT,
         0,
         0},
        {"the input through a link",
         [](const std::string& d) { link_to("in.rol", d + "/s"); },
         {"s"},
         {"in.rol"},
         OUTPUT_IS_INPUT,
         0,
         0},
        {"a missing folder spelt alike",
         none,
         {"no/a.mid", "no/a.mid"},
         {},
         OUTPUT_NAMED_TWICE,
         1,
         0},
        {"standard output twice", none, {"-", "/dev/stdout"}, {}, OUTPUT_NAMED_TWICE, 1, 0},
        {"/dev/null read and written", none, {"/dev/null"}, {"/dev/null"}, OUTPUT_FINE, 0, 0},
        {"/dev/null written twice", none, {"/dev/null", "/dev/null"}, {}, OUTPUT_NAMED_TWICE, 1, 0},
        {"a chain of links without end",
         [](const std::string& d) { link_to("loop", d + "/loop"); },
         {"a.mid", "loop"},
         {},
         OUTPUT_CANNOT_CREATE,
         1,
         ELOOP},
        {"a folder",
         [](const std::string& d) { mkdir((d + "/sub").c_str(), 0755); },
         {"sub"},
         {},
         OUTPUT_CANNOT_CREATE,
         0,
         EISDIR},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        write_file(dir.file("in.rol"), "song");
        c.prepare(dir.path);
        OutputRun run;
        run.prefix = "test";
        for (const std::string& path : c.outputs) {
            OutputFile out;
            out.path = path[0] == '/' || path == "-" ? path : dir.file(path);
            run.outputs.push_back(out);
        }
        for (const std::string& path : c.inputs)
            run.inputs.push_back(path[0] == '/' ? path : dir.file(path));
        OutputError e = output_check(&run);
        EXPECT_EQ(e.problem, c.problem);
        if (c.problem == OUTPUT_FINE) continue;
        EXPECT_EQ(e.output, c.output);
        EXPECT_EQ(e.error, c.error);
    }
}

// Writes both outputs of a run in `folder`, first.mid and second.rules,
// and makes the second's place a folder just before the renames, as
// another program might: the second rename fails. 0 when every check
// passed, else the number of the first that failed.
int run_whose_second_rename_fails(const std::string& folder) {
    OutputRun run;
    run.prefix = "test";
    for (const char* name : {"first.mid", "second.rules"}) {
        OutputFile out;
        out.path = folder + "/" + name;
        run.outputs.push_back(out);
    }
    OutputError e = output_check(&run);
    if (!e.problem) e = output_open_all(&run);
    if (e.problem) return 1;
    for (size_t i = 0; i < 2; i++) {
        std::fputs("new", run.outputs[i].file);
        if (output_finish(&run, i).problem) return 2;
    }
    if (mkdir((folder + "/second.rules").c_str(), 0755) != 0) return 3;
    e = output_commit(&run);
    if (e.problem != OUTPUT_CANNOT_CREATE || e.output != 1 || e.error != EISDIR) return 4;
    return 0;
}

TEST(OutputFiles, AFailedRenamePutsTheEarlierOutputsBack) {
    for (bool existed : {true, false}) {
        SCOPED_TRACE(existed ? "first.mid was there" : "first.mid was new");
        TempDir dir;
        if (existed) write_file(dir.file("first.mid"), "old");
        EXPECT_EQ(run_whose_second_rename_fails(dir.path), 0);
        std::vector<std::string> left = {"second.rules"};
        if (existed) left.insert(left.begin(), "first.mid");
        EXPECT_EQ(folder_entries(dir.path), left);
        if (existed) {
            EXPECT_EQ(read_file(dir.file("first.mid")), "old");
        }
    }
}

TEST(OutputFiles, AFailedRenamePutsBackAFileThatTakesNoSecondName) {
    // A user may not give a second name to another user's file that they
    // can neither read nor write (fs.protected_hardlinks), but may move it
    // in a folder of their own: the old file is moved aside, then back.
    if (getuid() != 0) GTEST_SKIP() << "needs root to own a file the other user cannot link";
    TempDir dir;
    write_file(dir.file("first.mid"), "old");
    chmod(dir.file("first.mid").c_str(), 0600);
    ASSERT_EQ(chown(dir.path.c_str(), 65534, 65534), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
        // The premise: no second name can be made.
        if (link((dir.path + "/first.mid").c_str(), (dir.path + "/probe").c_str()) == 0) _exit(101);
        _exit(run_whose_second_rename_fails(dir.path));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 101) GTEST_SKIP() << "the system lets the other user link the file";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(folder_entries(dir.path), (std::vector<std::string>{"first.mid", "second.rules"}));
    EXPECT_EQ(read_file(dir.file("first.mid")), "old");
    struct stat info;
    ASSERT_EQ(stat(dir.file("first.mid").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u) << "not the old file";
}

}  // namespace
