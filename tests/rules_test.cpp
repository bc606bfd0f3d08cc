// The rule file reader and the rule matcher, on rule files and a small bank
// written by the tests into a scratch folder that is the working directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/failure.h"
#include "converter/bank_files.h"
#include "converter/conversion.h"
#include "instrument_fixtures.h"
#include "instruments/bank.h"
#include "instruments/rule_index.h"
#include "instruments/rule_syntax.h"
#include "instruments/rules.h"
#include "testkit/song_list_helpers.h"
#include "testkit/test_support.h"

namespace {

// Writes small rule files and banks into a scratch folder, reads them back and compares the stored
// rules, the printed text and the failure messages with what is expected. The first group of tests
// shares one fixture, which enters the folder, writes a standard bank and clears the global
// conversion state that reader, matcher and index work on. A test hands text to a helper that
// clears that state again, writes the text as a rule file, runs the reader with both streams
// captured and returns the output. The line reader is also driven directly, over streams that can
// fail at a chosen point. The last two tests build rule tables in memory and hold the indexed
// search against the linear one, detaching their tables from the shared state at the end.
const std::string READING = "    Reading instrument bank file BANK.BNK\n";
// The name is in lower case while the fixture's file is BANK.BNK, so each use of this line also
// relies on the reader trying the upper-cased name.
const std::string BANK_LINE = "bankfile bank.bnk\n";

// The two streams are kept apart because progress totals go to standard output and the bank
// message goes to standard error, and the tests check each by itself.
struct Output {
    std::string out, err;
};

// Rule files and banks are named by relative paths, so a test works only while the scratch folder
// is the working directory. The rules and the loaded bank live in test_conversion(), outside the
// fixture object, and so outlast a single test unless they are freed.
class RulesTest : public ::testing::Test {
   protected:
    void SetUp() override {
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        old_cwd = cwd;
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
        // The last number of each entry is the voice that an assign rule takes over, 7 for SNARE.
        // The odd entries serve edge cases: EIGHTCHR has the full 8 characters, piano2 is in lower
        // case where names are looked up in upper case, HIGH and TEN lie on either side of the
        // voice limit, and NEG has a voice byte with its top bit set.
        write_file("BANK.BNK", make_bank({{"PIANO1", 0, 0},
                                          {"SNARE", 1, 7},
                                          {"BDRUM", 1, 6},
                                          {"EIGHTCHR", 0, 0},
                                          {"piano2", 0, 0},
                                          {"HIGH", 1, 11},
                                          {"TEN", 1, 10},
                                          {"NEG", 1, 0x80},
                                          {"CAF\xC9", 0, 0}}));
        // Rules left behind by a test that ran earlier in the same process would otherwise be
        // visible to a test that looks up notes before it reads a file of its own.
        forget();
    }
    // The working directory is put back here because the dir member is destroyed only after
    // TearDown has returned, and the process should no longer stand in the scratch folder by then.
    void TearDown() override {
        forget();
        EXPECT_EQ(chdir(old_cwd.c_str()), 0);
    }

    // Back to the state before any rule file was read.
    static void forget() {
        free_rules(&test_conversion().rules);
        free_loaded_bank(&test_conversion().loaded_bank);
    }

    // Reads the text as the rule file; what it printed on both streams.
    static Output parse(const std::string& text) {
        // Reading starts from an empty state, so a test may call this many times in a loop and no
        // count, mode or bank name carries over from the round before. The file is written before
        // the capture starts, which leaves only the reader's own output in the result.
        forget();
        write_file("rules.txt", text);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        Failure failure;
        // EXPECT is used because a fatal assertion returns without a value and does not compile in
        // a function that returns Output. It also lets the code run on to the two calls that end
        // the captures; a capture left open would break the next one.
        EXPECT_TRUE(parse_rule_file("rules.txt", &test_conversion().rules,
                                    &test_conversion().loaded_bank, bank_file_opener(),
                                    test_conversion().console, &failure))
            << failure.message;
        Output o;
        o.out = ::testing::internal::GetCapturedStdout();
        o.err = ::testing::internal::GetCapturedStderr();
        return o;
    }

    // For rule files that fail: what standard error shows of the run, the
    // returned message after what was printed before it, as rezed prints
    // it. The progress lines stay out of the test's log.
    static std::string parse_failing(const std::string& text) {
        // The same steps as in parse, but the run is left to failing_run, which can also be called
        // with a path that no helper has written.
        forget();
        write_file("rules.txt", text);
        return failing_run("rules.txt");
    }
    // Runs the reader on a path that must fail and checks the whole failure contract: a false
    // return, status 1 and no out-of-memory flag. It does not clear the state first, so callers do
    // that themselves.
    static std::string failing_run(const char* path) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        Failure failure;
        bool read = parse_rule_file(path, &test_conversion().rules, &test_conversion().loaded_bank,
                                    bank_file_opener(), test_conversion().console, &failure);
        ::testing::internal::GetCapturedStdout();
        // The message in failure is returned by the reader and not printed, so it is missing from
        // this text and is appended below. A failure after the bank was opened therefore reads as
        // the bank line followed by the error.
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(read);
        EXPECT_EQ(failure.status, 1);
        EXPECT_FALSE(failure.out_of_memory);
        return err + failure.message;
    }

    // The result can be dereferenced because the search falls back on default_rule when nothing
    // matches. That rule is called piano1 too, so a test that must tell it from a piano1 rule in
    // the file compares addresses instead of names.
    static std::string matched(int track, int channel, int program, int note) {
        return find_rule(test_conversion().rules, static_cast<int16_t>(track),
                         static_cast<int16_t>(channel), static_cast<int16_t>(program),
                         static_cast<int16_t>(note))
            ->name;
    }

    // Holds every file the tests name by a relative path.
    SharedTempDir dir;
    // Set in SetUp before the change of folder, since getcwd would give the scratch folder
    // afterwards.
    std::string old_cwd;
};

// The full standard output of a successful read. The count covers assign lines only, so bank,
// percussion, comment and voice lines do not raise it.
std::string scanned(int rules) {
    return "Scanning rule file...\nScanning done.\n    " + std::to_string(rules) +
           " assignment rules.\n";
}

