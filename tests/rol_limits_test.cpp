// The tempo track and the timbre tracks count their events in a signed
// 16-bit word: a song that needs more is refused before any file is made,
// and one that needs exactly the most is written with the right count.
#include <gtest/gtest.h>

#include "testkit/rol_layout.h"
#include "testkit/test_support.h"

namespace {

// Tempo changes one ROL tick apart (at division 12 a MIDI tick is a ROL
// tick), the first at tick 0: of changes that share a ROL tick only the
// last is written, so each needs a tick of its own.
Bytes tempo_song(int changes) {
    Bytes events;
    for (int i = 0; i < changes; i++)
        events += tempo_event(i == 0 ? 0 : 1, static_cast<uint32_t>(500000 + 256 * (i % 7)));
    return midi_file(12, {events});
}

// Notes that alternate between two instruments (chosen by program) on one
// channel, one ROL tick apart and each ended before the next: every note
// changes voice 0's timbre. (Of the changes of one tick only the last is
// written, so that a voice holds at most one a tick: 32768 of them need a
// note at the last tick, which no note may take.)
Bytes alternating_song(int notes) {
    Bytes events;
    for (int i = 0; i < notes; i++)
        events += program_change(i == 0 ? 0 : 1, 0, i % 2) + note_on(0, 0, 60, 64) +
                  note_off(0, 0, 60, 0);
    return midi_file(12, {events});
}

const char* const RULES =
    "bankfile TWO.BNK\n"
    "assign ONE * * 0 *\n"
    "assign OTHER * * 1 *\n";

struct LimitCase {
    const char* what;
    bool tempo;  // tempo changes, else instrument changes
    int count;
    const char* refusal;  // nullptr: the song fits
};

TEST(RolLimits, EventCountsUpToTheLargestWordAreWrittenAndMoreAreRefused) {
    const LimitCase cases[] = {
        {"32767 tempo events", true, 32767, nullptr},
        {"32768 tempo events", true, 32768,
         "Error: Too many tempo or instrument changes to write song.rol\n"},
        {"32767 instrument changes", false, 32767, nullptr},
        {"32768 instrument changes", false, 32768, "Error: Tune too long for ROL\n"},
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
        if (c.refusal) {
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
            EXPECT_EQ(r.out.find("Building .ROL file"), std::string::npos);
            EXPECT_EQ(read_file(dir.file("song.rol")), "older");
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        RdSong song;
        std::string problem;
        ASSERT_TRUE(rol::read_song(read_file(dir.file("song.rol")), &song, &problem)) << problem;
        // Every tempo change becomes an event; the first, at tick 0, stands
        // for the default one.
        EXPECT_EQ(song.tempos.size(), c.tempo ? 32767u : 1u);
        if (c.tempo) continue;
        ASSERT_GT(song.voices[0].length, 0);
        EXPECT_EQ(song.voices[0].timbres.size(), 32767u);
    }
}

}  // namespace
