// bnktool as a user runs it: banks dumped and built back byte for byte,
// the canonical form, imports from SBI, IBK, GENMIDI and WAD files built
// here from their layouts, and every error with its message; and the
// register-to-field mapping against bytes worked out by hand.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bnktool/bnk_bank.h"
#include "bnktool/bnk_import.h"
#include "import_fixtures.h"
#include "instrument_fixtures.h"
#include "program_case_judge.h"
#include "rol_layout.h"
#include "roldump/rol_reader.h"
#include "song_list_helpers.h"
#include "test_support.h"

namespace {

using namespace import_fixtures;

// The working folder matters as much as the arguments: the tests name their files without a path,
// so the same bare names come back in the messages and can be compared whole, whatever the
// temporary folder is called.
RunResult bnktool(const std::vector<std::string>& args, const std::string& cwd) {
    return run_program(BNKTOOL_PATH, args, cwd);
}

// The operator fields of a data record by name, for the table test.
std::map<std::string, int> operator_fields(const uint8_t* record, int op) {
    // The program's own field table finds each byte, with op 0 for the modulator and 1 for the
    // carrier, so a wrong offset in the table shows up here as a wrong value. The record must have
    // its full 30 bytes, since the offsets reach 29. A map compares by name, so the table's order
    // does not matter.
    std::map<std::string, int> fields;
    for (const BnkField& field : bnk_operator_fields) fields[field.name] = record[field.offset[op]];
    return fields;
}

// Both operators get the same five registers and the same 0xC0 byte, so the two expected maps of a
// case differ in one entry: feedback is the modulator's alone and is 0 for the carrier. The
// connection goes to both, as the inverse of bit 0 of 0xC0.
TEST(BnktoolRegisters, MapToTheFieldsAsTheChipDefinesThem) {
    // Each register byte taken apart by hand.
    struct Case {
        // The braces give the bytes in the order 0x20, 0x40, 0x60, 0x80, 0xE0; the 0xC0 byte is
        // kept apart because one such byte serves both operators of an instrument.
        BnkRegisters registers;
        uint8_t c0;
        std::map<std::string, int> modulator, carrier;
    };
    // The third case sets nothing but the top two bits of 0x40: C0 = 11 000000 gives ksl 3 and
    // output 0. Its 0xC0 byte is 0, and yet connection is 1, because the bank's field is the
    // inverse of the chip's bit. Between them the cases give ksl 2, 1 and 3, whose two bits would
    // show a swap.
    const Case cases[] = {
        // 0x20 A1 = 1010 0001: tremolo, sustaining, multiple 1; 0x40 8F =
        // 10 001111: ksl 2, output 15; 0x60 F2: attack 15, decay 2; 0x80
        // 54: sustain level 5, release 4; 0xE0 03: wave 3; 0xC0 0E = 0000
        // 1110: feedback 7, bit 0 clear: frequency modulation.
        {{0xA1, 0x8F, 0xF2, 0x54, 0x03},
         0x0E,
         {{"tremolo", 1},
          {"vibrato", 0},
          {"sustaining", 1},
          {"ksr", 0},
          {"multiple", 1},
          {"ksl", 2},
          {"output", 15},
          {"attack", 15},
          {"decay", 2},
          {"sustain-level", 5},
          {"release", 4},
          {"feedback", 7},
          {"connection", 1},
          {"wave", 3}},
         {{"tremolo", 1},
          {"vibrato", 0},
          {"sustaining", 1},
          {"ksr", 0},
          {"multiple", 1},
          {"ksl", 2},
          {"output", 15},
          {"attack", 15},
          {"decay", 2},
          {"sustain-level", 5},
          {"release", 4},
          {"feedback", 0},
          {"connection", 1},
          {"wave", 3}}},
        // 0x20 5F = 0101 1111: vibrato, ksr, multiple 15; 0x40 7F: ksl 1,
        // output 63; 0x60 0F: attack 0, decay 15; 0x80 F0; 0xE0 FE: wave 2
        // (the chip's two bits); 0xC0 0B = 0000 1011: feedback 5, bit 0
        // set: both operators heard.
        {{0x5F, 0x7F, 0x0F, 0xF0, 0xFE},
         0x0B,
         {{"tremolo", 0},
          {"vibrato", 1},
          {"sustaining", 0},
          {"ksr", 1},
          {"multiple", 15},
          {"ksl", 1},
          {"output", 63},
          {"attack", 0},
          {"decay", 15},
          {"sustain-level", 15},
          {"release", 0},
          {"feedback", 5},
          {"connection", 0},
          {"wave", 2}},
         {{"tremolo", 0},
          {"vibrato", 1},
          {"sustaining", 0},
          {"ksr", 1},
          {"multiple", 15},
          {"ksl", 1},
          {"output", 63},
          {"attack", 0},
          {"decay", 15},
          {"sustain-level", 15},
          {"release", 0},
          {"feedback", 0},
          {"connection", 0},
          {"wave", 2}}},
        {{0x00, 0xC0, 0x00, 0x00, 0x00},
         0x00,
         {{"tremolo", 0},
          {"vibrato", 0},
          {"sustaining", 0},
          {"ksr", 0},
          {"multiple", 0},
          {"ksl", 3},
          {"output", 0},
          {"attack", 0},
          {"decay", 0},
          {"sustain-level", 0},
          {"release", 0},
          {"feedback", 0},
          {"connection", 1},
          {"wave", 0}},
         {{"tremolo", 0},
          {"vibrato", 0},
          {"sustaining", 0},
          {"ksr", 0},
          {"multiple", 0},
          {"ksl", 3},
          {"output", 0},
          {"attack", 0},
          {"decay", 0},
          {"sustain-level", 0},
          {"release", 0},
          {"feedback", 0},
          {"connection", 1},
          {"wave", 0}}},
    };
    for (const Case& c : cases) {
        // The trace names a case by its 0x20 byte in decimal: 161, 95 or 0. A new case needs
        // another 0x20 byte to be told apart in a failure.
        SCOPED_TRACE(static_cast<int>(c.registers.r20));
        uint8_t record[BANK_DATA_RECORD_SIZE];
        // None of the expected values is 0xEE (238), so a field that bnk_set_operator leaves
        // unwritten shows up as 238 instead of passing by chance as a 0.
        std::memset(record, 0xEE, sizeof record);
        // The calls go into one record one after the other, and the fields are read after both. A
        // write of the carrier that strays into the modulator's bytes would therefore show in the
        // first comparison.
        bnk_set_operator(record, 0, c.registers, c.c0);
        bnk_set_operator(record, 1, c.registers, c.c0);
        EXPECT_EQ(operator_fields(record, 0), c.modulator);
        EXPECT_EQ(operator_fields(record, 1), c.carrier);
        // The two bytes before the operators are not theirs.
        EXPECT_EQ(record[0], 0xEE);
        // Bytes 0 and 1 hold the percussive flag and the voice, which the five registers do not
        // tell; a caller has to set them itself.
        EXPECT_EQ(record[1], 0xEE);
    }
    // The fields sit where the bank has them: modulator 2-14, carrier
    // 15-27, the wave selects 28 and 29; no byte twice.
    std::vector<int> offsets;
    // Each field has two offsets, one for each operator. The 14 fields thus give 28 offsets, as
    // many as there are bytes from 2 to 29.
    for (const BnkField& field : bnk_operator_fields) {
        offsets.push_back(field.offset[0]);
        offsets.push_back(field.offset[1]);
    }
    // The table runs by field, not by position, so the offsets have to be sorted before they can
    // be compared with 2 to 29. They are kept in a vector and not a set, since a set would swallow
    // an offset that occurs twice.
    std::sort(offsets.begin(), offsets.end());
    std::vector<int> expected;
    for (int i = 2; i < 30; i++) expected.push_back(i);
    EXPECT_EQ(offsets, expected);
}

// ---------------------------------------------------------------------------
// Dump and build.

Bytes record_bytes(std::vector<int> values) {
    // The values are ints, so that a list can mix decimal numbers with bytes such as 0xAB without
    // narrowing errors; each is cut to its low eight bits. The length is not checked: a data
    // record needs exactly 30 values, or whatever follows it moves.
    Bytes r;
    for (int v : values) r += static_cast<char>(v);
    return r;
}

// A bank with a reserved header field, a name with bytes after its NUL, a
// name that needs escapes, a record not in use, a byte out of its field's
// range, and bytes after the last record.
Bytes assorted_bank() {
    // The data position follows from the parts: 28 header bytes and three name records of 12 give
    // 64. Two data records of 30 end at 124, where the three odd bytes begin. The literals with
    // zero bytes carry their length, since without it they would end at the first NUL.
    Bytes header = Bytes("\x01\x00", 2) + "ADLIB-" + le16(2) + le16(3) + le32(28) + le32(64) +
                   Bytes("\0\0\0\0\0\0\x12\x34", 8);
    // The name field is 9 bytes long. PIANO1, its NUL and AB take 8 of them and a zero fills the
    // last, which is why the dump shows the tail as AB00. The third name holds a blank and a
    // backslash, both of which the text form must escape.
    Bytes names = name_record(1, 1, "SNARE") + name_record(0, 1, Bytes("PIANO1\0\xAB", 8)) +
                  name_record(7, 0, "A B\\");
    // The odd values are in the second record: an output of 0x40 is one past the top of 0-63, and
    // the carrier's feedback of 0x3B is far beyond 7. The first 13 values after the percussive
    // flag and the voice are the modulator's, the next 13 the carrier's, and the last two are the
    // wave selects.
    Bytes data = record_bytes({0, 0, 1, 1,  3, 15, 5, 0, 4, 4, 30, 0, 1, 0, 1,
                               0, 1, 0, 15, 3, 0,  4, 4, 0, 0, 0,  0, 1, 2, 0}) +
                 record_bytes({1, 7, 0,    12, 0, 15, 8, 0, 6, 6, 0x40, 0, 0, 0, 0,
                               0, 1, 0x3B, 15, 3, 0,  4, 4, 0, 0, 0,    0, 1, 0, 3});
    return header + names + data + Bytes("\x00\xFF\x00", 3);
}

// Values out of range are written in hexadecimal, 0x40 and 0x3B here, and build takes that form
// back, while it refuses a plain 64 as out of range. The reserved bytes and a name's tail are
// printed because they are not all zero here; dumps of ordinary banks in the tests below lack both
// words.
const char ASSORTED_DUMP[] =
    "format bnktool 1\n"
    "header version 1 0 signature ADLIB- in-use 2 names 3 names-at 28 data-at 64 reserved "
    "0000000000001234\n"
    "name 0 index 1 used 1 SNARE\n"
    "name 1 index 0 used 1 PIANO1 tail AB00\n"
    "name 2 index 7 used 0 A\\x20B\\x5C\n"
    "data 0 percussive 0 voice 0 modulator ksl 1 multiple 1 feedback 3 attack 15 sustain-level 5 "
    "sustaining 0 decay 4 release 4 output 30 tremolo 0 vibrato 1 ksr 0 connection 1 wave 2 "
    "carrier "
    "ksl 0 multiple 1 feedback 0 attack 15 sustain-level 3 sustaining 0 decay 4 release 4 output 0 "
    "tremolo 0 vibrato 0 ksr 0 connection 1 wave 0\n"
    "data 1 percussive 1 voice 7 modulator ksl 0 multiple 12 feedback 0 attack 15 sustain-level 8 "
    "sustaining 0 decay 6 release 6 output 0x40 tremolo 0 vibrato 0 ksr 0 connection 0 wave 0 "
    "carrier "
    "ksl 0 multiple 1 feedback 0x3B attack 15 sustain-level 3 sustaining 0 decay 4 release 4 "
    "output 0 "
    "tremolo 0 vibrato 0 ksr 0 connection 1 wave 3\n"
    "bytes 124 00FF00\n"
    "end\n";

TEST(BnktoolDump, ShowsEveryRecordAndFieldAsItStands) {
    TempDir dir;
    write_file(dir.file("bank.bnk"), assorted_bank());
    RunResult r = bnktool({"dump", "bank.bnk"}, dir.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, ASSORTED_DUMP);
    // The dump just checked is itself the input of the build, so both directions are tested on one
    // text. The text alone has to carry everything: the record not in use, the reserved bytes and
    // the three bytes at 124.
    write_file(dir.file("bank.txt"), r.out);
    r = bnktool({"build", "bank.txt", "-o", "back.bnk"}, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    // Both sides go through hex_dump, so that a difference is shown as readable bytes rather than
    // as binary in the test's output.
    EXPECT_EQ(hex_dump(read_file(dir.file("back.bnk"))), hex_dump(assorted_bank()));
}

// The banks that the loader tests make and the loader accepts, odd ones
// among them: records anywhere, overlapping the header, sharing indexes,
// not counted, unterminated names, junk in the fields, 65536 records.
std::vector<std::pair<std::string, Bytes>> loadable_banks() {
    std::vector<std::pair<std::string, Bytes>> banks;
    // The bank of one instrument is 70 bytes long: 28 for the header, 12 for the name record,
    // which ends at the data position 40, and 30 for the data record. The three banks made from it
    // differ in nothing but the filler character.
    auto one = [](const Bytes& signature, char filler) {
        return bank_header(1, 1, 28, 40, signature, filler) + name_record(0, 1, "PIANO1") +
               data_record(0, 0);
    };
    banks.push_back({"filler 00", one("ADLIB-", '\0')});
    banks.push_back({"filler FF", one("ADLIB-", '\xFF')});
    banks.push_back({"filler Z", one("ADLIB-", 'Z')});
    // With no name records the data position is 28, right behind the header. A data record is
    // still there, because the loader reads record 0 even when no name is in use.
    banks.push_back({"empty", bank_header(0, 0, 28, 28) + data_record(1, 7)});
    // Four name records, of which two are in use. The indexes 500 and 9 lie far past the two data
    // records but belong to records not in use. The in-use byte of SNARE is 0x80 and not 1, and
    // the round trip must bring back that very byte.
    banks.push_back({"not in use", bank_header(2, 4, 28, 28 + 4 * 12) +
                                       name_record(500, 0, "GHOST") + name_record(0, 1, "PIANO1") +
                                       name_record(9, 0, "PIANO1") + name_record(1, 0x80, "SNARE") +
                                       data_record(0, 0) + data_record(1, 7)});
    // The file stops after data record 2, the largest index in use. UNUSED points at record 5,
    // which is not there and need not be, as the name is not in use.
    banks.push_back(
        {"ends after largest", bank_header(2, 3, 28, 28 + 3 * 12) + name_record(2, 1, "TOM") +
                                   name_record(5, 0, "UNUSED") + name_record(0, 1, "BASS") +
                                   data_record(0, 0) + data_record(0, 0) + data_record(1, 8)});
    // The name records are out of alphabetical order and their indexes run 2, 0, 1. A dump that
    // sorted or renumbered anything would not build back to these bytes.
    banks.push_back({"name order", bank_header(3, 3, 28, 28 + 3 * 12) + name_record(2, 1, "TOM") +
                                       name_record(0, 1, "BASS") + name_record(1, 1, "SNARE") +
                                       data_record(0, 3) + data_record(1, 7) + data_record(1, 8)});
    // The data records come first, at 28 to 87, then seven bytes 0x55 that belong to no record,
    // then the names at 28 + 60 + 7 = 95. The gap must survive the round trip too.
    banks.push_back({"data first", bank_header(2, 2, 28 + 60 + 7, 28) + data_record(1, 6) +
                                       data_record(0, 0) + Bytes(7, '\x55') +
                                       name_record(1, 1, "ORGAN") + name_record(0, 1, "BD")});
    Bytes names, data;
    // Nine names, among them one in lower case, one of eight characters and SNARE twice. Neither
    // the loader nor a plain build may stumble over the duplicate; the canonical form is what
    // refuses it.
    const char* junk_names[] = {"piano1", "SNARE", "HUM",      "ZERO", "NEG",
                                "MINUS1", "BD",    "EIGHTCHR", "SNARE"};
    // Each pair is the percussive flag and the voice. Some disagree with each other, such as a
    // melodic record with voice 7, and some are outside what a bank text accepts as plain numbers:
    // flag 2 and the voices 0x80 and 0xFF.
    const uint8_t junk[][2] = {{0, 0},    {1, 7}, {0, 7},  {1, 0}, {1, 0x80},
                               {1, 0xFF}, {2, 6}, {1, 10}, {0, 0}};
    // Name record i points at data record i, so each pair of the table is reached by the loader
    // through a name in use.
    for (int i = 0; i < 9; i++) {
        names += name_record(static_cast<uint16_t>(i), 1, junk_names[i]);
        data += data_record(junk[i][0], junk[i][1], '\xA5');
    }
    banks.push_back(
        {"junk fields", bank_header(9, 9, 28, 28 + 12 * 9, "ADLIB-", '\x11') + names + data});
    // Three records are marked in use, but the header counts two. C, the third, has index 9, where
    // no data record is; the bank loads because the loader stops at the header's count and does
    // not get to C.
    banks.push_back({"more in use", bank_header(2, 3, 28, 28 + 3 * 12) + name_record(0, 1, "A") +
                                        name_record(1, 1, "B") + name_record(9, 1, "C") +
                                        data_record(0, 0) + data_record(1, 9)});
    // The opposite case: the header counts five names in use, but there are three name records,
    // and two of them are in use.
    banks.push_back({"fewer in use", bank_header(5, 3, 28, 28 + 3 * 12) + name_record(0, 1, "A") +
                                         name_record(2, 0, "OFF") + name_record(1, 1, "B") +
                                         data_record(0, 0) + data_record(1, 6)});
    // The largest count that 16 bits can hold stands beside a single name record.
    banks.push_back({"count 65535",
                     bank_header(65535, 1, 28, 40) + name_record(0, 1, "A") + data_record(0, 0)});
    // ABCDEFGHI fills the 9 bytes of the name field and leaves no room for a NUL. In the second
    // name the bytes XYZW after the NUL are not part of the name, but the dump has to keep them.
    banks.push_back({"no NUL", bank_header(2, 2, 28, 28 + 2 * 12) + name_record(0, 1, "ABCDEFGHI") +
                                   name_record(1, 1, Bytes("AB\0XYZW", 7)) + data_record(1, 7) +
                                   data_record(0, 0)});
    // ONE and TWO both use data record 1. A dump that wrote one data record for each name, instead
    // of the records as they stand, would change the file.
    banks.push_back({"shared index", bank_header(3, 3, 28, 28 + 3 * 12) + name_record(1, 1, "ONE") +
                                         name_record(0, 1, "ZERO") + name_record(1, 1, "TWO") +
                                         data_record(0, 0) + data_record(1, 8)});
    Bytes many;
    // The counter is 32 bits wide because it has to pass 65535 to end the loop. Records 32767,
    // 32768 and 65535 get voices of their own, 6, 9 and 10: an index taken as a signed 16-bit
    // number would go wrong from 32768 on.
    for (uint32_t k = 0; k <= 65535; k++) {
        uint8_t voice = k == 32767 ? 6 : k == 32768 ? 9 : k == 65535 ? 10 : 0;
        many += data_record(voice ? 1 : 0, voice);
    }
    // One record more than a 16-bit index can reach: no name can point at number 65536, so it has
    // to come through the text without any name.
    banks.push_back({"65537 records", bank_header(1, 1, 28, 40) + name_record(0, 1, "A") + many +
                                          data_record(1, 8)});
    banks.push_back(
        {"65536 records", bank_header(3, 3, 28, 28 + 3 * 12) + name_record(32768, 1, "HIGH") +
                              name_record(65535, 1, "TOP") + name_record(32767, 1, "MID") + many});
    // The name record begins in the header's last eight bytes.
    Bytes overlapping = bank_header(1, 1, 20, 32);
    // The name positions start at 20, so these eight bytes are both the reserved end of the header
    // and the start of a name record: index 0, in use, and the first five bytes of the name AB.
    // The literal is split in two because \x01 followed directly by AB would be read as one long
    // hexadecimal escape.
    overlapping.replace(20, 8,
                        Bytes("\0\0\x01"
                              "AB\0\0\0",
                              8));
    // The four zero bytes complete the 12-byte name record, which runs from 20 to 31, and bring
    // the data record to its position at 32.
    banks.push_back({"names over the header", overlapping + Bytes(4, '\0') + data_record(1, 9)});
    banks.push_back(
        {"made by make_bank", make_bank({{"PIANO1", 0, 0}, {"SNARE", 1, 7}, {"HIGH", 1, 11}})});
    return banks;
}

// Dumps the bank, builds the dump back and expects the same bytes.
void expect_round_trip(const std::string& label, const std::string& path) {
    // The commands run in a temporary folder of their own, so the path must be valid from
    // anywhere. The ASSERTs leave this function alone: the caller goes on with its next bank after
    // a failure here.
    SCOPED_TRACE(label);
    TempDir dir;
    RunResult dump = bnktool({"dump", path}, dir.path);
    ASSERT_EQ(dump.status, 0) << dump.err;
    ASSERT_EQ(dump.err, "");
    write_file(dir.file("bank.txt"), dump.out);
    RunResult build = bnktool({"build", "bank.txt", "-o", "back.bnk"}, dir.path);
    ASSERT_EQ(build.status, 0) << build.err;
    Bytes original = read_file(path), back = read_file(dir.file("back.bnk"));
    EXPECT_EQ(back.size(), original.size());
    // The contents are compared inside EXPECT_TRUE, since a failed EXPECT_EQ would print both
    // files, and the largest bank here has nearly two megabytes. The size is checked before, to
    // give at least one useful number.
    EXPECT_TRUE(back == original) << "the bank built from the dump differs";
}

TEST(BnktoolDump, BuildsBackEveryBankTheLoaderTakes) {
    TempDir dir;
    for (const auto& bank : loadable_banks()) {
        write_file(dir.file("bank.bnk"), bank.second);
        // The loader accepts it: zuriru lists it.
        RunResult listed = run_program(ZURIRU_PATH, {"bank.bnk"}, dir.path);
        // This guards the list itself: a bank that the loader refuses would prove nothing about
        // the round trip. The first refusal ends the test.
        ASSERT_EQ(listed.status, 0) << bank.first << ": " << listed.err;
        expect_round_trip(bank.first, dir.file("bank.bnk"));
    }
    // The bank in the examples folder is part of the source tree, so unlike the shared banks below
    // it is not allowed to be missing.
    expect_round_trip("GM.BNK", std::string(SOURCE_DIR) + "/examples/GM.BNK");
}

TEST(BnktoolDump, BuildsBackTheRealBanks) {
    int found = 0;
    for (const char* name : {"standard.bnk", "implay.bnk", "go-_-go.bnk"}) {
        std::string path = std::string(SHARED_DATA_DIR) + "/" + name;
        // A missing bank is passed over, and the ones that are there are still tested. The test
        // counts as skipped only when none is found, so that it does not look passed without
        // having checked anything.
        if (!file_exists(path)) continue;
        found++;
        expect_round_trip(name, path);
    }
    if (found == 0) GTEST_SKIP() << "the real banks are not in " << SHARED_DATA_DIR;
}

// A pipe has no size to ask for and cannot be rewound, so a reader that relies on either would
// fail here. The results from the plain file are made first and serve as the expected ones.
TEST(BnktoolDump, ReadsABankFromAPipe) {
    TempDir dir;
    std::string bank = std::string(SOURCE_DIR) + "/examples/GM.BNK";
    RunResult from_file = bnktool({"dump", bank}, dir.path);
    ASSERT_EQ(from_file.status, 0) << from_file.err;
    ASSERT_EQ(bnktool({"normalize", bank, "-o", "FILE.BNK"}, dir.path).status, 0);
    // sh -c 'cat BANK | bnktool COMMAND /dev/stdin ...'
    auto piped = [&](const std::string& command) {
        // After -c and the script, sh takes the next words as $0 and $1, here the program and the
        // bank. Quoted in the script, paths with blanks stay whole. The status of a pipeline is
        // that of its last command, so it is bnktool's that the test sees.
        return run_program("/bin/sh", {"-c", "cat \"$1\" | \"$0\" " + command, BNKTOOL_PATH, bank},
                           dir.path);
    };
    RunResult dumped = piped("dump /dev/stdin");
    EXPECT_EQ(dumped.status, 0);
    EXPECT_EQ(dumped.err, "");
    EXPECT_EQ(dumped.out, from_file.out);
    RunResult normalized = piped("normalize /dev/stdin -o PIPE.BNK");
    EXPECT_EQ(normalized.status, 0);
    EXPECT_EQ(normalized.out + normalized.err, "");
    EXPECT_TRUE(read_file(dir.file("PIPE.BNK")) == read_file(dir.file("FILE.BNK")));
}

// ---------------------------------------------------------------------------
// The canonical form.

// The names of a bank as zuriru lists them, with the voice of each
// percussive one (0 for melodic ones), in listing order.
std::vector<std::pair<std::string, int>> listed(const std::string& path, int* count) {
    // The folder serves as a place to run in, so the path must be valid from elsewhere. The check
    // of the status does not stop the function; on a failure the caller gets what could be read.
    TempDir dir;
    RunResult r = run_program(ZURIRU_PATH, {path}, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::pair<std::string, int>> names;
    // The number follows the 9 characters of "contains ". Without that word the count is set to
    // -1, which no real listing gives, and the search for the body then also finds nothing, so
    // that the list comes back empty.
    size_t at = r.out.find("contains ");
    *count = at == std::string::npos ? -1 : std::atoi(r.out.c_str() + at + 9);
    size_t body = r.out.find("\n\n", at);
    for (const std::string& text :
         lines_of(body == std::string::npos ? "" : r.out.substr(body + 2))) {
        // The listing has several entries on a line, each 14 characters wide: a P in column 2
        // marks a percussive one, columns 3 and 4 hold its voice, and the name takes the eight
        // columns from 6. A rest shorter than 14 at the end of a line is not an entry.
        for (size_t e = 0; e + 14 <= text.size(); e += 14) {
            std::string entry = text.substr(e, 14);
            int voice = entry[2] == 'P' ? std::atoi(entry.substr(3, 2).c_str()) : 0;
            std::string name = entry.substr(6);
            // The names are padded with blanks on the right. For a name of blanks alone the search
            // gives npos, and npos + 1 is 0, so the whole name is erased, as it should be.
            name.erase(name.find_last_not_of(' ') + 1);
            names.push_back({name, voice});
        }
    }
    return names;
}

TEST(BnktoolNormalize, GivesSortedBanksThatBothProgramsAccept) {
    std::vector<std::pair<std::string, std::string>> banks = {
        {"GM.BNK", std::string(SOURCE_DIR) + "/examples/GM.BNK"}};
    for (const char* name : {"standard.bnk", "go-_-go.bnk"}) {
        std::string path = std::string(SHARED_DATA_DIR) + "/" + name;
        if (file_exists(path)) banks.push_back({name, path});
    }
    // A size of 1 means that just the shipped bank was found. The test still runs with it and says
    // so, instead of being skipped.
    if (banks.size() == 1)
        std::printf("note: only the shipped bank; the real banks are not in %s\n", SHARED_DATA_DIR);
    for (const auto& bank : banks) {
        SCOPED_TRACE(bank.first);
        TempDir dir;
        RunResult r = bnktool({"normalize", bank.second, "-o", "NORMAL.BNK"}, dir.path);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out + r.err, "");
        int before_count = 0, after_count = 0;
        auto before = listed(bank.second, &before_count);
        auto after = listed(dir.file("NORMAL.BNK"), &after_count);
        EXPECT_EQ(after_count, before_count);
        // The same instruments with the same voices, in name order.
        std::vector<std::pair<std::string, int>> expected = before;
        // The names must be put in upper case before the sort and not after it: in ASCII the
        // lower-case letters come after Z, so the order could change. The cast to unsigned char is
        // needed because toupper is undefined for negative values.
        for (auto& entry : expected)
            for (char& c : entry.first)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(after, expected);
        // Every record in use, data in name order, the counts right.
        Bytes b = read_file(dir.file("NORMAL.BNK"));
        uint32_t n = static_cast<uint32_t>(after_count);
        // The header is compared in full. With n instruments both counts are n, the names start at
        // 28, the data at 28 + 12n, and the eight reserved bytes are zero whatever the source bank
        // had there.
        EXPECT_EQ(b.substr(0, 28), Bytes("\x01\x00", 2) + "ADLIB-" + le16(n) + le16(n) + le32(28) +
                                       le32(28 + 12 * n) + Bytes(8, '\0'));
        // An instrument takes 42 bytes, 12 for its name record and 30 for its data record, and
        // nothing may follow the last one. The loop below indexes into the file, so a wrong size
        // has to end the test first.
        ASSERT_EQ(b.size(), 28 + 42 * n);
        for (uint32_t i = 0; i < n; i++) {
            // Name record i points at data record i and has the in-use byte 1: after sorting, the
            // indexes simply count up.
            EXPECT_EQ(b.substr(28 + 12 * i, 3), le16(i) + Bytes(1, '\x01')) << i;
            // The last of the 12 bytes is the ninth of the name field. It is NUL in each record,
            // since a canonical name has at most 8 characters.
            EXPECT_EQ(b[28 + 12 * i + 11], '\0') << i;
        }
        // rezed loads it and plays a song with a melodic instrument of it.
        auto melodic = std::find_if(after.begin(), after.end(),
                                    [](const auto& e) { return e.second == 0; });
        // The iterator is used just below to write the rule, which is not allowed at the end of
        // the list.
        ASSERT_NE(melodic, after.end());
        write_file(dir.file("song.mid"),
                   midi_file(96, {note_on(0, 0, 60, 64) + note_off(96, 0, 60, 0)}));
        // The four stars stand for track, channel, program and note, so this one rule sends the
        // whole song to the instrument, whatever its name.
        write_file(dir.file("song.rules"),
                   "bankfile NORMAL.BNK\nassign " + melodic->first + " * * * *\n");
        RunResult converted = run_program(REZED_PATH, {"song.mid", "song.rules"}, dir.path);
        EXPECT_EQ(converted.status, 0) << converted.err;
        EXPECT_TRUE(file_exists(dir.file("song.rol")));
    }
}

// The text starts with a blank so that it can follow a voice number directly. Its values are all
// within their ranges, and the two operators are alike, so a search for a field such as "ksl 0"
// finds the modulator's first.
const std::string DATA_FIELDS =
    " modulator ksl 0 multiple 1 feedback 0 attack 15 sustain-level 0 sustaining 1 decay 0 release "
    "6"
    " output 0 tremolo 0 vibrato 0 ksr 0 connection 1 wave 0"
    " carrier ksl 0 multiple 1 feedback 0 attack 15 sustain-level 0 sustaining 1 decay 0 release 6"
    " output 0 tremolo 0 vibrato 0 ksr 0 connection 1 wave 0";

// A bank text of the given name lines, with one data record each.
std::string bank_text(const std::vector<std::string>& names) {
    std::string text = "format bnktool 1\nheader version 1 0 signature ADLIB- in-use " +
                       std::to_string(names.size()) + " names " + std::to_string(names.size()) +
                       " names-at 28 data-at " + std::to_string(28 + 12 * names.size()) + "\n";
    for (size_t i = 0; i < names.size(); i++)
        text += "name " + std::to_string(i) + " index " + std::to_string(i) + " used 1 " +
                names[i] + "\n";
    // The voices alternate between 0 and 7, the one thing that tells neighbouring data records
    // apart. This is how the canonical test can see whether a data record moved along with its
    // name.
    for (size_t i = 0; i < names.size(); i++)
        text += "data " + std::to_string(i) + " percussive 0 voice " +
                std::to_string(i % 2 ? 7 : 0) + DATA_FIELDS + "\n";
    return text + "end\n";
}

// Traced through: tom has data record 0 with voice 0, Bass has record 1 with voice 7. Sorted, BASS
// comes first, so the voices come out as 7 and 0. SNARE is not in use and disappears with its data
// record, which leaves two names and the data at 28 + 24 = 52.
TEST(BnktoolBuild, CanonicalSortsUpperCasesAndRenumbers) {
    TempDir dir;
    // Names out of order and in lower case, a record not in use, data
    // records in another order than the names; comments and blank lines.
    std::string text = bank_text({"tom", "Bass", "SNARE"});
    text.insert(text.find("name 0"), "# three instruments\n\n");
    // The replaced piece is 21 characters long, the same as the new one. The header still counts
    // three in use, but the canonical form counts for itself and writes 2.
    text.replace(text.find("name 2 index 2 used 1"), 21, "name 2 index 2 used 0");
    write_file(dir.file("bank.txt"), text);
    RunResult r = bnktool({"build", "--canonical", "bank.txt", "-o", "out.bnk"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    r = bnktool({"dump", "out.bnk"}, dir.path);
    EXPECT_EQ(r.out,
              "format bnktool 1\n"
              "header version 1 0 signature ADLIB- in-use 2 names 2 names-at 28 data-at 52\n"
              "name 0 index 0 used 1 BASS\n"
              "name 1 index 1 used 1 TOM\n"
              "data 0 percussive 0 voice 7" +
                  DATA_FIELDS +
                  "\n"
                  "data 1 percussive 0 voice 0" +
                  DATA_FIELDS +
                  "\n"
                  "end\n");
}

// A bank text of the header's fields after the signature and the lines
// between the header and the end line.
std::string text_of(const std::string& header, const std::vector<std::string>& lines) {
    std::string text = "format bnktool 1\nheader version 1 0 signature ADLIB- " + header + "\n";
    for (const std::string& line : lines) text += line + "\n";
    return text + "end\n";
}

// A data line of DATA_FIELDS, the modulator's key scale level 1: laid over
// a name record, its first bytes read as index 0x0701 (percussive 1, voice
// 7), in use.
std::string data_line(int k) {
    std::string fields = DATA_FIELDS;
    // The first "ksl 0" is the modulator's, byte 2 of the record. Laid over a name record, that
    // byte is the in-use byte; with a 0 there the damaged record would count as not in use, and
    // its impossible index would not matter.
    fields.replace(fields.find("ksl 0"), 5, "ksl 1");
    return "data " + std::to_string(k) + " percussive 1 voice 7" + fields;
}

TEST(BnktoolBuild, RefusesEveryTextWhoseBankTheLoaderWouldRefuse) {
    // With this header the name records are at 28 and 40 and the data records at 52 and 82, so the
    // text's records end at 112. Offset 40 is therefore the index of SNARE, 42 its in-use byte,
    // 112 the place of data record 2 and 142 that of record 3.
    const std::string two = "in-use 2 names 2 names-at 28 data-at 52";
    const std::string piano = "name 0 index 0 used 1 PIANO1";
    const std::vector<std::string> data = {data_line(0), data_line(1)};
    auto good_with = [&](const std::string& snare, const std::string& extra) {
        std::vector<std::string> lines = {piano, snare, data[0], data[1]};
        if (!extra.empty()) lines.push_back(extra);
        return text_of(two, lines);
    };
    const std::string snare = "name 1 index 1 used 1 SNARE";
    // Sixty digits are 30 bytes, one whole data record written as a bytes line.
    const std::string record_zeros = std::string(60, '0');
    struct Case {
        std::string label, text, err;
    };
    // The offset in a message is the first byte that does harm, not the first one written. Eight
    // zeros from offset 0 are reported at 2, as the version bytes before the signature may change
    // freely. A name record at 0 is also reported at 2, where its in-use byte meets the signature.
    const std::vector<Case> refused = {
        {"bytes over the signature", good_with(snare, "bytes 0 0000000000000000"),
         "line 7: this line overwrites the header at offset 2, and the bank would not load"},
        {"bytes over the name count", good_with(snare, "bytes 10 FF00"),
         "line 7: this line overwrites the header at offset 10, and the bank would not load"},
        {"bytes over the data position", good_with(snare, "bytes 16 00010000"),
         "line 7: this line overwrites the header at offset 16, and the bank would not load"},
        {"a name record over the header",
         text_of("in-use 1 names 1 names-at 0 data-at 28", {piano, data[0]}),
         "line 3: this line overwrites the header at offset 2, and the bank would not load"},
        {"a data record over the name record",
         text_of("in-use 1 names 1 names-at 28 data-at 28", {piano, data[0]}),
         "line 4: this line overwrites name record 0 at offset 28, and the bank would not load"},
        {"bytes over an index", good_with(snare, "bytes 40 0900"),
         "line 7: this line overwrites name record 1 at offset 40, and the bank would not load"},
        {"bytes over an in-use byte", good_with("name 1 index 9 used 0 SNARE", "bytes 42 01"),
         "line 7: this line overwrites name record 1 at offset 42, and the bank would not load"},
        {"an index past the data records", good_with("name 1 index 9 used 1 SNARE", ""),
         "line 4: no data record 9 for SNARE"},
        // Record 3 is there as bytes; the loader stops at 9.
        {"the largest index decides",
         text_of(two, {"name 0 index 3 used 1 A", "name 1 index 9 used 1 B", data[0], data[1],
                       "bytes 142 " + record_zeros}),
         "line 4: no data record 9 for B"},
        {"no name in use, no data record", text_of("in-use 0 names 0 names-at 28 data-at 28", {}),
         "line 2: no data record 0, which the loader reads even with no name in use"},
    };
    // Odd texts whose banks the loader takes.
    const std::vector<Case> taken = {
        {"a name past the count in use, past the data",
         text_of("in-use 1 names 2 names-at 28 data-at 52",
                 {piano, "name 1 index 9 used 1 SNARE", data[0], data[1]}),
         ""},
        {"a name not in use, past the data", good_with("name 1 index 9 used 0 SNARE", ""), ""},
        {"bytes over the version and the reserved bytes",
         good_with(snare, "bytes 0 0203\nbytes 20 FF"), ""},
        {"bytes over the signature that keep it", good_with(snare, "bytes 2 41444C49422D"), ""},
        {"bytes hold the data record named", good_with("name 1 index 2 used 1 SNARE",
                                                       "bytes 112 " + record_zeros),
         ""},
        {"no name in use, data record 0",
         text_of("in-use 0 names 0 names-at 28 data-at 28", {data[0]}), ""},
    };
    TempDir dir;
    for (const Case& c : refused) {
        SCOPED_TRACE(c.label);
        write_file(dir.file("bank.txt"), c.text);
        RunResult r = bnktool({"build", "bank.txt", "-o", "out.bnk"}, dir.path);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "bnktool: bank.txt: " + c.err + "\n");
        // The text is still the only entry, so neither a bank nor a temporary file is left. This
        // also keeps one case from passing on what another wrote, since the cases share the
        // folder.
        EXPECT_EQ(folder_entries(dir.path), std::vector<std::string>{"bank.txt"});
    }
    // These are the near misses of the refused ones: an index of 9 does no harm when the record is
    // not in use or lies past the count, writing ADLIB- over itself changes nothing, and a data
    // record given as bytes at 112 = 52 + 2 * 30 is as good as a data line for index 2.
    for (const Case& c : taken) {
        SCOPED_TRACE(c.label);
        write_file(dir.file("bank.txt"), c.text);
        RunResult r = bnktool({"build", "bank.txt", "-o", "out.bnk"}, dir.path);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out + r.err, "");
        // That the build succeeds is not enough: the loader is asked as well, so that the rules in
        // build cannot become laxer than the loader's unnoticed.
        RunResult listed = run_program(ZURIRU_PATH, {"out.bnk"}, dir.path);
        EXPECT_EQ(listed.status, 0) << listed.err;
        // Without this, a build that failed in the next case would leave this bank in place, and
        // the listing there would pass with the wrong file.
        std::remove(dir.file("out.bnk").c_str());
    }
}

TEST(BnktoolBuild, SkipsTheByteOrderMarkOfUtf8) {
    TempDir dir;
    std::string text = bank_text({"PIANO1", "SNARE"});
    write_file(dir.file("plain.txt"), text);
    write_file(dir.file("marked.txt"), "\xEF\xBB\xBF" + text);
    for (const char* canonical : {"", "--canonical"}) {
        SCOPED_TRACE(canonical);
        std::vector<std::string> args = {"build", "plain.txt", "-o", "plain.bnk"};
        // The option goes right after the command. It makes the list one longer at the front,
        // which is why the input is then reached by counting from the end: it stands third from
        // last in both forms.
        if (*canonical) args.insert(args.begin() + 1, canonical);
        ASSERT_EQ(bnktool(args, dir.path).status, 0);
        args[args.size() - 3] = "marked.txt";
        args.back() = "marked.bnk";
        RunResult r = bnktool(args, dir.path);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out + r.err, "");
        EXPECT_TRUE(read_file(dir.file("marked.bnk")) == read_file(dir.file("plain.bnk")));
    }
}

// ---------------------------------------------------------------------------
// Imports.

const Operator MOD_A = {0xA1, 0x8F, 0xF2, 0x54, 0x03}, CAR_A = {0x21, 0x00, 0xC3, 0x45, 0xFE};
// MOD_A and the first four bytes of MOD_B are the registers taken apart by hand in the first test,
// now seen through the import. The carriers differ from the modulators, so operators that were
// swapped on the way would show.
const Operator MOD_B = {0x5F, 0x7F, 0x0F, 0xF0, 0x00}, CAR_B = {0x01, 0x40, 0x11, 0x22, 0x01};

// The dump lines of the records made from A (0xC0 0E) and B (0xC0 0B).
const std::string FIELDS_A =
    "percussive 0 voice 0 modulator ksl 2 multiple 1 feedback 7 attack 15 sustain-level 5 "
    "sustaining 1"
    " decay 2 release 4 output 15 tremolo 1 vibrato 0 ksr 0 connection 1 wave 3 carrier ksl 0 "
    "multiple 1"
    " feedback 0 attack 12 sustain-level 4 sustaining 1 decay 3 release 5 output 0 tremolo 0 "
    "vibrato 0"
    " ksr 0 connection 1 wave 2";
// From the 0xC0 byte 0B the modulator gets feedback 5 and both operators get connection 0; the
// carrier's feedback stays 0. The carrier's 0x40 byte, also 40, gives ksl 1 and output 0.
const std::string FIELDS_B =
    "percussive 0 voice 0 modulator ksl 1 multiple 15 feedback 5 attack 0 sustain-level 15 "
    "sustaining 0"
    " decay 15 release 0 output 63 tremolo 0 vibrato 1 ksr 1 connection 0 wave 0 carrier ksl 1 "
    "multiple 1"
    " feedback 0 attack 1 sustain-level 2 sustaining 0 decay 1 release 2 output 0 tremolo 0 "
    "vibrato 0"
    " ksr 0 connection 0 wave 1";
// Zero registers do not give a record of zeros: connection is the inverse of a clear bit and so
// comes out as 1 in both operators.
const std::string FIELDS_ZERO =
    "percussive 0 voice 0 modulator ksl 0 multiple 0 feedback 0 attack 0 sustain-level 0 "
    "sustaining 0"
    " decay 0 release 0 output 0 tremolo 0 vibrato 0 ksr 0 connection 1 wave 0 carrier ksl 0 "
    "multiple 0"
    " feedback 0 attack 0 sustain-level 0 sustaining 0 decay 0 release 0 output 0 tremolo 0 "
    "vibrato 0"
    " ksr 0 connection 1 wave 0";

// Imports the files and returns the dump of the bank made.
std::string import_dump(const TempDir& dir, std::vector<std::string> args) {
    // The arguments may include options such as --prefix, as they go in before -o. Each call
    // replaces the IMPORT.BNK of the one before in the same folder, so the text returned is the
    // thing to keep, not the file.
    std::vector<std::string> full = {"import"};
    full.insert(full.end(), args.begin(), args.end());
    full.push_back("-o");
    full.push_back("IMPORT.BNK");
    RunResult r = bnktool(full, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    return bnktool({"dump", "IMPORT.BNK"}, dir.path).out;
}

TEST(BnktoolImport, SbiGivesOneInstrumentNamedFromTheFile) {
    TempDir dir;
    // The two files differ in registers as well as in name, so the second import below shows that
    // each instrument keeps its own data when two files go into one bank.
    write_file(dir.file("lead.sbi"), sbi_file("Lead", register_record(MOD_A, CAR_A, 0x0E)));
    write_file(dir.file("noname.sbi"), sbi_file("", register_record(MOD_B, CAR_B, 0x0B)));
    EXPECT_EQ(import_dump(dir, {"lead.sbi"}),
              "format bnktool 1\n"
              "header version 1 0 signature ADLIB- in-use 1 names 1 names-at 28 data-at 40\n"
              "name 0 index 0 used 1 LEAD\n"
              "data 0 " +
                  FIELDS_A +
                  "\n"
                  "end\n");
    // Without a name the file's own name serves; the prefix goes first.
    EXPECT_EQ(import_dump(dir, {"lead.sbi", "noname.sbi", "--prefix", "Sb"}),
              "format bnktool 1\n"
              "header version 1 0 signature ADLIB- in-use 2 names 2 names-at 28 data-at 52\n"
              "name 0 index 0 used 1 SBLEAD\n"
              "name 1 index 1 used 1 SBNONAME\n"
              "data 0 " +
                  FIELDS_A +
                  "\n"
                  "data 1 " +
                  FIELDS_B +
                  "\n"
                  "end\n");
}

TEST(BnktoolImport, IbkGivesItsInstrumentsUniqueNamesInOrder) {
    TempDir dir;
    // The two register sets are given in turn, so the lines below can tell where each instrument
    // went after sorting. PIANO, first in the file, must come out with A, and the second one,
    // renamed PIANO2, with B.
    Bytes a = register_record(MOD_A, CAR_A, 0x0E), b = register_record(MOD_B, CAR_B, 0x0B);
    // Two alike names, a name of 9 characters, a name with a blank, and
    // 124 nameless zero instruments.
    write_file(dir.file("set.ibk"),
               ibk_file({{"piano", a}, {"PIANO", b}, {"ABCDEFGHI", a}, {"E Gtr", b}}));
    std::vector<std::string> lines = lines_of(import_dump(dir, {"set.ibk"}));
    // The lines are the format line, the header, 128 names, 128 data records and the end line.
    // Name k is therefore at 2 + k and data record k at 130 + k. The indexes below need the full
    // count, so a wrong one ends the test here.
    ASSERT_EQ(lines.size(), 2u + 128 + 128 + 1);
    EXPECT_EQ(lines[1],
              "header version 1 0 signature ADLIB- in-use 128 names 128 names-at 28 data-at 1564");
    // Sorted: ABCDEFGH, EGTR, INS004..INS127, PIANO, PIANO2.
    EXPECT_EQ(lines[2], "name 0 index 0 used 1 ABCDEFGH");
    // The blank is dropped from the name, not replaced. The nameless slots are numbered by their
    // place in the file counted from 0, so the first after four named ones is INS004.
    EXPECT_EQ(lines[3], "name 1 index 1 used 1 EGTR");
    EXPECT_EQ(lines[4], "name 2 index 2 used 1 INS004");
    EXPECT_EQ(lines[127], "name 125 index 125 used 1 INS127");
    EXPECT_EQ(lines[128], "name 126 index 126 used 1 PIANO");
    EXPECT_EQ(lines[129], "name 127 index 127 used 1 PIANO2");
    EXPECT_EQ(lines[130], "data 0 " + FIELDS_A);
    EXPECT_EQ(lines[131], "data 1 " + FIELDS_B);
    // These are the 124 empty slots, which sort between EGTR and PIANO. They are imported like the
    // others and not left out.
    for (size_t k = 2; k < 126; k++)
        EXPECT_EQ(lines[130 + k], "data " + std::to_string(k) + " " + FIELDS_ZERO);
    EXPECT_EQ(lines[256], "data 126 " + FIELDS_A);
    EXPECT_EQ(lines[257], "data 127 " + FIELDS_B);
    EXPECT_EQ(lines[258], "end");
}

// The naming function is called directly here, which allows lists of names that would be tedious
// to make as files. It changes the names in place and keeps the order of the list; sorting is not
// its work.
TEST(BnktoolImport, NamesAreCutUpperCasedAndMadeUnique) {
    struct Case {
        std::vector<std::string> names;
        std::string prefix;
        std::vector<std::string> expected;
    };
    // A number takes the place of the last characters when there is no room: the second LONGNAME
    // becomes LONGNAM2, while EPIANO1 has a character to spare and becomes EPIANO12. Blanks and
    // punctuation are dropped before names are compared, and a name with nothing left becomes INS.
    // With a prefix of four, STRINGS keeps four characters, and the second gives one of them up
    // for the 2.
    const Case cases[] = {
        {{"piano", "PIANO", "Piano"}, "", {"PIANO", "PIANO2", "PIANO3"}},
        {{"LONGNAME1", "LONGNAME2", "LONGNAME"}, "", {"LONGNAME", "LONGNAM2", "LONGNAM3"}},
        {{"E. Piano 1", "E.Piano1", "!!!"}, "", {"EPIANO1", "EPIANO12", "INS"}},
        {{"GM000", "GM001"}, "FD", {"FDGM000", "FDGM001"}},
        {{"Strings", "Strings"}, "abc_", {"ABC_STRI", "ABC_STR2"}},
        // The prefix stays whole: when no number fits, the first rest still free.
        {std::vector<std::string>(12, "x"),
         "abcdefg",
         {"ABCDEFGX", "ABCDEFG2", "ABCDEFG3", "ABCDEFG4", "ABCDEFG5", "ABCDEFG6", "ABCDEFG7",
          "ABCDEFG8", "ABCDEFG9", "ABCDEFG0", "ABCDEFG1", "ABCDEFGA"}},
    };
    for (const Case& c : cases) {
        std::vector<BnkImported> instruments;
        for (const std::string& name : c.names) {
            // The braces zero the registers and everything else in the struct; the name is the one
            // thing that is set before the call.
            BnkImported imported = {};
            imported.instrument.name = name;
            instruments.push_back(imported);
        }
        std::string message;
        EXPECT_TRUE(bnk_name_instruments(instruments, c.prefix, &message)) << message;
        std::vector<std::string> names;
        for (const BnkImported& imported : instruments) names.push_back(imported.instrument.name);
        EXPECT_EQ(names, c.expected) << c.names[0];
    }
    // Seven characters leave 39 names, the prefix alone the last of them.
    std::vector<BnkImported> many(39);
    for (BnkImported& imported : many) imported.instrument.name = "Lead";
    std::string message;
    EXPECT_TRUE(bnk_name_instruments(many, "ABCDEFG", &message)) << message;
    // The set is what proves the names unique: 39 instruments that all started as Lead must leave
    // 39 entries in it.
    std::set<std::string> distinct;
    for (const BnkImported& imported : many) {
        EXPECT_EQ(imported.instrument.name.compare(0, 7, "ABCDEFG"), 0) << imported.instrument.name;
        EXPECT_LE(imported.instrument.name.size(), 8u);
        distinct.insert(imported.instrument.name);
    }
    EXPECT_EQ(distinct.size(), 39u);
    EXPECT_EQ(many.back().instrument.name, "ABCDEFG");
    // The fortieth instrument is one more than the prefix has names for. The call must then fail
    // with a message that states both numbers, rather than repeat a name or cut the prefix.
    many.push_back(many.back());
    EXPECT_FALSE(bnk_name_instruments(many, "ABCDEFG", &message));
    EXPECT_EQ(message,
              "bnktool: --prefix ABCDEFG: a prefix of 7 characters leaves 39 distinct names, "
              "fewer than the 40 instruments\n");
}

// An IBK as many are: some instruments named, the other slots left empty.
TEST(BnktoolImport, PrefixStaysWholeInEveryName) {
    // Several of these share their first letters, such as PIANO1 and PIANO2 or VIBES and violin.
    // After a prefix of six, two characters are left for the name, so they collide and need
    // numbers.
    const char* const named[] = {"PIANO1",   "PIANO2",   "HONKTONK", "EPIANO1", "HARPSI",
                                 "CLAVI",    "CELESTA",  "GLOCK",    "VIBES",   "MARIMBA",
                                 "XYLOPHON", "TUBEBELL", "ORGAN1",   "ORGAN2",  "ACCORDN",
                                 "NYLONGTR", "STEELGTR", "JAZZGTR",  "ACOUBASS", "violin"};
    std::vector<std::pair<Bytes, Bytes>> instruments;
    for (size_t i = 0; i < 20; i++)
        instruments.push_back({named[i], register_record(i % 2 ? MOD_A : MOD_B, CAR_A, 0x0E)});
    TempDir dir;
    // The file has 128 slots for the 20 instruments. The other 108 are nameless, start from the
    // same INS and compete for the same two characters, which is what makes this a hard case.
    write_file(dir.file("gm.ibk"), ibk_file(instruments));
    // PIANO1 is cut to PI and becomes ABCDEFPI; PIANO2 would be the same and becomes ABCDEFP2. The
    // prefix is given in mixed case and must come out in upper case.
    std::vector<std::string> lines = lines_of(import_dump(dir, {"gm.ibk", "--prefix", "Abcdef"}));
    ASSERT_EQ(lines.size(), 2u + 128 + 128 + 1);
    std::set<std::string> names;
    for (size_t i = 0; i < 128; i++) {
        std::string prefix = "name " + std::to_string(i) + " index " + std::to_string(i) +
                             " used 1 ";
        // The name is cut out of the line right behind this prefix, so a line of another shape has
        // to stop the test before that.
        ASSERT_EQ(lines[2 + i].compare(0, prefix.size(), prefix), 0) << lines[2 + i];
        std::string name = lines[2 + i].substr(prefix.size());
        EXPECT_EQ(name.compare(0, 6, "ABCDEF"), 0) << name;
        EXPECT_LE(name.size(), 8u) << name;
        names.insert(name);
    }
    // Together with the length and prefix checks above, this shows that the two free characters
    // were enough for 128 different names.
    EXPECT_EQ(names.size(), 128u);
    for (const char* name : {"ABCDEFPI", "ABCDEFP2", "ABCDEFVI", "ABCDEFV2", "ABCDEFIN"})
        EXPECT_EQ(names.count(name), 1u) << name;

    // Seven characters leave too few names for the 128.
    RunResult r = bnktool({"import", "gm.ibk", "-o", "SEVEN.BNK", "--prefix", "ABCDEFG"},
                          dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "bnktool: --prefix ABCDEFG: a prefix of 7 characters leaves 39 distinct names, "
              "fewer than the 128 instruments\n");
    // The naming fails before the bank is written, so a refused import leaves no half-made bank
    // behind.
    EXPECT_FALSE(file_exists(dir.file("SEVEN.BNK")));
}

// 175 instruments: the melodic ones A with note offset -12 on even
// programs, B with offset 0 on odd ones; the drums B at fixed note 60,
// but key 36's without the fixed-note flag.
Bytes test_genmidi() {
    // The numbers 0 to 127 are the programs and the 47 from 128 on are the drums of keys 35 to 81,
    // so key = i - 128 + 35. Number 129 is key 36, the one drum whose flag is 0 and whose fixed
    // note must be ignored.
    std::vector<GmInstrument> gm;
    for (int i = 0; i < 175; i++) {
        bool drum = i >= 128;
        bool even = i % 2 == 0;
        // The casts are needed because the braces do not allow int expressions to be narrowed to
        // the struct's smaller types. Flag, fixed note and note offset all differ between drums
        // and melodic instruments, so a mix-up of the two groups would show in the rules.
        GmInstrument g = {static_cast<uint16_t>(drum && i != 129 ? 1 : 0),
                          static_cast<uint8_t>(drum ? 60 : 0),
                          drum || !even ? MOD_B : MOD_A,
                          drum || !even ? CAR_B : CAR_A,
                          static_cast<uint8_t>(drum || !even ? 0x0B : 0x0E),
                          static_cast<int16_t>(!drum && even ? -12 : 0),
                          "Name " + std::to_string(i)};
        gm.push_back(g);
    }
    return genmidi_lump(gm);
}

TEST(BnktoolImport, GenmidiGivesTheBankAndItsRuleFile) {
    TempDir dir;
    write_file(dir.file("GENMIDI.op2"), test_genmidi());
    // One run writes two files, the bank and the rule file, and the rule file refers to the bank
    // by name. The test below therefore checks the names in both.
    RunResult r = bnktool({"import", "GENMIDI.op2", "-o", "GM2.BNK", "--gm-rules", "gm2.rules"},
                          dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    std::string text = bnktool({"dump", "GM2.BNK"}, dir.path).out;
    // DR35 .. DR81 sort before GM000 .. GM127.
    EXPECT_NE(
        text.find(
            "header version 1 0 signature ADLIB- in-use 175 names 175 names-at 28 data-at 2128\n"),
        std::string::npos);
    EXPECT_NE(text.find("\nname 0 index 0 used 1 DR35\nname 1 index 1 used 1 DR36\n"),
              std::string::npos);
    // The 47 drums take places 0 to 46, so program p is at 47 + p. This is why data record 47
    // below has the fields of program 0 and record 48 those of program 1.
    EXPECT_NE(text.find("\nname 46 index 46 used 1 DR81\nname 47 index 47 used 1 GM000\n"),
              std::string::npos);
    EXPECT_NE(text.find("\nname 174 index 174 used 1 GM127\n"), std::string::npos);
    // The first voice, not the second (the fixture's second is inverted).
    EXPECT_NE(text.find("\ndata 0 " + FIELDS_B + "\n"), std::string::npos);
    EXPECT_NE(text.find("\ndata 47 " + FIELDS_A + "\n"), std::string::npos);
    EXPECT_NE(text.find("\ndata 48 " + FIELDS_B + "\n"), std::string::npos);

    std::string rules = read_file(dir.file("gm2.rules"));
    // The text is compared in full up to the comment of key 37. The last number of an assign line
    // is a transposition: the drum of key 35 sounds at its fixed note 60, so it is moved by 60 -
    // 35 = 25. Key 36 lacks the flag and is moved by 0.
    EXPECT_EQ(rules.substr(0, rules.find("# 37 ")),
              "# General MIDI in melodic mode (9 voices) for GM2.BNK, made by bnktool import.\n"
              "# Use: rezed song.mid THIS-FILE, with GM2.BNK beside it.\n"
              "# assign INSTRUMENT TRACK CHANNEL PROGRAM NOTE [TRANSPOSE], * = any;\n"
              "# the first rule that selects a note decides.\n"
              "bankfile GM2.BNK\n"
              "#\n"
              "# The faithful conversion; leave a line out, or say no, to turn it off.\n"
              "# a note struck again while it sounds is played again; a note shorter than a "
              "tick lasts one\n"
              "restrike yes\n"
              "# velocity, volume (CC 7) and expression (CC 11) as volume events\n"
              "velocity yes\n"
              "# pitch bends (range by RPN 0) as pitch events\n"
              "pitchbend yes\n"
              "# the sustain pedal (CC 64) holds the notes it catches\n"
              "sustain yes\n"
              "# the song lasts until the MIDI file's last event\n"
              "songend yes\n"
              "#\n"
              "# How voices are taken, and the time grid; leave a line out for the plain way.\n"
              "# when no voice is free, take the oldest note that is neither the highest nor "
              "the lowest\n"
              "steal outer\n"
              "# a free voice is taken silent longest, so that released notes ring out\n"
              "release yes\n"
              "# 48 ticks per beat, or the grid nearest to the MIDI times that holds the song\n"
              "resolution auto\n"
              "# after the conversion, one line counts the notes whole, cut short and lost\n"
              "report yes\n"
              "# A melody channel whose notes are taken only when no other note can be:\n"
              "# priority TRACK CHANNEL, for instance the melody on channel 1 of any track:\n"
              "# priority * 1\n"
              "#\n"
              "# Channel 10: each drum key plays its instrument at the instrument's fixed note.\n"
              "# 35 Name 128\n"
              "assign DR35     * 10 * 35 25\n"
              "# 36 Name 129\n"
              "assign DR36     * 10 * 36 0\n");
    // The order matters, as the first rule that fits a note decides. The mute rule must follow the
    // drum keys, or it would silence them, and come before the programs, whose star for the
    // channel would otherwise catch the remaining keys of channel 10. Key 81 is moved by 60 - 81 =
    // -21.
    EXPECT_NE(
        rules.find(
            "# 81 Name 174\nassign DR81     * 10 * 81 -21\n"
            "# Keys without an instrument.\nassign mute     * 10 * *\n#\n"
            "# Programs: each plays its instrument, moved by the instrument's note offset.\n"
            "# 0 Name 0\nassign GM000    * * 0 * -12\n# 1 Name 1\nassign GM001    * * 1 * 0\n"),
        std::string::npos);
    const std::string last = "# 127 Name 127\nassign GM127    * * 127 * 0\n";
    // If the file were shorter than the expected end, the subtraction below would wrap round to a
    // huge position and substr would throw.
    ASSERT_GE(rules.size(), last.size());
    EXPECT_EQ(rules.substr(rules.size() - last.size()), last);

    // rezed takes the rule file: a drum on channel 10 and a melody.
    write_file(
        dir.file("song.mid"),
        midi_file(96, {program_change(0, 0, 1) + note_on(0, 0, 60, 64) + note_on(0, 9, 35, 64) +
                       note_off(96, 0, 60, 0) + note_off(0, 9, 35, 0)}));
    RunResult converted = run_program(REZED_PATH, {"song.mid", "gm2.rules"}, dir.path);
    EXPECT_EQ(converted.status, 0) << converted.err;
    // The count is 47 drum rules, the mute rule and 128 program rules. rezed reading all 176 shows
    // that none was lost or taken for a comment.
    EXPECT_NE(converted.out.find("Scanning done.\n    176 assignment rules.\n"), std::string::npos)
        << converted.out;
}

// GENMIDI values that an assign line cannot hold are left out of the rule
// file with a comment saying so: note offsets beyond -127..127 and fixed
// drum notes outside 1..127. rezed converts the file, the instruments
// playing unmoved.
TEST(BnktoolImport, GenmidiValuesOutsideTheRuleFilesRangesAreLeftOut) {
    std::vector<GmInstrument> gm;
    for (int i = 0; i < 175; i++) {
        bool drum = i >= 128;
        GmInstrument g = {static_cast<uint16_t>(drum ? 1 : 0), 60, MOD_A, CAR_A, 0x0E, 0,
                          "Name " + std::to_string(i)};
        // The pairs stand on both sides of the limit: 127 and -127 are the last that fit, 300 and
        // -200 are beyond it. The last is the smallest 16-bit number, whose absolute value does
        // not fit in 16 bits.
        const int offsets[] = {300, -200, 127, -127, -32768};
        if (i < 5) g.note_offset = static_cast<int16_t>(offsets[i]);
        // These go to the drums of keys 35 to 39. The values 1 and 127 are the ends of the allowed
        // range and give real transpositions, 127 - 37 = 90 and 1 - 38 = -37. The others are
        // outside it, including 0, and leave the key unmoved.
        const int fixed[] = {200, 0, 127, 1, 255};
        if (drum && i - 128 < 5) g.fixed_note = static_cast<uint8_t>(fixed[i - 128]);
        gm.push_back(g);
    }
    TempDir dir;
    write_file(dir.file("GENMIDI.op2"), genmidi_lump(gm));
    RunResult r = bnktool({"import", "GENMIDI.op2", "-o", "GM2.BNK", "--gm-rules", "gm2.rules"},
                          dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string rules = read_file(dir.file("gm2.rules"));
    const char* const expected[] = {
        "# 35 Name 128\n# DR35: its fixed note 200 is no note of 1 to 127, left out: the key "
        "plays as it is\nassign DR35     * 10 * 35 0\n",
        "# 36 Name 129\n# DR36: its fixed note 0 is no note of 1 to 127, left out: the key "
        "plays as it is\nassign DR36     * 10 * 36 0\n",
        "# 37 Name 130\nassign DR37     * 10 * 37 90\n",
        "# 38 Name 131\nassign DR38     * 10 * 38 -37\n",
        "# 39 Name 132\n# DR39: its fixed note 255 is no note of 1 to 127, left out: the key "
        "plays as it is\nassign DR39     * 10 * 39 0\n",
        "# 0 Name 0\n# GM000: its note offset 300 is beyond the 127 semitones an assign line "
        "moves, left out\nassign GM000    * * 0 * 0\n",
        "# 1 Name 1\n# GM001: its note offset -200 is beyond the 127 semitones an assign line "
        "moves, left out\nassign GM001    * * 1 * 0\n",
        "# 2 Name 2\nassign GM002    * * 2 * 127\n",
        "# 3 Name 3\nassign GM003    * * 3 * -127\n",
        "# 4 Name 4\n# GM004: its note offset -32768 is beyond the 127 semitones an assign line "
        "moves, left out\nassign GM004    * * 4 * 0\n",
    };
    for (const char* part : expected) EXPECT_NE(rules.find(part), std::string::npos) << part;
    // A rule file's line holds 127 characters at most, and the comments that explain a left-out
    // value are the longest lines here. That limit applies to comments too, so wording added to
    // them has to stay within it.
    for (const std::string& line : lines_of(rules)) EXPECT_LE(line.size(), 127u) << line;

    // rezed takes it; program 0 and drum 35 play their notes unmoved.
    write_file(dir.file("song.mid"),
               midi_file(96, {note_on(0, 0, 60, 64) + note_on(0, 9, 35, 64) +
                              note_off(96, 0, 60, 0) + note_off(0, 9, 35, 0)}));
    RunResult converted = run_program(REZED_PATH, {"song.mid", "gm2.rules"}, dir.path);
    ASSERT_EQ(converted.status, 0) << converted.err;
    RdSong song;
    ASSERT_TRUE(rol::read_song(read_file(dir.file("song.rol")), &song));
    // The notes of all voices are gathered because it does not matter here which voice plays
    // which. A multiset keeps repeats, so a note written twice would fail as well as one that was
    // moved.
    std::multiset<int> numbers;
    for (const RdVoice& v : song.voices)
        for (const RdNote& n : v.notes) numbers.insert(n.number);
    EXPECT_EQ(numbers, (std::multiset<int>{35, 60}));
}

// The bank's name goes into the rule file's bankfile line: a name that
// rezed could not read back from there is refused before anything is
// written, with the reason; the longest name it can read is taken, and rezed
// converts with the rule file.
TEST(BnktoolImport, GmRulesRefuseBankNamesRezedCannotReadBack) {
    // With its four characters of extension this name has 118 characters. "bankfile " takes 9
    // more, which makes a line of exactly 127.
    const std::string longest(118 - 4, 'b');
    const struct {
        std::string bank;
        std::string message;  // empty: taken
    } cases[] = {
        {"My Bank.BNK", "bnktool: the bank name \"My Bank.BNK\" is not one word of a rule file\n"},
        {"tab\tbank.bnk",
         "bnktool: the bank name \"tab\tbank.bnk\" is not one word of a rule file\n"},
        {"cr\r.bnk",
         "bnktool: the bank name \"cr\r.bnk\" holds a control character, which a rule file "
         "cannot hold\n"},
        {"end\x1a.bnk",
         "bnktool: the bank name \"end\x1a.bnk\" holds a control character, which a rule file "
         "cannot hold\n"},
        {longest + "b.bnk", "bnktool: the bank name \"" + longest +
                                "b.bnk\" is longer than the 118 characters that a bankfile "
                                "line of 127 can hold\n"},
        {"sub/" + longest + ".bnk", ""},
        {"#hash.bnk", ""},
        {"caf\xC3\xA9.bnk", ""},
    };
    // The last three cases are taken. The folder in sub/ does not count towards the length, as
    // only the last part of the path goes into the rule file. A # at the start of the name does
    // not make it a comment, and bytes above ASCII are no control characters.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bank);
        TempDir dir;
        write_file(dir.file("GENMIDI.op2"), test_genmidi());
        ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0700), 0);
        // The list is made after the fixture and the subfolder are in place, so any difference
        // later is the program's doing.
        std::vector<std::string> before = folder_entries(dir.path);
        RunResult r = bnktool({"import", "GENMIDI.op2", "-o", c.bank, "--gm-rules", "g.rules"},
                              dir.path);
        if (!c.message.empty()) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, c.message);
            EXPECT_EQ(folder_entries(dir.path), before) << "a file was written";
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        // For a name without a slash, find gives npos, and npos + 1 is 0, so the whole name is
        // kept.
        std::string name = c.bank.substr(c.bank.find('/') + 1);
        std::string rules = read_file(dir.file("g.rules"));
        EXPECT_NE(rules.find("\nbankfile " + name + "\n"), std::string::npos);
        // The bank beside the song and the rule file, under its own name.
        write_file(dir.file(name), read_file(dir.file(c.bank)));
        write_file(dir.file("song.mid"),
                   midi_file(96, {note_on(0, 0, 60, 64) + note_off(96, 0, 60, 0)}));
        RunResult converted = run_program(REZED_PATH, {"song.mid", "g.rules"}, dir.path);
        EXPECT_EQ(converted.status, 0) << converted.err;
    }
}