// Follows one file through all it sets. The first assign line gives every selector a checkable
// value and a transposition, the second leaves everything open and has no transposition, which
// must come out as 0.
TEST_F(RulesTest, ReadsBankPercussionAndRulesIntoTheTable) {
    Output o = parse(
        "# my rules\n\nbankfile bank.bnk\npercussion yes\n"
        "assign Snare 1 10 * 38 -12\nassign piano1 * * * *\n");
    EXPECT_EQ(o.out, scanned(2));
    EXPECT_EQ(o.err, READING);
    // The bank name is kept in upper case although the line has it in lower case.
    EXPECT_STREQ(test_conversion().rules.bank_file_name, "BANK.BNK");
    EXPECT_EQ(test_conversion().rules.percussion_mode, 1);
    EXPECT_EQ(test_conversion().loaded_bank.bank.instrument_count, 9);
    ASSERT_EQ(test_conversion().rules.rule_count, 2);
    const AssignRule& snare = test_conversion().rules.rule_table[0];
    EXPECT_STREQ(snare.name, "snare");
    EXPECT_EQ(snare.track, 1);
    EXPECT_EQ(snare.channel, 10);
    // A star is stored as -1, which no real program number can be.
    EXPECT_EQ(snare.program, -1);
    EXPECT_EQ(snare.note, 38);
    // The voice stands nowhere in the rule file; it is copied from the SNARE entry of the bank
    // that was read earlier in the same file.
    EXPECT_EQ(snare.percussion_voice, 7);
    EXPECT_EQ(snare.transpose, -12);
    const AssignRule& piano = test_conversion().rules.rule_table[1];
    EXPECT_STREQ(piano.name, "piano1");
    EXPECT_EQ(piano.track, -1);
    EXPECT_EQ(piano.channel, -1);
    EXPECT_EQ(piano.program, -1);
    EXPECT_EQ(piano.note, -1);
    EXPECT_EQ(piano.percussion_voice, 0);
    EXPECT_EQ(piano.transpose, 0);
    // The table's one spare entry stays empty.
    EXPECT_STREQ(test_conversion().rules.rule_table[2].name, "");
}

TEST_F(RulesTest, WithoutRulesEveryNoteGetsTheDefaultRule) {
    // Comparing the address proves that the fallback itself was returned and not some rule that
    // happens to have the same contents.
    EXPECT_EQ(find_rule(test_conversion().rules, 1, 1, 0, 60), &default_rule);
    EXPECT_STREQ(default_rule.name, "piano1");
    EXPECT_EQ(default_rule.percussion_voice, 0);
    EXPECT_EQ(default_rule.transpose, 0);

    // A file without assign lines, with and without a bank line.
    test_conversion().rules.percussion_mode = 1;
    // The mode of 1 set just before must be gone after the first read, so a percussion setting
    // cannot leak from one rule file into the next one.
    for (const std::string& text : {std::string(""), std::string("# none\n\n"), BANK_LINE}) {
        SCOPED_TRACE(text);
        Output o = parse(text);
        EXPECT_EQ(o.out, scanned(0));
        // Only the text with a bank line opens a bank, so only that one may print the reading
        // message.
        EXPECT_EQ(o.err, text == BANK_LINE ? READING : "");
        EXPECT_EQ(test_conversion().rules.rule_count, 0);
        EXPECT_EQ(test_conversion().rules.percussion_mode, 0);
        EXPECT_STREQ(test_conversion().rules.bank_file_name, text == BANK_LINE ? "BANK.BNK" : "");
        EXPECT_EQ(find_rule(test_conversion().rules, 1, 2, 0, 60), &default_rule);
    }
}

TEST_F(RulesTest, FirstMatchingRuleInFileOrderWins) {
    // Channel 2 fits both rules, and the earlier one decides. The second lookup uses program 127
    // and note 0 to show that open selectors take the ends of the range as well.
    parse(BANK_LINE + "assign snare * 2 * *\nassign piano1 * * * *\n");
    EXPECT_EQ(matched(1, 2, 0, 60), "snare");
    EXPECT_EQ(matched(3, 2, 127, 0), "snare");
    EXPECT_EQ(matched(1, 3, 0, 60), "piano1");
    EXPECT_EQ(matched(1, 1, 0, 60), "piano1");

    // The same two rules the other way round: the open rule now stands first and hides the snare
    // rule completely, so there is no preference for the more specific rule.
    parse(BANK_LINE + "assign piano1 * * * *\nassign snare * 2 * *\n");
    EXPECT_EQ(matched(1, 2, 0, 60), "piano1");
    EXPECT_EQ(matched(1, 3, 0, 60), "piano1");
}

TEST_F(RulesTest, EachSelectorIsComparedWithItsOwnArgument) {
    parse(BANK_LINE + "assign snare 3 4 5 6\n");
    EXPECT_EQ(matched(3, 4, 5, 6), "snare");
    // The first four rows each change one argument of the match 3 4 5 6. The next has the values
    // in reverse order, which would match if selectors and arguments were crossed. A track
    // argument of -1 is no wildcard, and 259 shares its low byte with 3, so a comparison cut to 8
    // bits would wrongly match.
    const struct {
        int track, channel, program, note;
    } misses[] = {{2, 4, 5, 6}, {3, 5, 5, 6},  {3, 4, 6, 6},      {3, 4, 5, 7},
                  {6, 5, 4, 3}, {-1, 4, 5, 6}, {3 + 256, 4, 5, 6}};
    for (const auto& m : misses)
        EXPECT_EQ(find_rule(test_conversion().rules, static_cast<int16_t>(m.track),
                            static_cast<int16_t>(m.channel), static_cast<int16_t>(m.program),
                            static_cast<int16_t>(m.note)),
                  &default_rule)
            << m.track << " " << m.channel << " " << m.program << " " << m.note;
}

// A selector of 0 is a value like any other, not "any": a channel of 0
// selects no real channel, a note of 0 only note 0, and neither is read
// against another argument. The linear search and the index both.
TEST_F(RulesTest, ZeroSelectorsAreComparedWithTheirOwnArgumentOnly) {
    parse(BANK_LINE + "assign snare * 0 * *\nassign bdrum * * * 0\nassign eightchr 2 * 0 *\n");
    ASSERT_EQ(test_conversion().rules.rule_count, 3);
    // The index is derived from the table and does not follow later changes, so it has to be built
    // after each parse and before the first indexed lookup.
    build_rule_index(&test_conversion().rule_index, test_conversion().rules);
    // Rows that expect piano1 expect the default, as the file has no piano1 rule. For 2 3 0 3 the
    // first rule fails because channel 3 is not 0, the second because note 3 is not 0, and the
    // third fits on track 2 and program 0. For 1 1 0 16 nothing fits.
    const struct {
        int track, channel, program, note;
        const char* name;
    } rows[] = {
        {1, 1, 0, 0, "bdrum"},     {1, 16, 5, 0, "bdrum"},    {1, 1, 0, 1, "piano1"},
        {1, 1, 0, 60, "piano1"},   {1, 10, 0, 127, "piano1"}, {1, 0, 0, 60, "snare"},
        {2, 1, 0, 60, "eightchr"}, {2, 1, 1, 60, "piano1"},   {1, 1, 0, 16, "piano1"},
        {3, 2, 0, 2, "piano1"},    {2, 3, 0, 3, "eightchr"},  {1, 5, 5, 5, "piano1"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message()
                     << r.track << " " << r.channel << " " << r.program << " " << r.note);
        int16_t track = static_cast<int16_t>(r.track), channel = static_cast<int16_t>(r.channel);
        int16_t program = static_cast<int16_t>(r.program), note = static_cast<int16_t>(r.note);
        EXPECT_STREQ(find_rule(test_conversion().rules, track, channel, program, note)->name,
                     r.name);
        EXPECT_STREQ(find_rule_indexed(&test_conversion().rule_index, test_conversion().rules,
                                       track, channel, program, note)
                         ->name,
                     r.name);
    }
    // The fixture frees the rules but not the index, so the index is rebuilt over zero rules here
    // and keeps no trace of this test's table.
    test_conversion().rules.rule_count = 0;
    build_rule_index(&test_conversion().rule_index, test_conversion().rules);
}

