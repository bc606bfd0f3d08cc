// Whole-program cases run many at a time: each case writes its input files
// into a folder of its own, runs rezed or zuriru there, and is judged by
// the rules that hold for any input (see judge_case).
#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testkit/known_messages.h"
#include "testkit/test_support.h"

extern char** environ;

// Like run_program, but through posix_spawn, which is safe to call from
// several threads at once (fork in a threaded process is not).
inline RunResult spawn_program(const std::string& program, const std::vector<std::string>& args,
                               const std::string& cwd) {
    TempDir capture;
    std::string out_path = capture.file("out"), err_path = capture.file("err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) throw std::runtime_error("posix_spawn failed for " + program);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    RunResult result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    return result;
}

// The names in a folder, sorted.
inline std::vector<std::string> folder_entries(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct ProgramCase {
    std::string label;    // names the case in a failure
    bool lister = false;  // zuriru instead of rezed
    std::vector<std::string> args;
    std::vector<std::pair<std::string, Bytes>> files;
    std::string output;            // the file a successful conversion writes
    int expected_status = -1;      // -1: 0 or 1
    std::string expected_message;  // text that standard error must hold, when not empty
};

// The conversion of song.mid without rules, and with a rule file and the
// bank it names.
inline ProgramCase conversion_case(const std::string& label, const Bytes& midi) {
    ProgramCase c;
    c.label = label;
    c.files = {{"song.mid", midi}};
    c.args = {"song.mid"};
    c.output = "song.rol";
    return c;
}

inline ProgramCase conversion_case(const std::string& label, const Bytes& midi, const Bytes& rules,
                                   const std::string& bank_name, const Bytes& bank) {
    ProgramCase c = conversion_case(label, midi);
    c.files.push_back({"rules.txt", rules});
    c.files.push_back({bank_name, bank});
    c.args.push_back("rules.txt");
    return c;
}

// The lister on bank.bnk.
inline ProgramCase listing_case(const std::string& label, const Bytes& bank) {
    ProgramCase c;
    c.label = label;
    c.lister = true;
    c.files = {{"bank.bnk", bank}};
    c.args = {"bank.bnk"};
    return c;
}

struct Verdict {
    std::string problem;  // "" when nothing is wrong
    int status;
};

// What is wrong with one run of a case. Whatever
// the input: the status is 0 or 1 (never a signal, never 255); standard
// error holds only the program's own messages, a failed run ends with
// exactly one error message and a successful run has none; a successful
// conversion leaves its output file and nothing else, a failed run leaves
// no file at all (no output, no temporary file).
inline Verdict judge_case(const ProgramCase& c) {
    TempDir dir;
    std::vector<std::string> expected;
    for (const auto& f : c.files) {
        write_file(dir.file(f.first), f.second);
        expected.push_back(f.first);
    }
    RunResult r = spawn_program(c.lister ? ZURIRU_PATH : REZED_PATH, c.args, dir.path);
    std::string problem;
    if (r.status != 0 && r.status != 1) {
        problem = "exit status " + std::to_string(r.status);
    } else if (c.expected_status >= 0 && r.status != c.expected_status) {
        problem = "exit status " + std::to_string(r.status) + ", expected " +
                  std::to_string(c.expected_status);
    } else {
        problem = judge_messages(r.err, r.status == 1,
                                 c.lister ? zuriru_messages() : rezed_messages());
    }
    if (problem.empty() && !c.expected_message.empty() &&
        r.err.find(c.expected_message) == std::string::npos)
        problem = "missing message \"" + c.expected_message + "\"";
    if (problem.empty()) {
        if (r.status == 0 && !c.output.empty()) expected.push_back(c.output);
        std::sort(expected.begin(), expected.end());
        std::vector<std::string> found = folder_entries(dir.path);
        if (found != expected) {
            problem = "files left:";
            for (const std::string& name : found) problem += " " + name;
        }
    }
    if (problem.empty()) return {"", r.status};
    return {c.label + ": " + problem + "\n  standard error: " + r.err.substr(0, 300), r.status};
}

struct TableReport {
    std::vector<std::string> problems;  // the first ones, in the order of the cases
    size_t succeeded = 0;               // runs that ended with status 0
    size_t failed = 0;                  // and with status 1
};

// Runs every case on a few threads.
inline TableReport judge_cases(const std::vector<ProgramCase>& cases, size_t limit = 20) {
    std::vector<Verdict> verdicts(cases.size());
    std::atomic<size_t> next{0};
    unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; t++)
        pool.emplace_back([&] {
            for (size_t i; (i = next++) < cases.size();) {
                try {
                    verdicts[i] = judge_case(cases[i]);
                } catch (const std::exception& e) {
                    verdicts[i] = {cases[i].label + ": " + e.what(), -1};
                }
            }
        });
    for (std::thread& t : pool) t.join();
    TableReport report;
    for (const Verdict& v : verdicts) {
        if (!v.problem.empty() && report.problems.size() < limit)
            report.problems.push_back(v.problem);
        if (v.status == 0) report.succeeded++;
        if (v.status == 1) report.failed++;
    }
    return report;
}

// All problems of a report, one to a paragraph.
inline std::string listing(const TableReport& report) {
    std::string text;
    for (const std::string& p : report.problems) text += p + "\n";
    return text;
}
