// The tempo track and the timbre tracks count their events in a signed
// 16-bit word: a song that needs more is refused before any file is made,
// and one that needs exactly the most is written with the right count.
#include <gtest/gtest.h>

#include "test_support.h"

namespace {

// Tempo changes one ROL tick apart (at division 12 a MIDI tick is a ROL
// tick), the first at tick 0: of changes that share a ROL tick only the
// last is written, so each needs a tick of its own.
Bytes tempo_song(int changes) {
    Bytes events;
    for (int i = 0; i < changes; i++) events += tempo_event(i == 0 ? 0 : 1, 500000 + 256 * (i % 7));
    return midi_file(12, {events});
}

// Notes that alternate between two instruments (chosen by program) on one
// channel, each ended before the next: every note changes voice 0's timbre.
Bytes alternating_song(int notes) {
    Bytes events;
    for (int i = 0; i < notes; i++)
        events += program_change(i == 0 ? 0 : 1, 0, i % 2) + note_on(0, 0, 60, 64) + note_off(0, 0, 60, 0);
    return midi_file(960, {events});
}

const char* const RULES =
    "bankfile TWO.BNK\n"
    "assign ONE * * 0 *\n"
    "assign OTHER * * 1 *\n";

int16_t word_at(const Bytes& b, size_t at) {
    return static_cast<int16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
}

const size_t TEMPO_COUNT_AT = 201;
const size_t TEMPO_EVENT_SIZE = 6;
const size_t NOTE_NAME_SIZE = 15;

struct LimitCase {
    const char* what;
    bool tempo;     // tempo changes, else instrument changes
    int count;
    bool fits;
};

TEST(RolLimits, EventCountsUpToTheLargestWordAreWrittenAndMoreAreRefused) {
    const LimitCase cases[] = {
        {"32767 tempo events", true, 32767, true},
        {"32768 tempo events", true, 32768, false},
        {"32767 instrument changes", false, 32767, true},
        {"32768 instrument changes", false, 32768, false},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::vector<std::string> args = {"song.mid"};
        if (c.tempo) {
            write_file(dir.file("song.mid"), tempo_song(c.count));
        } else {
            write_file(dir.file("song.mid"), alternating_song(c.count));
            write_file(dir.file("TWO.BNK"), make_bank({{"ONE", 0, 0}, {"OTHER", 0, 0}}));
            write_file(dir.file("song.rules"), RULES);
            args.push_back("song.rules");
        }
        write_file(dir.file("song.rol"), "older");
        RunResult r = run_program(REZED_PATH, args, dir.path);
        if (!c.fits) {
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find("Error: Too many tempo or instrument changes to write song.rol\n"),
                      std::string::npos)
                << r.err;
            EXPECT_EQ(r.out.find("Building .ROL file"), std::string::npos);
            EXPECT_EQ(read_file(dir.file("song.rol")), "older");
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        Bytes rol = read_file(dir.file("song.rol"));
        // Every tempo change becomes an event; the first, at tick 0, stands
        // for the default one.
        size_t tempos = static_cast<size_t>(word_at(rol, TEMPO_COUNT_AT));
        EXPECT_EQ(tempos, c.tempo ? 32767u : 1u);
        if (c.tempo) continue;
        size_t voice0 = TEMPO_COUNT_AT + 2 + TEMPO_EVENT_SIZE * tempos;
        size_t length = static_cast<size_t>(word_at(rol, voice0 + NOTE_NAME_SIZE));
        ASSERT_GT(length, 0u);
        // Notes of one ROL tick or none: find the timbre count after the
        // note records, whose durations add up to the length.
        size_t at = voice0 + NOTE_NAME_SIZE + 2, sum = 0;
        while (sum < length) {
            sum += static_cast<size_t>(word_at(rol, at + 2));
            at += 4;
        }
        EXPECT_EQ(word_at(rol, at + NOTE_NAME_SIZE), 32767);
    }
}

}  // namespace
