// The player on its own terms, where AdPlug's player cannot judge it: the
// pitch of every note against equal temperament, the tick rate at any
// ticks per beat, the instruments a bank lacks, and a bank that is none.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "instrument_fixtures.h"
#include "player/rol_player.h"
#include "player/rol_stream.h"
#include "testkit/rol_layout.h"
#include "testkit/test_support.h"

namespace {

const double CHIP_RATE = 3579545.0 / 72;

Bytes gm_bank() {
    return read_file(std::string(SOURCE_DIR) + "/examples/GM.BNK");
}

bool start(PlPlayer* player, const Bytes& song, const Bytes& bank, std::string* problem) {
    RdSong read;
    EXPECT_TRUE(rol::read_song(song, &read));
    return pl_start(player, read, reinterpret_cast<const uint8_t*>(bank.data()), bank.size(),
                    problem);
}

// Every tick's writes.
std::vector<std::vector<PlWrite>> play(const Bytes& song, const Bytes& bank, PlPlayer* player) {
    std::string problem;
    EXPECT_TRUE(start(player, song, bank, &problem)) << problem;
    std::vector<std::vector<PlWrite>> ticks;
    while (!pl_finished(*player)) {
        ticks.push_back({});
        pl_play_tick(player, &ticks.back());
    }
    return ticks;
}

// The frequency that channel 0 sounds after the writes, in hertz.
double frequency(const std::vector<PlWrite>& writes) {
    int a0 = 0, b0 = 0;
    for (const PlWrite& w : writes) {
        if (w.reg == 0xA0) a0 = w.value;
        if (w.reg == 0xB0) b0 = w.value;
    }
    int fnum = a0 | (b0 & 3) << 8, block = (b0 >> 2) & 7;
    return fnum * CHIP_RATE / std::pow(2.0, 20 - block);
}

// Every note of the chip's range, plain and bent a semitone either way and
// a quarter tone up, sounds within 15 cents of equal temperament, note 69
// being A at 440 Hz (the AdLib driver's semitone of 1.06 and its bend in
// steps of 4 cents keep every note up to 12 cents flat).
TEST(Player, NotesAndBendsSoundInTune) {
    for (float pitch : {1.0f, 0.0f, 1.5f, 2.0f}) {
        std::vector<rol::Record> records;
        for (int note = 13; note <= 106; note++) records.push_back({note, 1});
        rol::Song song;
        song.voices.push_back(rol::voice(94, records, {{0, "piano1"}}, {{0, 0.75f}}, {{0, pitch}}));
        PlPlayer player;
        std::vector<std::vector<PlWrite>> ticks = play(song.bytes(), gm_bank(), &player);
        ASSERT_EQ(ticks.size(), 95u);
        // The pitch event comes after tick 0's note: from tick 1 on every note is bent.
        for (int t = 1; t < 94; t++) {
            int note = 13 + t;
            double bent = note + (static_cast<double>(pitch) - 1);
            double expected = 440 * std::pow(2.0, (bent - 69) / 12);
            double cents = 1200 * std::log2(frequency(ticks[static_cast<size_t>(t)]) / expected);
            EXPECT_LT(std::fabs(cents), 15) << "note " << note << " at pitch " << pitch;
        }
    }
}

// Ticks last 60 / (ticks per beat x tempo x multiplier) seconds at any
// ticks per beat the reader takes (AdPlug takes more than 60 for 60), and
// the song has a tick more than its longest voice, which ends its notes.
TEST(Player, TickRateAtAnyTicksPerBeat) {
    for (int ticks_per_beat : {1, 4, 12, 60, 61, 96, 240, 32767}) {
        SCOPED_TRACE(ticks_per_beat);
        rol::Song song;
        song.ticks_per_beat = ticks_per_beat;
        song.base_tempo = 90;
        song.tempos = {{0, 1.0f}, {2, 1.5f}, {4, 0.25f}};
        song.voices.push_back(rol::voice(6, {{60, 6}}));
        PlPlayer player;
        std::string problem;
        ASSERT_TRUE(start(&player, song.bytes(), gm_bank(), &problem)) << problem;
        const float multipliers[] = {1, 1, 1.5f, 1.5f, 0.25f, 0.25f, 0.25f};
        std::vector<PlWrite> writes;
        for (float m : multipliers) {
            ASSERT_FALSE(pl_finished(player));
            pl_play_tick(&player, &writes);
            EXPECT_FLOAT_EQ(pl_tick_rate(player), ticks_per_beat * 90.0f * m / 60);
        }
        EXPECT_TRUE(pl_finished(player));
    }
}

// An instrument the bank lacks is named once, whatever the case of its
// letters, and is all zeros on the chip: no attack, so no sound. In
// melodic mode voices 9 and 10 play nothing and their instruments count
// for nothing.
TEST(Player, InstrumentsTheBankLacksAreSilentAndNamedOnce) {
    rol::Song song;
    song.voices.push_back(
        rol::voice(6, {{60, 2}, {62, 2}, {64, 2}}, {{0, "nosuch"}, {2, "piano1"}, {4, "NoSuch"}}));
    song.voices.push_back(rol::voice(2, {{60, 2}}, {{0, "other"}, {1, "PIANO1"}}));
    for (int v = 2; v < 9; v++) song.voices.push_back(rol::empty_voice());
    song.voices.push_back(rol::voice(8, {{60, 8}}, {{0, "ninth"}}));
    PlPlayer player;
    std::vector<std::vector<PlWrite>> ticks = play(song.bytes(), gm_bank(), &player);
    EXPECT_EQ(player.missing, (std::vector<std::string>{"nosuch", "other"}));
    EXPECT_EQ(ticks.size(), 7u);
    for (const std::vector<PlWrite>& tick : ticks)
        for (const PlWrite& w : tick) EXPECT_LE(w.reg & 0x0F, 8) << "a write to channel 9 or 10";
    // Tick 0 sets voice 0's operators: the modulator's attack and decay are 0.
    bool zero_attack = false;
    for (const PlWrite& w : ticks[0])
        if (w.reg == 0x60) zero_attack = w.value == 0;
    EXPECT_TRUE(zero_attack);
}

TEST(Player, BankThatIsNoneIsRefusedWithTheLoadersMessage) {
    rol::Song song;
    song.voices.push_back(rol::voice(2, {{60, 2}}));
    const Bytes banks[] = {
        "", Bytes(27, 'A'), bank_header(1, 1, 28, 40, "ADLIB_"),
        bank_header(1, 1, 28, 40) + name_record(0, 1, "PIANO1") + Bytes(29, '\0')};
    for (const Bytes& bank : banks) {
        PlPlayer player;
        std::string problem;
        EXPECT_FALSE(start(&player, song.bytes(), bank, &problem));
        EXPECT_EQ(problem, "File is not an AdLib Instrument Bank file");
    }
}

// The stream holds the reset's writes and every tick's, in order, each
// tick at the rate in force after it; its bytes give the same back.
TEST(PlayerStream, HoldsEveryTickOfTheSongWithItsRate) {
    rol::Song song;
    song.percussive = true;
    song.base_tempo = 90;
    song.tempos = {{0, 1.0f}, {3, 2.0f}};
    song.voices.push_back(rol::voice(5, {{60, 2}, {0, 1}, {62, 2}}));
    for (int v = 1; v < 6; v++) song.voices.push_back(rol::empty_voice());
    song.voices.push_back(rol::voice(4, {{48, 4}}, {{0, "bdrum1"}}));
    PlPlayer player;
    std::vector<std::vector<PlWrite>> ticks = play(song.bytes(), gm_bank(), &player);
    std::vector<PlWrite> expected;
    pl_reset_writes(player, &expected);
    std::vector<uint32_t> first;
    for (const std::vector<PlWrite>& tick : ticks) {
        first.push_back(first.empty() ? 0 : static_cast<uint32_t>(expected.size()));
        expected.insert(expected.end(), tick.begin(), tick.end());
    }
    first.push_back(static_cast<uint32_t>(expected.size()));

    std::string problem;
    ASSERT_TRUE(start(&player, song.bytes(), gm_bank(), &problem)) << problem;
    PlStream stream;
    int32_t bad_tick = -1;
    ASSERT_EQ(pl_make_stream(&player, &stream, &bad_tick), PL_STREAM_MADE);
    ASSERT_EQ(stream.writes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_EQ(stream.writes[i].reg, expected[i].reg) << "write " << i;
        EXPECT_EQ(stream.writes[i].value, expected[i].value) << "write " << i;
    }
    EXPECT_EQ(stream.tick_first, first);
    // 6 ticks: the voice's 5 and the one that ends its notes; from tick 3
    // on twice as fast.
    const double slow = 12 * 90.0 / 60;
    EXPECT_EQ(stream.tick_rate, (std::vector<double>{slow, slow, slow, 2 * slow, 2 * slow, 2 * slow}));

    std::vector<uint8_t> bytes = pl_stream_bytes(stream);
    auto word = [&](size_t at, int size) {
        uint64_t value = 0;
        for (int i = size - 1; i >= 0; i--) value = value << 8 | bytes[at + static_cast<size_t>(i)];
        return value;
    };
    const size_t count = stream.writes.size();
    ASSERT_EQ(bytes.size(), 8 + 4 * 7 + 8 * 6 + 2 * count);
    EXPECT_EQ(word(0, 4), 6u);
    EXPECT_EQ(word(4, 4), count);
    for (size_t i = 0; i < 7; i++) EXPECT_EQ(word(8 + 4 * i, 4), first[i]);
    EXPECT_EQ(word(36, 8), 0x4032000000000000u);  // 18.0
    EXPECT_EQ(word(36 + 8 * 5, 8), 0x4042000000000000u);  // 36.0
    for (size_t i = 0; i < count; i++)
        EXPECT_EQ(word(84 + 2 * i, 2), static_cast<uint64_t>(expected[i].reg << 8 | expected[i].value));
}

// A tempo whose rate a float cannot hold is named by its tick.
TEST(PlayerStream, RateOutOfAFloatsRangeIsRefusedAtItsTick) {
    rol::Song song;
    song.base_tempo = 1e37f;
    song.tempos = {{0, 1e-30f}, {2, 3e38f}};
    song.voices.push_back(rol::voice(4, {{60, 4}}));
    PlPlayer player;
    std::string problem;
    ASSERT_TRUE(start(&player, song.bytes(), gm_bank(), &problem)) << problem;
    PlStream stream;
    int32_t bad_tick = -1;
    EXPECT_EQ(pl_make_stream(&player, &stream, &bad_tick), PL_STREAM_NO_RATE);
    EXPECT_EQ(bad_tick, 2);
}

}  // namespace
