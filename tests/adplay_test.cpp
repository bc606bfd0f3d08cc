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
#include "players.h"
#include "rol_layout.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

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
    RdSong song;
    EXPECT_TRUE(rol::read_song(rol, &song));
    for (const RdVoice& v : song.voices) {
        if (!v.notes.empty()) found.sounding = true;
        for (const RdTimbre& t : v.timbres)
            if (std::find(found.all.begin(), found.all.end(), t.name) == found.all.end())
                found.all.push_back(t.name);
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
