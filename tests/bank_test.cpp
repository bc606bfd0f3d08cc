// The bank loader on small bank files built here: what it accepts, what it
// rejects, what the table holds, and the instrument lookup.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/failure.h"
#include "common/input_file.h"
#include "instrument_fixtures.h"
#include "instruments/bank.h"
#include "testkit/test_support.h"

namespace {

// The bank the tests load, given back before each load.
Bank& test_bank() {
    static Bank bank{};
    return bank;
}

// Loads the bank as the programs do: a bank that does not load ends the
// process with the message read_bank returns, which the death tests read.
void read_bank_or_exit(FILE* file) {
    Failure failure;
    if (read_bank(file, &test_bank(), &failure)) return;
    EXPECT_EQ(failure.status, 1);
    EXPECT_FALSE(failure.out_of_memory);
    std::fputs(failure.message.c_str(), stderr);
    std::exit(failure.status);
}

const char NOT_A_BANK[] = "File is not an AdLib Instrument Bank file\n";
const char READ_ERROR[] = "Error reading instrument bank file: Input/output error\n";

class BankTest : public ::testing::Test {
   protected:
    void SetUp() override { forget(); }
    void TearDown() override { forget(); }

    static void forget() { free_bank(&test_bank()); }

    // Writes the bytes as a bank file and loads it as the lister does. The
    // same bytes in memory go through bank_read_records, which must take
    // the same table, with the whole data record of every entry, or refuse
    // the bank with the message that read_bank returns, printed and the
    // process ended as the programs do (anything
    // else on standard error fails the death tests).
    void load(const Bytes& bytes) {
        forget();
        std::vector<BankRecord> records;
        const char* message = nullptr;
        bool taken = bank_read_records(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                       &records, &message);
        if (!taken && std::strcmp(message, "File is not an AdLib Instrument Bank file") != 0)
            std::fprintf(stderr, "bank_read_records: %s\n", message);
        std::string path = dir.file("bank.bnk");
        write_file(path, bytes);
        FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        read_bank_or_exit(file);
        std::fclose(file);
        ASSERT_TRUE(taken) << "bank_read_records refused a bank that read_bank took";
        ASSERT_EQ(records.size(), test_bank().instrument_count);
        size_t data_at = bank_le32(reinterpret_cast<const uint8_t*>(bytes.data()) + 16);
        for (size_t i = 0; i < records.size(); i++) {
            SCOPED_TRACE("record " + std::to_string(i));
            const BankInstrument& entry = test_bank().instrument_table[i];
            EXPECT_STREQ(records[i].name, entry.name);
            EXPECT_EQ(records[i].percussive, entry.percussive);
            EXPECT_EQ(records[i].voice, entry.voice);
            EXPECT_EQ(records[i].index, entry.index);
            EXPECT_EQ(Bytes(reinterpret_cast<const char*>(records[i].data), 30),
                      bytes.substr(data_at + 30u * entry.index, 30));
        }
    }

    static std::vector<std::string> table_names() {
        std::vector<std::string> names;
        for (int i = 0; i < test_bank().instrument_count; i++)
            names.push_back(test_bank().instrument_table[i].name);
        return names;
    }

    SharedTempDir dir;
};

// One melodic instrument PIANO1 at index 0, with header fields as given.
Bytes one_instrument_bank(const Bytes& signature, char filler) {
    return bank_header(1, 1, 28, 40, signature, filler) + name_record(0, 1, "PIANO1") +
           data_record(0, 0);
}

TEST_F(BankTest, OnlyTheSignatureOfTheHeaderIsChecked) {
    struct Case {
        const char* signature;
        char filler;  // bytes 0, 1 and 20 to 27
        bool accepted;
    };
    const Case cases[] = {
        {"ADLIB-", '\0', true},  {"ADLIB-", '\xFF', true}, {"ADLIB-", 'Z', true},
        {"adlib-", '\0', false}, {"Adlib-", '\0', false},  {"ADLIB_", '\0', false},
        {"ADLIB ", '\0', false}, {"XDLIB-", '\0', false},  {"ADLIBX", '\0', false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.signature) + " filler " + std::to_string(c.filler & 0xFF));
        Bytes bank = one_instrument_bank(c.signature, c.filler);
        if (c.accepted) {
            load(bank);
            EXPECT_EQ(test_bank().instrument_count, 1);
            EXPECT_EQ(find_instrument(test_bank(), "PIANO1"), 0);
        } else {
            EXPECT_EXIT(load(bank), ::testing::ExitedWithCode(1), exactly(NOT_A_BANK));
        }
    }
}