TEST(BnktoolImport, WadGivesItsLastGenmidiLump) {
    TempDir dir;
    Bytes lump = test_genmidi();
    // Two lumps that differ in one byte are enough to tell which was imported. The byte changes
    // the fields of program 0, so taking the first lump of the file would give another dump.
    Bytes other = lump;
    other[8 + 4] = '\x00';  // instrument 0's modulator 0x20
    write_file(dir.file("GENMIDI.op2"), lump);
    // The changed lump comes first and the good one third, with another lump behind it. The import
    // must therefore take the last one of that name, neither the first found nor simply the last
    // lump of the file.
    write_file(dir.file("doom.wad"), wad_file("PWAD", {{"GENMIDI", other},
                                                       {"D_E1M1", "MUS\x1a"},
                                                       {"GENMIDI", lump},
                                                       {"ENDOOM", Bytes(20, 'x')}}));
    // The same lump in a WAD of the other signature: both kinds have to be recognised.
    write_file(dir.file("doom2.wad"), wad_file("IWAD", {{"GENMIDI", lump}}));
    std::string alone = import_dump(dir, {"GENMIDI.op2"});
    EXPECT_EQ(import_dump(dir, {"doom.wad"}), alone);
    EXPECT_EQ(import_dump(dir, {"doom2.wad"}), alone);
}

