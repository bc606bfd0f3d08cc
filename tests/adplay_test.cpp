// The .ROL files that the conversion cases write, played by a real client:
// AdPlug's command-line player renders each to a WAV file, with a bank
// named standard.bnk beside the song, as the player wants it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "conversion_cases.h"
#include "rol_layout.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

std::string find_program(const std::string& name) {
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
const int PLAY_SECONDS = 20;
const rlim_t WAV_LIMIT = 64u << 20;

RunResult play(const std::string& rol, const std::string& wav) {
    TempDir capture;
    std::string out_path = capture.file("out"), err_path = capture.file("err");
    std::string timeout = find_program("timeout"), adplay = find_program("adplay");
    std::vector<std::string> args = {timeout, std::to_string(PLAY_SECONDS), adplay, "-O", "disk",
                                     "-d",    wav,  "-i", rol};
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        struct rlimit size = {WAV_LIMIT, WAV_LIMIT};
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
    int peak = 0;  // largest sample magnitude
};

uint32_t le(const std::string& b, size_t at, int size) {
    uint32_t v = 0;
    for (int i = size - 1; i >= 0; i--) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
    return v;
}

Wave read_wave(const std::string& b) {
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
    for (size_t i = data_at; i + 1 < b.size(); i += 2) {
        int sample = static_cast<int16_t>(le(b, i, 2));
        w.peak = std::max(w.peak, sample < 0 ? -sample : sample);
    }
    w.valid = true;
    return w;
}

// The instrument names that the player lists after "Instrument names:".
std::vector<std::string> listed_instruments(const std::string& text) {
    std::vector<std::string> names;
    size_t at = text.find("Instrument names:\n");
    if (at == std::string::npos) return names;
    std::stringstream lines(text.substr(at + 18));
    for (std::string line; std::getline(lines, line);) {
        size_t colon = line.find(": ");
        if (colon == std::string::npos) break;
        names.push_back(line.substr(colon + 2));
    }
    return names;
}

struct Instruments {
    std::vector<std::string> all;  // every timbre name of the file, once, in file order
    bool sounding = false;         // a voice has a note that is not a rest
};

Instruments instruments_of(const std::string& rol) {
    Instruments found;
    size_t at = 201;
    auto word = [&]() {
        int v = static_cast<int16_t>(le(rol, at, 2));
        at += 2;
        return v;
    };
    at += 6u * static_cast<size_t>(word());
    for (int v = 0; v < 11; v++) {
        at += 15;
        int total = word();
        for (int sum = 0; total > 0 && sum < total;) {
            int note = word();
            sum += word();
            if (note != 0) found.sounding = true;
        }
        at += 15;
        int count = word();
        for (int k = 0; k < count; k++) {
            std::string name = rol.substr(at + 2, std::strlen(rol.c_str() + at + 2));
            if (std::find(found.all.begin(), found.all.end(), name) == found.all.end())
                found.all.push_back(name);
            at += 14;
        }
        at += 2 * (15 + 8);
    }
    return found;
}

class Player : public ::testing::TestWithParam<cases::Case> {};

TEST_P(Player, PlaysTheWrittenSongForItsLength) {
    if (find_program("adplay").empty()) GTEST_SKIP() << "adplay is not installed (Debian package adplay)";
    ASSERT_FALSE(find_program("timeout").empty());
    const cases::Case& c = GetParam();
    TempDir dir, sound;
    for (const auto& f : c.files) {
        fs::path path = fs::path(dir.path) / f.first;
        fs::create_directories(path.parent_path());
        write_file(path.string(), f.second);
    }
    RunResult converted = run_program(REZED_PATH, c.args, dir.path);
    ASSERT_EQ(converted.status, 0) << converted.err;
    fs::path rol_path = fs::path(dir.path) / c.rol_path;
    std::string rol = read_file(rol_path.string());
    rol::Timing timing = rol::read_timing(rol);
    ASSERT_TRUE(timing.valid);
    // The player looks for the bank in the song's folder, and takes a
    // backslash in the song's path for a folder separator too.
    std::string song = rol_path.string();
    write_file(song.substr(0, song.find_last_of("/\\") + 1) + "standard.bnk",
               cases::sounding_bank());

    std::string wav = sound.file("song.wav");
    RunResult played = play(song, wav);
    ASSERT_EQ(played.status, 0) << "player ended with " << played.status << ":\n" << played.err;
    // The player reports on standard error.
    EXPECT_EQ(played.err.find("unknown filetype"), std::string::npos) << played.err;
    EXPECT_NE(played.err.find("Type  : AdLib Visual Composer\n"), std::string::npos) << played.err;
    Instruments instruments = instruments_of(rol);
    EXPECT_EQ(listed_instruments(played.err), instruments.all) << played.err;

    Wave w = read_wave(read_file(wav));
    ASSERT_TRUE(w.valid);
    ASSERT_GT(w.rate, 0);
    if (instruments.sounding)
        EXPECT_GT(w.peak, 1000) << "silent";
    else
        EXPECT_EQ(w.peak, 0);

    // The player calls its timer ticks_per_beat * tempo / 60 times a second
    // and moves one ROL tick per call, and its disk writer renders blocks
    // of 512 frames (every file it wrote here is a whole number of them).
    // So the file may run up to one block past the song, and the player may
    // notice the end a tick early or late: allowed are one tick (the
    // longest of the song) short, up to one tick and one block over.
    double seconds = c.seconds;
    EXPECT_NEAR(timing.seconds_until(timing.length()), seconds, 1e-4) << "the file's own timing";
    double tick = 0;
    for (const auto& t : timing.tempos)
        tick = std::max(tick, 60.0 / (timing.ticks_per_beat * static_cast<double>(timing.base_tempo) *
                                      static_cast<double>(t.second)));
    double frames = static_cast<double>(w.frames);
    EXPECT_GE(frames, (seconds - tick) * w.rate) << seconds << " s expected";
    EXPECT_LE(frames, (seconds + tick) * w.rate + 512) << seconds << " s expected";
    std::printf("%s: %d ticks, %.4f s expected, %.4f s played, peak %d\n", c.name.c_str(),
                timing.length(), seconds, frames / w.rate, w.peak);
}

std::vector<cases::Case> written_songs() {
    std::vector<cases::Case> songs;
    for (const cases::Case& c : cases::all())
        if (c.status == 0) songs.push_back(c);
    return songs;
}

INSTANTIATE_TEST_SUITE_P(Cases, Player, ::testing::ValuesIn(written_songs()),
                         [](const ::testing::TestParamInfo<cases::Case>& info) {
                             return info.param.name;
                         });

}  // namespace
