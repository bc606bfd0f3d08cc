// Running the players that judge written songs by ear: AdPlug's adplay
// renders a .ROL file and TiMidity++ a MIDI file to a WAV file; and a
// reader of the 16-bit PCM WAV files they write.
#pragma once
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/test_support.h"

inline std::string find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        std::string candidate = folder + "/" + name;
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

// A player that never ends a song is stopped by the time limit; one that
// renders without end is stopped by the size limit on the files it writes.
const int PLAY_SECONDS = 60;
const rlim_t WAV_LIMIT = 64u << 20;

// Runs a player with its output on a file of the size limit, stopped by
// the time limit.
inline RunResult run_player(std::vector<std::string> args, int seconds = PLAY_SECONDS,
                            rlim_t file_limit = WAV_LIMIT) {
    TempDir capture;
    std::string out_path = capture.file("out"), err_path = capture.file("err");
    args.insert(args.begin(), {find_program("timeout"), std::to_string(seconds)});
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        struct rlimit size = {file_limit, file_limit};
        setrlimit(RLIMIT_FSIZE, &size);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), read_file(out_path),
            read_file(err_path)};
}

struct Wave {
    bool valid = false;
    int channels = 0, rate = 0, bits = 0;
    size_t frames = 0;
    int peak = 0;                  // largest sample magnitude of any channel
    std::vector<int16_t> samples;  // the first channel

    double seconds() const { return rate ? static_cast<double>(frames) / rate : 0; }
    // The root mean square of count samples of the first channel from `from` on.
    double rms(size_t from, size_t count) const {
        double sum = 0;
        size_t end = std::min(samples.size(), from + count);
        for (size_t i = from; i < end; i++) sum += static_cast<double>(samples[i]) * samples[i];
        return end > from ? std::sqrt(sum / static_cast<double>(end - from)) : 0;
    }
};

inline uint32_t le(const std::string& b, size_t at, int size) {
    uint32_t v = 0;
    for (size_t i = static_cast<size_t>(size); i-- > 0;)
        v = (v << 8) | static_cast<uint8_t>(b[at + i]);
    return v;
}

inline Wave read_wave(const std::string& b) {
    Wave w;
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) return w;
    size_t at = 12;
    size_t data_at = 0, data_size = 0;
    while (at + 8 <= b.size()) {
        std::string id = b.substr(at, 4);
        size_t size = le(b, at + 4, 4);
        if (id == "fmt " && at + 24 <= b.size()) {
            if (le(b, at + 8, 2) != 1) return w;  // PCM only
            w.channels = static_cast<int>(le(b, at + 10, 2));
            w.rate = static_cast<int>(le(b, at + 12, 4));
            w.bits = static_cast<int>(le(b, at + 22, 2));
        } else if (id == "data") {
            data_at = at + 8;
            data_size = size;
            break;
        }
        at += 8 + size + (size & 1);
    }
    if (!data_at || w.channels <= 0 || w.bits != 16 || data_at + data_size != b.size()) return w;
    w.frames = data_size / (2u * static_cast<size_t>(w.channels));
    size_t frame = 2u * static_cast<size_t>(w.channels);
    for (size_t i = data_at; i + 1 < b.size(); i += 2) {
        int sample = static_cast<int16_t>(le(b, i, 2));
        w.peak = std::max(w.peak, sample < 0 ? -sample : sample);
        if ((i - data_at) % frame == 0) w.samples.push_back(static_cast<int16_t>(sample));
    }
    w.valid = true;
    return w;
}

// adplay renders a .ROL file; it wants the bank as standard.bnk beside it.
inline RunResult play(const std::string& rol, const std::string& wav) {
    return run_player({find_program("adplay"), "-O", "disk", "-d", wav, "-i", rol});
}

// adplay renders a .ROL file with its Nuked OPL3 emulator, as 16-bit
// stereo at the given rate, once; songs of up to 20 minutes.
inline RunResult play_nuked(const std::string& rol, const std::string& wav, int rate) {
    return run_player({find_program("adplay"), "-O", "disk", "-d", wav, "-e", "nuked", "--stereo",
                       "--16bit", "-f", std::to_string(rate), "-o", rol},
                      10 * PLAY_SECONDS, 4 * 1200 * static_cast<rlim_t>(rate) + (1u << 20));
}

// The frequency of the first channel between two times, in hertz, from its
// upward zero crossings, each placed between its two samples.
inline double crossing_frequency(const Wave& w, double from, double to) {
    size_t a = static_cast<size_t>(from * w.rate), b = static_cast<size_t>(to * w.rate);
    double first = -1, last = -1;
    int count = 0;
    for (size_t i = a + 1; i < b && i < w.samples.size(); i++) {
        int before = w.samples[i - 1], after = w.samples[i];
        if (before >= 0 || after < 0) continue;
        double at = static_cast<double>(i - 1) + static_cast<double>(-before) / (after - before);
        if (first < 0) first = at;
        last = at;
        count++;
    }
    return count > 1 ? (count - 1) * w.rate / (last - first) : 0;
}

// TiMidity++ renders a MIDI file with its configured sound font, keeping
// the silence before the first note.
inline RunResult play_midi(const std::string& midi, const std::string& wav) {
    return run_player({find_program("timidity"), "-Ow", "--preserve-silence", "-o", wav, midi});
}