// ---------------------------------------------------------------------------
// Errors: the message, status 1, nothing written, nothing left behind.

struct ErrorCase {
    std::string label;
    // The arguments exactly as bnktool gets them, run in the folder that holds the files, so the
    // names here are also the ones in the message.
    std::vector<std::string> args;
    // This is the whole of the error output with its newline, not a part to search for, so a
    // second message would fail the case.
    std::string message;
};

TEST(BnktoolErrors, EachHasItsMessageAndWritesNothing) {
    std::string good = bank_text({"PIANO1", "SNARE"});
    auto with = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // Both names have to be taken out of use, since one instrument is enough for a canonical bank.
    // The second replacement covers the 12 characters of "used 1 SNARE".
    std::string unused = with("used 1 PIANO1", "used 0 PIANO1");
    unused.replace(unused.find("used 1 SNARE"), 12, "used 0 SNARE");
    // The text in UTF-16, each byte order with its mark.
    Bytes utf16le = "\xFF\xFE", utf16be = "\xFE\xFF";
    // The text is plain ASCII, so each character becomes two bytes, itself and a zero, and the two
    // encodings differ in which comes first.
    for (char c : good) {
        utf16le += Bytes(1, c) + Bytes(1, '\0');
        utf16be += Bytes(1, '\0') + Bytes(1, c);
    }
    Bytes sbi = sbi_file("Lead", register_record(MOD_A, CAR_A, 0x0E));
    Bytes ibk = ibk_file({{"ONE", register_record(MOD_A, CAR_A, 0x0E)}});
    Bytes lump = test_genmidi();
    Bytes bad_lump = lump;
    bad_lump[1] = 'X';
    // The short files stop one byte before the least that is accepted: 46 of 47, 3203 of 3204,
    // 11907 of 11908. The lump names GENMIDX and GENMIDI2 come close to the right one, so a
    // comparison of a part of the name would find them. In cutdir.wad 10 of the 16 bytes of the
    // directory entry are left.
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"good.txt", good},
        {"format.txt", "# a bank\nformat roldump 1\n"},
        {"format2.txt", with("format bnktool 1", "format bnktool 2")},
        {"empty.txt", ""},
        {"signature.txt", with("ADLIB-", "ADLIB_")},
        {"output.txt", with("output 0 tremolo", "output 64 tremolo")},
        {"voice.txt", with("voice 7", "voice 5")},
        {"ksl.txt", with("ksl 0", "ksl 4")},
        {"wave.txt", with("wave 0\n", "wave 4\n")},
        {"feedback.txt", with("feedback 0", "feedback 8")},
        {"multiple.txt", with("multiple 1", "multiple 16")},
        {"flag.txt", with("percussive 0", "percussive 2")},
        {"hex.txt", with("ksl 0", "ksl 0xG1")},
        {"tail.txt", with("used 1 PIANO1", "used 1 PIANO1 tail 0G")},
        {"reserved.txt", with("\nname 0 ", " reserved 0G\nname 0 ")},
        {"order.txt", with("modulator ksl", "modulator multiple")},
        {"cut.txt", good.substr(0, good.find("end\n"))},
        {"count.txt", with("names 2", "names 3")},
        {"number.txt", with("name 1 index 1", "name 2 index 1")},
        {"keyword.txt", with("end\n", "fin\nend\n")},
        {"after.txt", good + "name 2 index 0 used 1 X\n"},
        {"long.txt", with("SNARE", "ABCDEFGHIJ")},
        {"escape.txt", with("SNARE", "SN\\x4")},
        {"duplicate.txt", with("SNARE", "piano1")},
        {"nine.txt", with("SNARE", "SNARESNAR")},
        {"nodata.txt", with("name 1 index 1", "name 1 index 9")},
        {"nonempty.txt", with("SNARE", "-")},
        {"unused.txt", unused},
        {"nul.txt", with("SNARE", Bytes("SN\0RE", 5))},
        {"nulkey.txt", with("end\n", Bytes("\0end\n", 5))},
        {"utf16le.txt", utf16le},
        {"utf16be.txt", utf16be},
        {"unused.bnk", bank_header(1, 1, 28, 40) + name_record(0, 0, "PIANO1") + data_record(0, 0)},
        {"bank.bnk", make_bank({{"PIANO1", 0, 0}})},
        {"dup.bnk", make_bank({{"PIANO1", 0, 0}, {"piano1", 0, 0}})},
        {"notbank.bnk", "ADLIB"},
        {"lead.sbi", sbi},
        {"short.sbi", sbi.substr(0, 46)},
        {"short.ibk", ibk.substr(0, 3203)},
        {"short.op2", lump.substr(0, 11907)},
        {"unknown.ins", "INS\x1a" + Bytes(100, '\0')},
        {"tiny", "SB"},
        {"nogm.wad", wad_file("IWAD", {{"GENMIDX", lump}, {"GENMIDI2", lump}})},
        {"badgm.wad", wad_file("PWAD", {{"GENMIDI", bad_lump}})},
        {"shortgm.wad", wad_file("PWAD", {{"GENMIDI", lump.substr(0, 100)}})},
        {"cutdir.wad", wad_file("PWAD", {{"GENMIDI", lump}}).substr(0, 12 + lump.size() + 10)},
        {"shortheader.wad", "PWAD\x01"},
        {"lump.op2", lump},
    };
    // This message does not start with the program's name as the others in the table do, and dump
    // and normalize give the same one.
    const char* NOT_A_BANK = "File is not an AdLib Instrument Bank file\n";
    const std::vector<ErrorCase> cases = {
        {"format",
         {"build", "format.txt", "-o", "o.bnk"},
         "bnktool: format.txt: line 2: not a bank text: expected format bnktool 1\n"},
        {"format 2",
         {"build", "format2.txt", "-o", "o.bnk"},
         "bnktool: format2.txt: line 1: format 2 is not format 1\n"},
        {"empty text",
         {"build", "empty.txt", "-o", "o.bnk"},
         "bnktool: empty.txt: line 1: not a bank text: expected format bnktool 1\n"},
        {"signature",
         {"build", "signature.txt", "-o", "o.bnk"},
         "bnktool: signature.txt: line 2: signature ADLIB_ is not ADLIB-\n"},
        {"output",
         {"build", "output.txt", "-o", "o.bnk"},
         "bnktool: output.txt: line 5: output 64 is out of range 0-63\n"},
        {"voice",
         {"build", "voice.txt", "-o", "o.bnk"},
         "bnktool: voice.txt: line 6: voice 5 is out of range 0 or 6-10\n"},
        {"ksl",
         {"build", "ksl.txt", "-o", "o.bnk"},
         "bnktool: ksl.txt: line 5: ksl 4 is out of range 0-3\n"},
        {"wave",
         {"build", "wave.txt", "-o", "o.bnk"},
         "bnktool: wave.txt: line 5: wave 4 is out of range 0-3\n"},
        {"feedback",
         {"build", "feedback.txt", "-o", "o.bnk"},
         "bnktool: feedback.txt: line 5: feedback 8 is out of range 0-7\n"},
        {"multiple",
         {"build", "multiple.txt", "-o", "o.bnk"},
         "bnktool: multiple.txt: line 5: multiple 16 is out of range 0-15\n"},
        {"flag",
         {"build", "flag.txt", "-o", "o.bnk"},
         "bnktool: flag.txt: line 5: percussive 2 is out of range 0-1\n"},
        {"hex",
         {"build", "hex.txt", "-o", "o.bnk"},
         "bnktool: hex.txt: line 5: G1 is not hexadecimal\n"},
        // The bytes after a name and the reserved bytes of the header,
        // which are copied only once they are read whole.
        {"tail",
         {"build", "tail.txt", "-o", "o.bnk"},
         "bnktool: tail.txt: line 3: 0G is not hexadecimal\n"},
        {"reserved",
         {"build", "reserved.txt", "-o", "o.bnk"},
         "bnktool: reserved.txt: line 2: 0G is not hexadecimal\n"},
        {"order",
         {"build", "order.txt", "-o", "o.bnk"},
         "bnktool: order.txt: line 5: expected ksl, found multiple\n"},
        {"cut",
         {"build", "cut.txt", "-o", "o.bnk"},
         "bnktool: cut.txt: line 7: the text ends without its end line\n"},
        {"count",
         {"build", "count.txt", "-o", "o.bnk"},
         "bnktool: count.txt: line 2: the header counts 3 name records, the text has 2\n"},
        {"number",
         {"build", "number.txt", "-o", "o.bnk"},
         "bnktool: number.txt: line 4: expected name record 1\n"},
        {"keyword",
         {"build", "keyword.txt", "-o", "o.bnk"},
         "bnktool: keyword.txt: line 7: unknown keyword fin\n"},
        {"after end",
         {"build", "after.txt", "-o", "o.bnk"},
         "bnktool: after.txt: line 8: text after the end line\n"},
        {"long name",
         {"build", "long.txt", "-o", "o.bnk"},
         "bnktool: long.txt: line 4: name ABCDEFGHIJ is longer than 9 bytes\n"},
        {"escape",
         {"build", "escape.txt", "-o", "o.bnk"},
         "bnktool: escape.txt: line 4: bad escape in name SN\\x4 (expected \\xHH)\n"},
        {"duplicate",
         {"build", "--canonical", "duplicate.txt", "-o", "o.bnk"},
         "bnktool: duplicate.txt: line 4: duplicate name PIANO1 (as on line 3)\n"},
        {"nine",
         {"build", "--canonical", "nine.txt", "-o", "o.bnk"},
         "bnktool: nine.txt: line 4: name SNARESNAR is longer than 8 characters\n"},
        {"no data",
         {"build", "--canonical", "nodata.txt", "-o", "o.bnk"},
         "bnktool: nodata.txt: line 4: no data record 9 for SNARE\n"},
        {"empty name",
         {"build", "--canonical", "nonempty.txt", "-o", "o.bnk"},
         "bnktool: nonempty.txt: line 4: the name is empty\n"},
        {"none in use",
         {"build", "--canonical", "unused.txt", "-o", "o.bnk"},
         "bnktool: unused.txt: no instrument in use, but a bank in the canonical form holds at "
         "least one\n"},
        {"a bank for a text",
         {"build", "bank.bnk", "-o", "o.bnk"},
         "bnktool: bank.bnk: line 1: not a bank text: expected format bnktool 1\n"},
        {"NUL in a name",
         {"build", "nul.txt", "-o", "o.bnk"},
         "bnktool: nul.txt: line 4: SN\\x00RE holds a NUL byte\n"},
        {"NUL before a keyword",
         {"build", "nulkey.txt", "-o", "o.bnk"},
         "bnktool: nulkey.txt: line 7: \\x00end holds a NUL byte\n"},
        {"UTF-16 little-endian",
         {"build", "utf16le.txt", "-o", "o.bnk"},
         "bnktool: utf16le.txt is UTF-16 text: save it as ASCII or UTF-8\n"},
        {"UTF-16 big-endian",
         {"build", "--canonical", "utf16be.txt", "-o", "o.bnk"},
         "bnktool: utf16be.txt is UTF-16 text: save it as ASCII or UTF-8\n"},
        {"into its input",
         {"build", "good.txt", "-o", "good.txt"},
         "bnktool: good.txt would replace an input file\n"},
        {"missing", {"build", "absent.txt", "-o", "o.bnk"}, "bnktool: cannot open absent.txt\n"},
        {"no such folder",
         {"build", "good.txt", "-o", "absent/o.bnk"},
         "bnktool: cannot create absent/o.bnk: No such file or directory\n"},
        {"dump not a bank", {"dump", "notbank.bnk"}, NOT_A_BANK},
        {"normalize not a bank", {"normalize", "good.txt", "-o", "o.bnk"}, NOT_A_BANK},
        {"normalize duplicate",
         {"normalize", "dup.bnk", "-o", "o.bnk"},
         "bnktool: dup.bnk: name record 1: duplicate name PIANO1 (as on name record 0)\n"},
        {"normalize none in use",
         {"normalize", "unused.bnk", "-o", "o.bnk"},
         "bnktool: unused.bnk: no instrument in use, but a bank in the canonical form holds at "
         "least one\n"},
        {"normalize onto itself",
         {"normalize", "bank.bnk", "-o", "./bank.bnk"},
         "bnktool: ./bank.bnk would replace an input file\n"},
        {"short sbi",
         {"import", "short.sbi", "-o", "o.bnk"},
         "bnktool: short.sbi: the SBI file is cut short: 46 bytes, 47 needed\n"},
        {"short ibk",
         {"import", "short.ibk", "-o", "o.bnk"},
         "bnktool: short.ibk: the IBK file is cut short: 3203 bytes, 3204 needed\n"},
        {"short genmidi",
         {"import", "short.op2", "-o", "o.bnk"},
         "bnktool: short.op2: the GENMIDI bank is cut short: 11907 bytes, 11908 needed\n"},
        {"signature ins",
         {"import", "lead.sbi", "unknown.ins", "-o", "o.bnk"},
         "bnktool: unknown.ins: not an SBI, IBK, GENMIDI or WAD file\n"},
        {"signature tiny",
         {"import", "tiny", "-o", "o.bnk"},
         "bnktool: tiny: not an SBI, IBK, GENMIDI or WAD file\n"},
        {"signature bank",
         {"import", "bank.bnk", "-o", "o.bnk"},
         "bnktool: bank.bnk: not an SBI, IBK, GENMIDI or WAD file\n"},
        {"wad without genmidi",
         {"import", "nogm.wad", "-o", "o.bnk"},
         "bnktool: nogm.wad: the WAD file has no GENMIDI lump\n"},
        {"wad bad genmidi",
         {"import", "badgm.wad", "-o", "o.bnk"},
         "bnktool: badgm.wad: the GENMIDI lump does not begin with #OPL_II#\n"},
        {"wad short genmidi",
         {"import", "shortgm.wad", "-o", "o.bnk"},
         "bnktool: shortgm.wad: the GENMIDI bank is cut short: 100 bytes, 11908 needed\n"},
        {"wad directory cut",
         {"import", "cutdir.wad", "-o", "o.bnk"},
         "bnktool: cutdir.wad: the WAD file is cut short: its directory lies past its end\n"},
        {"wad header cut",
         {"import", "shortheader.wad", "-o", "o.bnk"},
         "bnktool: shortheader.wad: the WAD file is cut short: 5 bytes, 12 needed\n"},
        {"rules without genmidi",
         {"import", "lead.sbi", "-o", "o.bnk", "--gm-rules", "o.rules"},
         "bnktool: --gm-rules needs exactly one GENMIDI bank among the files, not 0\n"},
        {"rules with two",
         {"import", "lump.op2", "lump.op2", "-o", "o.bnk", "--gm-rules", "o.rules"},
         "bnktool: --gm-rules needs exactly one GENMIDI bank among the files, not 2\n"},
        {"rules onto the bank",
         {"import", "lump.op2", "-o", "o.bnk", "--gm-rules", "o.bnk"},
         "bnktool: o.bnk is named for both the bank and the rule file\n"},
        {"rules onto an input",
         {"import", "lump.op2", "-o", "o.bnk", "--gm-rules", "lump.op2"},
         "bnktool: lump.op2 would replace an input file\n"},
        {"bad prefix",
         {"import", "lead.sbi", "-o", "o.bnk", "--prefix", "A-B"},
         "bnktool: --prefix A-B: a prefix is 1 to 7 letters, digits or _\n"},
        {"long prefix",
         {"import", "lead.sbi", "-o", "o.bnk", "--prefix", "ABCDEFGH"},
         "bnktool: --prefix ABCDEFGH: a prefix is 1 to 7 letters, digits or _\n"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        // Every case gets the full set of files in a new folder, so no case can depend on what an
        // earlier one left, and a file that a run touches by mistake is there to be noticed.
        for (const auto& f : files) write_file(dir.file(f.first), f.second);
        std::vector<std::string> before = folder_entries(dir.path);
        RunResult r = bnktool(c.args, dir.path);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.message);
        // Comparing the lists of names also catches a temporary file under a name that the test
        // does not know.
        EXPECT_EQ(folder_entries(dir.path), before) << "a file was written or left behind";
        // The names alone would not show an input that was overwritten in place, which is what the
        // cases that name an input as their output are about. So the contents of each file are
        // compared too.
        for (const auto& f : files)
            EXPECT_TRUE(read_file(dir.file(f.first)) == f.second) << f.first;
        EXPECT_EQ(judge_messages(r.err, true, bnktool_messages()), "");
    }
}

