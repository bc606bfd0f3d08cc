// Both programs as a user runs them: the lister on banks and non-banks, the
// converter on rule files and the banks they name; every prefix of a bank
// and of a rule file; the real banks when they are at hand.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "console_texts.h"
#include "instrument_fixtures.h"
#include "testkit/test_support.h"

namespace {

// Both programs end with this message: the lister writes it straight after its banner, the
// converter after the progress line that names the bank.
const std::string NOT_A_BANK = "File is not an AdLib Instrument Bank file\n";
// Goes to standard output once the MIDI file and the rule file are open. A case that expects empty
// output therefore says that the run stopped at opening, and one that expects this line says that
// it stopped later.
const std::string SCANNING = "Scanning rule file...\n";

// A song of one piano note on channel 1 and one snare note on channel 10.
Bytes song() {
    // Channels count from 0 here, so 0 and 9 are the ones the converter reports as 1 and 10. The
    // second note-off has a delta time of 0, so both notes end together, 96 ticks after they
    // start.
    return midi_file(96, {note_on(0, 0, 60, 64) + note_on(0, 9, 38, 64) + note_off(96, 0, 60, 0) +
                          note_off(0, 9, 38, 0)});
}

// The fields are name, percussive flag and voice. Five entries fill exactly one line of a listing,
// FIVE_LINE. The truncated banks are cut from these bytes too, so a change here reaches several
// cases.
Bytes five_instruments() {
    return make_bank(
        {{"BASS1", 0, 0}, {"BDRUM", 1, 6}, {"CYMBAL", 1, 9}, {"HIHAT", 1, 10}, {"PIANO1", 0, 0}});
}

// The files every case finds in its folder.
void populate(const TempDir& dir) {
    write_file(dir.file("song.mid"), song());
    // Upper case on purpose: the rules write bank.bnk and the converter finds this file, while the
    // lister, given bank.bnk, must fail on a case-sensitive file system. HIGH sits on voice 11,
    // one above the highest AdLib voice; that stops a run only when a rule assigns it, so ok.txt
    // still converts with the same bank.
    write_file(dir.file("BANK.BNK"),
               make_bank({{"PIANO1", 0, 0}, {"SNARE", 1, 7}, {"HIGH", 1, 11}}));
    write_file(dir.file("Five.Bnk"), five_instruments());
    // The five instruments and one more, so that the listing has to start a second line for SNARE.
    write_file(dir.file("six.bnk"), make_bank({{"BASS1", 0, 0},
                                               {"BDRUM", 1, 6},
                                               {"CYMBAL", 1, 9},
                                               {"HIHAT", 1, 10},
                                               {"PIANO1", 0, 0},
                                               {"SNARE", 1, 7}}));
    // Exactly two full lines of five; the expected listing shows that no blank line follows a full
    // last one.
    std::vector<BankEntry> ten;
    for (int i = 0; i < 10; i++) ten.push_back({"MELODIC" + std::to_string(i), 0, 0});
    write_file(dir.file("ten.bnk"), make_bank(ten));
    // The flag, not the voice, decides on the P prefix: HUM has voice 7 but flag 0 and is listed
    // without it, ZERO has voice 0 but flag 1 and becomes P00-. Flag 2 on EIGHTCHR shows that a
    // value other than 1 counts as percussive, and its name fills all 8 columns.
    write_file(dir.file("flags.bnk"),
               make_bank({{"HUM", 0, 7}, {"ZERO", 1, 0}, {"EIGHTCHR", 2, 8}}));
    write_file(dir.file("empty.bnk"), make_bank({}));
    write_file(dir.file("nothing.bnk"), "");
    // One byte less than the 28-byte header.
    write_file(dir.file("short.bnk"), five_instruments().substr(0, 27));
    // Only the last byte is missing, which is already enough for the bank to be refused.
    write_file(dir.file("cut.bnk"), five_instruments().substr(0, five_instruments().size() - 1));
    write_file(dir.file("notbank.txt"), "This is a text file, and no bank at all.\n");
    // The folder stands in for a bank and for a rule file that cannot be opened as one. It must
    // also exist for ./sub/../Five.Bnk to resolve.
    make_folder(dir.file("sub"));

    // Apart from ok.txt, each text leads to one particular error. ok.txt has DOS line ends, a
    // closing 0x1A byte and names in mixed case, all of which the converter has to accept.
    const struct {
        const char* name;
        std::string text;
    } rules[] = {
        {"ok.txt",
         "bankfile bank.bnk\r\npercussion yes\r\nassign Snare * 10 * *\r\n"
         "assign Piano1 * * * *\r\n\x1a"},
        {"syntax.txt", "bankfile bank.bnk\nassign piano1 1 2\n"},
        {"keyword.txt", "bankfile bank.bnk\nAssign piano1 * * * *\n"},
        {"before.txt", "# mute needs no bank, but a bank line first\nassign mute * * * *\n"},
        {"long.txt", "bankfile bank.bnk\nassign PIANOFORT * * * *\n"},
        {"absent.txt", "bankfile bank.bnk\nassign harp * * * *\n"},
        {"multi.txt", "bankfile bank.bnk\nbankfile bank.bnk\n"},
        {"nobank.txt", "bankfile nothere.bnk\n"},
        {"dirbank.txt", "bankfile sub\n"},
        {"textbank.txt", "bankfile notbank.txt\n"},
        {"cutbank.txt", "bankfile cut.bnk\n"},
        {"readbank.txt", "bankfile /proc/self/mem\n"},
        {"voice.txt", "bankfile bank.bnk\nassign high * * * *\n"},
    };
    for (const auto& r : rules) write_file(dir.file(r.name), r.text);
    std::string many;
    // One line more than the limit of 32767. The lines lack their fields and no bank line precedes
    // them, yet the expected error is the limit, so the count has to be checked before the rules
    // themselves are.
    for (int i = 0; i < 32768; i++) many += "assign\n";
    write_file(dir.file("many.txt"), many);
}

// One run of one program. The arguments are relative to the folder that populate fills, and both
// output streams are compared in full, so a changed word or line end in a program's text fails the
// case.
struct CliCase {
    const char* title;
    bool lister;  // zuriru, else rezed
    std::vector<std::string> args;
    int status;
    std::string out, err;
};

// These strings must stay above CASES: objects at namespace scope are initialised in the order
// they are written in a file, and CASES copies their contents while it is being built.
const std::string EMPTY_LISTING = "\nBank file empty.bnk contains 0 instruments\n\n";
// An entry takes 14 columns: six for "  Pnn-" or six blanks, then the name padded to 8. Five
// entries make 70 columns, and the padding after the last name stays, hence the two blanks after
// PIANO1.
const std::string FIVE_LINE =
    "      BASS1     P06-BDRUM     P09-CYMBAL    P10-HIHAT         PIANO1  \n";

// The banner goes to standard error ahead of the message, so an expected failure text starts with
// it.
std::string rezed_failure(const std::string& message) {
    return REZED_BANNER + message;
}

// The fields are title, lister or converter, arguments, exit status, standard output and standard
// error. /proc/self/mem serves as a file that opens but fails on the first read, because address 0
// of the process is not mapped. In "MIDI file missing" the rule file has a syntax error too; the
// expected text fixes that the MIDI file is reported first.
const CliCase CASES[] = {
    // The lister's command line.
    {"no argument", true, {}, 1, "", ZURIRU_BANNER + ZURIRU_USAGE},
    {"two arguments", true, {"Five.Bnk", "six.bnk"}, 1, "", ZURIRU_BANNER + ZURIRU_USAGE},
    {"three arguments",
     true,
     {"Five.Bnk", "six.bnk", "ten.bnk"},
     1,
     "",
     ZURIRU_BANNER + ZURIRU_USAGE},
    {"missing bank",
     true,
     {"nothere.bnk"},
     1,
     "",
     ZURIRU_BANNER + "Cannot open file: nothere.bnk\n"},
    {"empty name", true, {""}, 1, "", ZURIRU_BANNER + "Cannot open file: \n"},
    {"name not upper-cased",
     true,
     {"bank.bnk"},
     1,
     "",
     ZURIRU_BANNER + "Cannot open file: bank.bnk\n"},
    {"directory", true, {"sub"}, 1, "", ZURIRU_BANNER + "Cannot open file: sub\n"},
    {"text file", true, {"notbank.txt"}, 1, "", ZURIRU_BANNER + NOT_A_BANK},
    {"empty file", true, {"nothing.bnk"}, 1, "", ZURIRU_BANNER + NOT_A_BANK},
    {"short header", true, {"short.bnk"}, 1, "", ZURIRU_BANNER + NOT_A_BANK},
    {"last record cut", true, {"cut.bnk"}, 1, "", ZURIRU_BANNER + NOT_A_BANK},
    {"read error",
     true,
     {"/proc/self/mem"},
     1,
     "",
     ZURIRU_BANNER + "Error reading instrument bank file: Input/output error\n"},
    // The listing.
    {"no instrument", true, {"empty.bnk"}, 0, EMPTY_LISTING, ZURIRU_BANNER},
    {"five instruments",
     true,
     {"Five.Bnk"},
     0,
     "\nBank file Five.Bnk contains 5 instruments\n\n" + FIVE_LINE,
     ZURIRU_BANNER},
    {"six instruments",
     true,
     {"six.bnk"},
     0,
     "\nBank file six.bnk contains 6 instruments\n\n" + FIVE_LINE + "  P07-SNARE   \n",
     ZURIRU_BANNER},
    {"ten instruments",
     true,
     {"ten.bnk"},
     0,
     "\nBank file ten.bnk contains 10 instruments\n\n"
     "      MELODIC0      MELODIC1      MELODIC2      MELODIC3      MELODIC4\n"
     "      MELODIC5      MELODIC6      MELODIC7      MELODIC8      MELODIC9\n",
     ZURIRU_BANNER},
    {"percussive flag decides",
     true,
     {"flags.bnk"},
     0,
     "\nBank file flags.bnk contains 3 instruments\n\n"
     "      HUM       P00-ZERO      P08-EIGHTCHR\n",
     ZURIRU_BANNER},
    {"name as typed",
     true,
     {"./sub/../Five.Bnk"},
     0,
     "\nBank file ./sub/../Five.Bnk contains 5 instruments\n\n" + FIVE_LINE,
     ZURIRU_BANNER},

    // The converter's rule file and bank: a failure ends the run before
    // the MIDI file is scanned.
    {"rule file missing",
     false,
     {"song.mid", "nothere.txt"},
     1,
     "",
     rezed_failure("Error: Can't open rule file nothere.txt.\n")},
    {"rule file a directory",
     false,
     {"song.mid", "sub"},
     1,
     "",
     rezed_failure("Error: Can't open rule file sub.\n")},
    {"rule file unreadable",
     false,
     {"song.mid", "/proc/self/mem"},
     1,
     SCANNING,
     rezed_failure("Error: Can't read rule file /proc/self/mem: Input/output error\n")},
    {"MIDI file missing",
     false,
     {"nothere.mid", "syntax.txt"},
     1,
     "",
     rezed_failure("Error: Can't open MIDI file nothere.mid.\n")},
    {"missing number",
     false,
     {"song.mid", "syntax.txt"},
     1,
     SCANNING,
     rezed_failure(BANK_READ + "Syntax error: assign piano1 1 2\n")},
    {"third argument ignored",
     false,
     {"song.mid", "syntax.txt", "more"},
     1,
     SCANNING,
     rezed_failure(BANK_READ + "Syntax error: assign piano1 1 2\n")},
    {"keyword case",
     false,
     {"song.mid", "keyword.txt"},
     1,
     SCANNING,
     rezed_failure(BANK_READ + "Syntax error: Assign piano1 * * * *\n")},
    {"assign before bank",
     false,
     {"song.mid", "before.txt"},
     1,
     SCANNING,
     rezed_failure("Error: Bankfile must come before assign\n")},
    {"name too long",
     false,
     {"song.mid", "long.txt"},
     1,
     SCANNING,
     rezed_failure(BANK_READ + "Error: instrument name longer than 8 characters\n")},
    {"instrument absent",
     false,
     {"song.mid", "absent.txt"},
     1,
     SCANNING,
     rezed_failure(BANK_READ + "Error: cannot find instrument HARP\n")},
    {"two bank lines",
     false,
     {"song.mid", "multi.txt"},
     1,
     SCANNING,
     rezed_failure(BANK_READ + "Error: Multiple bankfiles\n")},
    {"bank missing",
     false,
     {"song.mid", "nobank.txt"},
     1,
     SCANNING,
     rezed_failure("Cannot open bank file: NOTHERE.BNK\n")},
    {"bank a directory",
     false,
     {"song.mid", "dirbank.txt"},
     1,
     SCANNING,
     rezed_failure("Cannot open bank file: SUB\n")},
    {"bank not a bank",
     false,
     {"song.mid", "textbank.txt"},
     1,
     SCANNING,
     rezed_failure("    Reading instrument bank file notbank.txt\n" + NOT_A_BANK)},
    {"bank cut short",
     false,
     {"song.mid", "cutbank.txt"},
     1,
     SCANNING,
     rezed_failure("    Reading instrument bank file cut.bnk\n" + NOT_A_BANK)},
    {"bank unreadable",
     false,
     {"song.mid", "readbank.txt"},
     1,
     SCANNING,
     rezed_failure("    Reading instrument bank file /proc/self/mem\n"
                   "Error reading instrument bank file: Input/output error\n")},
    {"voice above 10",
     false,
     {"song.mid", "voice.txt"},
     1,
     SCANNING,
     rezed_failure(
         BANK_READ +
         "Error: instrument HIGH is on percussion voice 11, but AdLib voices are 0 to 10\n")},
    {"too many rules",
     false,
     {"song.mid", "many.txt"},
     1,
     SCANNING,
     rezed_failure("Error: Too many assign rules (at most 32767)\n")},
    // A DOS rule file that works.
    {"conversion",
     false,
     {"song.mid", "ok.txt"},
     0,
     SCANNING + "Scanning done.\n    2 assignment rules.\n"
                "Scanning Midi File: song.mid\n"
                "Scanning done.\nChannels used: 1 10\nPatches (programs) used:\n None.\n"
                "Assigning voices.\nBuilding .ROL file: song.rol\nConversion complete.\n",
     REZED_BANNER + BANK_READ},
};

TEST(InstrumentsCli, CommandLineCases) {
    for (const CliCase& c : CASES) {
        SCOPED_TRACE(c.title);
        // A new folder for each case, so that the song.rol of one conversion cannot be taken for
        // the result of another.
        TempDir dir;
        populate(dir);
        // The folder is the working directory of the program: relative names resolve there, and
        // song.rol is looked for there afterwards.
        RunResult r = run_program(c.lister ? ZURIRU_PATH : REZED_PATH, c.args, dir.path);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        if (!c.lister) {
            // Holds in both directions: a successful conversion leaves the output file, and a
            // failed one must not leave even a partial one.
            EXPECT_EQ(file_exists(dir.file("song.rol")), c.status == 0);
        }
    }
}

TEST(InstrumentsCli, RuleFileOnAPipeIsRefused) {
    TempDir dir;
    populate(dir);
    // Process substitution gives the converter a pipe, which it cannot read
    // twice: not a regular file, so not opened as a rule file.
    std::string command = std::string("exec '") + REZED_PATH +
                          "' song.mid <(printf 'bankfile bank.bnk\\nassign snare * * * *\\n')";
    // Needs bash, since a plain POSIX shell has no process substitution. The exec replaces the
    // shell with the converter, so the status seen here is the converter's own.
    RunResult r = run_program("/bin/bash", {"-c", command}, dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The shell picks the descriptor number, so the name in the message can only be matched by
    // pattern.
    EXPECT_TRUE(std::regex_match(
        r.err, std::regex(REZED_BANNER + "Error: Can't open rule file /dev/fd/[0-9]+\\.\n")))
        << r.err;
    EXPECT_FALSE(file_exists(dir.file("song.rol")));
}

// Looks for the name that sanitizer reports carry, as in AddressSanitizer, and for the "runtime
// error" of the undefined behaviour sanitizer. The latter by default reports and lets the program
// go on, so the exit status alone would not show it.
bool sanitizer_report(const std::string& err) {
    return err.find("Sanitizer") != std::string::npos ||
           err.find("runtime error") != std::string::npos;
}

// The lister and the converter take the same prefixes and refuse the same.
TEST(InstrumentsCli, EveryPrefixOfABankIsListedOrRefused) {
    // Names in an order of their own, one record not in use, and a data
    // record after the largest index that the loader never needs.
    Bytes bank = bank_header(3, 4, 28, 28 + 4 * 12) + name_record(1, 1, "SNARE") +
                 name_record(0, 1, "BASS") + name_record(3, 0, "UNUSED") +
                 name_record(2, 1, "BDRUM") + data_record(0, 0) + data_record(1, 7) +
                 data_record(1, 6) + data_record(1, 8);
    // Header, four name records and three data records: 28 + 48 + 90 = 166 of the 196 bytes. The
    // largest index in use is 2, so the data record of index 3 may be cut or missing. Lengths 0 to
    // 165 must be refused and 166 to 196 accepted.
    const size_t needed = 28 + 4 * 12 + 3 * 30;
    // The order is that of the name records, not of their indexes, and UNUSED is left out. The
    // index selects the data record: SNARE has index 1 and so takes its voice 7 from the second
    // one.
    const std::string listing =
        "\nBank file p.bnk contains 3 instruments\n\n  P07-SNARE         BASS      P06-BDRUM   \n";
    TempDir dir;
    write_file(dir.file("song.mid"), song());
    write_file(dir.file("p.txt"),
               "bankfile p.bnk\npercussion yes\nassign snare * 10 * *\nassign bass * * * *\n");
    const std::string reading = "    Reading instrument bank file p.bnk\n";
    // The bound is inclusive, so that the complete bank is tried as well.
    for (size_t length = 0; length <= bank.size(); length++) {
        SCOPED_TRACE(length);
        write_file(dir.file("p.bnk"), bank.substr(0, length));
        // The folder is shared by all lengths, so the output of the previous one has to go before
        // the checks for song.rol mean anything. On the first pass there is nothing to remove, and
        // the result is ignored.
        std::remove(dir.file("song.rol").c_str());
        RunResult listed = run_program(ZURIRU_PATH, {"p.bnk"}, dir.path);
        RunResult converted = run_program(REZED_PATH, {"song.mid", "p.txt"}, dir.path);
        if (length >= needed) {
            EXPECT_EQ(listed.status, 0);
            EXPECT_EQ(listed.out, listing);
            EXPECT_EQ(listed.err, ZURIRU_BANNER);
            EXPECT_EQ(converted.status, 0);
            EXPECT_EQ(converted.err, REZED_BANNER + reading);
            EXPECT_TRUE(file_exists(dir.file("song.rol")));
        } else {
            EXPECT_EQ(listed.status, 1);
            EXPECT_EQ(listed.out, "");
            EXPECT_EQ(listed.err, ZURIRU_BANNER + NOT_A_BANK);
            EXPECT_EQ(converted.status, 1);
            EXPECT_EQ(converted.out, SCANNING);
            EXPECT_EQ(converted.err, REZED_BANNER + reading + NOT_A_BANK);
            EXPECT_FALSE(file_exists(dir.file("song.rol")));
        }
    }
}

// A cut may leave a shorter line that is still valid, such as -1 in place of -12. Inside a line
// the test therefore accepts success or failure, and demands only that the status, the messages
// and song.rol agree with each other. After a complete line it demands success.
TEST(InstrumentsCli, EveryPrefixOfARuleFileConvertsOrStopsWithAMessage) {
    const std::string rules =
        "# rules\r\nbankfile bank.bnk\r\npercussion yes\r\nassign snare 1 10 * 38 -12\r\n"
        "assign piano1 * * * *\r\n\x1a";
    // The messages a cut rule file can end with, after the banner and the
    // bank's progress line. A cut after the CR of a CR LF leaves a lone CR
    // in the bank's name.
    const std::regex failure(
        "(    Reading instrument bank file BANK\\.BNK\n)?"
        "(Syntax error: [^\n]*\n?|Cannot open bank file: [A-Z.]*\r?\n|"
        "Error: cannot find instrument [A-Z0-9]*\n)");
    // The text has two assign lines, so a prefix can yield 0, 1 or 2 rules. The group (.|\n)* is
    // needed because a dot does not match a newline in these patterns.
    const std::regex success(
        "Scanning rule file\\.\\.\\.\nScanning done\\.\n    [012] assignment rules\\.\n"
        "Scanning Midi File: song\\.mid\n(.|\n)*Conversion complete\\.\n");
    TempDir dir;
    populate(dir);
    for (size_t length = 0; length <= rules.size(); length++) {
        SCOPED_TRACE(length);
        write_file(dir.file("p.txt"), rules.substr(0, length));
        std::remove(dir.file("song.rol").c_str());
        RunResult r = run_program(REZED_PATH, {"song.mid", "p.txt"}, dir.path);
        EXPECT_FALSE(sanitizer_report(r.err)) << r.err;
        // Any other status, such as that of a crash, ends the test here, since the branches below
        // know only 0 and 1.
        ASSERT_TRUE(r.status == 0 || r.status == 1) << r.status << "\n" << r.err;
        // Has to be fatal: substr on the next line throws if standard error is shorter than the
        // banner.
        ASSERT_EQ(r.err.compare(0, REZED_BANNER.size(), REZED_BANNER), 0) << r.err;
        std::string message = r.err.substr(REZED_BANNER.size());
        if (r.status == 0) {
            EXPECT_TRUE(std::regex_match(r.out, success)) << r.out;
            // Without a bank line in the prefix there is no progress line. An empty rule file may
            // convert as well.
            EXPECT_TRUE(message.empty() || message == BANK_READ) << message;
            EXPECT_TRUE(file_exists(dir.file("song.rol")));
        } else {
            EXPECT_EQ(r.out, SCANNING);
            EXPECT_TRUE(std::regex_match(message, failure)) << message;
            EXPECT_FALSE(file_exists(dir.file("song.rol")));
        }
        // Cut after a whole line, the file holds the rules of its whole lines.
        if (length > 0 && rules[length - 1] == '\n') {
            size_t assigns = 0;
            // Counts the assign lines that start before the cut. For length 72 the first is found
            // at 44 and the second at exactly 72, which is not below the length, so the count is
            // 1. When none is left, find returns npos, the largest size_t, and the loop ends.
            for (size_t at = rules.find("assign"); at < length; at = rules.find("assign", at + 1))
                assigns++;
            // This includes the first line alone, a comment: no bank and no rules is still a
            // conversion, with 0 assignment rules.
            EXPECT_EQ(r.status, 0);
            EXPECT_NE(r.out.find("    " + std::to_string(assigns) + " assignment rules.\n"),
                      std::string::npos)
                << r.out;
        }
    }
}

// The listing of a real bank, entry by entry.
std::vector<std::string> listed_entries(const std::string& out, size_t heading_size) {
    // The caller must have checked the heading first, as substr throws when the output is shorter
    // than heading_size.
    std::vector<std::string> entries;
    std::istringstream lines(out.substr(heading_size));
    std::string line;
    while (std::getline(lines, line)) {
        // An odd remainder is reported but does not stop the split; the loop drops it, so every
        // entry returned has exactly 14 characters. A fatal assertion is not possible here because
        // the function returns a value.
        EXPECT_EQ(line.size() % 14, 0u) << line;
        for (size_t at = 0; at + 14 <= line.size(); at += 14)
            entries.push_back(line.substr(at, 14));
    }
    return entries;
}

TEST(InstrumentsCli, ListsTheRealBanks) {
    // implay.bnk counts 10363 instruments in use but marks 10224 of its
    // name records so; the listing holds those.
    const struct {
        const char* file;
        int count;
    } banks[] = {{"standard.bnk", 669}, {"go-_-go.bnk", 29}, {"implay.bnk", 10224}};
    std::string absent;
    for (const auto& b : banks) {
        std::string bank = std::string(SHARED_DATA_DIR) + "/" + b.file;
        // A missing bank is only noted, so that the others are still checked; the skip at the end
        // then names those that were absent.
        if (!file_exists(bank)) {
            absent += " " + bank;
            continue;
        }
        SCOPED_TRACE(bank);
        TempDir dir;
        RunResult r = run_program(ZURIRU_PATH, {bank}, dir.path);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, ZURIRU_BANNER);
        const std::string heading = "\nBank file " + bank + " contains " + std::to_string(b.count) +
                                    " instruments\n\n";
        // Compares only the heading and prints at most 200 characters on failure, as a listing can
        // hold thousands of entries.
        EXPECT_EQ(r.out.compare(0, heading.size(), heading), 0) << r.out.substr(0, 200);
    }
    if (!absent.empty()) GTEST_SKIP() << "no real bank at" << absent;
}

TEST(InstrumentsCli, ListsTheRealStandardBankEntryByEntry) {
    std::string bank = std::string(SHARED_DATA_DIR) + "/standard.bnk";
    if (!file_exists(bank)) GTEST_SKIP() << "no real bank at " << bank;
    TempDir dir;
    RunResult r = run_program(ZURIRU_PATH, {bank}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, ZURIRU_BANNER);
    const std::string heading = "\nBank file " + bank + " contains 669 instruments\n\n";
    ASSERT_EQ(r.out.compare(0, heading.size(), heading), 0) << r.out.substr(0, 200);
    std::vector<std::string> entries = listed_entries(r.out, heading.size());
    ASSERT_EQ(entries.size(), 669u);
    // 133 full lines and one of four entries.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3 + 134);

    // Percussion entries must be on voices 06 to 10, others have six blanks. A name is 1 to 8
    // printable ASCII characters without a blank inside, followed only by padding.
    const std::regex entry("(  P(06|07|08|09|10)-|      )[!-~]{1,8} *");
    // Starts empty, which sorts before any name, so the first entry passes. The comparison below
    // is strict and thus also fails on two names that differ only in case.
    std::string previous;
    for (const std::string& e : entries) {
        EXPECT_TRUE(std::regex_match(e, entry)) << "[" << e << "]";
        std::string name = e.substr(6);
        // For a name of nothing but blanks, find_last_not_of gives npos, and adding 1 wraps to 0,
        // so the whole string is erased.
        name.erase(name.find_last_not_of(' ') + 1);
        // The bank keeps its names in alphabetical order, ignoring case.
        EXPECT_LT(strcasecmp(previous.c_str(), name.c_str()), 0) << previous << " " << name;
        previous = name;
    }
    // The padding is part of the comparison, so these must be written with their full 14 columns.
    for (const char* known : {"  P06-BDRUM1  ", "      PIANO1  ", "  P07-SNARE1  "})
        EXPECT_NE(std::find(entries.begin(), entries.end(), known), entries.end()) << known;
}

TEST(InstrumentsCli, ConvertsWithTheRealStandardBank) {
    std::string bank = std::string(SHARED_DATA_DIR) + "/standard.bnk";
    if (!file_exists(bank)) GTEST_SKIP() << "no real bank at " << bank;
    TempDir dir;
    write_file(dir.file("song.mid"), song());
    // The upper-cased path does not exist: the bank opens as written.
    write_file(dir.file("rules.txt"), "bankfile " + bank +
                                          "\npercussion yes\nassign snare1 * 10 * *\n"
                                          "assign Piano1 * * * *\n");
    RunResult r = run_program(REZED_PATH, {"song.mid", "rules.txt"}, dir.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, REZED_BANNER + "    Reading instrument bank file " + bank + "\n");
    // Only the start is fixed here; the full text of a conversion is compared in CASES.
    const std::string start = SCANNING + "Scanning done.\n    2 assignment rules.\nScanning Midi";
    EXPECT_EQ(r.out.compare(0, start.size(), start), 0) << r.out;
    EXPECT_TRUE(file_exists(dir.file("song.rol")));

    // The bank lists "cowbell" in lower case, which no rule can name.
    write_file(dir.file("rules.txt"), "bankfile " + bank + "\nassign cowbell * * * *\n");
    // The song.rol of the first run is still in the folder, so its presence would say nothing
    // about this one. The rule's name is looked up as COWBELL and, compared with case, does not
    // match the bank's lower-case entry.
    r = run_program(REZED_PATH, {"song.mid", "rules.txt"}, dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, REZED_BANNER + "    Reading instrument bank file " + bank +
                         "\nError: cannot find instrument COWBELL\n");
}

}  // namespace
