// What fuzzing found, through the real programs: every reproducer kept in
// fuzz/regressions/ (replayed as the fuzz targets read it), and the same
// faults as small hand-made cases with their exact outcomes.
#include <gtest/gtest.h>

#include "testkit/fuzz_fixtures.h"
#include "program_case_judge.h"

namespace {

const std::string REGRESSIONS = SOURCE_DIR "/fuzz/regressions/";

// As the fuzz targets read their inputs: fuzz_midi the whole conversion
// of the file (conversion_case; the target also fixes a few rules, the
// programs take theirs from a file), fuzz_bank the bank as the lister loads
// and lists it (listing_case), and fuzz_rules the rule file against the
// fixed bank, applied to the fixed song.
ProgramCase rules_case(const std::string& label, const Bytes& rules) {
    return conversion_case(label, fuzzing::fixed_song(), rules, "BANK.BNK", fuzzing::fixed_bank());
}

// A delta time of five bytes whose value is 2^32 - 48: one step that takes
// the track's clock 48 ticks back. The event's own bytes follow it.
const Bytes BACK_48 = Bytes("\x8F\xFF\xFF\xFF\x50", 5);

}  // namespace

TEST(FuzzRegressions, KeptReproducersRunCleanly) {
    std::vector<ProgramCase> cases;
    for (const std::string& name : folder_entries(REGRESSIONS + "midi"))
        cases.push_back(conversion_case("midi/" + name, read_file(REGRESSIONS + "midi/" + name)));
    for (const std::string& name : folder_entries(REGRESSIONS + "rules"))
        cases.push_back(rules_case("rules/" + name, read_file(REGRESSIONS + "rules/" + name)));
    for (const std::string& name : folder_entries(REGRESSIONS + "bank"))
        cases.push_back(listing_case("bank/" + name, read_file(REGRESSIONS + "bank/" + name)));
    ASSERT_FALSE(cases.empty()) << "no reproducers under " << REGRESSIONS;
    TableReport report = judge_cases(cases);
    EXPECT_TRUE(report.problems.empty()) << listing(report);
}

TEST(FuzzRegressions, TimeGoingBackInATrack) {
    // The clock of a track wraps past 2^32 ticks: the note-off lands before
    // its note-on, which once gave a note of negative length and a note
    // track whose durations did not add up to its length. Such a time is
    // far beyond what a ROL file can hold.
    struct {
        const char* label;
        Bytes events;
        int status;
        const char* message;
    } cases[] = {
        {"note-off before its note-on", note_on(96, 0, 60, 64) + BACK_48 + Bytes("\x80\x3C\x00", 3),
         1, "Error: Tune too long for ROL\n"},
        {"note-on before the previous note",
         note_on(96, 0, 60, 64) + note_off(12, 0, 60, 0) + BACK_48 + Bytes("\x90\x3E\x40", 3) +
             note_off(24, 0, 62, 0),
         1, "Error: Tune too long for ROL\n"},
        {"tempo change going back",
         note_on(0, 0, 60, 64) + tempo_event(200, 400000) + BACK_48 +
             tempo_event(0, 300000).substr(1) + note_off(96, 0, 60, 0),
         1, "Error: Tune too long for ROL\n"},
        // A clock that starts just below 2^32 and then wraps to small times
        // goes forward as a signed time: -7 converts to 0 by truncation
        // toward zero, and the song converts.
        {"clock wrapping forward from -7",
         Bytes("\x8F\xFF\xFF\xFF\x79", 5) + Bytes("\x90\x3C\x40", 3) + note_off(10, 0, 60, 0), 0,
         ""},
    };
    std::vector<ProgramCase> table;
    for (const auto& c : cases) {
        ProgramCase p = conversion_case(c.label, midi_file(96, {c.events}));
        p.expected_status = c.status;
        p.expected_message = c.message;
        table.push_back(p);
    }
    TableReport report = judge_cases(table);
    EXPECT_TRUE(report.problems.empty()) << listing(report);
}