// A word that merely begins with a keyword counts as that keyword, and the rest of the word up to
// the blank is skipped. In assign_2 the 2 is therefore no selector: the instrument is piano1 and
// the track is the 1 after it.
TEST_F(RulesTest, KeywordsAreMatchedOverTheirOwnLengthOnly) {
    Output o = parse(
        "bankfiles bank.bnk\npercussions Yes\nassignment snare * * * *\n"
        "assign_2 piano1 1 * * *\n");
    EXPECT_EQ(o.out, scanned(2));
    EXPECT_EQ(test_conversion().rules.percussion_mode, 1);
    EXPECT_STREQ(test_conversion().rules.rule_table[0].name, "snare");
    EXPECT_STREQ(test_conversion().rules.rule_table[1].name, "piano1");
    EXPECT_EQ(test_conversion().rules.rule_table[1].track, 1);
}

// Keywords are case-sensitive and must start in the first column. A line with a single blank is an
// error although an empty line is not, and blanks or tabs after a keyword do not count as its
// missing value.
TEST_F(RulesTest, LinesOfNoKnownKindAndMissingTokensAreSyntaxErrors) {
    // Each line as read, without its newline.
    const char* lines[] = {
        "Assign snare * * * *",
        " assign snare * * * *",
        "\tassign snare * * * *",
        " # a comment",
        " ",
        "Percussion yes",
        "BANKFILE bank.bnk",
        "assig snare",
        "hello",
        "percussion",
        "percussion \t ",
        "assign",
        "assign  \t",
        "assign snare",
        "assign snare 1 2 3",
        "assign snare 1 2 3 \t",
        "\rassign snare * * * *",
    };
    // Each line stands between a valid rule and a comment, so the message must pick out the faulty
    // line alone. The rule before it uses mute, which is accepted without being in the bank.
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        EXPECT_EQ(parse_failing(BANK_LINE + "assign mute * * * *\n" + line + "\n# after\n"),
              READING + "Syntax error: " + line + "\n");
    }
    // The last line, without its newline.
    EXPECT_EQ(parse_failing(BANK_LINE + "hello"),
              READING + "Syntax error: hello");
    // A bank line without its name, before any bank was named.
    EXPECT_EQ(parse_failing("bankfile \n"),
              "Syntax error: bankfile \n");
}

// Only the first character of the value is looked at, in either case. That is why yEs switches the
// mode on while 1 and ayes leave it off, and why no other value is reported as an error.
TEST_F(RulesTest, PercussionValueMustBeginWithY) {
    const struct {
        const char* value;
        int mode;
    } cases[] = {{"yes", 1}, {"Y", 1}, {"y", 1}, {"yEs", 1}, {"no", 0},
                 {"1", 0},   {"N", 0}, {"*", 0}, {"ayes", 0}};
    for (const auto& c : cases) {
        parse(std::string("percussion ") + c.value + "\n");
        EXPECT_EQ(test_conversion().rules.percussion_mode, c.mode) << c.value;
    }
    // A value without the y does nothing at all, so a later no cannot take back an earlier yes.
    parse("percussion yes\npercussion no\n");
    EXPECT_EQ(test_conversion().rules.percussion_mode, 1);
}

TEST_F(RulesTest, BankLineMustComeFirstAndOnlyOnce) {
    // The order is checked before the line's own tokens: a bare assign is a syntax error after a
    // bank line, but here it gets the message about the order.
    for (const char* text :
         {"assign mute * * * *\nbankfile bank.bnk\n", "assign\n", "# x\nassign snare * * * *\n"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_failing(text),
              "Error: Bankfile must come before assign\n");
    }
    // The second line is refused for being second, before its name is looked at. The same bank
    // again, a bank that does not exist and a line with no name all give one message.
    for (const char* second : {"bankfile bank.bnk\n", "bankfile nothere.bnk\n", "bankfile\n"}) {
        SCOPED_TRACE(second);
        EXPECT_EQ(parse_failing(BANK_LINE + second),
              READING + "Error: Multiple bankfiles\n");
    }
}

