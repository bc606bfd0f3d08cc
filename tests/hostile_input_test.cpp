// Hostile inputs through the real rezed: MIDI files without a header, cut
// between their track chunks or timed in SMPTE frames, and rule files with
// over-long lines, numbers out of range and transpositions that push notes
// out of the MIDI range. Each row gives the exact status, standard error
// and the files left in the folder; the rows also pass the rules that hold
// for any input (judge_case).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_case_judge.h"

namespace {

const std::string BANNER = "REZED version " TOOLS_VERSION "\n";
const std::string BANK_READ = "    Reading instrument bank file BANK.BNK\n";
const std::string BANK_LINE = "bankfile bank.bnk\n";

struct HostileRow {
    ProgramCase run;
    std::string err;  // all of standard error
    // When not empty: the .ROL file must equal the one that this MIDI file
    // gives under reference_rules, or under the same rule file (or none)
    // when that is empty.
    Bytes same_song_as;
    Bytes reference_rules;
};

std::string ends_after(int read, int announced) {
    return "Error: MIDI file ends after " + std::to_string(read) + " of the " +
           std::to_string(announced) + " track chunks that its header announces\n";
}

// Two notes, 60 and 72, a quarter each, after a track name.
Bytes lead_track() {
    return meta_event(0, 3, "Lead") + note_on(0, 0, 60, 100) + note_off(96, 0, 60, 0) +
           note_on(0, 0, 72, 100) + note_off(96, 0, 72, 0);
}
Bytes bass_track() {
    return note_on(0, 1, 36, 100) + note_off(192, 1, 36, 0);
}
Bytes two_tracks() {
    return midi_file(96, {lead_track(), bass_track()});
}
Bytes bank() {
    return make_bank({{"PIANO1", 0, 0}, {"BASS1", 0, 0}});
}

// rezed song.mid [rules.txt], in a folder holding song.mid (and the rule
// file with its bank).
HostileRow row(const std::string& label, const Bytes& midi, const Bytes* rules, int status,
               const std::string& err) {
    HostileRow r;
    r.run.label = label;
    r.run.files = {{"song.mid", midi}};
    r.run.args = {"song.mid"};
    if (rules) {
        r.run.files.push_back({"rules.txt", *rules});
        r.run.files.push_back({"BANK.BNK", bank()});
        r.run.args.push_back("rules.txt");
    }
    r.run.output = "song.rol";
    r.run.expected_status = status;
    r.err = BANNER + err;
    return r;
}

HostileRow rule_row(const std::string& label, const Bytes& rules, int status,
                    const std::string& err) {
    return row(label, two_tracks(), &rules, status, err);
}

// The offsets at which the chunks of a MIDI file begin.
std::vector<size_t> chunk_starts(const Bytes& midi) {
    std::vector<size_t> starts;
    for (size_t at = 0; at + 8 <= midi.size();) {
        starts.push_back(at);
        uint32_t length = 0;
        for (int i = 4; i < 8; i++) length = length << 8 | static_cast<uint8_t>(midi[at + i]);
        at += 8 + length;
    }
    return starts;
}

std::vector<HostileRow> midi_rows() {
    std::vector<HostileRow> rows;
    // No header chunk at all.
    rows.push_back(row("0-byte file", "", nullptr, 1, "Error: expecting MThd\n"));
    {
        HostileRow r = row("/dev/null as the MIDI file", "", nullptr, 1, "Error: expecting MThd\n");
        r.run.files.clear();
        r.run.args = {"/dev/null"};
        rows.push_back(r);
    }
    rows.push_back(row("cut inside the header tag", "MTh", nullptr, 1, "Error: expecting MThd\n"));
    // Cut between track chunks, or inside a track's tag.
    const Bytes whole = two_tracks();
    const size_t second = chunk_starts(whole)[2];
    rows.push_back(row("cut before the second of two tracks", whole.substr(0, second), nullptr, 1,
                       ends_after(1, 2)));
    rows.push_back(row("cut inside the second track's tag", whole.substr(0, second + 2), nullptr, 1,
                       ends_after(1, 2)));
    rows.push_back(row("header only, announcing two tracks", whole.substr(0, 14), nullptr, 1,
                       ends_after(0, 2)));
    {
        // The rule file is read first, then the song fails.
        Bytes rules = BANK_LINE + "assign bass1 * 2 * *\n";
        rows.push_back(row("cut between tracks, with a rule file", whole.substr(0, second), &rules,
                           1, BANK_READ + ends_after(1, 2)));
    }
    // A header that announces no track needs none; trailing bytes that are
    // no track chunk end the reading, however many tracks were announced.
    rows.push_back(row("header announcing no track", midi_header(1, 0, 96), nullptr, 0, ""));
    {
        HostileRow r = row("junk after all tracks", whole + Bytes(2, '\0'), nullptr, 0,
                           "Error: expecting MTrk - assuming EOF\n");
        r.same_song_as = whole;
        rows.push_back(r);
    }
    {
        HostileRow r = row("junk in place of the second track", whole.substr(0, second) + "JUNK",
                           nullptr, 0, "Error: expecting MTrk - assuming EOF\n");
        r.same_song_as = midi_file(96, {lead_track()});
        rows.push_back(r);
    }
    {
        // A real song cut where its last track chunk begins.
        Bytes demo = read_file(SOURCE_DIR "/examples/demo.mid");
        std::vector<size_t> starts = chunk_starts(demo);
        if (starts.size() >= 3) {
            int tracks = static_cast<int>(starts.size()) - 1;
            rows.push_back(row("demo.mid without its last track", demo.substr(0, starts.back()),
                               nullptr, 1, ends_after(tracks - 1, tracks)));
        }
    }
    // Frames-per-second timing.
    for (uint16_t division : {0xE728, 0xE250, 0xE878, 0x8000, 0xFFFF}) {
        char text[96];
        std::snprintf(text, sizeof text,
                      "Error: SMPTE division 0x%04x (frames-per-second timing) is not supported\n",
                      division);
        rows.push_back(row(std::string("SMPTE division ") + std::string(text + 22, 6),
                           midi_file(division, {lead_track()}), nullptr, 1, text));
    }
    rows.push_back(
        row("largest division in ticks", midi_file(0x7FFF, {lead_track()}), nullptr, 0, ""));
    return rows;
}

std::vector<HostileRow> rule_rows() {
    std::vector<HostileRow> rows;
    // Over-long lines: a comment is ignored whole, even when its tail reads
    // as a rule that would mute everything.
    for (size_t length : {128u, 300u, 4000u}) {
        std::string tail = "assign mute * * * *";
        Bytes rules = "#" + std::string(length - 1 - tail.size(), '=') + tail + "\n" + BANK_LINE;
        HostileRow r = rule_row("comment of " + std::to_string(length) + " characters", rules, 0,
                                BANK_READ);
        r.same_song_as = two_tracks();
        r.reference_rules = BANK_LINE;
        rows.push_back(r);
    }
    {
        Bytes rules = BANK_LINE + "#" + std::string(200, '-') + "\r\nassign mute * 2 * *\n";
        HostileRow r = rule_row("long DOS comment before a rule", rules, 0, BANK_READ);
        r.same_song_as = midi_file(96, {lead_track(), ""});
        r.reference_rules = BANK_LINE;
        rows.push_back(r);
    }
    {
        std::string line = "assign bass1 * 2 * *";
        line += std::string(127 - line.size() - 3, ' ') + "-12";
        HostileRow r = rule_row("assign line of 127 characters", BANK_LINE + line + "\n", 0,
                                BANK_READ);
        // Read whole: the bass is transposed by the number at its very end.
        r.same_song_as = midi_file(
            96, {lead_track(), note_on(0, 1, 24, 100) + note_off(192, 1, 24, 0)});
        r.reference_rules = BANK_LINE + "assign bass1 * 2 * *\n";
        rows.push_back(r);
        std::string longer = line + "0";
        rows.push_back(rule_row("assign line of 128 characters", BANK_LINE + longer + "\n", 1,
                                BANK_READ + "Syntax error: " + longer.substr(0, 127) + "\n"));
        std::string longest = line + std::string(5000, ' ') + "#";
        rows.push_back(rule_row("assign line of 5127 characters, no newline", BANK_LINE + longest,
                                1, BANK_READ + "Syntax error: " + longest.substr(0, 127) + "\n"));
    }
    {
        std::string bank_line = "bankfile " + std::string(150, 'd') + "/bank.bnk";
        rows.push_back(rule_row("bank path of 159 characters", bank_line + "\n", 1,
                                "Syntax error: " + bank_line.substr(0, 127) + "\n"));
    }
    // Numbers out of range, or no whole numbers.
    for (const char* line :
         {"assign mute 1000 * * *", "assign mute 129 * * *", "assign mute * 266 * *",
          "assign mute * 17 * *", "assign mute * * 128 *", "assign mute * * * 200",
          "assign mute x1 * * *", "assign mute * * 1.5 *", "assign mute * * * +-",
          "assign mute -2 * * *", "assign mute ** * * *", "assign piano1 * * * * 300",
          "assign piano1 * * * * 128", "assign piano1 * * * * -128", "assign piano1 * * * * 12x"}) {
        rows.push_back(
            rule_row(line, BANK_LINE + line + "\n", 1, BANK_READ + "Syntax error: " + line + "\n"));
    }
    {
        // -1 still selects anything, as stored files write it: every note muted.
        HostileRow r = rule_row("-1 selects any track", BANK_LINE + "assign mute -1 * * *\n", 0,
                                BANK_READ);
        r.same_song_as = midi_file(96, {"", ""});
        r.reference_rules = BANK_LINE;
        rows.push_back(r);
        // Track and channel 0 select nothing; 128 only the 128th track.
        r = rule_row(
            "track and channel 0, track 128",
            BANK_LINE + "assign mute 0 * * *\nassign mute * 0 * *\nassign mute 128 * * *\n", 0,
            BANK_READ);
        r.same_song_as = two_tracks();
        r.reference_rules = BANK_LINE;
        rows.push_back(r);
    }
    {
        // Transposed out of 1..127, a note is not placed: 72 + 60 and
        // 60 - 60 go, 60 + 60 stays.
        Bytes up = BANK_LINE + "assign piano1 * 1 * * 60\n";
        HostileRow r = rule_row("transposed above 127", up, 0, BANK_READ);
        r.same_song_as = midi_file(
            96, {meta_event(0, 3, "Lead") + note_on(0, 0, 60, 100) + note_off(96, 0, 60, 0),
                 bass_track()});
        rows.push_back(r);
        Bytes down = BANK_LINE + "assign piano1 * 1 * 60 -60\nassign piano1 * 2 * * -36\n";
        r = rule_row("transposed to 0", down, 0, BANK_READ);
        r.same_song_as = midi_file(
            96, {meta_event(0, 3, "Lead") + note_on(96, 0, 72, 100) + note_off(96, 0, 72, 0), ""});
        rows.push_back(r);
    }
    {
        // Many rules: the last of 32766 selects the bass, as the first would.
        Bytes many = BANK_LINE;
        for (int i = 0; i < 32765; i++)
            many += "assign mute " + std::to_string(3 + i % 126) + " * * " +
                    std::to_string(i % 128) + "\n";
        many += "assign mute * 2 * *\n";
        HostileRow r = rule_row("32766 rules, the last one matches", many, 0, BANK_READ);
        r.same_song_as = midi_file(96, {lead_track(), ""});
        rows.push_back(r);
    }
    return rows;
}

// What is wrong with one row beyond judge_case's rules: the exact
// standard error and status, and the song compared with its reference.
std::string exact_problem(const HostileRow& r) {
    TempDir dir;
    for (const auto& f : r.run.files) write_file(dir.file(f.first), f.second);
    RunResult result = spawn_program(REZED_PATH, r.run.args, dir.path);
    std::string problem;
    if (result.status != r.run.expected_status)
        problem += " status " + std::to_string(result.status);
    if (result.err != r.err) problem += " standard error \"" + result.err + "\"";
    if (!r.same_song_as.empty() && problem.empty()) {
        TempDir other;
        for (const auto& f : r.run.files) {
            Bytes contents = f.first == "song.mid" ? r.same_song_as : f.second;
            if (f.first == "rules.txt" && !r.reference_rules.empty()) contents = r.reference_rules;
            write_file(other.file(f.first), contents);
        }
        RunResult reference = spawn_program(REZED_PATH, r.run.args, other.path);
        if (reference.status != 0)
            problem += " reference conversion failed: " + reference.err;
        else if (read_file(dir.file("song.rol")) != read_file(other.file("song.rol")))
            problem += " song differs from its reference";
    }
    return problem.empty() ? "" : r.run.label + ":" + problem + "\n";
}

void check_rows(const std::vector<HostileRow>& rows) {
    ASSERT_FALSE(rows.empty());
    std::vector<ProgramCase> cases;
    for (const HostileRow& r : rows) cases.push_back(r.run);
    TableReport report = judge_cases(cases);
    EXPECT_TRUE(report.problems.empty()) << listing(report);
    std::string problems;
    for (const HostileRow& r : rows) problems += exact_problem(r);
    EXPECT_EQ(problems, "");
}

}  // namespace

TEST(HostileInput, MidiFilesWithoutHeaderCutBetweenTracksOrInSmpteTime) {
    check_rows(midi_rows());
}

TEST(HostileInput, RuleFilesWithLongLinesAndNumbersOutOfRange) {
    check_rows(rule_rows());
}
