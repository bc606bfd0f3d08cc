/*
 * Runs the real program on a tiny MIDI song, checking exit status and output size.
 */
#include <gtest/gtest.h>

#include "test_support.h"

TEST(Smoke, ConvertsATwoNoteSong) {
    TempDir dir;
    // Delta 96 at division 96 is one beat.
    write_file(dir.file("song.mid"),
               midi_file(96, {note_on(0, 0, 60, 64) + note_off(96, 0, 60, 0)}));
    RunResult r = run_program(REZED_PATH, {"song.mid"}, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir.file("song.rol")).size(), 1243u + 4u);
}
