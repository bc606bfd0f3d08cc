// Runs of the built programs under hostile conditions: closed standard
// descriptors, output to a full device or a closed pipe, signals while the
// temporary file exists, resource limits, another user. Each case gives
// its folder, how the program is started, and the exact outcome; a row may
// also compare its song with a reference conversion.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "program_case_judge.h"
#include "testkit/test_support.h"

// Standard output on a pipe whose reading end is already closed.
static const char CLOSED_PIPE[] = "closed pipe";
// Standard output and error on pipes that the test reads as they come.
static const char PIPES[] = "pipes";
// In HostileCase::left, a name that stands for one temporary file (of rezed,
// roldump or bnktool).
static const char ANY_TEMPORARY[] = ".rezed-*";
// The user that unprivileged cases run as when the tests run as root.
static const uid_t UNPRIVILEGED_ID = 65534;

struct HostileCase {
    std::string label;
    bool lister = false;   // zuriru instead of rezed
    bool roldump = false;  // roldump instead of rezed
    bool bnktool = false;  // bnktool instead of rezed
    std::vector<std::string> args;
    std::vector<std::pair<std::string, Bytes>> files;        // written into the folder first
    std::function<void(const std::string& folder)> prepare;  // links, FIFOs, folders
    std::vector<std::pair<std::string, unsigned>> modes;     // permission bits set before the run
    std::vector<int> closed;   // of the descriptors 0, 1 and 2, those closed at start
    std::string output_to;     // "": standard output captured; a path, CLOSED_PIPE or PIPES
    std::vector<int> ignored;  // signals ignored at start
    int resource = -1;         // a setrlimit resource and its limit, or -1
    rlim_t limit = RLIM_INFINITY;
    int signal = 0;                 // sent while the temporary file exists
    bool unprivileged = false;      // runs as UNPRIVILEGED_ID when the tests run as root
    int status = 0;                 // exit status, or 128 + the signal's number
    std::string out, err;           // exactly; "" where the stream is not captured
    bool any_out = false;           // standard output is not compared
    bool err_is_start = false;      // standard error need only begin with err
    bool known_messages = false;    // standard error holds only the program's own messages
    std::vector<std::string> left;  // the folder's names afterwards
    std::vector<std::pair<std::string, Bytes>> contents;        // files whose bytes are these
    std::vector<std::pair<std::string, unsigned>> modes_after;  // permission bits afterwards
    std::function<void(const std::string& folder)> check;       // links, owners, other folders
    // When not empty: song.rol must equal the one rezed makes, with the same
    // arguments, of this MIDI file as song.mid and, when not empty, of
    // reference_rules as rules.txt.
    Bytes same_song_as;
    Bytes reference_rules;
};

// What one run of a case did.
struct HostileRun {
    RunResult result;
    std::vector<std::string> left;
    bool signal_missed = false;  // the temporary file was gone before the signal
    bool timed_out = false;      // ended after RUN_TIME_LIMIT_MS
};

static const int RUN_TIME_LIMIT_MS = 60000;

