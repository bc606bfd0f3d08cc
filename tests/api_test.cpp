// The library's functions against the programs they stand for: on the same
// input files, the same status, standard output and standard error, byte
// for byte, and the same file written.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "api/adlib_tools.h"
#include "testkit/test_support.h"

namespace {

const uint8_t* bytes_of(const Bytes& bytes) {
    return reinterpret_cast<const uint8_t*>(bytes.data());
}

// Each bank listed in one process, one after the other, as zuriru lists
// it; "missing.bnk" is a file that cannot be opened.
TEST(ListBank, SameAsTheProgramOnGoodAndBadBanks) {
    std::vector<BankEntry> eleven;
    for (int i = 0; i < 11; i++) eleven.push_back({"PERC" + std::to_string(i), i % 2, 6 + i % 5});
    const Bytes five = make_bank({{"BASS1", 0, 0}, {"BDRUM", 1, 6}, {"CYMBAL", 1, 9},
                                  {"HIHAT", 1, 10}, {"PIANO1", 0, 0}});
    Bytes unsigned_bank = five;
    unsigned_bank[2] = 'X';
    Bytes control_names = make_bank({{"A\x1b[2J", 0, 0}, {"B\x7f" "C", 1, 200}});
    const std::vector<std::pair<std::string, Bytes>> banks = {
        {"GM.BNK", read_file(SOURCE_DIR "/examples/GM.BNK")},
        {"five.bnk", five},
        {"eleven.bnk", make_bank(eleven)},
        {"empty.bnk", make_bank({})},
        {"controls.bnk", control_names},
        {"nothing.bnk", ""},
        {"unsigned.bnk", unsigned_bank},
        {"cut.bnk", five.substr(0, five.size() - 1)},
        {"short.bnk", five.substr(0, 27)},
        {"missing.bnk", ""},
    };
    TempDir dir;
    for (const auto& bank : banks)
        if (bank.first != "missing.bnk") write_file(dir.file(bank.first), bank.second);
    int failures = 0;
    for (const auto& bank : banks) {
        SCOPED_TRACE(bank.first);
        RunResult run = run_program(ZURIRU_PATH, {bank.first}, dir.path);
        ToolResult listed =
            bank.first == "missing.bnk"
                ? tools_list_bank(nullptr, 0, bank.first)
                : tools_list_bank(bytes_of(bank.second), bank.second.size(), bank.first);
        EXPECT_EQ(listed.status, run.status);
        EXPECT_EQ(listed.out_text, run.out);
        EXPECT_EQ(listed.err_text, run.err);
        EXPECT_TRUE(listed.output.empty());
        if (run.status != 0) failures++;
    }
    // The table reaches the listing and the faults: four banks list, the
    // rest fail.
    EXPECT_EQ(failures, 5);
}

// One run of rezed: the files its command line names, with their bytes.
struct SongCase {
    std::string midi_name;
    Bytes midi;
    std::string rules_name;  // empty: no rule file
    Bytes rules;
    bool bank;  // the rules' bank, GM.BNK, is there
};

ConvertRequest request_of(const SongCase& c, const Bytes& bank) {
    ConvertRequest r;
    r.midi = bytes_of(c.midi);
    r.midi_size = c.midi.size();
    r.midi_path = c.midi_name;
    r.has_rules = !c.rules_name.empty();
    r.rules_text = c.rules;
    r.rules_path = c.rules_name;
    r.bank = c.bank ? bytes_of(bank) : nullptr;
    r.bank_size = c.bank ? bank.size() : 0;
    return r;
}

// Several songs converted in one process, in both orders, with failing
// ones between them: each gives what a run of the program of its own
// gives, the status, both streams and the .ROL file's bytes.
TEST(Convert, SongsInOneProcessAsInSeparateRuns) {
    const Bytes demo = read_file(SOURCE_DIR "/examples/demo.mid");
    const Bytes bank = read_file(SOURCE_DIR "/examples/GM.BNK");
    const Bytes demo_rules = read_file(SOURCE_DIR "/examples/demo.rules");
    TimedTrack lead;
    lead.at(0, meta_event(0, 3, "Lead\x01"));
    for (int i = 0; i < 24; i++) {
        uint32_t at = static_cast<uint32_t>(i) * 48;
        lead.on(at, i % 3, 60 + i % 12).off(at + 40, i % 3, 60 + i % 12);
    }
    lead.at(0, tempo_event(0, 600000))
        .at(500, controller(0, 1, 7, 90))
        .at(520, pitch_bend(0, 1, 9000));
    const Bytes generated = midi_file(96, {lead.bytes()});
    const std::vector<SongCase> cases = {
        {"demo.mid", demo, "demo.rules", demo_rules, true},
        {"cut.mid", demo.substr(0, demo.size() / 2), "demo.rules", demo_rules, true},
        {"plain.mid", generated, "", "", false},
        {"badline.mid", generated, "bad.rules", "bankfile GM.BNK\nassign piano1 * * *\n", true},
        {"switches.mid", generated, "switches.rules",
         "bankfile GM.BNK\nvelocity yes\npitchbend yes\nreport yes\nresolution auto\n"
         "assign piano1 * * * *\n",
         true},
        {"nobank.mid", generated, "nobank.rules", "bankfile gone.bnk\nassign piano1 * * * *\n",
         false},
        {"garbage.mid", "MThd nonsense", "", "", false},
    };
    TempDir dir;
    write_file(dir.file("GM.BNK"), bank);
    std::vector<RunResult> runs;
    std::vector<Bytes> rols;
    for (const SongCase& c : cases) {
        write_file(dir.file(c.midi_name), c.midi);
        std::vector<std::string> args = {c.midi_name};
        if (!c.rules_name.empty()) {
            write_file(dir.file(c.rules_name), c.rules);
            args.push_back(c.rules_name);
        }
        runs.push_back(run_program(REZED_PATH, args, dir.path));
        std::string rol = dir.file(c.midi_name.substr(0, c.midi_name.size() - 4) + ".rol");
        rols.push_back(file_exists(rol) ? read_file(rol) : Bytes());
    }
    std::vector<size_t> order(cases.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    int failed = 0;
    for (int pass = 0; pass < 2; pass++) {
        for (size_t i : order) {
            SCOPED_TRACE(cases[i].midi_name + (pass ? ", backwards" : ", forwards"));
            ToolResult converted = tools_convert(request_of(cases[i], bank));
            EXPECT_EQ(converted.status, runs[i].status);
            EXPECT_EQ(converted.out_text, runs[i].out);
            EXPECT_EQ(converted.err_text, runs[i].err);
            EXPECT_EQ(Bytes(converted.output.begin(), converted.output.end()), rols[i]);
            if (converted.status != 0) failed++;
        }
        std::reverse(order.begin(), order.end());
    }
    // The failing songs fail in both passes, the others are converted.
    EXPECT_EQ(failed, 2 * 4);
    EXPECT_FALSE(rols[0].empty());
}

}  // namespace