TEST_F(BankTest, FilesShorterThanTheHeaderAreNoBanks) {
    Bytes bank = one_instrument_bank("ADLIB-", '\0');
    for (size_t length : {0u, 1u, 8u, 20u, 27u}) {
        SCOPED_TRACE(length);
        EXPECT_EXIT(load(bank.substr(0, length)), ::testing::ExitedWithCode(1),
                    exactly(NOT_A_BANK));
    }
}

TEST_F(BankTest, EmptyBankLoadsButStillNeedsDataRecordZero) {
    Bytes header = bank_header(0, 0, 28, 28);
    load(header + data_record(1, 7));
    EXPECT_EQ(test_bank().instrument_count, 0);
    EXPECT_EQ(find_instrument(test_bank(), ""), -1);
    EXPECT_EQ(find_instrument(test_bank(), "PIANO1"), -1);

    EXPECT_EXIT(load(header), ::testing::ExitedWithCode(1), exactly(NOT_A_BANK));
    EXPECT_EXIT(load(header + data_record(0, 0).substr(0, 29)), ::testing::ExitedWithCode(1),
                exactly(NOT_A_BANK));
}

TEST_F(BankTest, NameRecordsNotInUseAreSkippedWithTheirIndexes) {
    // The records not in use name data records the file does not hold.
    Bytes bank = bank_header(2, 4, 28, 28 + 4 * 12) + name_record(500, 0, "GHOST") +
                 name_record(0, 1, "PIANO1") + name_record(9, 0, "PIANO1") +
                 name_record(1, 0x80, "SNARE") + data_record(0, 0) + data_record(1, 7);
    load(bank);
    EXPECT_EQ(table_names(), (std::vector<std::string>{"PIANO1", "SNARE"}));
    EXPECT_EQ(find_instrument(test_bank(), "GHOST"), -1);
    EXPECT_EQ(find_instrument(test_bank(), "PIANO1"), 0);
    EXPECT_EQ(find_instrument(test_bank(), "SNARE"), 7);
}

TEST_F(BankTest, FileMayEndRightAfterTheRecordOfTheLargestIndex) {
    // Index 2 is the largest in use; index 5 is named by a record not in use.
    Bytes bank = bank_header(2, 3, 28, 28 + 3 * 12) + name_record(2, 1, "TOM") +
                 name_record(5, 0, "UNUSED") + name_record(0, 1, "BASS") + data_record(0, 0) +
                 data_record(0, 0) + data_record(1, 8);
    load(bank);
    EXPECT_EQ(find_instrument(test_bank(), "TOM"), 8);

    EXPECT_EXIT(load(bank.substr(0, bank.size() - 1)), ::testing::ExitedWithCode(1),
                exactly(NOT_A_BANK));
    EXPECT_EXIT(load(bank.substr(0, bank.size() - 30)), ::testing::ExitedWithCode(1),
                exactly(NOT_A_BANK));
    // A name record cut short is no bank either.
    EXPECT_EXIT(load(bank.substr(0, 28 + 2 * 12 + 5)), ::testing::ExitedWithCode(1),
                exactly(NOT_A_BANK));
}

TEST_F(BankTest, TableKeepsTheOrderOfTheNameRecords) {
    Bytes bank = bank_header(3, 3, 28, 28 + 3 * 12) + name_record(2, 1, "TOM") +
                 name_record(0, 1, "BASS") + name_record(1, 1, "SNARE") + data_record(0, 3) +
                 data_record(1, 7) + data_record(1, 8);
    load(bank);
    ASSERT_EQ(table_names(), (std::vector<std::string>{"TOM", "BASS", "SNARE"}));
    const struct { int index, percussive, voice; } expected[] = {{2, 1, 8}, {0, 0, 3}, {1, 1, 7}};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(test_bank().instrument_table[i].index, expected[i].index);
        EXPECT_EQ(test_bank().instrument_table[i].percussive, expected[i].percussive);
        EXPECT_EQ(test_bank().instrument_table[i].voice, expected[i].voice);
    }
}