// One name takes two forms: upper case for the lookup in the bank and for messages, lower case in
// the stored rule.
TEST_F(RulesTest, InstrumentNamesAreUpperCasedForTheBankAndStoredInLowerCase) {
    // The voice column shows where the value comes from: the bank entry for bank instruments, and
    // 0 for mute, which has no entry. Voice 10 is the highest that is accepted.
    const struct {
        const char* name;
        const char* stored;
        int voice;
    } accepted[] = {{"Snare", "snare", 7},
                    {"bdrum", "bdrum", 6},
                    {"EIGHTCHR", "eightchr", 0},
                    {"ten", "ten", 10},
                    {"mute", "mute", 0},
                    {"Mute", "mute", 0},
                    {"MUTE", "mute", 0},
                    {"mUtE", "mute", 0},
                    // Only the ASCII letters change case.
                    {"caf\xC9", "caf\xC9", 0}};
    for (const auto& a : accepted) {
        SCOPED_TRACE(a.name);
        parse(BANK_LINE + "assign " + a.name + " * * * *\n");
        ASSERT_EQ(test_conversion().rules.rule_count, 1);
        EXPECT_STREQ(test_conversion().rules.rule_table[0].name, a.stored);
        EXPECT_EQ(test_conversion().rules.rule_table[0].percussion_voice, a.voice);
    }

    // The lookup compares upper case exactly, so PIANO2 does not find the bank's piano2. The byte
    // E9 is not turned into C9, so that name misses the entry which the C9 spelling finds. The
    // length is checked before the lookup, which is why nine characters give their own message,
    // even where the name begins with mute.
    const struct {
        const char* name;
        std::string message;
    } refused[] = {
        {"piano2", "Error: cannot find instrument PIANO2\n"},
        {"harp", "Error: cannot find instrument HARP\n"},
        {"caf\xE9", "Error: cannot find instrument CAF\xE9\n"},
        // A voice byte of 128 reads as -128.
        {"neg", "Error: cannot find instrument NEG\n"},
        {"high",
         "Error: instrument HIGH is on percussion voice 11, but AdLib voices are 0 to 10\n"},
        {"NINECHARS", "Error: instrument name longer than 8 characters\n"},
        {"mutemutem", "Error: instrument name longer than 8 characters\n"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(parse_failing(BANK_LINE + "assign " + r.name + " * * * *\n"),
              READING + r.message);
    }
}

// The ranges run from -1 to 128 for the track, 16 for the channel and 127 for program and note,
// and -1 means the same as a star.
TEST_F(RulesTest, SelectorsAreAnyOrAWholeNumberInTheirRange) {
    // Each token in the position of one selector, "*" in the others.
    const struct {
        int position;  // 0 track, 1 channel, 2 program, 3 note
        const char* token;
        // The number as the rule should hold it. Digits are read as decimal whatever they begin
        // with, so 010 is 10 and not the octal 8.
        int stored;
    } accepted[] = {
        {0, "*", -1},  {0, "-1", -1},  {0, "0", 0},     {0, "1", 1},      {0, "128", 128},
        {0, "+7", 7},  {0, "010", 10}, {0, "-0", 0},    {1, "*", -1},     {1, "-1", -1},
        {1, "0", 0},   {1, "16", 16},  {2, "-1", -1},   {2, "0", 0},      {2, "127", 127},
        {3, "-1", -1}, {3, "0", 0},    {3, "127", 127}, {3, "+127", 127},
    };
    // Only one selector is set per round, and the other three must still read -1, which shows that
    // a value lands in its own field and spills into no other.
    for (const auto& a : accepted) {
        std::string tokens[4] = {"*", "*", "*", "*"};
        tokens[a.position] = a.token;
        std::string line = "assign snare " + tokens[0] + " " + tokens[1] + " " + tokens[2] + " " +
                           tokens[3] + "\n";
        SCOPED_TRACE(line);
        parse(BANK_LINE + line);
        ASSERT_EQ(test_conversion().rules.rule_count, 1);
        const AssignRule& r = test_conversion().rules.rule_table[0];
        const int stored[4] = {r.track, r.channel, r.program, r.note};
        for (int i = 0; i < 4; i++) EXPECT_EQ(stored[i], i == a.position ? a.stored : -1) << i;
    }

    // Anything else is a syntax error that repeats the line.
    const struct {
        // Several numbers would fall into range if they were narrowed before the check: as 8-bit
        // values 266 becomes 10, 300 becomes 44, -255 becomes 1 and 256 becomes 0. The two very
        // long ones exceed even a 64-bit integer. The others hold something besides a sign and
        // decimal digits, or no digits at all.
        int position;
        const char* token;
    } refused[] = {
        {0, "129"},
        {0, "1000"},
        {0, "256"},
        {0, "-2"},
        {0, "x1"},
        {0, "5x"},
        {0, "1.5"},
        {0, "+-"},
        {0, "-"},
        {0, "+"},
        {0, "*5"},
        {0, "**"},
        {0, "0x10"},
        {0, "99999999999999999999999"},
        {0, "-99999999999999999999999"},
        {1, "17"},
        {1, "266"},
        {1, "-128"},
        {1, "x"},
        {2, "128"},
        {2, "200"},
        {2, "-56"},
        {2, "1e2"},
        {3, "128"},
        {3, "300"},
        {3, "-255"},
        {3, "60,"},
    };
    for (const auto& f : refused) {
        // The remaining selectors and the transposition of 5 are valid, so the tested token is the
        // only possible cause of the error.
        std::string tokens[4] = {"1", "2", "3", "4"};
        tokens[f.position] = f.token;
        std::string line = "assign snare " + tokens[0] + " " + tokens[1] + " " + tokens[2] + " " +
                           tokens[3] + " 5\n";
        SCOPED_TRACE(line);
        EXPECT_EQ(parse_failing(BANK_LINE + line),
              READING + "Syntax error: " + line);
    }
}

TEST_F(RulesTest, TrackAndChannelZeroSelectNothingAndTrack128OnlyItself) {
    // The rules with a 0 stand before the one for track 128, so a 0 read as a wildcard would catch
    // the lookups below before they could reach the third rule or the default.
    parse(BANK_LINE + "assign snare 0 * * *\nassign bdrum * 0 * *\nassign piano1 128 * * *\n");
    ASSERT_EQ(test_conversion().rules.rule_count, 3);
    EXPECT_EQ(matched(1, 1, 0, 60), "piano1");  // the default
    EXPECT_EQ(find_rule(test_conversion().rules, 1, 1, 0, 60), &default_rule);
    // Track 128 must give the third entry itself. With 127 just below it falling through to the
    // default, the value is shown to be neither a wildcard nor cut to a smaller range.
    EXPECT_EQ(find_rule(test_conversion().rules, 128, 1, 0, 60),
              &test_conversion().rules.rule_table[2]);
    EXPECT_EQ(find_rule(test_conversion().rules, 127, 1, 0, 60), &default_rule);
}

TEST_F(RulesTest, TranspositionIsOptionalAndAWholeNumberUpTo127) {
    // A missing value and a star both mean 0. Whatever follows the transposition is ignored, even
    // another number, so the 1000 after the star is not checked against the range.
    const struct {
        const char* rest;
        int transpose;
    } cases[] = {{"", 0},           {" *", 0},      {" 0", 0},       {" -12", -12},
                 {" 12", 12},       {" 127", 127},  {" -127", -127}, {" +5", 5},
                 {" 3 junk 99", 3}, {"\t-4\t", -4}, {" * 1000", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rest);
        parse(BANK_LINE + "assign snare * * * *" + c.rest + "\n");
        ASSERT_EQ(test_conversion().rules.rule_count, 1);
        EXPECT_EQ(test_conversion().rules.rule_table[0].transpose, c.transpose);
    }
    // The range is symmetric, so -128 is refused although it fits a signed byte. The value 65535
    // would turn into -1 if it were cut to 16 bits before the check.
    for (const char* token : {"128", "-128", "300", "70000", "65535", "-32769", "5x", "x", "x1",
                              "1.5", "+-", "*3", "--1"}) {
        std::string line = std::string("assign snare * * * * ") + token + "\n";
        SCOPED_TRACE(line);
        EXPECT_EQ(parse_failing(BANK_LINE + line),
              READING + "Syntax error: " + line);
    }
}

TEST_F(RulesTest, LinesOfUpTo127CharactersAreReadWhole) {
    std::string assign = "assign snare 1 2 3 4";
    // The line so far has 20 characters, so 105 blanks and the two of -7 make exactly 127. The
    // transposition sits at the very end, where a line cut one character short would lose its
    // digit.
    assign += std::string(127 - assign.size() - 2, ' ') + "-7";
    ASSERT_EQ(assign.size(), 127u);
    Output o = parse(BANK_LINE + assign + "\n" + std::string(127, '#') + "\n");
    EXPECT_EQ(o.out, scanned(1));
    EXPECT_EQ(test_conversion().rules.rule_table[0].transpose, -7);
    // A line of 127 characters that fails repeats its newline too.
    EXPECT_EQ(parse_failing(BANK_LINE + "hello" + std::string(122, '!') + "\n"),
              READING + "Syntax error: hello" + std::string(122, '!') + "\n");
}

TEST_F(RulesTest, LongerLinesAreNeverSplit) {
    // A comment is ignored whole, whatever its length and whatever its
    // tail reads like, and both passes agree on it.
    for (size_t length : {128u, 200u, 255u, 256u, 5000u}) {
        SCOPED_TRACE(length);
        std::string tail = "assign mute * * * *";
        // The comment ends in a complete assign line. For a length of 128 that is the #, 108
        // dashes and 19 characters of rule. If the tail were taken as a line of its own, the rule
        // count would rise above 1.
        std::string comment = "#" + std::string(length - 1 - tail.size(), '-') + tail;
        ASSERT_EQ(comment.size(), length);
        // The comment appears with each kind of ending: a plain newline, CR LF, and the end of the
        // file with no newline at all.
        Output o = parse(BANK_LINE + comment + "\n" + comment + "\r\n" + "assign snare 1 2 3 4\n" +
                         comment);
        EXPECT_EQ(o.out, scanned(1));
        EXPECT_STREQ(test_conversion().rules.rule_table[0].name, "snare");
        EXPECT_EQ(test_conversion().rules.rule_table[0].note, 4);
    }

    // Any other line is a syntax error with its first 127 characters and a
    // newline, at its place in the file: the errors of earlier lines come first.
    std::string assign = "assign snare 1 2 3 4";
    // Padded to 127 characters and followed by a 9. The first 127 characters alone are a valid
    // rule, so a reader that silently cut the line would accept it with the 9 lost.
    std::string long_assign = assign + std::string(127 - assign.size(), ' ') + "9";
    std::string long_bank = "bankfile " + std::string(200, 'b') + ".bnk";
    // The reported part is the first 127 characters plus one newline, even if the file ends
    // without one. An overlong bank line fails before any bank is opened, so it has no reading
    // message. The line of # marks behind a blank is no comment. In the last case the earlier
    // line's order error is the one reported.
    const struct {
        std::string text, message;
    } failures[] = {
        {BANK_LINE + long_assign + "\n",
         READING + "Syntax error: " + long_assign.substr(0, 127) + "\n"},
        {BANK_LINE + long_assign, READING + "Syntax error: " + long_assign.substr(0, 127) + "\n"},
        {BANK_LINE + long_assign + std::string(1000, 'x') + "\r\n# after\n",
         READING + "Syntax error: " + long_assign.substr(0, 127) + "\n"},
        {long_bank + "\n", "Syntax error: " + long_bank.substr(0, 127) + "\n"},
        {" " + std::string(127, '#') + "\n", "Syntax error:  " + std::string(126, '#') + "\n"},
        {"assign mute * * * *\n" + long_assign + "\n", "Error: Bankfile must come before assign\n"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.text.substr(0, 40));
        EXPECT_EQ(parse_failing(f.text),
              f.message);
    }
}

TEST_F(RulesTest, DosLineEndsAndEndOfFileMark) {
    // The CR of a CR LF pair does not count towards the length: the comment of 127 marks is still
    // a line of legal size.
    Output o = parse(
        "bankfile bank.bnk\r\n\r\n# note\r\npercussion yes\r\n"
        "assign Snare 1 2 3 4 -5\r\n" +
        std::string(127, '#') + "\r\n" + std::string(126, '#') + "\r\n");
    EXPECT_EQ(o.out, scanned(1));
    EXPECT_EQ(o.err, READING);
    EXPECT_STREQ(test_conversion().rules.bank_file_name, "BANK.BNK");
    EXPECT_EQ(test_conversion().rules.percussion_mode, 1);
    EXPECT_EQ(test_conversion().rules.rule_table[0].transpose, -5);

    // Ctrl-Z ends the file, at the start of a line or inside one.
    o = parse(
        "bankfile bank.bnk\r\nassign mute * * * *\r\n\x1a"
        "not a rule\r\nassign x\n");
    // The text behind the mark holds lines that would be syntax errors, so a successful read with
    // one rule proves that nothing after it was looked at.
    EXPECT_EQ(o.out, scanned(1));
    // Here the mark cuts a line in two, and the part before it still counts as a full rule with
    // note 4.
    o = parse(BANK_LINE + "assign snare 1 2 3 4\x1a garbage\nassign y\n");
    EXPECT_EQ(o.out, scanned(1));
    EXPECT_EQ(test_conversion().rules.rule_table[0].note, 4);

    // A CR that no LF follows stays where it is: a number that it ends is
    // no whole number.
    EXPECT_EQ(parse_failing(BANK_LINE + "assign snare 1 2 3 4 6\r"),
              READING + "Syntax error: assign snare 1 2 3 4 6\r");
    // With a blank in between, the CR is a token of its own after the transposition, where extra
    // text is ignored.
    o = parse(BANK_LINE + "assign snare 1 2 3 4 6 \r");
    EXPECT_EQ(test_conversion().rules.rule_table[0].transpose, 6);
    // A CR does not separate tokens either, so it becomes part of the instrument name, and the
    // message shows it after SNARE.
    EXPECT_EQ(parse_failing(BANK_LINE + "assign snare\r 1 2 3 4\n"),
              READING + "Error: cannot find instrument SNARE\r\n");
}

TEST_F(RulesTest, BankIsOpenedUpperCasedFirstThenAsWritten) {
    write_file("lower.bnk", make_bank({{"HARP", 0, 0}}));
    write_file("Mixed.Bnk", make_bank({{"HARP", 0, 0}}));
    // The two banks differ only in the case of their file names and hold different instruments, so
    // an assign line for SNARE succeeds only if the upper-cased file was the one opened. This
    // needs a file system that tells upper from lower case.
    write_file("BOTH.BNK", make_bank({{"SNARE", 1, 7}}));
    write_file("both.bnk", make_bank({{"HARP", 0, 0}}));
    ASSERT_TRUE(make_folder("sub"));
    write_file("sub/inner.bnk", make_bank({{"HARP", 0, 0}}));
    // An upper-case directory does not hide the bank written in lower case.
    ASSERT_TRUE(make_folder("DIRBANK.BNK"));
    write_file("dirbank.bnk", make_bank({{"HARP", 0, 0}}));
    // The name comes to 118 characters with its extension, and the keyword with its blank takes 9
    // more, which makes 127, the longest line that is read.
    std::string long_name(118 - 4, 'b');
    write_file(long_name + ".bnk", make_bank({{"HARP", 0, 0}}));

    // The opened name is the one shown in the reading message. The upper form is what the rules
    // store, also where the file was found only under the name as written.
    const struct {
        std::string written, opened, upper;
        const char* instrument;
    } cases[] = {
        {"lower.bnk", "lower.bnk", "LOWER.BNK", "HARP"},
        {"Mixed.Bnk", "Mixed.Bnk", "MIXED.BNK", "HARP"},
        {"both.bnk", "BOTH.BNK", "BOTH.BNK", "SNARE"},
        {"bank.bnk", "BANK.BNK", "BANK.BNK", "SNARE"},
        {"sub/inner.bnk", "sub/inner.bnk", "SUB/INNER.BNK", "HARP"},
        {"dirbank.bnk", "dirbank.bnk", "DIRBANK.BNK", "HARP"},
        {long_name + ".bnk", long_name + ".bnk", std::string(118 - 4, 'B') + ".BNK", "HARP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        Output o = parse("bankfile " + c.written + "\nassign " + c.instrument + " * * * *\n");
        EXPECT_EQ(o.err, "    Reading instrument bank file " + c.opened + "\n");
        EXPECT_EQ(o.out, scanned(1));
        EXPECT_STREQ(test_conversion().rules.bank_file_name, c.upper.c_str());
    }

    // A bank that cannot be opened is reported by its upper-cased name, and a folder counts as
    // such. The rule file itself does open as a bank, under its name as written, so its reading
    // message is printed before the contents are found to be wrong.
    const struct {
        std::string text, message;
    } failures[] = {
        {"bankfile nothere.bnk\n", "Cannot open bank file: NOTHERE.BNK\n"},
        {"bankfile sub\n", "Cannot open bank file: SUB\n"},
        {"bankfile " + std::string(118, 'n') + "\n",
         "Cannot open bank file: " + std::string(118, 'N') + "\n"},
        {"bankfile rules.txt\n",
         "    Reading instrument bank file rules.txt\n"
         "File is not an AdLib Instrument Bank file\n"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.text);
        EXPECT_EQ(parse_failing(f.text),
              f.message);
    }
}

// 32767 is the largest value that a signed 16-bit count can hold.
TEST_F(RulesTest, AtMost32767AssignRules) {
    std::string rules = BANK_LINE;
    // The 32766 rules here and the one after them reach the limit exactly. The last one differs
    // from the rest, so finding it shows that the table was filled to its end.
    for (int i = 0; i < 32766; i++) rules += "assign mute 1 1 1 1\n";
    rules += "assign snare 5 5 5 5 2\n";
    Output o = parse(rules);
    EXPECT_EQ(o.out, scanned(32767));
    EXPECT_EQ(matched(5, 5, 5, 5), "snare");
    EXPECT_EQ(matched(1, 1, 1, 1), "mute");
    EXPECT_EQ(matched(2, 1, 1, 1), "piano1");

    std::string too_many;
    // These lines lack both a bank line and their own tokens, yet the message is about the number.
    // The rules are therefore counted before the lines are examined one by one.
    for (int i = 0; i < 32768; i++) too_many += "assign\n";
    EXPECT_EQ(parse_failing(too_many),
              "Error: Too many assign rules (at most 32767)\n");
}

TEST_F(RulesTest, RuleFileThatCannotBeOpenedOrRead) {
    ASSERT_TRUE(make_folder("folder"));
    for (const char* path : {"nothere.txt", "folder"}) {
        // failing_run does not clear the state by itself, so each path gets a fresh start here.
        forget();
        EXPECT_EQ(failing_run(path), std::string("Error: Can't open rule file ") + path + ".\n");
    }
    // Opens, but its first read fails.
    forget();
    // On Linux this file can be opened, but reading from its start means reading address 0, which
    // is not mapped, and the read fails with an input/output error.
    EXPECT_EQ(failing_run("/proc/self/mem"),
              "Error: Can't read rule file /proc/self/mem: Input/output error\n");
}

// A read that fails part-way through is reported as failed, never taken
// for the end of the file, in the middle of a line and after a lone CR.
TEST(RuleLineReader, ReadErrorPartWayThroughIsAFailure) {
    // In the first text the failure comes inside the word assign, which must not be handed on as a
    // last line. In the second the reader has to look past the CR for a possible LF, and that look
    // is what fails.
    for (const char* text : {"# first line\nassign", "# ends in a lone CR\r"}) {
        SCOPED_TRACE(text);
        // The last value is the offset at which the source begins to fail. With the length of the
        // text, all its characters are delivered and the error takes the place of the end of the
        // file.
        FailingSource source{text, 0, std::strlen(text)};
        FILE* file = open_failing_stream(&source, true);
        ASSERT_NE(file, nullptr);
        RuleLineReader reader;
        rule_reader_start(&reader, file);
        char line[RULE_LINE_SIZE];
        RuleLineResult result;
        int lines = 0;
        while ((result = rule_read_line(&reader, line)) == RULE_LINE) lines++;
        // The loop stops at any result other than a line, so this check is what separates a failed
        // read from a normal end.
        EXPECT_EQ(result, RULE_LINE_FAILED);
        EXPECT_EQ(reader.error, EIO);
        // The first text may give its one complete line, and the second none or one, but the
        // unfinished remainder must not add to that.
        EXPECT_LE(lines, 1);
        // The stream belongs to the test and not to the reader. It is closed while the source it
        // reads from is still in scope.
        std::fclose(file);
    }
}

// What the line reader hands on, line by line: every kind of line end, the
// Ctrl-Z that ends the text, and the byte-order marks at its start.
TEST(RuleLineReader, LinesAsTheConverterReadsThem) {
    // Marks followed by a letter such as b or a are written in octal, because a hex escape would
    // take that letter as a further digit. Texts with zero bytes are given an explicit length,
    // since a plain literal would end at the first one.
    const struct {
        std::string text;
        std::vector<std::string> lines;
        // The result that ends the reading. A UTF-16 mark has one of its own and comes before any
        // line, while a lone FE is ordinary text and is handed on.
        RuleLineResult last;
    } cases[] = {
        {"a\nb", {"a\n", "b"}, RULE_LINE_END},
        {"a\r\nb\r\n", {"a\n", "b\n"}, RULE_LINE_END},
        {"a\rb\n\r", {"a\rb\n", "\r"}, RULE_LINE_END},
        {"a\n\032b\n", {"a\n"}, RULE_LINE_END},
        {"a\032b\n", {"a"}, RULE_LINE_END},
        {"\357\273\277bankfile X\n", {"bankfile X\n"}, RULE_LINE_END},
        {"\xEF\xBB\xBF", {}, RULE_LINE_END},
        {"\xEF\xBB\n", {"\xEF\xBB\n"}, RULE_LINE_END},  // not a whole mark: kept
        {"\xEF\xBB", {"\xEF\xBB"}, RULE_LINE_END},
        {"\r", {"\r"}, RULE_LINE_END},
        {"\r\n", {"\n"}, RULE_LINE_END},
        {"a\xEF\xBB\xBF\n", {"a\xEF\xBB\xBF\n"}, RULE_LINE_END},  // only at the start
        {"\357\273\277\357\273\277a\n", {"\357\273\277a\n"}, RULE_LINE_END},
        {std::string("\377\376b\0a\0", 6), {}, RULE_LINE_UTF16},
        {std::string("\xFE\xFF\0b\0a", 6), {}, RULE_LINE_UTF16},
        {"\xFF\xFE", {}, RULE_LINE_UTF16},
        {"\xFE", {"\xFE"}, RULE_LINE_END},
        {"", {}, RULE_LINE_END},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        FailingSource source{c.text, 0, SIZE_MAX};  // never fails
        FILE* file = open_failing_stream(&source, true);
        ASSERT_NE(file, nullptr);
        RuleLineReader reader;
        rule_reader_start(&reader, file);
        char line[RULE_LINE_SIZE];
        std::vector<std::string> lines;
        RuleLineResult result;
        while ((result = rule_read_line(&reader, line)) == RULE_LINE) lines.push_back(line);
        // Comparing the complete list also catches an extra empty line, for instance after a
        // byte-order mark with nothing behind it.
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(result, c.last);
        // The end stays the end.
        EXPECT_EQ(rule_read_line(&reader, line), c.last);
        std::fclose(file);
    }
}

TEST_F(RulesTest, ByteOrderMarks) {
    // A UTF-8 mark is skipped: the bank line after it is the first line.
    Output o = parse("\xEF\xBB\xBF" + BANK_LINE + "assign snare 1 2 3 4\n");
    EXPECT_EQ(o.out, scanned(1));
    EXPECT_EQ(o.err, READING);
    // A UTF-16 one, either way round, is refused with the reason.
    for (const std::string& text : {std::string("\377\376b\0", 4), std::string("\xFE\xFF\0b", 4)}) {
        EXPECT_EQ(parse_failing(text),
              "Error: Rule file rules.txt is UTF-16 text: save it as ASCII or UTF-8\n");
    }
}

// ------------------------------------------------------------ voice rules

// The lines that choose how voices are taken and the time grid. They may
// stand anywhere, before the bank line too, and are matched over their
// keyword's own length as every keyword is.
TEST_F(RulesTest, VoiceRuleLinesSetTheirValues) {
    struct Case {
        const char* text;
        // The first two have a special value for a file without such a line, which keeps that case
        // apart from every chosen value. The other two are plain switches that stay 0.
        int16_t steal, resolution, release, report;
    };
    const Case cases[] = {
        {"", STEAL_NO_LINE, RESOLUTION_NO_LINE, 0, 0},
        {"steal outer\n", STEAL_OUTER, RESOLUTION_NO_LINE, 0, 0},
        {"steal oldest\n", STEAL_OLDEST, RESOLUTION_NO_LINE, 0, 0},
        {"stealing\touter\n", STEAL_OUTER, RESOLUTION_NO_LINE, 0, 0},
        {"resolution 48\n", STEAL_NO_LINE, 48, 0, 0},
        {"resolution 1\nsteal outer\n", STEAL_OUTER, 1, 0, 0},
        {"resolution +060\n", STEAL_NO_LINE, 60, 0, 0},
        {"resolution auto\n", STEAL_NO_LINE, RESOLUTION_AUTO, 0, 0},
        {"release yes\nreport Y\n", STEAL_NO_LINE, RESOLUTION_NO_LINE, 1, 1},
        {"release no\nreport 1\n", STEAL_NO_LINE, RESOLUTION_NO_LINE, 0, 0},
        {"release yes\nrelease no\n", STEAL_NO_LINE, RESOLUTION_NO_LINE, 1, 0},
        {"resolution 24\r\nsteal outer\r\n", STEAL_OUTER, 24, 0, 0},
    };
    // The lines are put before the bank line, so each round also shows that the rule about bank
    // lines coming first binds only assign lines. The 060 in one of them is decimal 60, where
    // octal would give 48. For release and report only a value beginning with y counts, and a
    // later no changes nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Output o = parse(std::string(c.text) + BANK_LINE + "assign mute * * * *\n");
        EXPECT_EQ(o.out, scanned(1));
        EXPECT_EQ(o.err, READING);
        EXPECT_EQ(test_conversion().rules.voice_rules.steal, c.steal);
        EXPECT_EQ(test_conversion().rules.voice_rules.resolution, c.resolution);
        EXPECT_EQ(test_conversion().rules.conversion_switches.release, c.release);
        EXPECT_EQ(test_conversion().rules.conversion_switches.report, c.report);
        // None of these lines concerns this switch, so it has to stay off throughout.
        EXPECT_EQ(test_conversion().rules.conversion_switches.restrike, 0);
    }
}

TEST_F(RulesTest, PriorityLinesSelectTracksAndChannelsAsAssignLinesDo) {
    struct Probe {
        int track, channel;
        // True if at least one priority line fits both numbers at once.
        bool selected;
    };
    struct Case {
        const char* lines;
        std::vector<Probe> probes;
    };
    // Each line is tested as a pair: with 1 2 and 3 4 given, track 1 on channel 4 is not selected,
    // although both numbers occur. A 0 selects nothing real, so 0 3 and 3 0 do not add up to track
    // 3 on channel 3. Even two stars reach only tracks 1 to 128 and channels 1 to 16.
    const Case cases[] = {
        {"", {{1, 1, false}, {2, 4, false}}},
        {"priority 2 4\n", {{2, 4, true}, {2, 3, false}, {3, 4, false}, {1, 1, false}}},
        {"priority * 1\n", {{1, 1, true}, {128, 1, true}, {5, 2, false}}},
        {"priority 128 *\n", {{128, 1, true}, {128, 16, true}, {127, 16, false}}},
        {"priority -1 -1\n", {{1, 1, true}, {128, 16, true}}},
        {"priority 0 3\npriority 3 0\n", {{3, 3, false}, {1, 3, false}}},
        {"priority 1 2\npriority 3 4\n", {{1, 2, true}, {3, 4, true}, {1, 4, false}}},
        // Arguments beyond the numbers that lines select.
        {"priority * *\n", {{0, 1, false}, {129, 1, false}, {1, 0, false}, {1, 17, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        parse(std::string(c.lines) + BANK_LINE);
        for (const Probe& p : c.probes)
            EXPECT_EQ(priority_selects(test_conversion().rules, static_cast<int16_t>(p.track),
                                       static_cast<int16_t>(p.channel)),
                      p.selected)
                << "track " << p.track << " channel " << p.channel;
    }
}

TEST_F(RulesTest, VoiceRuleLinesOutOfTheirSyntaxAreSyntaxErrors) {
    // These lines are stricter than the older kinds. Their word values are case-sensitive, text
    // after the last value is an error where an assign line would ignore it, and a resolution must
    // lie between 1 and 60 or be auto.
    const char* lines[] = {
        "steal",          "steal  \t",     "steal newest",     "steal Outer",
        "steal outer x",  "steal outerx",  "Steal outer",      " steal outer",
        "resolution",     "resolution 0",  "resolution 61",    "resolution -12",
        "resolution 12x", "resolution 4.5", "resolution auto 48", "resolution Auto",
        "resolution 48 24", "priority",    "priority 1",       "priority 129 1",
        "priority 1 17",  "priority 1 x",  "priority 1 1 1",   "priority 1.5 1",
        "release",        "report \t",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        EXPECT_EQ(parse_failing(BANK_LINE + line + "\n# after\n"),
              READING + "Syntax error: " + line + "\n");
    }
}

TEST_F(RulesTest, StealAndResolutionStandOnceEach) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"steal outer\nsteal oldest\n", "Error: Multiple steal lines\n"},
        {"steal outer\nsteal outer\n", "Error: Multiple steal lines\n"},
        {"resolution 24\nresolution auto\n", "Error: Multiple resolution lines\n"},
        {"resolution 48\n# x\nresolution 48\n", "Error: Multiple resolution lines\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_failing(BANK_LINE + c.text),
              READING + c.message);
    }
    // A second line with a fault of its own is a syntax error first.
    EXPECT_EQ(parse_failing(BANK_LINE + "resolution 24\nresolution 99\n"),
              READING + "Syntax error: resolution 99\n");
}

}  // namespace

