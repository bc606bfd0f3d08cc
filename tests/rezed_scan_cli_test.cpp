// The built rezed program from the command line to the summary: each case
// runs it in a temporary folder and compares its whole output.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "console_texts.h"
#include "players.h"
#include "testkit/test_support.h"

namespace {

// Collects the entry names in a set, so that a comparison depends neither on the order in which
// readdir returns them nor on anything but the names. Files and folders count alike.
std::set<std::string> folder_entries(const std::string& path) {
    std::set<std::string> names;
    DIR* dir = opendir(path.c_str());
    // A folder that can't be opened gives the empty set. A caller that expects at least one entry
    // then fails on the comparison.
    if (!dir) return names;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        // Every folder lists itself and its parent. They are dropped here so that the expected
        // sets need only name what a test put there or a run wrote.
        if (name != "." && name != "..") names.insert(name);
    }
    closedir(dir);
    return names;
}

// Takes ints so that values above 127, such as 0x90, can be written in braces without a narrowing
// error. Each value is cut to one byte by the cast, so it should lie between 0 and 255.
Bytes b(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

// A meta event with delta time 0, so it falls on the same tick as the event before it. Types 1 to
// 15 are the ones that the echo cases use.
Bytes text(int type, const Bytes& data) {
    return meta_event(0, type, data);
}

// What a successful run prints after the echoed text events.
std::string summary_and_output(const std::string& summary, const std::string& rol) {
    // The summary is joined directly to "Channels used:", so it must bring its own leading space
    // and its line breaks. For example " 1 10\nPatches (programs) used:\n Channel 1: 0 24\n"
    // completes the channel line and adds the two program lines.
    return "Scanning done.\nChannels used:" + summary +
           "Assigning voices.\nBuilding .ROL file: " + rol + "\nConversion complete.\n";
}

// Starts with the line break that ends the "Channels used:" line. Thus " 4" + NO_PROGRAMS reads as
// channel 4 without programs, and NO_PROGRAMS alone as a song without any channel in use.
const std::string NO_PROGRAMS = "\nPatches (programs) used:\n None.\n";

// One run of rezed: what the folder holds beforehand, the arguments, and everything that the run
// must leave behind. The cases are built by position, so a new field in the middle shifts the
// values of every table below.
struct CliCase {
    const char* name;
    // Name and content of each input file, written into the temporary folder before the run.
    std::vector<std::pair<std::string, Bytes>> files;
    // Folders to create beside the files, for paths that pass through a folder or name one.
    std::vector<std::string> folders;
    std::vector<std::string> args;
    int status;
    // The complete standard output and, in the next field, the complete standard error. Both are
    // compared for equality, so one extra line or a message on the other stream fails the case.
    std::string out;
    std::string err;
    std::string rol;  // the file that the run must leave, if any
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show the parameter.
// Without it a failure would dump the raw bytes of the structure instead of the case's name.
void PrintTo(const CliCase& c, std::ostream* os) {
    *os << c.name;
}

class RezedScan : public ::testing::TestWithParam<CliCase> {};

// Prepares the folder, runs rezed in it and compares status, both streams and the list of entries.
// The expected entries grow along the way: first the inputs, then the folders, then the .rol file
// if the case names one.
TEST_P(RezedScan, PrintsExactly) {
    const CliCase& c = GetParam();
    TempDir dir;
    std::set<std::string> expected_entries;
    for (const auto& file : c.files) {
        write_file(dir.file(file.first), file.second);
        expected_entries.insert(file.first);
    }
    for (const std::string& folder : c.folders) {
        // A folder that can't be created ends the case here, because the run would then test
        // something else than the case describes.
        ASSERT_EQ(mkdir(dir.file(folder).c_str(), 0700), 0);
        expected_entries.insert(folder);
    }
    // The temporary folder is passed along as the run's directory, so the relative names in the
    // arguments refer to the files written above.
    RunResult r = run_program(REZED_PATH, c.args, dir.path);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    if (!c.rol.empty()) {
        expected_entries.insert(c.rol);
        // Only a non-empty output file is asked for. Its content is not compared in this test.
        EXPECT_GT(read_file(dir.file(c.rol)).size(), 0u);
    }
    // Nothing else is written, no output file after an error in particular.
    EXPECT_EQ(folder_entries(dir.path), expected_entries);
}

// The line that rezed prints once the song file is open. The cases whose file can't be opened
// expect an empty output without it, which tells a failed open from a failed read.
std::string scanning(const std::string& path) {
    return "Scanning Midi File: " + path + "\n";
}

// A song file "song.mid" whose run succeeds with the given echo and summary.
CliCase song_case(const char* name, const Bytes& song, const std::string& echo,
                  const std::string& summary) {
    // Standard error must hold the banner and nothing more, so a song that converts with a warning
    // can't use this helper and spells out its case in full. ExpectingTrackAssumingEnd is such a
    // case.
    return CliCase{name,
                   {{"song.mid", song}},
                   {},
                   {"song.mid"},
                   0,
                   scanning("song.mid") + echo + summary_and_output(summary, "song.rol"),
                   REZED_BANNER,
                   "song.rol"};
}

// A song file "bad.mid" whose scan ends with the reader's message.
CliCase error_case(const char* name, const Bytes& song, const std::string& echo,
                   const std::string& message) {
    // The echo comes before the failure, so the text events read up to that point stay in the
    // expected output. The empty last field means that a leftover bad.rol fails the case as an
    // unexpected entry.
    return CliCase{name,
                   {{"bad.mid", song}},
                   {},
                   {"bad.mid"},
                   1,
                   scanning("bad.mid") + echo,
                   REZED_BANNER + "Error: " + message + "\n",
                   ""};
}

// The header announces exactly `count` tracks and each of them has no content. Callers that append
// a further track do not change the header, so such a file holds one track more than it announces.
Bytes empty_tracks(int count) {
    Bytes out = midi_header(1, static_cast<uint16_t>(count), 96);
    for (int t = 0; t < count; t++) out += midi_track("");
    return out;
}

// Channels are counted from 0 in the events and from 1 in the summary: 0 and 9 appear as " 1 10".
// Channel 10 has notes but no program change, so only channel 1 gets a program line, "0 24".
const Bytes TWO_CHANNELS = midi_file(
    96, {program_change(0, 0, 0) + note_on(0, 0, 60, 64) + note_off(96, 0, 60, 0) +
             program_change(0, 0, 24) + note_on(0, 0, 62, 64) + note_off(96, 0, 62, 0),
         note_on(0, 9, 36, 100) + note_off(48, 9, 36, 0)});

std::vector<CliCase> command_line_cases() {
    std::vector<CliCase> cases;
    // Without arguments the usage goes to standard error after the banner, with status 1 and
    // nothing on standard output.
    cases.push_back({"NoArguments", {}, {}, {}, 1, "", REZED_BANNER + REZED_USAGE, ""});
    cases.push_back({"MidiFileMissing",
                     {},
                     {},
                     {"missing.mid"},
                     1,
                     "",
                     REZED_BANNER + "Error: Can't open MIDI file missing.mid.\n",
                     ""});
    // The rule file would fail with a syntax error if it were read.
    cases.push_back({"MidiFileMissingRuleFileNeverRead",
                     {{"rules.txt", "garbage\n"}},
                     {},
                     {"missing.mid", "rules.txt"},
                     1,
                     "",
                     REZED_BANNER + "Error: Can't open MIDI file missing.mid.\n",
                     ""});
    // The folder "sub" exists, so the path would resolve to plain "gone.mid". The message must
    // still repeat the argument unchanged.
    cases.push_back({"PathAsTyped",
                     {},
                     {"sub"},
                     {"./sub/../gone.mid"},
                     1,
                     "",
                     REZED_BANNER + "Error: Can't open MIDI file ./sub/../gone.mid.\n",
                     ""});
    // On Linux, fopen can open a folder for reading and only the read fails. The case asks for the
    // message of a failed open and no scanning line, so a folder has to be recognized before the
    // scan starts.
    cases.push_back({"MidiPathIsAFolder",
                     {},
                     {"song.mid"},
                     {"song.mid"},
                     1,
                     "",
                     REZED_BANNER + "Error: Can't open MIDI file song.mid.\n",
                     ""});
    // Reading this file fails at once with an I/O error: it must not pass
    // for an empty song.
    cases.push_back(
        {"ReadErrorOnTheOpenFile",
         {},
         {},
         {"/proc/self/mem"},
         1,
         scanning("/proc/self/mem"),
         REZED_BANNER + "Error: Can't read MIDI file /proc/self/mem: Input/output error\n",
         ""});
    // The rule file is scanned before the song, which fixes the order of the two blocks of output.
    // It holds only a comment line, hence the count of 0 rules. The two surplus arguments name
    // files that do not exist, and this must not matter.
    cases.push_back(
        {"ThirdArgumentIgnored",
         {{"song.mid", TWO_CHANNELS}, {"rules.txt", "# x\n"}},
         {},
         {"song.mid", "rules.txt", "extra", "more"},
         0,
         "Scanning rule file...\nScanning done.\n    0 assignment rules.\n" + scanning("song.mid") +
             summary_and_output(" 1 10\nPatches (programs) used:\n Channel 1: 0 24\n", "song.rol"),
         REZED_BANNER,
         "song.rol"});
    return cases;
}

std::vector<CliCase> summary_cases() {
    std::vector<CliCase> cases;
    cases.push_back(song_case("TwoChannelsTwoPrograms", TWO_CHANNELS, "",
                              " 1 10\nPatches (programs) used:\n Channel 1: 0 24\n"));
    // The two lists are independent. Channel 5 has only a note-off and is not listed as used,
    // while channel 3 has only a program change and still gets its program line.
    cases.push_back(song_case("NoNoteOns",
                              midi_file(96, {program_change(0, 2, 5) + note_off(0, 4, 60, 0)}), "",
                              "\nPatches (programs) used:\n Channel 3: 5\n"));
    // Velocity 1 is the smallest that starts a note and is enough to count channel 4 as used. The
    // second event, with velocity 0, ends that note.
    cases.push_back(song_case("NotesWithoutPrograms",
                              midi_file(96, {note_on(0, 3, 60, 1) + note_on(10, 3, 60, 0)}), "",
                              " 4" + NO_PROGRAMS));
    // Channel 2 selects 7 and 3 in the first track, then 7 again and 100 in the second. The
    // repeated 7 is not listed twice, which gives "7 3 100" across both tracks. Channels are in
    // ascending order, although channel 16 comes first in the file.
    cases.push_back(song_case(
        "ProgramsInOrderOfFirstUse",
        midi_file(96, {program_change(0, 15, 127) + program_change(0, 1, 7) +
                           program_change(0, 1, 3) + note_on(0, 15, 50, 9) + note_off(5, 15, 50, 0),
                       program_change(0, 1, 7) + program_change(0, 1, 100) + note_on(0, 1, 60, 9) +
                           note_on(5, 1, 60, 0)}),
        "", " 2 16\nPatches (programs) used:\n Channel 2: 7 3 100\n Channel 16: 127\n"));
    // No header is no song; a header that announces no track is an empty one.
    cases.push_back(error_case("EmptyFile", "", "", "expecting MThd"));
    cases.push_back({"HeaderOnly",
                     {{"head.mid", midi_header(0, 0, 96)}},
                     {},
                     {"head.mid"},
                     0,
                     scanning("head.mid") + summary_and_output(NO_PROGRAMS, "head.rol"),
                     REZED_BANNER,
                     "head.rol"});
    // Differs from HeaderOnly just in the announced count, 1 instead of 0. That alone turns a
    // successful empty song into an error.
    cases.push_back(error_case("HeaderWithoutItsTrack", midi_header(0, 1, 96), "",
                               "MIDI file ends after 0 of the 1 track chunks that its header "
                               "announces"));
    // Reading stops at what is not a track chunk and the song goes on.
    cases.push_back(
        {"ExpectingTrackAssumingEnd",
         {{"song.mid", TWO_CHANNELS + Bytes(2, '\0')}},
         {},
         {"song.mid"},
         0,
         scanning("song.mid") +
             summary_and_output(" 1 10\nPatches (programs) used:\n Channel 1: 0 24\n", "song.rol"),
         REZED_BANNER + "Error: expecting MTrk - assuming EOF\n",
         "song.rol"});
    // The chunk "JUNK" has length 0, so a reader that skipped it would find a complete track
    // behind it. The notes of that track are on channel 6, and the summary with channel 1 alone
    // shows that it was not read. The message goes to standard error, yet the status stays 0.
    cases.push_back(
        {"TracksAfterAnotherChunkAreNotRead",
         {{"song.mid", midi_file(96, {note_on(0, 0, 1, 1) + note_off(1, 0, 1, 0)}) + "JUNK" +
                           be32(0) + midi_track(note_on(0, 5, 1, 1) + note_off(1, 5, 1, 0))}},
         {},
         {"song.mid"},
         0,
         scanning("song.mid") + summary_and_output(" 1" + NO_PROGRAMS, "song.rol"),
         REZED_BANNER + "Error: expecting MTrk - assuming EOF\n",
         "song.rol"});
    return cases;
}

std::vector<CliCase> echo_cases() {
    std::vector<CliCase> cases;
    // The track number is counted from 1 and padded to two places, hence the space in " Trk: 1:".
    // The next case shows it with two digits, and OneHundredTwentyEightTracks with three.
    cases.push_back(song_case("TrackName", midi_file(96, {text(3, "Piano")}),
                              " Trk: 1: Track Name: Piano\n", NO_PROGRAMS));
    // The header announces 11 tracks, but the twelfth that follows is read and echoed all the
    // same. The announced count is a minimum here, not a limit.
    cases.push_back(song_case("TwelfthTrack", empty_tracks(11) + midi_track(text(1, "x")),
                              " Trk:12: Text Event: x\n", NO_PROGRAMS));
    // The length 4 is needed because the text contains a zero byte, at which a plain string
    // literal would end. The bytes 0xe9, 0x7f and 0 appear as escapes in lower-case hexadecimal,
    // and "!" as itself.
    cases.push_back(song_case("EscapedBytes", midi_file(96, {text(2, Bytes("\xe9\x7f\0!", 4))}),
                              " Trk: 1: Copyright: \\0xe9\\0x7f\\0x00!\n", NO_PROGRAMS));
    cases.push_back(song_case("LineBreaksEscapedTabAsItIs", midi_file(96, {text(5, "a\r\nb\tc")}),
                              " Trk: 1: Lyric: a\\0x0d\\0x0ab\tc\n", NO_PROGRAMS));
    // Types 8, 9 and 15 have no label of their own and are echoed as unrecognized rather than
    // dropped. An empty text still gets its line, with the space after the colon at its end.
    cases.push_back(song_case("UnrecognizedTypesAndEmptyText",
                              midi_file(96, {text(9, "nine") + text(15, "f") + text(6, "") +
                                             text(8, "e") + text(7, "cue") + text(4, "org")}),
                              " Trk: 1: Unrecognized: nine\n"
                              " Trk: 1: Unrecognized: f\n"
                              " Trk: 1: Marker: \n"
                              " Trk: 1: Unrecognized: e\n"
                              " Trk: 1: Cue Point: cue\n"
                              " Trk: 1: Instrument: org\n",
                              NO_PROGRAMS));
    // The echo follows the order of the tracks in the file, and all of it precedes "Scanning
    // done.". The notes between the texts leave no trace in it.
    cases.push_back(song_case(
        "EchoBetweenNotesOfSeveralTracks",
        midi_file(96,
                  {text(3, "One") + note_on(0, 0, 60, 1) + note_off(4, 0, 60, 0), text(3, "Two")}),
        " Trk: 1: Track Name: One\n Trk: 2: Track Name: Two\n", " 1" + NO_PROGRAMS));
    return cases;
}

std::vector<CliCase> reader_error_cases() {
    std::vector<CliCase> cases;
    const Bytes header = midi_header(1, 1, 96);
    // The explicit length keeps the four zero bytes and "WAVE" in the input. A literal alone would
    // end after "RIFF".
    cases.push_back(
        error_case("NotAMidiFile", Bytes("RIFF\0\0\0\0WAVE", 12), "", "expecting MThd"));
    // The tag is complete and the input ends within the length field after it. This makes it an
    // unexpected end, not a missing header.
    cases.push_back(error_case("EndInHeader", Bytes("MThd\0\0", 6), "", "unexpected EOF"));
    // The track claims 20 bytes but holds 11: 9 for the text event and 2 for a delta time and a
    // note-on status without its data. The text was complete before the end was reached, so its
    // echo remains.
    cases.push_back(error_case("EndInTrack",
                               header + "MTrk" + be32(20) + text(3, "Piano") + b({0, 0x90}),
                               " Trk: 1: Track Name: Piano\n", "unexpected EOF"));
    // A data byte needs an earlier channel message whose status it can continue, and here there is
    // none in the track.
    cases.push_back(error_case("DataByteFirst", header + midi_track(b({0, 0x3C, 0x40})), "",
                               "unexpected running status"));
    // A meta event supplies no status to continue either, but the message is a different one and
    // names the byte. With a channel message before the meta event the same bytes are valid, as
    // the RunningStatus test shows.
    cases.push_back(error_case("DataByteAfterMeta",
                               header + midi_track(text(1, "t") + b({0, 0x3C, 0x40})),
                               " Trk: 1: Text Event: t\n", "unexpected byte: 0x3c"));
    cases.push_back(
        error_case("ClockByte", header + midi_track(b({0, 0xF8})), "", "unexpected byte: 0xf8"));
    // 129 tracks are one more than rezed accepts. The next case has 128, 127 empty ones and one
    // with a text, and must convert, so the two together pin the limit from both sides.
    cases.push_back({"TooManyTracks",
                     {{"bad.mid", empty_tracks(129)}},
                     {},
                     {"bad.mid"},
                     1,
                     scanning("bad.mid"),
                     REZED_BANNER + "Error: Too many tracks\n",
                     ""});
    cases.push_back(song_case("OneHundredTwentyEightTracks",
                              empty_tracks(127) + midi_track(text(1, "last")),
                              " Trk:128: Text Event: last\n", NO_PROGRAMS));
    return cases;
}

// GoogleTest appends this name to the test's, as in
// CommandLine/RezedScan.PrintsExactly/NoArguments. It must therefore be unique within its table
// and consist of letters, digits and underscores.
std::string case_name(const ::testing::TestParamInfo<CliCase>& info) {
    return info.param.name;
}

// Each table becomes a group of its own, whose prefix can be used to select it with a test filter.
// A new table runs only once it has a line here.
INSTANTIATE_TEST_SUITE_P(CommandLine, RezedScan, ::testing::ValuesIn(command_line_cases()),
                         case_name);
INSTANTIATE_TEST_SUITE_P(Summary, RezedScan, ::testing::ValuesIn(summary_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(TextEcho, RezedScan, ::testing::ValuesIn(echo_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(ReaderErrors, RezedScan, ::testing::ValuesIn(reader_error_cases()),
                         case_name);

// A song whose data bytes after a meta and a system-exclusive event go on
// with the running status of the note before them converts to the bytes of
// the same song with every status byte written out, and midicsv reads the
// same notes from both.
TEST(RunningStatus, DataBytesAfterMetaOrSysexContinueTheLastChannelMessage) {
    const Bytes header = midi_header(1, 1, 96);
    // The note-on of channel 2 sets the status 0x91 for all the bare data bytes. After the text
    // event, 48, 62, 80 means: 48 ticks later, note 62 with velocity 80. After the
    // system-exclusive event, 48, 60, 0, 0, 62, 0 ends notes 60 and 62 by velocity 0.
    const Bytes running = header + midi_track(note_on(0, 1, 60, 90) + meta_event(0, 0x01, "x") +
                                              b({48, 62, 80}) + b({0, 0xF0, 0x01, 0xF7}) +
                                              b({48, 60, 0, 0, 62, 0}) + meta_event(0, 0x06, "m") +
                                              b({0, 64, 70, 96, 64, 0}) + meta_event(0, 0x2F, ""));
    // Must stay the same event for event as the song above, since any difference in time, note or
    // velocity would make the comparison fail for a reason other than the status bytes.
    const Bytes explicit_status = header +
                                  midi_track(note_on(0, 1, 60, 90) + meta_event(0, 0x01, "x") +
                                             note_on(48, 1, 62, 80) + b({0, 0xF0, 0x01, 0xF7}) +
                                             note_on(48, 1, 60, 0) + note_on(0, 1, 62, 0) +
                                             meta_event(0, 0x06, "m") + note_on(0, 1, 64, 70) +
                                             note_on(96, 1, 64, 0) + meta_event(0, 0x2F, ""));
    TempDir dir;
    write_file(dir.file("running.mid"), running);
    write_file(dir.file("explicit.mid"), explicit_status);
    RunResult a = run_program(REZED_PATH, {"running.mid"}, dir.path);
    RunResult b_run = run_program(REZED_PATH, {"explicit.mid"}, dir.path);
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b_run.status, 0) << b_run.err;
    // Running status is accepted without a message: only the banner may appear.
    EXPECT_EQ(a.err, REZED_BANNER);
    Bytes rol = read_file(dir.file("running.rol"));
    // Compared inside EXPECT_TRUE so that a failure prints the message instead of both binary
    // files.
    EXPECT_TRUE(rol == read_file(dir.file("explicit.rol"))) << "the two songs convert differently";
    EXPECT_GT(rol.size(), 1243u) << "no notes were written";
    // The check by midicsv is an addition. The comparison of the two .rol files has already been
    // made when the test is skipped here.
    if (find_program("midicsv").empty()) GTEST_SKIP() << "midicsv is not installed";
    RunResult csv_a = run_program(find_program("midicsv"), {"running.mid"}, dir.path);
    RunResult csv_b = run_program(find_program("midicsv"), {"explicit.mid"}, dir.path);
    ASSERT_EQ(csv_a.status, 0) << csv_a.err;
    EXPECT_EQ(csv_a.out, csv_b.out);
}

// ---- Banner integrity ----

struct BannerCase {
    // Path of the built program that is copied. The original itself is only read.
    const char* program;
    std::string banner;   // the bytes that are patched, wherever they stand
    size_t patched_at;    // offset of the changed byte within them
    std::string message;  // what a corrupt copy prints
    // Given as the only argument in the second run of the corrupt copy. Both possible inputs are
    // written for each case, so the name must be one of the two.
    const char* input;    // a valid input, which a corrupt copy must not read
};

// Copies the program and changes one byte of every occurrence of the banner.
std::string patched_copy(const TempDir& dir, const BannerCase& c, int* occurrences) {
    // Works on the whole program as bytes. The count goes back to the caller, who must check it:
    // with no occurrence the copy would be identical to the original.
    Bytes image = read_file(c.program);
    *occurrences = 0;
    for (size_t at = image.find(c.banner); at != Bytes::npos; at = image.find(c.banner, at + 1)) {
        // Flips the lowest bit, which changes the byte whatever its value: the "E" at offset 1 of
        // "REZED version" becomes "D". The file keeps its length, so nothing else in the program
        // moves.
        image[at + c.patched_at] = static_cast<char>(image[at + c.patched_at] ^ 0x01);
        ++*occurrences;
    }
    std::string path = dir.file("copy");
    write_file(path, image);
    // The copy needs the execute permission before it can be run.
    chmod(path.c_str(), 0700);
    return path;
}

TEST(BannerIntegrity, CorruptCopiesRefuseToRun) {
    // The offsets hit different parts of the banner. In "ZURIRU version", 0 is the first letter of
    // the name and 7 the "v". In the longer strings, 14 for REZED and 15 for ZURIRU are the first
    // character of the version number.
    const BannerCase cases[] = {
        {REZED_PATH, "REZED version", 1, "Error: Program corrupt.\n", "song.mid"},
        {REZED_PATH, "REZED version " TOOLS_VERSION "\n", 14, "Error: Program corrupt.\n",
         "song.mid"},
        {ZURIRU_PATH, "ZURIRU version", 0, "Program corrupt.\n", "bank.bnk"},
        {ZURIRU_PATH, "ZURIRU version", 7, "Program corrupt.\n", "bank.bnk"},
        {ZURIRU_PATH, "ZURIRU version " TOOLS_VERSION "\n", 15, "Program corrupt.\n", "bank.bnk"},
    };
    for (const BannerCase& c : cases) {
        // The parentheses make the first addition one with a std::string. Two plain character
        // pointers can't be added.
        SCOPED_TRACE(c.program + (" " + c.banner));
        TempDir dir;
        // An unchanged copy runs and prints its banner.
        std::string copy = dir.file("copy");
        write_file(copy, read_file(c.program));
        chmod(copy.c_str(), 0700);
        // This control run shows that copying alone does no harm. It must come before
        // patched_copy, which writes to the same path "copy".
        RunResult plain = run_program(copy, {}, dir.path);
        EXPECT_EQ(plain.status, 1);
        // Only the first line is compared, as the usage text may follow. The name is cut from the
        // case's banner at its first space, so the short and the long banners give the same
        // expected line.
        EXPECT_EQ(plain.err.substr(0, plain.err.find('\n') + 1),
                  c.banner.substr(0, c.banner.find(' ')) + " version " TOOLS_VERSION "\n");

        int occurrences = 0;
        std::string corrupt = patched_copy(dir, c, &occurrences);
        ASSERT_GT(occurrences, 0) << "banner not found in the program";
        write_file(dir.file("song.mid"), TWO_CHANNELS);
        write_file(dir.file("bank.bnk"), make_bank({{"PIANO1", 0, 0}, {"SNARE", 1, 7}}));
        // Once without arguments and once with a valid input. The same result for both shows that
        // the check precedes any look at the arguments, and 255 differs from the status 1 of the
        // ordinary errors.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{}, std::vector<std::string>{c.input}}) {
            RunResult r = run_program(corrupt, args, dir.path);
            EXPECT_EQ(r.status, 255);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, c.message);
        }
        // The name that rezed would give to the conversion of song.mid.
        EXPECT_FALSE(file_exists(dir.file("song.rol")));
    }
}

// ---- Every prefix of a valid file ----

// A multi-track song built piece by piece, remembering where each chunk
// starts and after which byte each text event is echoed.
struct Fixture {
    // The song so far. Its length at any moment is the offset of the next piece, and both lists
    // below are filled from it, so header() must be called first and the tracks in their order.
    Bytes bytes;
    std::vector<size_t> chunk_starts;
    std::vector<std::pair<size_t, std::string>> echoes;  // end offset, line

    void header() {
        chunk_starts.push_back(bytes.size());
        // Announces 4 tracks, so exactly four calls of track() have to follow. error_at() takes
        // the number it reports from the chunks really added, not from this value.
        bytes += midi_header(1, 4, 96);
    }
    // Pieces of one track; a piece with a line is a text event.
    void track(int number, const std::vector<std::pair<Bytes, std::string>>& pieces) {
        chunk_starts.push_back(bytes.size());
        // The length field stands before the content, so the pieces are added up first and
        // appended in a second pass.
        size_t length = 0;
        for (const auto& piece : pieces) length += piece.first.size();
        bytes += "MTrk" + be32(static_cast<uint32_t>(length));
        for (const auto& piece : pieces) {
            bytes += piece.first;
            if (!piece.second.empty()) {
                char prefix[16];
                std::snprintf(prefix, sizeof prefix, " Trk:%2d: ", number);
                // Records the offset just behind the event, because a text is echoed only when its
                // last byte has been read.
                echoes.push_back({bytes.size(), prefix + piece.second + "\n"});
            }
        }
    }
    // Only the whole file converts. A cut at or inside the header's tag
    // leaves no header; one at or inside a track's tag leaves fewer tracks
    // than the header announces; any other cut ends the input inside a chunk.
    bool ends_normally(size_t cut) const { return cut == bytes.size(); }
    // Gives the message for a cut before the end of the file; callers check ends_normally() first.
    // With a header of 14 bytes the first track starts at 14: cuts at 14 to 17 report 0 of the 4
    // tracks, while a cut at 18, right after the tag, is an unexpected end.
    std::string error_at(size_t cut) const {
        for (size_t chunk = 0; chunk < chunk_starts.size(); chunk++) {
            size_t start = chunk_starts[chunk];
            if (cut < start || cut >= start + 4) continue;
            if (chunk == 0) return "expecting MThd";
            // Chunk 0 is the header, so chunk number n is track n, and n - 1 tracks are complete
            // before it. A cut at the start of track 4 gives "3 of the 4".
            return "MIDI file ends after " + std::to_string(chunk - 1) + " of the " +
                   std::to_string(chunk_starts.size() - 1) +
                   " track chunks that its header announces";
        }
        return "unexpected EOF";
    }
    // A cut exactly at the end of a text event includes its line, and one byte less leaves it out.
    // The lines come in file order.
    std::string echo_before(size_t cut) const {
        std::string out;
        for (const auto& e : echoes)
            if (e.first <= cut) out += e.second;
        return out;
    }
};

// Mixes many kinds of event so that the cuts fall inside each of them: meta events, program
// changes, running status, a controller, a pitch bend and system-exclusive data. The two texts
// with bytes outside printable ASCII also test the escapes.
Fixture prefix_fixture() {
    Fixture f;
    f.header();
    f.track(1, {{text(3, "Conductor"), "Track Name: Conductor"},
                {tempo_event(0, 500000), ""},
                {time_signature(0, 3, 2), ""},
                {meta_event(0, 0x59, b({0xFD, 0x00})), ""},
                {meta_event(0, 0x54, b({1, 2, 3, 4, 5})), ""},
                {text(2, Bytes("\xa9 2024", 6)), "Copyright: \\0xa9 2024"},
                {meta_event(0, 0x2F, ""), ""}});
    // The note events in the second piece share the status 0x90, and their deltas of 10 and 86 add
    // up to 96 ticks. The note-off later on waits 0x81 = 129 ticks, which takes two bytes as a
    // variable-length number, so one cut falls between them.
    f.track(2, {{program_change(0, 0, 0), ""},
                {b({0, 0x90, 0x3C, 0x40, 10, 0x3E, 0x40, 86, 0x3C, 0x00, 0, 0x3E, 0x00}), ""},
                {b({0, 0xB0, 0x07, 0x64, 0, 0xE0, 0x00, 0x40}), ""},
                {b({0, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}), ""},
                {program_change(0, 0, 24), ""},
                {note_on(0, 0, 64, 80) + note_off(0x81, 0, 64, 0), ""},
                {text(5, "la\r\nla"), "Lyric: la\\0x0d\\0x0ala"},
                {meta_event(0, 0x2F, ""), ""}});
    // 0xF7 here introduces an escaped block of 2 bytes and is not the end of a message. The last
    // note event ends note 36 after 0x30 = 48 ticks by velocity 0.
    f.track(3, {{note_on(0, 9, 36, 100), ""},
                {b({0, 0xF7, 0x02, 0xF3, 0x01}), ""},
                {meta_event(0, 0x7F, b({0, 0, 0x41})), ""},
                {meta_event(0, 0x21, b({0})), ""},
                {text(6, "A"), "Marker: A"},
                {b({0x30, 0x99, 0x24, 0x00}), ""},
                {meta_event(0, 0x2F, ""), ""}});
    // A track without content is just its tag and a length of 0. The cuts inside it are therefore
    // all in the tag or the length field.
    f.track(4, {});
    return f;
}

TEST(RezedPrefixes, EveryPrefixEndsWithTheReadersError) {
    Fixture f = prefix_fixture();
    TempDir dir;
    std::vector<std::vector<std::string>> runs;
    // Runs from the empty file to the whole one inclusive. One job is added per cut, so the index
    // of a job is the length of its prefix, and the loop over the results relies on that.
    for (size_t cut = 0; cut <= f.bytes.size(); cut++) {
        std::string name = "p" + std::to_string(cut) + ".mid";
        write_file(dir.file(name), f.bytes.substr(0, cut));
        runs.push_back({name});
    }
    // All prefixes are converted in one folder, 12 at a time. The number in each name keeps their
    // inputs and outputs apart.
    std::vector<RunResult> results = run_programs(REZED_PATH, runs, dir.path, 12);

    std::set<std::string> expected_entries;
    for (size_t cut = 0; cut <= f.bytes.size(); cut++) {
        SCOPED_TRACE("prefix of " + std::to_string(cut) + " bytes");
        const RunResult& r = results[cut];
        std::string name = "p" + std::to_string(cut);
        expected_entries.insert(name + ".mid");
        // Whether the run succeeds or fails, its output starts with the scanning line and the
        // texts that were complete before the cut.
        std::string begin = scanning(name + ".mid") + f.echo_before(cut);
        if (f.ends_normally(cut)) {
            expected_entries.insert(name + ".rol");
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, REZED_BANNER);
            EXPECT_EQ(r.out.substr(0, begin.size()), begin);
            std::string end = "Assigning voices.\nBuilding .ROL file: " + name +
                              ".rol\nConversion complete.\n";
            EXPECT_GE(r.out.size(), end.size());
            // Compares the end of the output. The minimum keeps the start position from going
            // below zero when the output is shorter than the expected end, so the test reports a
            // difference instead of throwing an exception.
            EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), end.size())), end);
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, REZED_BANNER + "Error: " + f.error_at(cut) + "\n");
            // Here the output must be equal to the beginning, not just start with it: after a
            // reader's error no summary may follow.
            EXPECT_EQ(r.out, begin);
        }
    }
    // Every input is still there, and the only .rol file is that of the whole song.
    EXPECT_EQ(folder_entries(dir.path), expected_entries);

    // The whole file, in full.
    EXPECT_EQ(results.back().out,
              scanning("p" + std::to_string(f.bytes.size()) + ".mid") +
                  f.echo_before(f.bytes.size()) +
                  summary_and_output(" 1 10\nPatches (programs) used:\n Channel 1: 0 24\n",
                                     "p" + std::to_string(f.bytes.size()) + ".rol"));
}

}  // namespace
