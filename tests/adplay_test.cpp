// The .ROL files that the conversion cases write, played by a real client:
// AdPlug's command-line player renders each to a WAV file, with a bank
// named standard.bnk beside the song, as the player wants it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "conversion_cases.h"
#include "players.h"
#include "testkit/rol_layout.h"
#include "testkit/test_support.h"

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
    if (find_program("adplay").empty())
        GTEST_SKIP() << "adplay is not installed (Debian package adplay)";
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
        tick = std::max(tick,
                        60.0 / (timing.ticks_per_beat * static_cast<double>(timing.base_tempo) *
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

// ------------------------------------------------- the switches, as heard

// The project's own bank, whose instruments' levels follow the volume
// multiplier over the whole range of the player.
Bytes project_bank() {
    return read_file(std::string(SOURCE_DIR) + "/examples/GM.BNK");
}

// Converts the song with the rules into a folder of its own and renders it,
// with the bank as BANK.BNK for the converter, as standard.bnk for the player.
Wave render(const Bytes& midi, const std::string& rules, std::string* error,
            const Bytes& bank = cases::sounding_bank()) {
    TempDir dir, sound;
    write_file(dir.file("song.mid"), midi);
    write_file(dir.file("BANK.BNK"), bank);
    write_file(dir.file("standard.bnk"), bank);
    std::vector<std::string> args = {"song.mid"};
    if (!rules.empty()) {
        write_file(dir.file("rules.txt"), rules);
        args.push_back("rules.txt");
    }
    RunResult converted = run_program(REZED_PATH, args, dir.path);
    if (converted.status != 0) {
        *error = "conversion: " + converted.err;
        return Wave();
    }
    RunResult played = play(dir.file("song.rol"), sound.file("song.wav"));
    if (played.status != 0) {
        *error = "player: " + played.err;
        return Wave();
    }
    return read_wave(read_file(sound.file("song.wav")));
}

// Root mean square of channel 0 from one second to another.
double rms(const Wave& w, double from, double to) {
    size_t a = static_cast<size_t>(from * w.rate), b = static_cast<size_t>(to * w.rate);
    double sum = 0;
    for (size_t i = a; i < b && i < w.samples.size(); i++)
        sum += static_cast<double>(w.samples[i]) * w.samples[i];
    return std::sqrt(sum / static_cast<double>(b - a));
}

// Upward zero crossings of channel 0 per second between two times.
double crossings_per_second(const Wave& w, double from, double to) {
    size_t a = static_cast<size_t>(from * w.rate), b = static_cast<size_t>(to * w.rate);
    int count = 0;
    for (size_t i = a + 1; i < b && i < w.samples.size(); i++)
        if (w.samples[i - 1] < 0 && w.samples[i] >= 0) count++;
    return count / (to - from);
}

bool have_player() {
    return !find_program("adplay").empty() && !find_program("timeout").empty();
}

Bytes channel_message(int status, int a, int b) {
    return Bytes{'\0', static_cast<char>(status), static_cast<char>(a), static_cast<char>(b)};
}

// Notes of rising velocity, a beat each with a beat of rest between, at
// 120 beats per minute: each note sounds louder than the one before, by
// the loudness curve's 40 log10 of the velocity ratio (12 dB from 64 to 127).
TEST(SwitchesPlayed, RisingVelocitySoundsLouderNoteByNote) {
    if (!have_player()) GTEST_SKIP() << "adplay (or timeout) is not installed";
    const int velocities[] = {16, 24, 32, 48, 64, 90, 127};
    cases::Track t;
    uint32_t at = 0;
    for (int v : velocities) {
        t.on(at, 0, 69, v).off(at + 96, 0, 69);
        at += 192;
    }
    std::string error;
    Wave w = render(cases::song(96, {t}), "bankfile BANK.BNK\nvelocity yes\n", &error,
                    project_bank());
    ASSERT_TRUE(w.valid) << error;
    std::vector<double> levels;
    for (size_t i = 0; i < sizeof velocities / sizeof velocities[0]; i++)
        levels.push_back(
            rms(w, 1.0 * static_cast<double>(i) + 0.05, 1.0 * static_cast<double>(i) + 0.45));
    for (size_t i = 1; i < levels.size(); i++) {
        EXPECT_GT(levels[i], levels[i - 1] * 1.1)
            << "note " << i << " (velocity " << velocities[i] << ")";
        std::printf("velocity %d: rms %.1f\n", velocities[i], levels[i]);
    }
    double step_db = 20 * std::log10(levels[6] / levels[4]);
    EXPECT_NEAR(step_db, 40 * std::log10(127.0 / 64.0), 1.5);
    // Without the switch every note plays at one level.
    Wave flat = render(cases::song(96, {t}), "bankfile BANK.BNK\n", &error, project_bank());
    ASSERT_TRUE(flat.valid) << error;
    EXPECT_NEAR(rms(flat, 0.05, 0.45) / rms(flat, 6.05, 6.45), 1.0, 0.02);
}

// A4 for eight beats, bent up a semitone (a quarter of the default range
// of two semitones each way) after four: the second half sounds at
// 2^(1/12) times the frequency of the first.
TEST(SwitchesPlayed, BendOfASemitoneRaisesThePitch) {
    if (!have_player()) GTEST_SKIP() << "adplay (or timeout) is not installed";
    cases::Track t;
    t.on(0, 0, 69).at(384, channel_message(0xE0, 0x00, 0x60)).off(768, 0, 69);
    std::string error;
    Wave w = render(cases::song(96, {t}), "bankfile BANK.BNK\npitchbend yes\n", &error);
    ASSERT_TRUE(w.valid) << error;
    double before = crossings_per_second(w, 0.1, 1.9), after = crossings_per_second(w, 2.1, 3.9);
    std::printf("%.1f crossings a second, then %.1f\n", before, after);
    EXPECT_NEAR(after / before, std::pow(2.0, 1.0 / 12), 0.005);
    Wave plain = render(cases::song(96, {t}), "bankfile BANK.BNK\n", &error);
    ASSERT_TRUE(plain.valid) << error;
    EXPECT_NEAR(crossings_per_second(plain, 2.1, 3.9) / crossings_per_second(plain, 0.1, 1.9), 1.0,
                0.005);
}

// Two tempo changes at tick 0, 500000 and then 1000000 microseconds per
// quarter: the later one holds, so 8 quarters last 8 seconds, not 4.
TEST(SwitchesPlayed, TwoTemposAtTheStartPlayAtTheLaterOne) {
    if (!have_player()) GTEST_SKIP() << "adplay (or timeout) is not installed";
    cases::Track t;
    t.at(0, tempo_event(0, 500000)).at(0, tempo_event(0, 1000000));
    for (uint32_t q = 0; q < 8; q++) t.on(96 * q, 0, 60).off(96 * q + 96, 0, 60);
    std::string error;
    Wave w = render(cases::song(96, {t}), "", &error);
    ASSERT_TRUE(w.valid) << error;
    double seconds = static_cast<double>(w.frames) / w.rate;
    std::printf("%.3f s\n", seconds);
    // One tick at 60 beats per minute is 1/12 s; the writer renders whole
    // blocks of 512 frames.
    EXPECT_GE(seconds, 8.0 - 1.0 / 12);
    EXPECT_LE(seconds, 8.0 + 1.0 / 12 + 512.0 / w.rate);
}

}  // namespace
