// Reference conversions compared byte for byte: a song made here from the
// test builders, with its rule file and bank, and the example song with its
// piano roll. tests/golden/regenerate.sh writes the reference files anew
// (the test run with GOLDEN_UPDATE=1) after a change that alters them on
// purpose; the diff of the files is then the review of that change.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "testkit/song_list_helpers.h"
#include "testkit/test_support.h"

namespace {

const std::string golden_dir = std::string(SOURCE_DIR) + "/tests/golden";
const std::string examples_dir = std::string(SOURCE_DIR) + "/examples";

bool updating() {
    const char* update = std::getenv("GOLDEN_UPDATE");
    return update && *update;
}

// The file as the reference holds it, or written as the reference.
void expect_golden(const Bytes& made, const std::string& reference) {
    if (updating()) {
        write_file(reference, made);
        return;
    }
    ASSERT_TRUE(file_exists(reference)) << reference << ": run tests/golden/regenerate.sh";
    Bytes expected = read_file(reference);
    EXPECT_EQ(made.size(), expected.size()) << reference;
    EXPECT_TRUE(made == expected) << reference << " differs; made:\n"
                                  << hex_dump(made).substr(0, 4000) << "expected:\n"
                                  << hex_dump(expected).substr(0, 4000);
}

// Two minutes of everything the converter turns into .ROL events: tempo
// and meter changes, program changes, chords beyond the voices there are,
// notes that overlap on one key, drums in percussion mode, transposition
// by a rule, a muted channel and a note on that ends after its track.
Bytes generated_song() {
    Bytes conductor = time_signature(0, 3, 2) + tempo_event(0, 500000) + tempo_event(384, 400000) +
                      time_signature(96, 4, 2) + tempo_event(480, 750000);
    Bytes melody = program_change(0, 0, 0);
    static const int keys[] = {60, 62, 64, 65, 67, 69, 71, 72, 71, 69, 67, 65, 64, 62};
    for (uint32_t round = 0; round < 3; round++)
        for (int key : keys)
            melody += note_on(0, 0, key, 100) + note_off(48 + 24 * round, 0, key, 64);
    melody += program_change(0, 0, 81) + note_on(0, 0, 60, 90) + note_on(24, 0, 60, 90) +
              note_off(24, 0, 60, 0) + note_off(24, 0, 60, 0);
    Bytes chords = program_change(0, 1, 48);
    for (int bar = 0; bar < 8; bar++) {
        int root = 48 + (bar * 5) % 12;
        for (int step : {0, 4, 7, 10, 12, 16, 19}) chords += note_on(0, 1, root + step, 80);
        for (int step : {0, 4, 7, 10, 12, 16, 19})
            chords += note_off(step == 0 ? 192 : 0, 1, root + step, 0);
    }
    Bytes drums;
    for (int beat = 0; beat < 32; beat++) {
        int key = beat % 4 == 0 ? 36 : (beat % 2 == 1 ? 42 : 38);
        drums += note_on(beat == 0 ? 0 : 72, 9, key, 110) + note_off(24, 9, key, 0);
    }
    Bytes muted = note_on(0, 3, 70, 100) + note_off(96, 3, 70, 0) + note_on(0, 3, 72, 100);
    return midi_file(96, {conductor, melody, chords, drums, muted});
}

const char* const generated_rules =
    "bankfile golden.bnk\n"
    "percussion yes\n"
    "assign mute * 4 * *\n"
    "assign bdrum * 10 * 36\n"
    "assign snare * 10 * 38\n"
    "assign hihat * 10 * 42\n"
    "assign strings * * 48 * -12\n"
    "assign brass * * 81 * 12\n"
    "assign piano1 * * * *\n";

Bytes generated_bank() {
    return make_bank({{"PIANO1", 0, 0},
                      {"STRINGS", 0, 0},
                      {"BRASS", 0, 0},
                      {"BDRUM", 1, 6},
                      {"SNARE", 1, 7},
                      {"HIHAT", 1, 10}});
}

TEST(Golden, GeneratedSongConvertsToItsReferenceFile) {
    TempDir dir;
    Bytes song = generated_song();
    expect_golden(song, golden_dir + "/generated.mid");
    write_file(dir.file("song.mid"), song);
    write_file(dir.file("golden.rules"), generated_rules);
    write_file(dir.file("GOLDEN.BNK"), generated_bank());
    RunResult r = run_program(REZED_PATH, {"song.mid", "golden.rules"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    expect_golden(read_file(dir.file("song.rol")), golden_dir + "/generated.rol");
}

// The example song with its rules and bank, and the piano roll of its
// conversion that the README shows.
TEST(Golden, ExampleSongAndItsPianoRoll) {
    TempDir dir;
    for (const char* name : {"demo.mid", "demo.rules", "GM.BNK"})
        write_file(dir.file(name), read_file(examples_dir + "/" + name));
    RunResult r = run_program(REZED_PATH, {"demo.mid", "demo.rules"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    expect_golden(read_file(dir.file("demo.rol")), golden_dir + "/demo.rol");
    RunResult svg = run_program(ROLDUMP_PATH, {"--svg", "demo-roll.svg", "demo.rol"}, dir.path);
    ASSERT_EQ(svg.status, 0) << svg.err;
    expect_golden(read_file(dir.file("demo-roll.svg")), examples_dir + "/demo-roll.svg");
}

}  // namespace