TEST_F(BankTest, RecordsAreFoundWhereverTheHeaderPutsThem) {
    // Data records first, name records after them, a gap between.
    Bytes bank = bank_header(2, 2, 28 + 60 + 7, 28) + data_record(1, 6) + data_record(0, 0) +
                 Bytes(7, '\x55') + name_record(1, 1, "ORGAN") + name_record(0, 1, "BD");
    load(bank);
    EXPECT_EQ(table_names(), (std::vector<std::string>{"ORGAN", "BD"}));
    EXPECT_EQ(find_instrument(test_bank(), "BD"), 6);
    EXPECT_EQ(find_instrument(test_bank(), "ORGAN"), 0);
}

TEST_F(BankTest, FindInstrumentIsAnExactCaseSensitiveLookup) {
    // Data bytes beyond the voice are not examined: fill them with junk.
    struct Entry {
        const char* name;
        uint8_t percussive, voice;
    };
    const Entry entries[] = {{"piano1", 0, 0}, {"SNARE", 1, 7},     {"HUM", 0, 7},
                             {"ZERO", 1, 0},   {"NEG", 1, 0x80},    {"MINUS1", 1, 0xFF},
                             {"BD", 2, 6},     {"EIGHTCHR", 1, 10}, {"SNARE", 0, 0}};
    const int n = sizeof entries / sizeof entries[0];
    Bytes names, data;
    for (int i = 0; i < n; i++) {
        names += name_record(static_cast<uint16_t>(i), 1, entries[i].name);
        data += data_record(entries[i].percussive, entries[i].voice, '\xA5');
    }
    load(bank_header(n, n, 28, 28 + 12 * n, "ADLIB-", '\x11') + names + data);
    ASSERT_EQ(test_bank().instrument_count, n);

    const struct {
        const char* name;
        int result;
    } lookups[] = {
        {"piano1", 0},  {"PIANO1", -1}, {"Piano1", -1},   {"SNARE", 7}, {"snare", -1},
        {"SNAR", -1},   {"SNARE ", -1}, {"HUM", 0},       {"ZERO", 0},  {"NEG", -128},
        {"MINUS1", -1}, {"BD", 6},      {"EIGHTCHR", 10}, {"", -1},     {"ABSENT", -1},
    };
    for (const auto& l : lookups)
        EXPECT_EQ(find_instrument(test_bank(), l.name), l.result) << l.name;
    // The voice byte 255 reads as -1 above; the entry itself tells it from a missing name.
    const BankInstrument* minus1 = find_bank_instrument(test_bank(), "MINUS1");
    ASSERT_NE(minus1, nullptr);
    EXPECT_EQ(instrument_voice(*minus1), -1);
    EXPECT_EQ(find_bank_instrument(test_bank(), "ABSENT"), nullptr);
    EXPECT_EQ(find_bank_instrument(test_bank(), "PIANO1"), nullptr);
}