namespace hostile_detail {

// The programs' temporary files.
inline bool is_temporary(const std::string& name) {
    return name.compare(0, 7, ".rezed-") == 0 || name.compare(0, 9, ".roldump-") == 0 ||
           name.compare(0, 9, ".bnktool-") == 0;
}

// Reads a pipe to its end in a thread of its own.
struct PipeReader {
    int fd = -1;
    std::string bytes;
    std::thread thread;
    void start(int read_end) {
        fd = read_end;
        thread = std::thread([this] {
            char buffer[65536];
            ssize_t n;
            while ((n = read(fd, buffer, sizeof buffer)) > 0)
                bytes.append(buffer, static_cast<size_t>(n));
            close(fd);
        });
    }
    std::string finish() {
        if (thread.joinable()) thread.join();
        return bytes;
    }
};

// Stops the program as soon as it has written to its temporary file,
// sends it the case's signal while the file is still there, part-written,
// and lets it go on. False when the file was gone before the program
// stopped.
inline bool signal_mid_write(pid_t pid, int watch, const std::string& folder, int signal_number) {
    alignas(inotify_event) char events[4096];
    for (int waited = 0; waited < 60000;) {
        pollfd p = {watch, POLLIN, 0};
        if (poll(&p, 1, 10) == 0) {
            waited += 10;
            siginfo_t info = {};
            if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == pid)
                return false;
            continue;
        }
        ssize_t n = read(watch, events, sizeof events);
        for (ssize_t at = 0; at < n;) {
            const inotify_event* e = reinterpret_cast<const inotify_event*>(events + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            if (e->len == 0 || !is_temporary(e->name) || !(e->mask & IN_MODIFY)) continue;
            kill(pid, SIGSTOP);
            // Seen, not reaped: the caller waits for the end.
            siginfo_t state = {};
            waitid(P_PID, static_cast<id_t>(pid), &state, WSTOPPED | WEXITED | WNOWAIT);
            if (state.si_code != CLD_STOPPED) return false;
            struct stat info;
            bool there = lstat((folder + "/" + e->name).c_str(), &info) == 0 && info.st_size > 0;
            if (there) kill(pid, signal_number);
            kill(pid, SIGCONT);
            return there;
        }
    }
    return false;
}

}  // namespace hostile_detail

inline const char* program_of(const HostileCase& c) {
#ifdef BNKTOOL_PATH
    if (c.bnktool) return BNKTOOL_PATH;
#endif
    return c.roldump ? ROLDUMP_PATH : c.lister ? ZURIRU_PATH : REZED_PATH;
}