namespace {

// The index against the linear search, on random tables whose selectors
// come mostly from a few values, so that rules overlap and shadow each
// other, with selectors and arguments beyond the index's rows among them.
TEST(RuleIndex, FindsTheSameFirstRuleAsTheLinearSearch) {
    // The fixed seed makes each run use the same tables and lookups, so a mismatch can be
    // repeated.
    uint32_t seed = 20261220;
    // The low bits of such a generator repeat after short periods, so the lowest eight are dropped
    // before the remainder is taken. The range must not be 0.
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % range);
    };
    // Three draws in ten give -1, one gives some value from -1 to -128, one gives a rare value
    // between the two bounds, both included, and the remaining five give a small common number.
    auto selector = [&next](int common, int rare_low, int rare_high) {
        int kind = next(10);
        if (kind < 3) return -1;
        if (kind == 3) return -1 - next(128);  // any negative value selects any
        if (kind == 4) return rare_low + next(static_cast<uint32_t>(rare_high - rare_low + 1));
        return next(static_cast<uint32_t>(common));
    };
    // One lookup in eight uses the wide range from low to high. The others stay among the common
    // numbers, where most rules apply.
    auto argument = [&next](int common, int low, int high) {
        return next(8) == 0 ? low + next(static_cast<uint32_t>(high - low + 1))
                            : next(static_cast<uint32_t>(common));
    };
    std::vector<AssignRule> table;
    // The index works in words of 64 rules, so 63, 64 and 65 lie around the first word boundary.
    // The list also covers an empty table and the largest count a signed 16-bit number can hold.
    for (int count : {0, 1, 2, 63, 64, 65, 130, 1000, 32767}) {
        SCOPED_TRACE(count);
        table.assign(static_cast<size_t>(count), AssignRule{});
        for (int i = 0; i < count; i++) {
            AssignRule& r = table[static_cast<size_t>(i)];
            std::snprintf(r.name, sizeof r.name, "r%hu", static_cast<unsigned short>(i));
            // Rare values near the ends of the rows: 128 is the last track row.
            r.track = static_cast<int16_t>(selector(6, 126, 131));
            r.channel = static_cast<int8_t>(selector(5, 120, 127));
            r.program = static_cast<int8_t>(selector(4, 120, 127));
            r.note = static_cast<int8_t>(selector(8, 120, 127));
        }
        // The shared rules borrow the vector's memory. The pointer is set anew for each size
        // because assigning more elements may move the storage.
        test_conversion().rules.rule_table = table.data();
        test_conversion().rules.rule_count = static_cast<int16_t>(count);
        build_rule_index(&test_conversion().rule_index, test_conversion().rules);
        for (int q = 0; q < 20000; q++) {
            int16_t track = static_cast<int16_t>(argument(6, 124, 133));
            int16_t channel = static_cast<int16_t>(argument(5, 118, 130));
            int16_t program = static_cast<int16_t>(argument(4, 118, 130));
            int16_t note = static_cast<int16_t>(argument(8, 118, 130));
            // Every fiftieth lookup takes a track from -300 to 299, far outside the index's rows
            // on both sides, and the next line does the same for every seventieth channel.
            if (q % 50 == 0) track = static_cast<int16_t>(-300 + next(600));
            if (q % 70 == 0) channel = static_cast<int16_t>(-300 + next(600));
            const AssignRule* expected = find_rule(test_conversion().rules, track, channel, program,
                                                   note);
            const AssignRule* found = find_rule_indexed(&test_conversion().rule_index,
                                                        test_conversion().rules, track, channel,
                                                        program, note);
            // The pointers are compared and not the contents, so a later rule with identical
            // selectors would still count as wrong.
            ASSERT_EQ(found, expected) << track << " " << channel << " " << program << " " << note
                                       << ": " << found->name << " instead of " << expected->name;
        }
    }
    // The table must be detached before the vector goes out of scope, or the shared rules would
    // point to freed memory, and code that frees the rules would be handed memory it does not own.
    // A count of -1 must then behave like an empty table.
    test_conversion().rules.rule_table = nullptr;
    test_conversion().rules.rule_count = -1;
    build_rule_index(&test_conversion().rule_index, test_conversion().rules);
    EXPECT_EQ(
        find_rule_indexed(&test_conversion().rule_index, test_conversion().rules, 1, 1, 0, 60),
        &default_rule);
}