TEST_F(BankTest, MoreInUseRecordsThanCountedAreIgnored) {
    // Only two fit the table; the third one's index is never read.
    Bytes bank = bank_header(2, 3, 28, 28 + 3 * 12) + name_record(0, 1, "A") +
                 name_record(1, 1, "B") + name_record(9, 1, "C") + data_record(0, 0) +
                 data_record(1, 9);
    load(bank);
    EXPECT_EQ(table_names(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(find_instrument(test_bank(), "B"), 9);
    EXPECT_EQ(find_instrument(test_bank(), "C"), -1);
}

TEST_F(BankTest, FewerInUseRecordsThanCountedShrinkTheCount) {
    Bytes bank = bank_header(5, 3, 28, 28 + 3 * 12) + name_record(0, 1, "A") +
                 name_record(2, 0, "OFF") + name_record(1, 1, "B") + data_record(0, 0) +
                 data_record(1, 6);
    load(bank);
    EXPECT_EQ(test_bank().instrument_count, 2);
    EXPECT_EQ(table_names(), (std::vector<std::string>{"A", "B"}));
    // Entries never filled would carry an empty name: none may match.
    EXPECT_EQ(find_instrument(test_bank(), ""), -1);

    // A count far beyond the records is no reason to fail.
    load(bank_header(65535, 1, 28, 40) + name_record(0, 1, "A") + data_record(0, 0));
    EXPECT_EQ(test_bank().instrument_count, 1);
}

TEST_F(BankTest, NameIsNeverReadPastItsNineBytes) {
    Bytes full = "ABCDEFGHI";  // no NUL in the field
    Bytes early = Bytes("AB\0XYZW", 7);
    Bytes bank = bank_header(2, 2, 28, 28 + 2 * 12) + name_record(0, 1, full) +
                 name_record(1, 1, early) + data_record(1, 7) + data_record(0, 0);
    load(bank);
    EXPECT_EQ(table_names(), (std::vector<std::string>{"ABCDEFGH", "AB"}));
    EXPECT_EQ(find_instrument(test_bank(), "ABCDEFGH"), 7);
    EXPECT_EQ(find_instrument(test_bank(), "ABCDEFGHI"), -1);
    EXPECT_EQ(find_instrument(test_bank(), "AB"), 0);
}

TEST_F(BankTest, EntriesSharingAnIndexAllGetItsRecord) {
    Bytes bank = bank_header(3, 3, 28, 28 + 3 * 12) + name_record(1, 1, "ONE") +
                 name_record(0, 1, "ZERO") + name_record(1, 1, "TWO") + data_record(0, 0) +
                 data_record(1, 8);
    load(bank);
    EXPECT_EQ(find_instrument(test_bank(), "ONE"), 8);
    EXPECT_EQ(find_instrument(test_bank(), "TWO"), 8);
    EXPECT_EQ(find_instrument(test_bank(), "ZERO"), 0);
    EXPECT_EQ(test_bank().instrument_table[2].index, 1);
    EXPECT_EQ(test_bank().instrument_table[2].percussive, 1);
}

TEST_F(BankTest, IndexesAreUnsignedUpTo65535) {
    Bytes data;
    for (uint32_t k = 0; k <= 65535; k++) {
        uint8_t voice = k == 32767 ? 6 : k == 32768 ? 9 : k == 65535 ? 10 : 0;
        data += data_record(voice ? 1 : 0, voice);
    }
    Bytes bank = bank_header(3, 3, 28, 28 + 3 * 12) + name_record(32768, 1, "HIGH") +
                 name_record(65535, 1, "TOP") + name_record(32767, 1, "MID") + data;
    load(bank);
    EXPECT_EQ(find_instrument(test_bank(), "MID"), 6);
    EXPECT_EQ(find_instrument(test_bank(), "HIGH"), 9);
    EXPECT_EQ(find_instrument(test_bank(), "TOP"), 10);
    EXPECT_EQ(test_bank().instrument_table[1].index, 65535);

    EXPECT_EXIT(load(bank.substr(0, bank.size() - 1)), ::testing::ExitedWithCode(1),
                exactly(NOT_A_BANK));
}

TEST_F(BankTest, PositionsPastTheEndAreNoBanks) {
    Bytes records = name_record(0, 1, "A") + data_record(0, 0);
    const struct {
        uint32_t names_at, data_at;
    } cases[] = {{1000, 40}, {28, 1000}, {0xFFFFFFFFu, 40}, {28, 0xFFFFFFFFu}, {28, 41}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.names_at) + " " + std::to_string(c.data_at));
        EXPECT_EXIT(load(bank_header(1, 1, c.names_at, c.data_at) + records),
                    ::testing::ExitedWithCode(1), exactly(NOT_A_BANK));
    }
}