TEST(BnktoolErrors, OutputReplacesTheTargetOnlyWhenComplete) {
    TempDir dir;
    write_file(dir.file("bank.txt"), bank_text({"PIANO1", "SNARE"}));
    write_file(dir.file("out.bnk"), "old");
    // A file-size limit makes the write fail: the old file stays, no
    // temporary file is left.
    RunResult failed = run_program_limited(BNKTOOL_PATH, {"build", "bank.txt", "-o", "out.bnk"},
                                           dir.path, RLIMIT_FSIZE, 50);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "bnktool: cannot write out.bnk: File too large\n");
    // The old content proves that the target was not opened for writing before the new bank was
    // complete.
    EXPECT_EQ(read_file(dir.file("out.bnk")), "old");
    EXPECT_EQ(folder_entries(dir.path), (std::vector<std::string>{"bank.txt", "out.bnk"}));
    // The same command without the limit now replaces the old file, so the failure above was the
    // limit's and not that of the text.
    RunResult built = bnktool({"build", "bank.txt", "-o", "out.bnk"}, dir.path);
    EXPECT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(read_file(dir.file("out.bnk")).size(), 28u + 2 * 42);
    EXPECT_EQ(folder_entries(dir.path), (std::vector<std::string>{"bank.txt", "out.bnk"}));
}

