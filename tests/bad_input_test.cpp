// Bad input through the real programs: each of the three inputs (MIDI
// file, rule file, bank) changed one byte at a time over its header and
// first events. Every run must end as judge_case demands (status 0 or 1,
// only the programs' own messages, an output file exactly when the
// conversion succeeded). Every prefix of each input is run once, with
// exact output: the MIDI file's in rezed_scan_cli_test, the rule file's
// and the bank's in instruments_cli_test.
#include <gtest/gtest.h>

#include "program_case_judge.h"

namespace {

// Two tracks: a time signature, a tempo, a track name, a program change
// and two notes; then drums on channel 10.
Bytes song() {
    Bytes lead = time_signature(0, 3, 2) + tempo_event(0, 500000) + meta_event(0, 3, "Lead") +
                 program_change(0, 0, 5) + note_on(0, 0, 60, 100) + note_off(48, 0, 60, 0) +
                 note_on(0, 0, 64, 100) + note_off(48, 0, 64, 0);
    Bytes drums = note_on(0, 9, 38, 100) + note_off(24, 9, 38, 0) + note_on(24, 9, 36, 100) +
                  note_off(24, 9, 36, 0);
    return midi_file(96, {lead, drums});
}

const Bytes rules =
    "# test rules\n"
    "bankfile bank.bnk\n"
    "percussion y\n"
    "assign piano1 1 * * * 12\n"
    "assign snare * 10 * 38\n"
    "assign bdrum * 10 * *\n"
    "assign mute * 2 * *\n";

Bytes bank() {
    return make_bank({{"PIANO1", 0, 0}, {"SNARE", 1, 7}, {"BDRUM", 1, 6}});
}

std::string hex(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", value & 0xFF);
    return text;
}

// Every way to change one byte of `bytes` below `end` to one of `values`.
template <typename MakeCase>
std::vector<ProgramCase> changed_bytes(const Bytes& bytes, size_t end,
                                       const std::vector<int>& values, MakeCase make_case) {
    std::vector<ProgramCase> cases;
    for (size_t at = 0; at < std::min(end, bytes.size()); at++)
        for (int v : values) {
            if (static_cast<uint8_t>(bytes[at]) == v) continue;
            Bytes changed = bytes;
            changed[at] = static_cast<char>(v);
            cases.push_back(make_case("byte " + std::to_string(at) + " set to " + hex(v), changed));
        }
    return cases;
}

void expect_clean(const std::vector<ProgramCase>& cases) {
    ASSERT_FALSE(cases.empty());
    TableReport report = judge_cases(cases);
    EXPECT_TRUE(report.problems.empty()) << listing(report);
    EXPECT_EQ(report.succeeded + report.failed, cases.size());
    // A table of single-byte changes holds harmless ones and fatal ones.
    EXPECT_GT(report.succeeded, 0u);
    EXPECT_GT(report.failed, 0u);
}

}  // namespace

TEST(BadInput, MidiFileWithOneByteChanged) {
    const Bytes midi = song();
    const size_t header_and_first_events = 14 + 8 + 40;
    expect_clean(changed_bytes(midi, header_and_first_events, {0x00, 0x7F, 0x80, 0xFF},
                               [](const std::string& label, const Bytes& changed) {
                                   return conversion_case(label, changed);
                               }));
}

TEST(BadInput, RuleFileWithOneByteChanged) {
    expect_clean(changed_bytes(rules, rules.size(), {'\n', ' ', '*', 0xFF},
                               [](const std::string& label, const Bytes& changed) {
                                   return conversion_case("rules " + label, song(), changed,
                                                          "bank.bnk", bank());
                               }));
}

TEST(BadInput, BankWithOneByteChanged) {
    const Bytes full = bank();
    const size_t header_and_first_records = 28 + 2 * 12 + 30;
    const std::vector<int> values = {0x00, 0x01, 0x80, 0xFF};
    std::vector<ProgramCase> cases = changed_bytes(
        full, header_and_first_records, values, [](const std::string& label, const Bytes& changed) {
            return listing_case("zuriru " + label, changed);
        });
    for (const ProgramCase& c : changed_bytes(
             full, header_and_first_records, values,
             [](const std::string&label, const Bytes&changed) {
                 return conversion_case("rezed " + label, song(), rules, "bank.bnk", changed);
             }))
        cases.push_back(c);
    expect_clean(cases);
}