// The check of a bank's bytes in memory, against the loader reading the
// same bytes from a file: the verdict, and what the layout says of the
// entries and of the largest index in use.
TEST_F(BankTest, CheckOfTheBytesGivesTheLoadersVerdict) {
    struct Case {
        const char* label;
        Bytes bytes;
        BankVerdict verdict;
        int filled, largest_index, largest_record;
    };
    Bytes one = name_record(0, 1, "A") + data_record(0, 0);
    const Case cases[] = {
        {"one instrument", bank_header(1, 1, 28, 40) + one, BANK_LOADS, 1, 0, 0},
        {"header cut", bank_header(1, 1, 28, 40).substr(0, 27), BANK_HEADER_CUT, 0, 0, -1},
        {"signature", bank_header(1, 1, 28, 40, "ADLIB_") + one, BANK_UNSIGNED, 0, 0, -1},
        {"a name record cut", bank_header(1, 2, 58, 28) + data_record(0, 0) +
                                  name_record(0, 1, "A"),
         BANK_NAMES_CUT, 1, 0, 0},
        {"names past the end", bank_header(1, 1, 0xFFFFFFFFu, 40) + one, BANK_NAMES_CUT, 0, 0,
         -1},
        {"data past the end", bank_header(1, 1, 28, 0xFFFFFFFFu) + one, BANK_DATA_CUT, 1, 0, 0},
        {"no data record 0", bank_header(0, 0, 28, 28), BANK_DATA_CUT, 0, 0, -1},
        {"empty with record 0", bank_header(0, 0, 28, 28) + data_record(0, 0), BANK_LOADS, 0, 0,
         -1},
        // Index 2 first on record 1; record 0 names index 0; the cut
        // record 2 is the one the loader stops at.
        {"largest cut", bank_header(3, 3, 28, 64) + name_record(0, 1, "A") +
                            name_record(2, 1, "B") + name_record(2, 1, "C") + data_record(0, 0) +
                            data_record(0, 0) + data_record(0, 0).substr(0, 29),
         BANK_DATA_CUT, 3, 2, 1},
        // Not in use, or past the count in use: their indexes do not count.
        {"uncounted indexes", bank_header(1, 3, 28, 64) + name_record(500, 0, "A") +
                                  name_record(1, 1, "B") + name_record(900, 1, "C") +
                                  data_record(0, 0) + data_record(1, 7),
         BANK_LOADS, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        BankLayout layout;
        BankVerdict verdict =
            bank_check(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), &layout);
        EXPECT_EQ(verdict, c.verdict);
        EXPECT_EQ(layout.filled, c.filled);
        EXPECT_EQ(layout.largest_index, c.largest_index);
        EXPECT_EQ(layout.largest_record, c.largest_record);
        if (c.verdict == BANK_LOADS) {
            load(c.bytes);
            EXPECT_EQ(test_bank().instrument_count, c.filled);
        } else {
            EXPECT_EXIT(load(c.bytes), ::testing::ExitedWithCode(1), exactly(NOT_A_BANK));
        }
    }
}

void read_failing_bank(FailingSource* source, bool seekable) {
    std::free(test_bank().instrument_table);
    test_bank().instrument_table = nullptr;
    FILE* file = open_failing_stream(source, seekable);
    ASSERT_NE(file, nullptr);
    read_bank_or_exit(file);
    std::fclose(file);
}

TEST_F(BankTest, ReadErrorIsAnErrorNotTheEndOfTheFile) {
    Bytes bank = bank_header(2, 2, 28, 52) + name_record(0, 1, "A") + name_record(1, 1, "B") +
                 data_record(0, 0) + data_record(1, 7);
    // In the header, in the second name record, in the second data record.
    for (size_t fail_at : {0u, 10u, 45u, 90u}) {
        SCOPED_TRACE(fail_at);
        FailingSource source{bank, 0, fail_at};
        EXPECT_EXIT(read_failing_bank(&source, true), ::testing::ExitedWithCode(1),
                    exactly(READ_ERROR));
    }
    FailingSource whole{bank, 0, bank.size()};
    read_failing_bank(&whole, true);
    EXPECT_EQ(find_instrument(test_bank(), "B"), 7);

    FailingSource unseekable{bank, 0, bank.size()};
    EXPECT_EXIT(read_failing_bank(&unseekable, false), ::testing::ExitedWithCode(1),
                exactly(NOT_A_BANK));
}

TEST_F(BankTest, InputFilesThatAreDirectoriesDoNotOpen) {
    EXPECT_EQ(open_input_file(dir.path.c_str(), "rb"), nullptr);
    EXPECT_EQ(open_input_file(dir.path.c_str(), "r"), nullptr);
    EXPECT_EQ(open_input_file(dir.file("absent").c_str(), "rb"), nullptr);
    write_file(dir.file("present"), "x");
    FILE* file = open_input_file(dir.file("present").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(std::fgetc(file), 'x');
    std::fclose(file);
}

}  // namespace