TEST(BnktoolErrors, UsageAndVersion) {
    TempDir dir;
    RunResult version = bnktool({"--version"}, dir.path);
    EXPECT_EQ(version.status, 0);
    // TOOLS_VERSION is joined to the neighbouring literals by the preprocessor's rules for
    // strings, so it has to be defined as a quoted string.
    EXPECT_EQ(version.out, "bnktool version " TOOLS_VERSION "\n");
    RunResult help = bnktool({"--help"}, dir.path);
    EXPECT_EQ(help.status, 0);
    ASSERT_EQ(help.out.compare(0, 7, "Usage:\n"), 0);
    // The mistakes are too few or too many files, an option without its value, an option given
    // twice, one that belongs to another command, such as --canonical for normalize, an unknown
    // option and an unknown command.
    const std::vector<std::vector<std::string>> wrong = {
        {},
        {"dump"},
        {"dump", "a", "b"},
        {"dump", "a", "-o"},
        {"dump", "a", "-o", "b", "-o", "c"},
        {"build", "a"},
        {"build", "a", "b", "-o", "c"},
        {"build", "a", "-o"},
        {"normalize", "a", "--canonical", "-o", "b"},
        {"import", "-o", "b"},
        {"import", "a", "-o", "b", "-o", "c"},
        {"import", "a", "-o", "b", "--gm-rules"},
        {"import", "a", "-x", "-o", "b"},
        {"list", "a"},
    };
    for (const auto& args : wrong) {
        RunResult r = bnktool(args, dir.path);
        EXPECT_EQ(r.status, 1) << args.size();
        EXPECT_EQ(r.out, "");
        // The usage goes to the error output after a mistake and to the normal output with --help,
        // and the help has one more line at its end. Comparing the two keeps them from drifting
        // apart. None of the files named here exists, so the arguments must be judged before any
        // file is opened.
        EXPECT_EQ(r.err + "The manual page tells the rest: man bnktool\n", help.out);
    }
    EXPECT_TRUE(folder_entries(dir.path).empty());
}

}  // namespace
