// The player against AdPlug's own ROL player, write for write: the example
// conversions, the golden songs, the real songs of Debian's packages in
// both modes with and without the switches, a real song from elsewhere,
// generated songs that play every instrument of two banks and sweep the
// volume and the pitch, and random songs. Each documented difference is
// shown to be one, and the comparison to catch a single changed write.
#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "adplug_reference.h"
#include "instruments/bank.h"
#include "real_songs.h"
#include "testkit/rol_layout.h"
#include "testkit/test_support.h"

namespace {

const std::string examples = std::string(SOURCE_DIR) + "/examples/";
const std::string shared_data = std::string(SHARED_DATA_DIR) + "/";

Bytes gm_bank() {
    return read_file(examples + "GM.BNK");
}

// Compares the two players on the song; counts it.
void expect_same(const std::string& what, const Bytes& song, const Bytes& bank, int* count) {
    std::string problem = ref::compare_players(song, bank);
    EXPECT_EQ(problem, "") << what;
    ++*count;
}

// rezed's conversion of a MIDI file with a rule file of the examples.
Bytes convert(const std::string& midi, const std::string& rules, const Bytes& bank,
              const std::string& bank_name) {
    TempDir dir;
    write_file(dir.file("song.mid"), read_file(midi));
    write_file(dir.file("song.rules"), read_file(examples + rules));
    write_file(dir.file(bank_name), bank);
    RunResult run = run_program(REZED_PATH, {"song.mid", "song.rules"}, dir.path);
    EXPECT_EQ(run.status, 0) << rules << ": " << run.err;
    return read_file(dir.file("song.rol"));
}

std::vector<std::string> bank_names(const Bytes& bank) {
    std::vector<BankRecord> records;
    const char* message;
    EXPECT_TRUE(bank_read_records(reinterpret_cast<const uint8_t*>(bank.data()), bank.size(),
                                  &records, &message));
    std::vector<std::string> names;
    for (const BankRecord& r : records) names.push_back(r.name);
    return names;
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return text;
}

// ---------------------------------------------------------------------------
// Songs from files.

TEST(PlayerAgainstAdplug, ExampleConversions) {
    int count = 0;
    const std::string demo = examples + "demo.mid";
    for (const char* rules : {"demo.rules", "gm-percussion.rules", "gm-melodic.rules"})
        expect_same(rules, convert(demo, rules, gm_bank(), "GM.BNK"), gm_bank(), &count);
    // The standard bank's rule file wants the real bank, when it is there.
    Bytes standard = read_file(shared_data + "standard.bnk");
    if (!standard.empty())
        expect_same("gm-standard.rules",
                    convert(demo, "gm-standard.rules", standard, "standard.bnk"), standard, &count);
    std::printf(
        "%d conversions of the example song compared%s\n", count,
        standard.empty() ? " (no standard.bnk in ../shared/data for gm-standard.rules)" : "");
}

TEST(PlayerAgainstAdplug, GoldenSongs) {
    int count = 0;
    for (const char* name : {"demo.rol", "generated.rol"})
        expect_same(name, read_file(std::string(SOURCE_DIR) + "/tests/golden/" + name), gm_bank(),
                    &count);
    EXPECT_EQ(count, 2);
}

TEST(PlayerAgainstAdplug, SongsOfTheDebianPackages) {
    std::vector<std::string> songs = real_songs::package_songs();
    if (songs.empty())
        GTEST_SKIP() << "openttd-openmsx, planetblupi-music-midi and mma are not installed";
    TempDir dir;
    int count = 0, refused = 0;
    for (const real_songs::Converted& c : real_songs::convert_all(dir, songs)) {
        // Three songs of openttd-openmsx are longer than a .ROL file holds.
        if (c.rol.empty()) {
            EXPECT_NE(c.run.err.find("Tune too long for ROL"), std::string::npos) << c.what;
            refused++;
            continue;
        }
        expect_same(c.what, c.rol, gm_bank(), &count);
    }
    std::printf("%zu songs, %d conversions compared, %d too long for a .ROL file\n", songs.size(),
                count, refused);
    EXPECT_GT(count, 0);
}

TEST(PlayerAgainstAdplug, RealSongWithRealBanks) {
    Bytes song = read_file(shared_data + "HIP_D.ROL");
    if (song.empty()) GTEST_SKIP() << "HIP_D.ROL is not in " << shared_data;
    int count = 0;
    for (const char* bank : {"standard.bnk", "implay.bnk", "go-_-go.bnk"}) {
        Bytes bytes = read_file(shared_data + bank);
        if (!bytes.empty()) expect_same(std::string("HIP_D.ROL with ") + bank, song, bytes, &count);
    }
    EXPECT_GT(count, 0) << "standard.bnk is not in " << shared_data;
}

// ---------------------------------------------------------------------------
// Generated songs.

// Every voice plays every instrument of the bank in turn, each for a note
// of three ticks at a volume and a pitch of its own, and a rest.
Bytes every_instrument_song(const std::vector<std::string>& names, bool percussive) {
    rol::Song song;
    song.percussive = percussive;
    int voices = percussive ? 11 : 9;
    size_t n = names.size();
    for (int v = 0; v < voices; v++) {
        std::vector<rol::Record> records;
        std::vector<rol::Timbre> timbres;
        std::vector<std::pair<int, float>> volumes, pitches;
        for (size_t i = 0; i < n; i++) {
            int t = static_cast<int>(4 * i);
            size_t k = i + static_cast<size_t>(v) * 7;
            timbres.push_back({t, lower(names[k % n])});
            volumes.push_back({t, 0.25f + 0.75f * static_cast<float>(k % 13) / 12});
            pitches.push_back({t + 1, 0.5f + static_cast<float>(k % 9) / 8});
            records.push_back({24 + static_cast<int>(k * 5 % 72), 3});
            records.push_back({0, 1});
        }
        song.voices.push_back(
            rol::voice(static_cast<int>(4 * n), records, timbres, volumes, pitches));
    }
    return song.bytes();
}

TEST(PlayerAgainstAdplug, EveryInstrumentOfTwoBanks) {
    struct Bank {
        std::string what;
        Bytes bytes;
    };
    std::vector<Bank> banks = {{"GM.BNK", gm_bank()}};
#ifdef BNKTOOL_PATH
    const std::string wad = "/usr/share/games/doom/freedoom2.wad";
    TempDir dir;
    if (file_exists(wad)) {
        RunResult run = run_program(BNKTOOL_PATH, {"import", wad, "-o", "FREEDOOM.BNK"}, dir.path);
        ASSERT_EQ(run.status, 0) << run.err;
        banks.push_back({"freedoom2.wad's GENMIDI", read_file(dir.file("FREEDOOM.BNK"))});
    }
#endif
    int count = 0;
    for (const Bank& bank : banks) {
        std::vector<std::string> names = bank_names(bank.bytes);
        ASSERT_FALSE(names.empty()) << bank.what;
        for (bool percussive : {false, true})
            expect_same(bank.what + (percussive ? ", percussive" : ", melodic"),
                        every_instrument_song(names, percussive), bank.bytes, &count);
        std::printf("%s: %zu instruments on every voice of both modes\n", bank.what.c_str(),
                    names.size());
    }
    if (banks.size() < 2) std::printf("freedoom2.wad (Debian's freedoom) or bnktool is missing\n");
}

// Volume events through every level the chip takes, and pitch events
// through the whole bend and beyond, a tick each on a held note, on a
// melodic voice and a drum of each kind.
TEST(PlayerAgainstAdplug, VolumeAndPitchSweeps) {
    std::vector<std::pair<int, float>> volumes, pitches;
    int t = 0;
    for (int k = 0; k <= 1016; k++, t++) volumes.push_back({t, static_cast<float>(k) / 1016});
    for (int k = 0; k <= 127; k++, t++) volumes.push_back({t, static_cast<float>(k) / 127});
    for (int k = 0; k <= 2000; k++, t++) pitches.push_back({t, static_cast<float>(k) / 1000});
    for (int k = 0; k <= 160; k++, t++) pitches.push_back({t, 2.0f + static_cast<float>(k) / 20});
    int count = 0;
    for (bool percussive : {false, true}) {
        rol::Song song;
        song.percussive = percussive;
        for (int v = 0; v < 11; v++)
            song.voices.push_back(rol::voice(t + 1, {{36 + 3 * v, t + 1}},
                                             {{0, v % 2 ? "flute1" : "piano1"}}, volumes, pitches));
        expect_same(percussive ? "percussive" : "melodic", song.bytes(), gm_bank(), &count);
    }
}

// A song drawn at random, within what the reader takes: any mode, ticks
// per beat and tempo; rests in a row; instruments of the bank in any case,
// names of 9 characters, instruments the bank lacks; events at the voice's
// end and past it. Every
// other song is odd as well, in the ways of the documented differences:
// notes out of the chip's range, records of no ticks, events at one tick,
// volumes above 1, bends past the largest, more than 60 ticks per beat.
struct Random {
    uint32_t state;
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
    float unit() { return static_cast<float>(next() % 100000) / 100000; }
};

std::vector<std::pair<int, float>> random_events(Random& r, bool odd, int length, float low,
                                                 float high) {
    std::vector<std::pair<int, float>> events;
    int t = 0;
    for (int i = r.below(6); i > 0; i--) {
        t += events.empty() ? r.below(3) : odd && r.below(4) == 0 ? 0 : 1 + r.below(length / 3 + 2);
        events.push_back({t, low + (high - low) * r.unit()});
    }
    return events;
}

Bytes random_song(Random& r, const std::vector<std::string>& names) {
    rol::Song song;
    bool odd = r.below(2) == 0;
    song.percussive = r.below(2) == 0;
    song.ticks_per_beat = odd && r.below(4) == 0 ? 61 + r.below(200) : 1 + r.below(60);
    song.base_tempo = 20 + 280 * r.unit();
    song.tempos = random_events(r, odd, 60, 0.1f, 4);
    if (song.tempos.empty() || r.below(3) == 0) song.tempos.insert(song.tempos.begin(), {0, 1.0f});
    for (int v = 0; v < 11; v++) {
        std::vector<rol::Record> records;
        int total = 0;
        for (int i = r.below(4) == 0 ? 0 : r.below(20); i > 0; i--) {
            int kind = r.below(10);
            int number = kind < 2 ? 0 : kind == 2 && odd ? r.below(128) : 24 + r.below(72);
            int duration = odd && r.below(8) == 0 ? 0 : 1 + r.below(6);
            records.push_back({number, duration});
            total += duration;
        }
        // The reader reads records until they fill the track: none of no
        // ticks may come last.
        while (!records.empty() && records.back().duration == 0) records.pop_back();
        std::vector<rol::Timbre> timbres;
        int t = 0;
        for (int i = r.below(5); i > 0; i--) {
            t += timbres.empty()          ? r.below(3)
                 : odd && r.below(4) == 0 ? 0
                                          : 1 + r.below(total / 2 + 2);
            std::string name =
                r.below(6) == 0
                    ? "nosuch" + std::to_string(r.below(3))
                    : names[static_cast<size_t>(r.below(static_cast<int>(names.size())))];
            // A name that fills the field's 9 bytes.
            if (name.size() == 8 && r.below(3) == 0) name += "x";
            timbres.push_back({t, r.below(2) ? lower(name) : name});
        }
        song.voices.push_back(rol::voice(total, records, timbres,
                                         random_events(r, odd, total, 0, odd ? 1.2f : 1),
                                         random_events(r, odd, total, 0, odd ? 10 : 2)));
    }
    return song.bytes();
}

TEST(PlayerAgainstAdplug, RandomSongs) {
    Random r{20240601};
    std::vector<std::string> names = bank_names(gm_bank());
    int as_they_are = 0;
    size_t ticks = 0, writes = 0;
    for (int i = 0; i < 400; i++) {
        Bytes song = random_song(r, names);
        RdSong read;
        std::string problem;
        ASSERT_TRUE(rol::read_song(song, &read, &problem)) << "song " << i << ": " << problem;
        std::vector<std::string> differences;
        EXPECT_EQ(ref::compare_players(song, gm_bank(), &differences), "") << "song " << i;
        as_they_are += differences.empty();
        ref::Trace trace = ref::player_trace(song, gm_bank());
        ticks += trace.ticks.size();
        for (const ref::Tick& t : trace.ticks) writes += t.writes.size();
    }
    std::printf(
        "400 random songs, %d of them played by AdPlug as they are; %zu ticks, %zu writes\n",
        as_they_are, ticks, writes);
    EXPECT_GT(as_they_are, 40);
}

// ---------------------------------------------------------------------------
// The documented differences, and the comparison itself.

// GM.BNK with its name records in the reverse order: the loader takes it,
// AdPlug's search of sorted names does not.
Bytes unsorted_bank() {
    Bytes bank = gm_bank();
    const size_t names_at = 28;
    size_t count = static_cast<uint8_t>(bank[8]) |
                   static_cast<size_t>(static_cast<uint8_t>(bank[9])) << 8;
    Bytes reversed;
    for (size_t i = count; i-- > 0;) reversed += bank.substr(names_at + 12 * i, 12);
    return bank.replace(names_at, 12 * count, reversed);
}

TEST(PlayerAgainstAdplug, EachDocumentedDifferenceIsOneAndIsKnown) {
    auto one_voice = [](const std::vector<rol::Record>& records,
                        const std::vector<std::pair<int, float>>& volumes,
                        const std::vector<std::pair<int, float>>& pitches,
                        int ticks_per_beat = 12) {
        rol::Song song;
        song.ticks_per_beat = ticks_per_beat;
        int total = 0;
        for (const rol::Record& r : records) total += r.duration;
        song.voices.push_back(
            rol::voice(total, records, {{0, "flute1"}, {6, "piano1"}}, volumes, pitches));
        return song.bytes();
    };
    const std::vector<rol::Record> notes = {{60, 4}, {64, 4}, {67, 4}};
    const struct {
        const char* difference;
        Bytes song;
        Bytes bank;
    } cases[] = {
        {"several events of a track at one tick",
         one_voice(notes, {{0, 0.5f}, {0, 1.0f}, {8, 0.3f}}, {{0, 1.0f}}), gm_bank()},
        {"notes or rests of no ticks",
         one_voice({{60, 4}, {62, 0}, {64, 4}, {0, 0}, {67, 4}}, {{0, 0.75f}}, {{0, 1.0f}}),
         gm_bank()},
        {"volumes above 1", one_voice(notes, {{0, 0.75f}, {4, 1.5f}}, {{0, 1.0f}}), gm_bank()},
        {"pitch values past the largest bend",
         one_voice(notes, {{0, 0.75f}}, {{0, 1.0f}, {5, 9.0f}}), gm_bank()},
        {"notes outside 12-107",
         one_voice({{5, 4}, {110, 4}}, {{0, 0.75f}}, {{0, 1.0f}, {2, 1.0f}, {6, 1.5f}}), gm_bank()},
        {"more than 60 ticks per beat", one_voice(notes, {{0, 0.75f}}, {{0, 1.0f}}, 96), gm_bank()},
        {"a bank AdPlug cannot search", one_voice(notes, {{0, 0.75f}}, {{0, 1.0f}}),
         unsorted_bank()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.difference);
        // AdPlug on the song as it is plays otherwise than the player...
        EXPECT_NE(
            ref::compare(ref::adplug_trace(c.song, c.bank), ref::player_trace(c.song, c.bank), 1),
            "");
        // ...and on the song changed for this difference alone, the same.
        std::vector<std::string> taken;
        EXPECT_EQ(ref::compare_players(c.song, c.bank, &taken), "");
        EXPECT_EQ(taken, std::vector<std::string>{c.difference});
    }
}

TEST(PlayerAgainstAdplug, ComparisonFailsWhenOneWriteChanges) {
    Bytes song = read_file(std::string(SOURCE_DIR) + "/tests/golden/demo.rol");
    ref::Trace adplug = ref::adplug_trace(song, gm_bank());
    ref::Trace ours = ref::player_trace(song, gm_bank());
    ASSERT_EQ(ref::compare(adplug, ours, 1), "");
    const size_t tick = 400;
    ASSERT_GE(ours.ticks[tick].writes.size(), 2u);
    const struct {
        const char* what;
        std::function<void(ref::Trace*)> change;
        const char* where;
    } changes[] = {
        {"a value", [](ref::Trace* t) { t->ticks[tick].writes[1].value ^= 1; },
         "tick 400, write 1:"},
        {"a register", [](ref::Trace* t) { t->ticks[tick].writes[0].reg++; }, "tick 400, write 0:"},
        {"a write left out",
         [](ref::Trace* t) { t->ticks[tick].writes.erase(t->ticks[tick].writes.begin()); },
         "tick 400, write 0:"},
        {"two writes swapped",
         [](ref::Trace* t) { std::swap(t->ticks[tick].writes[0], t->ticks[tick].writes[1]); },
         "tick 400, write 0:"},
        {"a write a tick late",
         [](ref::Trace* t) {
             PlWrite w = t->ticks[tick].writes.back();
             t->ticks[tick].writes.pop_back();
             t->ticks[tick + 1].writes.insert(t->ticks[tick + 1].writes.begin(), w);
         },
         "tick 400, write"},
        {"a write more",
         [](ref::Trace* t) {
             t->ticks[tick].writes.push_back({0xB0, 0});
         },
         "tick 400, write"},
        {"a reset write", [](ref::Trace* t) { t->reset[0].value = 0; },
         "after the reset, write 0:"},
        {"a tick rate", [](ref::Trace* t) { t->ticks[tick].rate *= 1.000001f; },
         "tick 400: AdPlug's rate"},
        {"a tick less", [](ref::Trace* t) { t->ticks.pop_back(); },
         "AdPlug plays 769 ticks, the player 768"},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        ref::Trace changed = ours;
        c.change(&changed);
        std::string problem = ref::compare(adplug, changed, 1);
        EXPECT_EQ(problem.compare(0, std::strlen(c.where), c.where), 0) << problem;
    }
}

}  // namespace