// Rows whose first rules come late, as when a rule file's first rules
// name tracks that a song lacks: the search begins at the latest first
// word of the four rows, and still finds the first rule in file order,
// one that lies in that very word included.
TEST(RuleIndex, RowsWhoseFirstRulesComeLateStillGiveTheFirstRule) {
    std::vector<AssignRule> table(4200);
    for (int i = 0; i < 4200; i++) {
        AssignRule& r = table[static_cast<size_t>(i)];
        std::snprintf(r.name, sizeof r.name, "r%d", i);
        // Rule 4000 lies in word 62, since 62 times 64 is 3968.
        bool late = i >= 4000;  // words 62 and later
        // The first 4000 rules name tracks 100 to 128 only. A lookup for a lower track can
        // therefore match nothing before rule 4000, where rules for any track and for tracks up to
        // 16 begin.
        r.track = static_cast<int16_t>(late ? (i % 4 == 0 ? -1 : 1 + i % 16) : 100 + i % 29);
        r.channel = static_cast<int8_t>(late && i % 3 == 0 ? -1 : 1 + i % 16);
        // From rule 4100 on the program is open. Programs 7 and 8 are named by no rule, so lookups
        // with them can match only in that last stretch.
        r.program = static_cast<int8_t>(i < 4100 ? i % 7 : -1);
        r.note = static_cast<int8_t>(i % 5 == 0 ? -1 : 60 + i % 3);
    }
    test_conversion().rules.rule_table = table.data();
    test_conversion().rules.rule_count = static_cast<int16_t>(table.size());
    build_rule_index(&test_conversion().rule_index, test_conversion().rules);
    int late_firsts = 0;
    // Tracks 17 and 99 are named by no rule and can only meet those for any track. Tracks 100, 101
    // and 128 also have early rules. Note 59 likewise matches only rules with an open note.
    for (int16_t track : {1, 2, 16, 17, 99, 100, 101, 128})
        for (int16_t channel = 1; channel <= 16; channel++)
            for (int16_t program = 0; program < 9; program++)
                for (int16_t note : {59, 60, 61, 62}) {
                    const AssignRule* expected = find_rule(test_conversion().rules, track,
                                                           channel, program, note);
                    const AssignRule* found = find_rule_indexed(
                        &test_conversion().rule_index, test_conversion().rules, track, channel,
                        program, note);
                    ASSERT_EQ(found, expected) << track << " " << channel << " " << program << " "
                                               << note;
                    // The default rule is ruled out first because it is not part of the vector,
                    // and ordering a pointer to it against the table's entries would say nothing.
                    // What remains counts the lookups answered by rule 4000 or later.
                    late_firsts += expected != &default_rule && expected >= &table[4000];
                }
    // The table holds such notes: most of them find their rule past word 62.
    EXPECT_GT(late_firsts, 1000);
    // As in the test before, the vector's memory is taken out of the shared rules while it is
    // still alive, and the index is rebuilt over the empty state.
    test_conversion().rules.rule_table = nullptr;
    test_conversion().rules.rule_count = -1;
    build_rule_index(&test_conversion().rule_index, test_conversion().rules);
}

}  // namespace
