// The MIDI reader on its own: an in-memory byte source and a set of handlers
// that log every call with its arguments and the reader's track_time.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "midi/midi_reader.h"
#include "testkit/test_support.h"

namespace {

// Checks a MIDI reader by comparing a written log of its handler calls with the log expected for a
// given byte string. The log_ handlers append one line per call to the shared list, taking times
// from the shared reader, and the number of get_byte calls closes the log, so that reading too far
// shows as well. Two case tables drive this path: one for inputs read to their end, one for inputs
// that stop the reading. Separate tests cover the number and buffer functions, empty slots and
// stops asked for by a handler or the source. Since reader and log are global, a test has to reset
// them before it installs its handlers and its byte source.
MidiReader reader;
// One line per handler call, in call order. Tests that do not go through install_recorder have to
// clear it themselves before they use it.
std::vector<std::string> calls;

// The attribute lets the compiler check the arguments against the format string: argument 1 is the
// format, the checked values start at argument 2. It stands on a declaration of its own because
// GCC does not take it on a definition.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    // vsnprintf cuts longer text off at 511 characters. Byte dumps can be far longer, so hex
    // builds them from short pieces and the handlers join them with + after formatting.
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

// Read from the global reader at the moment of the call, so a handler's line carries the time the
// reader had reached when it delivered that event. Printed unsigned, to let times above 2^31
// appear as they are, such as 4294967295.
std::string at() {
    return format(" @%u", static_cast<unsigned>(reader.track_time));
}

std::string hex(int32_t length, const uint8_t* data) {
    // Tested before the length, so an empty message with a null pointer logs " NULL" while one
    // with a usable pointer logs nothing. That is how "text 1 0 @0" in an expected log also
    // asserts a non-null pointer.
    if (!data) return " NULL";
    std::string out;
    for (int32_t i = 0; i < length; i++) out += format(" %02x", data[i]);
    return out;
}

// Turns a log into one text with a newline after each entry, so that a failed EXPECT_EQ shows the
// two logs as a line-by-line difference. An empty log becomes the empty string.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

// Logs the position in the input instead of the track time, because the expected logs check how
// many bytes had been asked for when the error was reported.
void log_error(MidiReader*, const char* message) {
    calls.push_back(format("error(%s) after %zu bytes", message, byte_source_calls()));
}
// Carries no time: the header comes before any track has started.
void log_header(MidiReader*, uint16_t format_word, uint16_t tracks, uint16_t division) {
    calls.push_back(format("header %u %u %u", format_word, tracks, division));
}
void log_track_start(MidiReader*) {
    calls.push_back("track_start" + at());
}
void log_track_end(MidiReader*) {
    calls.push_back("track_end" + at());
}
// Numbers are logged in decimal, whatever the notation of the input. The bytes 0x92 0x3C 0x40
// become "note_on 2 60 64", with channels counted from 0.
void log_note_on(MidiReader*, int16_t c, int16_t k, int16_t v) {
    calls.push_back(format("note_on %d %d %d", c, k, v) + at());
}
void log_note_off(MidiReader*, int16_t c, int16_t k, int16_t v) {
    calls.push_back(format("note_off %d %d %d", c, k, v) + at());
}
void log_key_pressure(MidiReader*, int16_t c, int16_t k, int16_t p) {
    calls.push_back(format("key_pressure %d %d %d", c, k, p) + at());
}
void log_controller(MidiReader*, int16_t c, int16_t n, int16_t v) {
    calls.push_back(format("controller %d %d %d", c, n, v) + at());
}
// The two data bytes stay apart as delivered and are not joined into one 14-bit value: 0xE6 0x00
// 0x40 logs "pitch_bend 6 0 64".
void log_pitch_bend(MidiReader*, int16_t c, int16_t low, int16_t high) {
    calls.push_back(format("pitch_bend %d %d %d", c, low, high) + at());
}
void log_program(MidiReader*, int16_t c, int16_t p) {
    calls.push_back(format("program %d %d", c, p) + at());
}
void log_channel_pressure(MidiReader*, int16_t c, int16_t p) {
    calls.push_back(format("channel_pressure %d %d", c, p) + at());
}
// The length and the data include the leading 0xF0, so an event with a stated length of 5 logs
// "sysex 6 f0 ...".
void log_sysex(MidiReader*, int32_t length, const uint8_t* data) {
    calls.push_back(format("sysex %d", length) + hex(length, data) + at());
}
// Unlike a sysex, the status byte is not part of the data: a stated length of 2 logs "escape 2"
// and two bytes.
void log_escape(MidiReader*, int32_t length, const uint8_t* data) {
    calls.push_back(format("escape %d", length) + hex(length, data) + at());
}
// The type is printed in hexadecimal here but in decimal by log_text, so expected lines have to
// follow the right one: "meta_other 0x10 0" against "text 15 1 41".
void log_meta_other(MidiReader*, int16_t type, int32_t length, const uint8_t* data) {
    calls.push_back(format("meta_other 0x%02x %d", type, length) + hex(length, data) + at());
}
void log_sequence_number(MidiReader*, uint16_t n) {
    calls.push_back(format("sequence_number %u", n) + at());
}
void log_end_of_track_meta(MidiReader*) {
    calls.push_back("end_of_track_meta" + at());
}
// The five values are signed, so a byte with its top bit set logs as a negative number: 0x80 as
// -128 and 0xFF as -1.
void log_smpte(MidiReader*, int16_t h, int16_t m, int16_t s, int16_t f, int16_t ff) {
    calls.push_back(format("smpte %d %d %d %d %d", h, m, s, f, ff) + at());
}
void log_tempo(MidiReader*, uint32_t t) {
    calls.push_back(format("tempo %u", t) + at());
}
// Prints the four bytes as they came. The second one is not turned into a note value: 0x04 0x02
// 0x18 0x08 logs "time_signature 4 2 24 8".
void log_time_signature(MidiReader*, int16_t n, int16_t d, int16_t c, int16_t q) {
    calls.push_back(format("time_signature %d %d %d %d", n, d, c, q) + at());
}
void log_key_signature(MidiReader*, int16_t sf, int16_t mi) {
    calls.push_back(format("key_signature %d %d", sf, mi) + at());
}
void log_sequencer_specific(MidiReader*, int32_t length, const uint8_t* data) {
    calls.push_back(format("sequencer_specific %d", length) + hex(length, data) + at());
}
void log_text(MidiReader*, int16_t type, int32_t length, const uint8_t* data) {
    calls.push_back(format("text %d %d", type, length) + hex(length, data) + at());
}

// Every slot but get_byte gets a logging handler.
void install_recorder() {
    calls.clear();
    // The reader is reused between tests, so it is freed before it is set up again. On the very
    // first call it is still the zero-initialized global.
    reader_free(&reader);
    reader_init(&reader);
    // Tests that want a different handler replace a slot after this function has run, as a later
    // call would overwrite their choice.
    ReaderHandlers& h = reader.handlers;
    h.on_error = log_error;
    h.on_header = log_header;
    h.on_track_start = log_track_start;
    h.on_track_end = log_track_end;
    h.on_note_on = log_note_on;
    h.on_note_off = log_note_off;
    h.on_key_pressure = log_key_pressure;
    h.on_controller = log_controller;
    h.on_pitch_bend = log_pitch_bend;
    h.on_program = log_program;
    h.on_channel_pressure = log_channel_pressure;
    h.on_sysex = log_sysex;
    h.on_escape = log_escape;
    h.on_meta_other = log_meta_other;
    h.on_sequence_number = log_sequence_number;
    h.on_end_of_track_meta = log_end_of_track_meta;
    h.on_smpte_offset = log_smpte;
    h.on_tempo = log_tempo;
    h.on_time_signature = log_time_signature;
    h.on_key_signature = log_key_signature;
    h.on_sequencer_specific = log_sequencer_specific;
    h.on_text = log_text;
}

// The line that ends the log of a reading that stopped: how, and after
// how many get_byte calls.
std::string stop_line() {
    // Maps the reader's stop state to text. The last branch keeps a reading that returned false
    // without recording a stop visible as "not stopped", instead of letting it pass for one of the
    // known ends.
    const char* how = reader.stop == READER_FAULT            ? reader.fault_message
                      : reader.stop == READER_STOPPED        ? "stopped"
                      : reader.stop == READER_OUT_OF_MEMORY  ? "out of memory"
                                                             : "not stopped";
    return format("fault(%s) after %zu bytes", how, byte_source_calls());
}

// Reads the bytes with every handler logging; the log ends with the number
// of get_byte calls, so that reading ahead or past the end shows, or with
// the stop of a reading that did not read to the end.
std::vector<std::string> read_logged(const Bytes& bytes) {
    install_recorder();
    // Comes after install_recorder, which sets the reader up anew and leaves the get_byte slot to
    // this call.
    set_byte_source(&reader, bytes);
    if (read_midi_file(&reader))
        calls.push_back(format("returned after %zu calls", byte_source_calls()));
    else
        calls.push_back(stop_line());
    // Returns a copy, so the caller's log is unaffected when the next reading clears the shared
    // list.
    return calls;
}

// Takes ints, so values from 0x80 to 0xFF can be listed without narrowing errors, next to
// character constants such as 't'. Zero bytes are kept too, where a plain string literal would end
// at the first one.
Bytes b(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

// The usual start of an input: format 1, one announced track, division 96, 14 bytes in all.
// HEADER_LOG is the line it produces, so the two have to change together.
const Bytes HEADER = midi_header(1, 1, 96);
const std::string HEADER_LOG = "header 1 1 96";

// One input that the reader takes to its regular end, with the complete log it must give. The name
// becomes part of the test's name, so it has to be unique within its table and made of letters,
// digits or underscores.
struct ReadCase {
    const char* name;
    Bytes input;
    std::vector<std::string> expected;  // the final "returned after" line included
};

// One call more than there are bytes: the reader learns that the input is over by asking once more
// at the place where the next tag would be. A 22-byte input therefore gives "returned after 23
// calls".
std::string returned(const Bytes& input) {
    return format("returned after %zu calls", input.size() + 1);
}

// GoogleTest finds this overload through the type's namespace and prints the case's name in place
// of a dump of its bytes.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadTable : public ::testing::TestWithParam<ReadCase> {};

// The whole check for both tables. A missing, extra or misplaced call, a wrong argument, a wrong
// time and a wrong byte count all show up as a difference between the two texts.
TEST_P(ReadTable, DeliversEveryEventInOrder) {
    const ReadCase& c = GetParam();
    EXPECT_EQ(joined(read_logged(c.input)), joined(c.expected));
}

// One track chunk holding the events, after the usual header.
Bytes one_track(const Bytes& events) {
    return HEADER + midi_track(events);
}

// Surrounds the events' lines with those that a single track adds: the header, the track's bounds
// and the final count. It needs the whole input, header included, because the count is derived
// from its size.
std::vector<std::string> with_track(std::vector<std::string> events, const Bytes& input,
                                    uint32_t end_time) {
    std::vector<std::string> out{HEADER_LOG, "track_start @0"};
    out.insert(out.end(), events.begin(), events.end());
    out.push_back(format("track_end @%u", end_time));
    out.push_back(returned(input));
    return out;
}

// Builds a case from a single track's events. end_time is the time of the last event, since the
// track's end is logged with the time reached by then; the default 0 suits tracks whose delta
// times are all 0.
ReadCase track_case(const char* name, const Bytes& events, std::vector<std::string> expected,
                    uint32_t end_time = 0) {
    Bytes input = one_track(events);
    return ReadCase{name, input, with_track(std::move(expected), input, end_time)};
}

Bytes sysex_300() {
    Bytes data;
    // Keeps the bytes below 0x80 and makes neighbours differ, so a lost or shifted byte is
    // noticed: i = 18 gives 126, and i = 19 gives 133 & 127 = 5.
    for (int i = 0; i < 300; i++) data += static_cast<char>(i * 7 & 0x7F);
    return data;
}

// The count is 301 because the 0xF0 in front of the 300 data bytes is delivered with them.
std::string sysex_300_log() {
    Bytes data = sysex_300();
    std::string out = "sysex 301 f0";
    for (char c : data) out += format(" %02x", static_cast<uint8_t>(c));
    return out + " @0";
}

// Cases about headers, chunk tags and chunk lengths. A block computes its byte counts from the
// pieces of its input, so the expected position moves along when a piece changes.
std::vector<ReadCase> framing_cases() {
    std::vector<ReadCase> cases;
    {
        // A header that announces no track needs none.
        Bytes in = midi_header(0, 0, 96);
        cases.push_back({"HeaderOnly", in, {"header 0 0 96", returned(in)}});
    }
    {
        // Of the 10 header bytes, 6 are the three words and 4 are left to skip. Without the skip,
        // the bytes 1 2 3 4 would be taken for the next tag.
        Bytes in = "MThd" + be32(10) + be16(0) + be16(1) + be16(480) + b({1, 2, 3, 4}) +
                   midi_track("");
        cases.push_back({"HeaderOfTenSkipsFourBytes",
                         in,
                         {"header 0 1 480", "track_start @0", "track_end @0", returned(in)}});
    }
    {
        // The next tag is looked for right after the division.
        Bytes in = "MThd" + be32(4) + be16(0) + be16(1) + be16(96) + midi_track("");
        // The three words take 6 bytes although the length says 4. The count of bytes left falls
        // to -2, which leaves nothing to skip.
        cases.push_back({"HeaderOfFourStillReadsItsFields",
                         in,
                         {"header 0 1 96", "track_start @0", "track_end @0", returned(in)}});
    }
    {
        // A length with its top bit set counts as no bytes at all.
        Bytes in = "MThd" + be32(0x80000010u) + be16(2) + be16(1) + be16(0x6728) + midi_track("");
        // As a signed number 0x80000010 is -2147483632, and reading the three words takes it to
        // -2147483638, still negative, so nothing is skipped. The division 0x6728 has its top bit
        // clear and is delivered as 26408.
        cases.push_back({"HeaderLengthWithTopBitSkipsNothing",
                         in,
                         {"header 2 1 26408", "track_start @0", "track_end @0", returned(in)}});
    }
    {
        Bytes in = midi_header(0, 1, 96) + midi_track("") + midi_track(note_on(10, 0, 1, 2));
        // One track is announced and two are read. The second one starts at time 0 again, so its
        // note with delta 10 is logged at 10.
        cases.push_back({"HeaderCountDoesNotLimitTracks",
                         in,
                         {"header 0 1 96", "track_start @0", "track_end @0", "track_start @0",
                          "note_on 0 1 2 @10", "track_end @10", returned(in)}});
    }
    {
        // Another chunk in place of the announced tracks ends the reading,
        // however many tracks are missing.
        Bytes in = midi_header(1, 3, 96) + midi_track("") + "XFIL" + be32(0);
        // The header, an empty track chunk of 8 bytes, and one byte of the next tag: the X already
        // differs from the M of MTrk, so the reader asks for nothing after it.
        size_t at_tag = midi_header(1, 3, 96).size() + 8 + 1;
        // The mismatch goes to on_error and the reading still returns true, even with two tracks
        // missing. An input that simply ends too early is a fault instead, as in the case
        // TwoOfThreeTracks.
        cases.push_back({"OtherChunkInPlaceOfAnnouncedTracks",
                         in,
                         {"header 1 3 96", "track_start @0", "track_end @0",
                          format("error(expecting MTrk - assuming EOF) after %zu bytes", at_tag),
                          format("returned after %zu calls", at_tag)}});
    }
    {
        // The first zero byte already fails to match, so the second is never asked for; hence the
        // counts of one less than the input's size.
        Bytes in = HEADER + midi_track("") + b({0, 0});
        cases.push_back(
            {"TwoZeroBytesAfterTheTracks",
             in,
             {HEADER_LOG, "track_start @0", "track_end @0",
              format("error(expecting MTrk - assuming EOF) after %zu bytes", in.size() - 1),
              format("returned after %zu calls", in.size() - 1)}});
    }
    {
        Bytes in = HEADER + midi_track(note_on(0, 0, 1, 1)) + "XFIL" + be32(0) +
                   midi_track(note_on(0, 0, 2, 2));
        // The second track chunk behind XFIL is valid, but it is neither read nor delivered: the
        // count stops at the X.
        size_t at_tag = HEADER.size() + midi_track(note_on(0, 0, 1, 1)).size() + 1;
        cases.push_back({"OtherChunkEndsTheReading",
                         in,
                         {HEADER_LOG, "track_start @0", "note_on 0 1 1 @0", "track_end @0",
                          format("error(expecting MTrk - assuming EOF) after %zu bytes", at_tag),
                          format("returned after %zu calls", at_tag)}});
    }
    {
        // Tags are compared case-sensitively; the bytes after a mismatch are not read.
        Bytes in = HEADER + "MTRK" + be32(0);
        // M and T match; the third byte, R instead of r, is the last one read.
        size_t at_tag = HEADER.size() + 3;
        cases.push_back(
            {"TrackTagIsCaseSensitive",
             in,
             {HEADER_LOG, format("error(expecting MTrk - assuming EOF) after %zu bytes", at_tag),
              format("returned after %zu calls", at_tag)}});
    }
    {
        Bytes in = HEADER + midi_track("") + "MTr";
        // An input that ends inside a tag counts as a regular end once the announced number of
        // tracks has been read. No error is logged, and the final count is the usual one more than
        // the size.
        cases.push_back({"EndInsideATrackTagAfterTheAnnouncedTracks",
                         in,
                         {HEADER_LOG, "track_start @0", "track_end @0", returned(in)}});
    }
    {
        // A track length with its top bit set holds no events; the next tag follows it.
        Bytes in = HEADER + "MTrk" + be32(0xFFFFFFF0u) + midi_track(note_on(3, 1, 2, 3));
        // 0xFFFFFFF0 is -16 as a signed number, so the track ends before its first event, and the
        // second MTrk is found directly behind the length.
        cases.push_back({"TrackLengthWithTopBitHoldsNothing",
                         in,
                         {HEADER_LOG, "track_start @0", "track_end @0", "track_start @0",
                          "note_on 1 2 3 @3", "track_end @3", returned(in)}});
    }
    return cases;
}

std::vector<ReadCase> event_cases() {
    std::vector<ReadCase> cases;
    // With no events, the track's start and end are still delivered, both at time 0. No
    // end-of-track meta event is needed.
    cases.push_back(track_case("EmptyTrack", "", {}));
    {
        Bytes in = HEADER +
                   midi_track(note_on(0, 0, 60, 1) + note_on(96, 0, 61, 2) +
                              note_on(96, 0, 62, 3)) +
                   midi_track(note_on(10, 1, 1, 1));
        // The delta times 0, 96 and 96 add up to 0, 96 and 192. The second track begins from 0,
        // which puts its note at 10 and not at 202.
        cases.push_back({"TimesAddUpAndRestartPerTrack",
                         in,
                         {HEADER_LOG, "track_start @0", "note_on 0 60 1 @0", "note_on 0 61 2 @96",
                          "note_on 0 62 3 @192", "track_end @192", "track_start @0",
                          "note_on 1 1 1 @10", "track_end @10", returned(in)}});
    }
    // The first delta time is the largest 32-bit value, 4294967295. Adding the second one, 2,
    // passes 2^32 and leaves 1, which is also the track's end time.
    cases.push_back(track_case("TimeWrapsModulo32Bits",
                               b({0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 0x90, 1, 1, 2, 0x90, 2, 2}),
                               {"note_on 0 1 1 @4294967295", "note_on 0 2 2 @1"}, 1));
    // The second message leaves out its status byte and reuses 0x90. Its velocity of 0 is
    // delivered as note_on with 0, not turned into note_off.
    cases.push_back(track_case("RunningStatusAndVelocityZero",
                               b({0, 0x90, 0x3C, 0x40, 0, 0x3C, 0x00}),
                               {"note_on 0 60 64 @0", "note_on 0 60 0 @0"}));
    // A data byte after a meta, system-exclusive or 0xF7 event continues the
    // last channel message's running status, and so do the events after it.
    cases.push_back(track_case(
        "RunningStatusContinuesAfterMetaSysexAndEscape",
        b({0,    0x92, 0x3C, 0x40, 0,    0xFF, 0x01, 0x01, 't',  5,    0x3C, 0x00, 0,    0x3E, 0x41,
           0,    0xF0, 0x01, 0xF7, 0,    0x3E, 0x00, 0,    0xF7, 0x01, 0x01, 0,    0xC3, 0x05, 0,
           0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0,    0x06, 0,    0xFF, 0x2F, 0x00, 0,    0x07}),
        {"note_on 2 60 64 @0", "text 1 1 74 @0", "note_on 2 60 0 @5", "note_on 2 62 65 @5",
         "sysex 2 f0 f7 @5", "note_on 2 62 0 @5", "escape 1 01 @5", "program 3 5 @5",
         "tempo 500000 @5", "program 3 6 @5", "end_of_track_meta @5", "program 3 7 @5"},
        5));
    // The byte after 0x10 is already the next delta time. Taking two data bytes would swallow it
    // and put the following 0x11 out of step.
    cases.push_back(track_case("ProgramTakesOneDataByte", b({0, 0xC5, 0x10, 0, 0x11}),
                               {"program 5 16 @0", "program 5 17 @0"}));
    // The upper half of the status byte picks the handler, the lower half is the channel: 0x9F is
    // a note_on on channel 15. The delta time of 1 from the second event on gives the times 0 to
    // 7, so a skipped event shifts the lines after it.
    cases.push_back(
        track_case("EveryChannelMessage",
                   b({0, 0x81, 1,    2, 1, 0x9F, 3,  4, 1,    0xA2, 5,    6, 1,    0xB3, 7,
                      8, 1,    0xC4, 9, 1, 0xD5, 10, 1, 0xE6, 0x00, 0x40, 1, 0xEE, 0x7F, 0x7F}),
                   {"note_off 1 1 2 @0", "note_on 15 3 4 @1", "key_pressure 2 5 6 @2",
                    "controller 3 7 8 @3", "program 4 9 @4", "channel_pressure 5 10 @5",
                    "pitch_bend 6 0 64 @6", "pitch_bend 14 127 127 @7"},
                   7));
    // Data bytes are taken as read, a status byte among them included.
    cases.push_back(track_case("DataBytesAreNotChecked", b({0, 0x90, 0x3C, 0x90, 0, 0xC0, 0xFF}),
                               {"note_on 0 60 144 @0", "program 0 255 @0"}));
    // The closing 0xF7 is inside the stated length of 5 and is handed over as data; with the 0xF0
    // in front, 6 bytes arrive.
    cases.push_back(track_case("SysexWithItsClosingByte",
                               b({0, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}),
                               {"sysex 6 f0 7e 7f 09 01 f7 @0"}));
    cases.push_back(track_case("SysexOfLengthZero", b({0, 0xF0, 0x00}), {"sysex 1 f0 @0"}));
    cases.push_back(
        track_case("EscapePacket", b({0, 0xF7, 0x02, 0xF3, 0x01}), {"escape 2 f3 01 @0"}));
    // The line has no " NULL", so the handler must get a valid pointer with the length 0.
    cases.push_back(track_case("EscapeOfLengthZero", b({0, 0xF7, 0x00}), {"escape 0 @0"}));
    // The tempo event behind the 300 bytes shows that the reader is still in step with the input
    // after its message buffer has grown.
    cases.push_back(track_case("LongSysexGrowsTheBuffer",
                               vlq(0) + '\xF0' + vlq(300) + sysex_300() + tempo_event(0, 500000),
                               {sysex_300_log(), "tempo 500000 @0"}));
    cases.push_back(
        track_case("MetaDecodings",
                   b({0,    0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,        // tempo
                      0,    0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08,  // time signature
                      0,    0xFF, 0x59, 0x02, 0xFD, 0x00,              // key signature
                      0,    0xFF, 0x00, 0x02, 0x00, 0x07,              // sequence number
                      0,    0xFF, 0x00, 0x02, 0xFF, 0xFE,              // sequence number, unsigned
                      0,    0xFF, 0x54, 0x05, 0x61, 0x3B, 0x80, 0x1D, 0xFF,  // SMPTE offset
                      0,    0xFF, 0x03, 0x05, 'P',  'i',  'a',  'n',  'o',   // track name
                      0,    0xFF, 0x01, 0x00,                                // empty text
                      0,    0xFF, 0x0F, 0x01, 0x41,                          // last text type
                      0,    0xFF, 0x21, 0x01, 0x00,  // port: no slot of its own
                      0,    0xFF, 0x10, 0x00, 0,    0xFF, 0x2E, 0x00, 0,    0xFF, 0x30, 0x00,
                      0,    0xFF, 0x50, 0x00, 0,    0xFF, 0x52, 0x00, 0,    0xFF, 0x57, 0x00,
                      0,    0xFF, 0x5A, 0x00, 0,    0xFF, 0x7E, 0x00, 0,    0xFF, 0x80, 0x01,
                      0x99, 0,    0xFF, 0xFF, 0x00, 0,    0xFF, 0x7F, 0x03, 0x00, 0x00, 0x41}),
                   {"tempo 500000 @0",
                    "time_signature 4 2 24 8 @0",
                    "key_signature -3 0 @0",
                    "sequence_number 7 @0",
                    "sequence_number 65534 @0",
                    "smpte 97 59 -128 29 -1 @0",
                    "text 3 5 50 69 61 6e 6f @0",
                    "text 1 0 @0",
                    "text 15 1 41 @0",
                    "meta_other 0x21 1 00 @0",
                    "meta_other 0x10 0 @0",
                    "meta_other 0x2e 0 @0",
                    "meta_other 0x30 0 @0",
                    "meta_other 0x50 0 @0",
                    "meta_other 0x52 0 @0",
                    "meta_other 0x57 0 @0",
                    "meta_other 0x5a 0 @0",
                    "meta_other 0x7e 0 @0",
                    "meta_other 0x80 1 99 @0",
                    "meta_other 0xff 0 @0",
                    "sequencer_specific 3 00 00 41 @0"}));
    // A short event reads its missing bytes as 0, never the bytes that an
    // earlier, longer message left in the buffer.
    cases.push_back(
        track_case("ShortMetaEventsReadMissingBytesAsZero",
                   b({0, 0xFF, 0x01, 0x06, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76,  // fills the buffer
                      0, 0xFF, 0x51, 0x01, 0x07, 0,    0xFF, 0x51, 0x00,        // tempo
                      0, 0xFF, 0x58, 0x02, 0x06, 0x03,                          // time signature
                      0, 0xFF, 0x59, 0x01, 0xFD, 0,    0xFF, 0x59, 0x00,        // key signature
                      0, 0xFF, 0x00, 0x01, 0x05, 0,    0xFF, 0x00, 0x00,        // sequence number
                      0, 0xFF, 0x54, 0x03, 0x01, 0x02, 0x03}),                  // SMPTE offset
                   {"text 1 6 71 72 73 74 75 76 @0", "tempo 458752 @0", "tempo 0 @0",
                    "time_signature 6 3 0 0 @0", "key_signature -3 0 @0", "key_signature 0 0 @0",
                    "sequence_number 1280 @0", "sequence_number 0 @0", "smpte 1 2 3 0 0 @0"}));
    // The chunk's length alone decides where a track ends. The note after the meta event is still
    // delivered, at time 5, and track_end comes after it.
    cases.push_back(track_case("EndOfTrackMetaDoesNotEndTheTrack",
                               b({0, 0xFF, 0x2F, 0x00, 5, 0x90, 1, 2}),
                               {"end_of_track_meta @0", "note_on 0 1 2 @5"}, 5));
    {
        // The text's stated length runs 3 bytes past the chunk's end.
        Bytes events = b({0, 0xFF, 0x01, 0x05, 'H', 'e', 'l', 'l', 'o'});
        // The chunk states 6 bytes and its one event takes 9. The event is read and delivered
        // whole, and the tag of the next track is looked for behind its last byte, not at the
        // stated end.
        Bytes in = HEADER + "MTrk" + be32(6) + events + midi_track(note_on(1, 0, 9, 9));
        cases.push_back(
            {"MetaEventRunsPastTheChunk",
             in,
             {HEADER_LOG, "track_start @0", "text 1 5 48 65 6c 6c 6f @0", "track_end @0",
              "track_start @0", "note_on 0 9 9 @1", "track_end @1", returned(in)}});
    }
    {
        // The same rule for a channel message: 4 bytes in a chunk of 2. Stopping at the stated end
        // would leave 0x3C 0x40 to be taken for a tag.
        Bytes in = HEADER + "MTrk" + be32(2) + b({0, 0x90, 0x3C, 0x40}) + midi_track("");
        cases.push_back({"ChannelMessageRunsPastTheChunk",
                         in,
                         {HEADER_LOG, "track_start @0", "note_on 0 60 64 @0", "track_end @0",
                          "track_start @0", "track_end @0", returned(in)}});
    }
    {
        // Delivered whole, without a wrapped or truncated length.
        Bytes data(40000, '\x55');
        // The length 40000 does not fit a signed 16-bit number, where it would become -25536. The
        // tempo event behind the data checks that exactly this many bytes were consumed.
        Bytes in = one_track(vlq(0) + '\xF7' + vlq(40000) + data + tempo_event(0, 1));
        std::string escape_line = "escape 40000" +
                                  hex(40000, reinterpret_cast<const uint8_t*>(data.data())) + " @0";
        cases.push_back(
            {"MessageLongerThan32767Bytes", in, with_track({escape_line, "tempo 1 @0"}, in, 0)});
    }
    return cases;
}

// Gives GoogleTest the case's own name in place of an index, so that one case can be picked with a
// filter.
std::string case_name(const ::testing::TestParamInfo<ReadCase>& info) {
    return info.param.name;
}

// Both tables run through the same test body; the prefixes Framing and Events keep their names
// apart.
INSTANTIATE_TEST_SUITE_P(Framing, ReadTable, ::testing::ValuesIn(framing_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(Events, ReadTable, ::testing::ValuesIn(event_cases()), case_name);

struct NumberCase {
    Bytes input;
    uint32_t value;
};

// A byte carries 7 bits of the value, and a set top bit means that another byte follows. 0x81 0x00
// is 1 * 128 + 0 = 128, and 0xC0 0x00 is 64 * 128 = 8192.
TEST(ReaderNumbers, VariableLengthQuantities) {
    const NumberCase cases[] = {
        {b({0x00}), 0},
        {b({0x7F}), 127},
        {b({0x81, 0x00}), 128},
        {b({0xC0, 0x00}), 8192},
        {b({0xFF, 0xFF, 0xFF, 0x7F}), (1u << 28) - 1},
        {b({0x81, 0x80, 0x80, 0x80, 0x00}), 1u << 28},
        {b({0x8F, 0xFF, 0xFF, 0xFF, 0x7F}), 0xFFFFFFFFu},
        // Bits shifted out at the top are lost.
        {b({0x90, 0x80, 0x80, 0x80, 0x80, 0x05}), 5},
    };
    for (const NumberCase& c : cases) {
        reader_init(&reader);
        // The extra byte 0x11 gives an overlong read something to take. It then fails the call
        // count below instead of ending in a fault.
        set_byte_source(&reader, c.input + "\x11");
        // Any start value large enough would do: the test checks that reading lowers the count by
        // one per byte. The six-byte quantity leaves 94.
        reader.chunk_remaining = 100;
        uint32_t value = 0;
        EXPECT_TRUE(read_vlq(&reader, &value));
        EXPECT_EQ(value, c.value) << testing::PrintToString(c.input);
        EXPECT_EQ(reader.chunk_remaining, 100 - static_cast<int32_t>(c.input.size()));
        EXPECT_EQ(byte_source_calls(), c.input.size()) << "read beyond the quantity";
    }
}

TEST(ReaderNumbers, BigEndianWords) {
    reader_init(&reader);
    set_byte_source(&reader,
                    b({0x00, 0x00, 0x01, 0xE0, 0x01, 0xE0, 0xFF, 0xFE, 0xFD, 0xFC, 0x80, 0x01}));
    // Starting from 0 shows that reading a word is not limited by the count: the 12 bytes are read
    // all the same and leave it at -12. Overrunning events and short headers rely on this.
    reader.chunk_remaining = 0;
    uint32_t word32 = 0;
    uint16_t word16 = 0;
    EXPECT_TRUE(read_be32(&reader, &word32));
    EXPECT_EQ(word32, 480u);
    EXPECT_TRUE(read_be16(&reader, &word16));
    EXPECT_EQ(word16, 480u);
    EXPECT_TRUE(read_be32(&reader, &word32));
    EXPECT_EQ(word32, 0xFFFEFDFCu);
    EXPECT_TRUE(read_be16(&reader, &word16));
    EXPECT_EQ(word16, 0x8001u);
    EXPECT_EQ(reader.chunk_remaining, -12);
    // Past the end: a fault, and the value left as it was.
    EXPECT_FALSE(read_be16(&reader, &word16));
    EXPECT_EQ(word16, 0x8001u);
    EXPECT_EQ(reader.stop, READER_FAULT);
    EXPECT_STREQ(reader.fault_message, "unexpected EOF");
}

// Appends enough bytes to make the buffer grow, then checks size and contents. The values repeat
// after 256, because the index is cut to 8 bits on both sides of the comparison.
TEST(ReaderBuffer, GrowsAndKeepsItsContents) {
    reader_free(&reader);
    reader_init(&reader);
    // Nothing has been appended yet, and the pointer must already be usable. Handlers of empty
    // messages depend on it.
    EXPECT_NE(msg_bytes(&reader), nullptr);
    for (int i = 0; i < 600; i++) ASSERT_TRUE(msg_append(&reader, static_cast<uint8_t>(i)));
    ASSERT_EQ(msg_size(&reader), 600);
    // Fetched after the last append, since growing may move the buffer.
    const uint8_t* data = msg_bytes(&reader);
    for (int i = 0; i < 600; i++) ASSERT_EQ(data[i], static_cast<uint8_t>(i)) << i;
    msg_clear(&reader);
    EXPECT_EQ(msg_size(&reader), 0);
    // Clearing sets the size to 0 but must not turn the pointer into null.
    EXPECT_NE(msg_bytes(&reader), nullptr);
}

// Handlers of empty messages get a pointer even when nothing was ever
// collected; install_recorder starts a fresh reader.
TEST(Reader, EmptyMessageOfAFreshReaderHasData) {
    // Both empty messages would log " NULL" for a null pointer. The 0xF8 at the end then stops the
    // reading at the ninth byte of the track's events.
    EXPECT_EQ(joined(read_logged(one_track(b({0, 0xFF, 0x01, 0x00, 0, 0xF7, 0x00, 0, 0xF8})))),
              joined({HEADER_LOG, "track_start @0", "text 1 0 @0", "escape 0 @0",
                      format("fault(unexpected byte: 0xf8) after %zu bytes",
                             HEADER.size() + 8 + 9)}));
}

// Every kind of event read with its slot empty, as the capture leaves the
// ones it ignores: each is skipped whole, and the next one read.
TEST(Reader, EmptySlotsStillReadWholeEvents) {
    Bytes in = one_track(b({0, 0xF0, 0x02, 0x01, 0xF7, 0,    0xFF, 0x03, 0x02, 'a',  'b',
                            0, 0x90, 1,    2,    0,    0xF7, 0x01, 0x00, 0,    0xC0, 1,
                            0, 0x80, 1,    0,    0,    0xA0, 1,    2,    0,    0xB0, 7,
                            100, 0, 0xD0, 5,     0,    0xE0, 0,    64,   0,    0xFF, 0x00,
                            0x02, 0, 1,   0,     0xFF, 0x54, 0x05, 1,    2,    3,    4,
                            5,   0, 0xFF, 0x58,  0x04, 4,    2,    24,   8,    0,    0xFF,
                            0x59, 0x02, 0, 0,    0,    0xFF, 0x7F, 0x01, 0x41, 0,    0xFF,
                            0x21, 0x01, 0, 0,    0xFF, 0x51, 0x03, 7,    0xA1, 0x20, 0,
                            0xFF, 0x2F, 0x00})) +
               midi_track(note_on(4, 2, 3, 4));
    // Free and init without install_recorder leave the handler slots empty; set_byte_source then
    // supplies the bytes.
    reader_free(&reader);
    reader_init(&reader);
    set_byte_source(&reader, in);
    EXPECT_TRUE(read_midi_file(&reader));
    // Reaching the end with exactly one extra call shows that no event was left half read, as a
    // wrong step would put the reader off the second track's tag.
    EXPECT_EQ(byte_source_calls(), in.size() + 1);

    // Only the track bounds are logged: the events in between are skipped whole.
    reader_free(&reader);
    reader_init(&reader);
    // Done by hand here, because this test does not use install_recorder.
    calls.clear();
    reader.handlers.on_track_start = log_track_start;
    reader.handlers.on_track_end = log_track_end;
    set_byte_source(&reader, in);
    EXPECT_TRUE(read_midi_file(&reader));
    // The second track ends at 4 although its note has no handler: delta times are added up
    // whether or not the event is delivered.
    EXPECT_EQ(joined(calls),
              joined({"track_start @0", "track_end @0", "track_start @0", "track_end @4"}));
}

// One input that makes the reading fail. Unlike ReadCase, the list holds just the lines before the
// fault; the test adds the last line from message and calls. The name is a std::string because
// some names are built at run time.
struct FatalCase {
    std::string name;
    Bytes input;
    std::vector<std::string> before;  // what is delivered before the error
    std::string message;
    size_t calls;  // get_byte calls up to the error
};

// As for ReadCase, a failure report names the case instead of dumping its bytes.
void PrintTo(const FatalCase& c, std::ostream* os) {
    *os << c.name;
}

class ReaderFault : public ::testing::TestWithParam<FatalCase> {};

// The reading stops at the fault: nothing is delivered after it, no byte
// is read after it, and the fault comes back with its message.
TEST_P(ReaderFault, StopsTheReadingWithItsMessage) {
    const FatalCase& c = GetParam();
    std::vector<std::string> expected = c.before;
    // Must have the same wording as stop_line, which ends the actual log. The lists in before hold
    // no "error(...)" line, so a fault is expected to come back through the reader's stop state
    // and not through on_error.
    expected.push_back(format("fault(%s) after %zu bytes", c.message.c_str(), c.calls));
    EXPECT_EQ(joined(read_logged(c.input)), joined(expected));
}

// Inputs that stop the reading, grouped by where they go wrong. When the input ends early, the
// expected number of calls is its size plus one, for the call that finds no byte; when a byte is
// refused, that byte is the last one counted.
std::vector<FatalCase> fatal_cases() {
    std::vector<FatalCase> cases;
    // The log of a reading that fails inside its first track before any event has been delivered.
    const std::vector<std::string> started{HEADER_LOG, "track_start @0"};
    cases.push_back({"NotAMidiFile", "RIFF....", {}, "expecting MThd", 1});
    // No header at all: an empty input, or one that ends inside the tag.
    cases.push_back({"EmptyInput", "", {}, "expecting MThd", 1});
    // M and T match, and the third call finds the end. A missing header tag is reported as
    // "expecting MThd", not as an unexpected end.
    cases.push_back({"EndInsideTheHeaderTag", "MT", {}, "expecting MThd", 3});
    // Fewer track chunks than announced, the input ending at a tag or in one.
    const std::string ends_after_0_of_1 =
        "MIDI file ends after 0 of the 1 track chunks that its header announces";
    cases.push_back(
        {"HeaderWithoutItsTrack", HEADER, {HEADER_LOG}, ends_after_0_of_1, HEADER.size() + 1});
    // Three bytes of the tag match and the fourth call finds the end. With the announced track
    // still missing this is a fault, while the same three bytes after a complete track end the
    // reading normally.
    cases.push_back({"EndInsideTheFirstTrackTag",
                     HEADER + "MTr",
                     {HEADER_LOG},
                     ends_after_0_of_1,
                     HEADER.size() + 4});
    {
        // Both complete tracks are delivered before the fault, and the message counts them against
        // the announced three.
        Bytes in = midi_header(1, 3, 96) + midi_track(note_on(0, 0, 1, 2)) + midi_track("");
        cases.push_back({"TwoOfThreeTracks",
                         in,
                         {"header 1 3 96", "track_start @0", "note_on 0 1 2 @0", "track_end @0",
                          "track_start @0", "track_end @0"},
                         "MIDI file ends after 2 of the 3 track chunks that its header announces",
                         in.size() + 1});
    }
    {
        // 65535 is the largest count the 16-bit field can hold. It has to come out as that number
        // in both the log and the message, not as -1.
        Bytes in = midi_header(1, 65535, 96) + midi_track("");
        cases.push_back(
            {"OneOfTheLargestCount",
             in,
             {"header 1 65535 96", "track_start @0", "track_end @0"},
             "MIDI file ends after 1 of the 65535 track chunks that its header announces",
             in.size() + 1});
    }
    // Frames-per-second timing: the header is delivered, then the reading stops.
    for (int high : {0xE8, 0xE7, 0xE3, 0xE2, 0x80, 0xFF}) {
        // Puts the tested value in the upper byte over a fixed lower byte of 40: 0xE8 gives
        // 0xE828. The values in the list all have their top bit set, which is what the reader
        // refuses.
        uint16_t division = static_cast<uint16_t>(high << 8 | 40);
        cases.push_back(
            {format("SmpteDivision%02X", high),
             midi_header(0, 1, division) + midi_track(note_on(0, 0, 1, 2)),
             {format("header 0 1 %u", division)},
             format("SMPTE division 0x%04x (frames-per-second timing) is not supported", division),
             14});
    }
    {
        // The top bit alone decides; the header's skipped bytes are not read.
        Bytes in = "MThd" + be32(8) + be16(1) + be16(1) + be16(0x8000) + b({1, 2});
        // The header states 8 bytes, so 2 would be left to skip, yet the count is 14 of the 16
        // available: the division is judged before the skipping starts.
        cases.push_back({"SmpteDivisionBeforeSkippedBytes",
                         in,
                         {"header 1 1 32768"},
                         "SMPTE division 0x8000 (frames-per-second timing) is not supported",
                         14});
    }
    cases.push_back({"HeaderTagIsCaseSensitive", "mthd", {}, "expecting MThd", 1});
    // The first three letters match, so the fault comes at the fourth byte.
    cases.push_back({"HeaderTagMismatchLate", "MThx", {}, "expecting MThd", 4});
    // From here on the header tag is complete, and an early end is reported as "unexpected EOF".
    // No header line is logged until its three words have been read.
    cases.push_back({"EndAfterHeaderTag", "MThd", {}, "unexpected EOF", 5});
    cases.push_back({"EndInHeaderLength", "MThd" + b({0, 0, 0}), {}, "unexpected EOF", 8});
    cases.push_back({"EndInFormat", "MThd" + be32(6) + b({0}), {}, "unexpected EOF", 10});
    cases.push_back(
        {"EndInTrackCount", "MThd" + be32(6) + be16(1) + b({0}), {}, "unexpected EOF", 12});
    cases.push_back(
        {"EndInDivision", "MThd" + be32(6) + be16(1) + be16(1), {}, "unexpected EOF", 13});
    // The header has already been delivered when the skipping hits the end: 14 bytes, one skipped
    // byte, and the call that fails make 16.
    cases.push_back({"EndInSkippedHeaderBytes",
                     "MThd" + be32(8) + be16(1) + be16(1) + be16(96) + b({0}),
                     {"header 1 1 96"},
                     "unexpected EOF",
                     16});
    // Counted down from the smallest signed value, the length wraps round to
    // the largest one, and the skipping runs into the end of the input.
    cases.push_back({"HeaderLengthThatWrapsWhenCounted",
                     "MThd" + be32(0x80000000u) + be16(0) + be16(1) + be16(96) + midi_track(""),
                     {"header 0 1 96"},
                     "unexpected EOF",
                     14 + 8 + 1});
    // No track_start is logged, since the track begins for the handlers only after its length has
    // been read in full.
    cases.push_back({"EndInTrackLength",
                     HEADER + "MTrk" + b({0, 0}),
                     {HEADER_LOG},
                     "unexpected EOF",
                     HEADER.size() + 7});
    // A track that claims 100 bytes, more than any case below adds to it. The input thus runs out
    // before the chunk does, and the fault comes from inside an event or in front of one.
    Bytes open_track = HEADER + "MTrk" + be32(100);
    size_t n = open_track.size();
    cases.push_back({"EndBeforeAnEvent", open_track, started, "unexpected EOF", n + 1});
    // 0x81 has its top bit set, so the quantity is unfinished and one more byte is asked for.
    cases.push_back({"EndInDeltaTime", open_track + b({0x81}), started, "unexpected EOF", n + 2});
    cases.push_back({"EndAfterDeltaTime", open_track + b({0}), started, "unexpected EOF", n + 2});
    cases.push_back(
        {"EndInChannelMessage", open_track + b({0, 0x90, 0x3C}), started, "unexpected EOF", n + 4});
    // The first note is complete and delivered. The second, in running status, lacks its velocity,
    // and nothing of it reaches a handler.
    cases.push_back({"EndInRunningStatusMessage",
                     open_track + b({0, 0x90, 1, 2, 0, 3}),
                     {HEADER_LOG, "track_start @0", "note_on 0 1 2 @0"},
                     "unexpected EOF",
                     n + 7});
    cases.push_back({"EndInMetaType", open_track + b({0, 0xFF}), started, "unexpected EOF", n + 3});
    cases.push_back({"EndInMetaLength", open_track + b({0, 0xFF, 0x01, 0x85}), started,
                     "unexpected EOF", n + 5});
    // Two of the three data bytes are missing. The part already collected is dropped, with no text
    // line in the log.
    cases.push_back({"EndInMetaData", open_track + b({0, 0xFF, 0x01, 0x03, 'a'}), started,
                     "unexpected EOF", n + 6});
    // A huge stated length is read until the input ends, nothing is allocated up front.
    cases.push_back({"EndInHugeSysex", open_track + b({0, 0xF0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2}),
                     started, "unexpected EOF", n + 9});
    // Lengths beyond 2^31 are read in full too, never wrapped to nothing.
    cases.push_back({"EndInMetaOfLargestLength",
                     open_track + b({0, 0xFF, 0x01, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0x90, 1, 2}),
                     started, "unexpected EOF", n + 13});
    // The five length bytes stand for 8 * 2^28 = 2^31, which would be negative as a signed 32-bit
    // number. If it counted as empty, the bytes behind it would be read as a note; instead they
    // are consumed as data until the input ends.
    cases.push_back({"EndInSysexOfLengthTwoToThe31",
                     open_track + b({0, 0xF0, 0x88, 0x80, 0x80, 0x80, 0x00, 0, 0x90, 1, 2}),
                     started, "unexpected EOF", n + 12});
    cases.push_back({"EndInEscapeData", open_track + b({0, 0xF7, 0x02, 0x01}), started,
                     "unexpected EOF", n + 5});
    // The fault comes at 0x3C, right after the delta time, so 0x40 is not read.
    cases.push_back({"DataByteBeforeAnyStatus", one_track(b({0, 0x3C, 0x40})), started,
                     "unexpected running status", HEADER.size() + 8 + 2});
    {
        // The running status does not carry over into the next track.
        Bytes in = HEADER + midi_track(b({0, 0x90, 1, 2})) + midi_track(b({0, 3, 4}));
        // The 0x90 of the first track must be forgotten at its end. The 3 in the second track then
        // has no status to continue, and the last byte stays unread.
        cases.push_back(
            {"RunningStatusEndsWithItsTrack",
             in,
             {HEADER_LOG, "track_start @0", "note_on 0 1 2 @0", "track_end @0", "track_start @0"},
             "unexpected running status",
             in.size() - 1});
    }
    // A data byte after a meta event with no channel message before it in the track gives
    // "unexpected byte" and its value, while one before any event gives "unexpected running
    // status".
    cases.push_back({"DataByteAfterMeta",
                     one_track(b({0, 0xFF, 0x01, 0x00, 0, 0x3C, 0x40})),
                     {HEADER_LOG, "track_start @0", "text 1 0 @0"},
                     "unexpected byte: 0x3c",
                     HEADER.size() + 8 + 6});
    {
        // Nor does the running status of a channel message carry into the
        // next track through a meta event there.
        Bytes in = HEADER + midi_track(b({0, 0x90, 1, 2})) +
                   midi_track(b({0, 0xFF, 0x01, 0x00, 0, 3, 4}));
        cases.push_back({"ChannelStatusEndsWithItsTrack",
                         in,
                         {HEADER_LOG, "track_start @0", "note_on 0 1 2 @0", "track_end @0",
                          "track_start @0", "text 1 0 @0"},
                         "unexpected byte: 0x03",
                         in.size() - 1});
    }
    cases.push_back({"DataByteAfterSysex",
                     one_track(b({0, 0xF0, 0x00, 0, 0x00})),
                     {HEADER_LOG, "track_start @0", "sysex 1 f0 @0"},
                     "unexpected byte: 0x00",
                     HEADER.size() + 8 + 5});
    // 0x7F is the largest data byte, so the highest value below the status bytes is refused here
    // as well.
    cases.push_back({"DataByteAfterEscape",
                     one_track(b({0, 0xF7, 0x00, 0, 0x7F})),
                     {HEADER_LOG, "track_start @0", "escape 0 @0"},
                     "unexpected byte: 0x7f",
                     HEADER.size() + 8 + 5});
    // The status bytes from 0xF1 to 0xFE without 0xF7, which starts an escape. The reader stops at
    // the status byte itself and leaves the two zeros behind it unread.
    for (int status :
         {0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE}) {
        cases.push_back({format("SystemByte%02X", status), one_track(b({0, status, 0, 0})), started,
                         format("unexpected byte: 0x%02x", status), HEADER.size() + 8 + 2});
    }
    return cases;
}

std::string fatal_name(const ::testing::TestParamInfo<FatalCase>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Reader, ReaderFault, ::testing::ValuesIn(fatal_cases()),
                         fatal_name);

TEST(Reader, MissingByteSourceGivesAnEmptyMessage) {
    install_recorder();
    set_byte_source(&reader, "");  // counts from 0, then taken away
    reader.handlers.get_byte = nullptr;
    EXPECT_FALSE(read_midi_file(&reader));
    // Added by hand, because read_logged would install a byte source again. The empty parentheses
    // mean that the stop is a fault with an empty message.
    calls.push_back(stop_line());
    EXPECT_EQ(joined(calls), joined({"fault() after 0 bytes"}));
}

// Without an error slot nothing is said, a fault comes back all the same,
// and the mismatching track tag only ends the reading.
TEST(Reader, WithoutAnErrorSlotErrorsAreSilent) {
    // Four different faults: a wrong header tag, an end inside a track, a data byte without a
    // status, and a refused system byte.
    const Bytes inputs[] = {"RIFF", HEADER + "MTrk" + be32(5) + b({0}), one_track(b({0, 0x3C})),
                            one_track(b({0, 0xF8}))};
    for (const Bytes& in : inputs) {
        reader_free(&reader);
        reader_init(&reader);
        set_byte_source(&reader, in);
        // Captures both output streams around the reading, to prove that an empty on_error slot
        // does not make the reader print its message instead.
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        EXPECT_FALSE(read_midi_file(&reader));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(reader.stop, READER_FAULT);
    }
    reader_free(&reader);
    reader_init(&reader);
    Bytes in = HEADER + midi_track("") + "JUNK";
    set_byte_source(&reader, in);
    EXPECT_TRUE(read_midi_file(&reader));
    // The reader stops asking after the J, one byte past the empty track, and returns true as it
    // does with an error handler in place.
    EXPECT_EQ(byte_source_calls(), HEADER.size() + 8 + 1);
}

// A handler that stops the reading is the last one called, and the
// reading says so.
void stop_at_second_track(MidiReader* r) {
    log_track_start(r);
    // The line for this call is already in the log. At the first track the log holds 2 lines,
    // header and track_start; at the second it holds 6, so only then is the limit of 3 passed.
    if (calls.size() > 3) reader_stop(r);
}
void stop_at_note(MidiReader* r, int16_t c, int16_t k, int16_t v) {
    log_note_on(r, c, k, v);
    // Logs first and stops second, so the call that stops the reading is itself the last line of
    // the log.
    reader_stop(r);
}
void stop_at_header(MidiReader* r, uint16_t f, uint16_t t, uint16_t d) {
    log_header(r, f, t, d);
    reader_stop(r);
}

TEST(Reader, HandlerStopsTheReading) {
    const Bytes song = midi_file(96, {note_on(0, 0, 60, 1), note_on(2, 1, 61, 1)});
    install_recorder();
    // Set after install_recorder, which would otherwise put the plain logging handler back.
    reader.handlers.on_track_start = stop_at_second_track;
    set_byte_source(&reader, song);
    EXPECT_FALSE(read_midi_file(&reader));
    calls.push_back(stop_line());
    // No event of the second track is touched: 14 header bytes, then 8 for the first chunk's tag
    // and length, 8 for its note and end-of-track event, and 8 for the second chunk's tag and
    // length make 38 calls.
    EXPECT_EQ(joined(calls),
              joined({"header 1 2 96", "track_start @0", "note_on 0 60 1 @0",
                      "end_of_track_meta @0", "track_end @0", "track_start @0",
                      format("fault(stopped) after %zu bytes", HEADER.size() + 8 + 8 + 8)}));

    install_recorder();
    reader.handlers.on_note_on = stop_at_note;
    set_byte_source(&reader, song);
    EXPECT_FALSE(read_midi_file(&reader));
    // Not even track_end follows the note, so a handler that stops the reading cannot count on a
    // closing call.
    EXPECT_EQ(joined(calls), joined({"header 1 2 96", "track_start @0", "note_on 0 60 1 @0"}));
    EXPECT_EQ(reader.stop, READER_STOPPED);

    // A header whose division the reader refuses: the stop comes first.
    install_recorder();
    reader.handlers.on_header = stop_at_header;
    // The division 0x8000 would be a fault on its own. The handler's stop is looked at before the
    // division is, so the state is READER_STOPPED and no fault message is set.
    set_byte_source(&reader, midi_header(1, 0, 0x8000));
    EXPECT_FALSE(read_midi_file(&reader));
    EXPECT_EQ(reader.stop, READER_STOPPED);
    EXPECT_STREQ(reader.fault_message, "");
}

// A byte source that fails stops the reading wherever it is, at a tag too,
// where the end of the input would be no fault.
int failing_source(void*) {
    return READER_SOURCE_FAILED;
}

TEST(Reader, FailedSourceStopsTheReading) {
    install_recorder();
    // Replaces the source directly, so the very first byte of the header tag fails to arrive.
    reader.handlers.get_byte = failing_source;
    EXPECT_FALSE(read_midi_file(&reader));
    // Told apart from an input that is merely empty, which is a fault with the message "expecting
    // MThd". A failed source counts as a stop, and no handler is called.
    EXPECT_EQ(reader.stop, READER_STOPPED);
    EXPECT_EQ(joined(calls), "");
}

}  // namespace