inline HostileRun run_hostile(const HostileCase& c, const std::string& folder) {
    TempDir capture;
    std::string out_path = capture.file("out"), err_path = capture.file("err");
    bool as_other = c.unprivileged && geteuid() == 0;
    std::vector<std::string> words;
    if (as_other)
        words = {"/usr/bin/setpriv", "--reuid=" + std::to_string(UNPRIVILEGED_ID),
                 "--regid=" + std::to_string(UNPRIVILEGED_ID), "--clear-groups"};
    words.push_back(program_of(c));
    words.insert(words.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    int pipe_ends[2] = {-1, -1}, error_ends[2] = {-1, -1};
    if (c.output_to == CLOSED_PIPE || c.output_to == PIPES) {
        if (pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
        if (c.output_to == CLOSED_PIPE) close(pipe_ends[0]);
    }
    if (c.output_to == PIPES && pipe(error_ends) != 0) throw std::runtime_error("pipe failed");
    int watch = -1;
    if (c.signal) {
        watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (watch < 0 || inotify_add_watch(watch, folder.c_str(), IN_MODIFY) < 0)
            throw std::runtime_error("inotify failed");
    }
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = pipe_ends[1] >= 0     ? pipe_ends[1]
                  : c.output_to.empty() ? open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)
                                        : open(c.output_to.c_str(), O_WRONLY);
        int err = error_ends[1] >= 0 ? error_ends[1]
                                     : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (int fd = 3; fd < 1024; fd++) close(fd);
        for (int fd : c.closed) close(fd);
        if (chdir(folder.c_str()) != 0) _exit(126);
        for (int s : c.ignored) std::signal(s, SIG_IGN);
        if (c.resource >= 0) {
            struct rlimit rl = {c.limit, c.limit};
            if (setrlimit(c.resource, &rl) != 0) _exit(125);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (pipe_ends[1] >= 0) close(pipe_ends[1]);
    hostile_detail::PipeReader out_reader, err_reader;
    if (c.output_to == PIPES) {
        close(error_ends[1]);
        out_reader.start(pipe_ends[0]);
        err_reader.start(error_ends[0]);
    }
    HostileRun run;
    if (c.signal) {
        run.signal_missed = !hostile_detail::signal_mid_write(pid, watch, folder, c.signal);
        close(watch);
    }
    // A program that waits for ever (on a FIFO, on a device) is ended.
    int status = 0;
    for (int waited = 0;; waited++) {
        pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) break;
        if (ended < 0) throw std::runtime_error("waitpid failed");
        if (waited == RUN_TIME_LIMIT_MS) {
            kill(pid, SIGKILL);
            run.timed_out = true;
        }
        usleep(1000);
    }
    run.result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    auto captured = [&](int fd, const std::string& path) {
        for (int closed : c.closed)
            if (closed == fd) return Bytes();
        return read_file(path);
    };
    run.result.out = c.output_to.empty() ? captured(1, out_path) : out_reader.finish();
    run.result.err = c.output_to == PIPES ? err_reader.finish() : captured(2, err_path);
    run.left = folder_entries(folder);
    return run;
}

// Everything that is wrong with one case, "" when nothing is. A case with
// a signal is tried again when its program was faster than the signal.
inline std::string judge_hostile(const HostileCase& c) {
    HostileRun run;
    std::string problems;
    TempDir dir;
    for (int attempt = 0; attempt < 5; attempt++) {
        TempDir fresh;
        std::swap(dir.path, fresh.path);
        if (c.unprivileged && geteuid() == 0 &&
            chown(dir.path.c_str(), UNPRIVILEGED_ID, UNPRIVILEGED_ID) != 0)
            return "cannot hand the folder to the unprivileged user";
        for (const auto& f : c.files) write_file(dir.file(f.first), f.second);
        if (c.prepare) c.prepare(dir.path);
        for (const auto& m : c.modes) chmod(dir.file(m.first).c_str(), m.second);
        run = run_hostile(c, dir.path);
        if (!run.signal_missed) break;
    }
    if (run.signal_missed) return "the temporary file was never caught before it was renamed";
    const RunResult& r = run.result;
    if (run.timed_out) problems += "still running after a minute\n";
    if (r.status != c.status)
        problems += "status " + std::to_string(r.status) + ", expected " +
                    std::to_string(c.status) + "\n";
    if (!c.any_out && r.out != c.out)
        problems += "standard output:\n" + r.out.substr(0, 600) + "\n";
    if (c.err_is_start ? r.err.compare(0, c.err.size(), c.err) != 0 : r.err != c.err)
        problems += "standard error:\n" + r.err.substr(0, 600) + "\n";
    if (c.known_messages) {
        std::string wrong = judge_messages(r.err, r.status == 1,
                                           c.lister ? zuriru_messages() : rezed_messages());
        if (!wrong.empty()) problems += wrong + "\n";
    }
    std::vector<std::string> left = run.left;
    for (std::string& name : left)
        if (hostile_detail::is_temporary(name)) name = ANY_TEMPORARY;
    std::vector<std::string> expected = c.left;
    std::sort(expected.begin(), expected.end());
    if (left != expected) {
        problems += "files left:";
        for (const std::string& name : run.left) problems += " " + name;
        problems += "\n";
    }
    for (const auto& f : c.contents)
        if (!file_exists(dir.file(f.first)) || read_file(dir.file(f.first)) != f.second)
            problems += f.first + " does not hold the expected bytes\n";
    for (const auto& m : c.modes_after) {
        struct stat info;
        if (stat(dir.file(m.first).c_str(), &info) != 0 || (info.st_mode & 07777) != m.second)
            problems += m.first + " does not have the expected mode\n";
    }
    if (problems.empty() && !c.same_song_as.empty()) {
        TempDir other;
        for (const auto& f : c.files) {
            Bytes contents = f.first == "song.mid" ? c.same_song_as : f.second;
            if (f.first == "rules.txt" && !c.reference_rules.empty()) contents = c.reference_rules;
            write_file(other.file(f.first), contents);
        }
        RunResult reference = spawn_program(REZED_PATH, c.args, other.path);
        if (reference.status != 0)
            problems += "reference conversion failed: " + reference.err + "\n";
        else if (read_file(dir.file("song.rol")) != read_file(other.file("song.rol")))
            problems += "song differs from its reference\n";
    }
    if (problems.empty() && c.check) c.check(dir.path);
    return problems;
}
