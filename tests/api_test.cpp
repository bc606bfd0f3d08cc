// The library's functions against the programs they stand for: on the same
// input files, the same status, standard output and standard error, byte
// for byte, and the same file written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/adlib_tools.h"
#include "test_support.h"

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

}  // namespace
