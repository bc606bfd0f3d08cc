// The driver's byte source over a stream whose reads fail part-way. This
// file stays apart from the test helpers: their midi_file builds bytes,
// while the driver's midi_file is the open stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "converter/capture.h"
#include "converter/conversion.h"
#include "converter/driver.h"
#include "midi/midi_reader.h"
#include "testkit/song_list_helpers.h"

namespace {

// A stream that serves its bytes, then fails to read or reports the end.
struct FailingSource {
    std::string bytes;
    size_t position;
    bool fail;
};

ssize_t failing_read(void* cookie, char* buffer, size_t size) {
    FailingSource* source = static_cast<FailingSource*>(cookie);
    if (source->position >= source->bytes.size()) {
        if (!source->fail) return 0;
        errno = EIO;
        return -1;
    }
    // Few bytes per read, so that the failure comes part-way through.
    size_t n = std::min<size_t>({size, 3, source->bytes.size() - source->position});
    for (size_t i = 0; i < n; i++) buffer[i] = source->bytes[source->position++];
    return static_cast<ssize_t>(n);
}

FailingSource source;

FILE* open_source(const std::string& bytes, bool fail) {
    source = FailingSource{bytes, 0, fail};
    cookie_io_functions_t io = {failing_read, nullptr, nullptr, nullptr};
    return fopencookie(&source, "rb", io);
}

// A one-track song: a note on and its note off.
const std::string SONG(
    "MThd\0\0\0\6\0\1\0\1\0\x60"
    "MTrk\0\0\0\x0c\0\x90\x3c\x40\x05\x80\x3c\0\0\xff\x2f\0",
    34);

TEST(DriverByteSource, ServesBytesThenTheEnd) {
    MidiSource s{open_source("\x01\xff", false), 0};
    ASSERT_NE(s.file, nullptr);
    EXPECT_EQ(midi_get_byte(&s), 0x01);
    EXPECT_EQ(midi_get_byte(&s), 0xFF);
    EXPECT_EQ(midi_get_byte(&s), -1);
    EXPECT_EQ(midi_get_byte(&s), -1);
    EXPECT_EQ(s.error, 0);
    std::fclose(s.file);
}

TEST(DriverByteSource, FailedReadIsNoEnd) {
    MidiSource s{open_source("\x01", true), 0};
    ASSERT_NE(s.file, nullptr);
    EXPECT_EQ(midi_get_byte(&s), 0x01);
    EXPECT_EQ(midi_get_byte(&s), READER_SOURCE_FAILED);
    EXPECT_EQ(s.error, EIO);
    std::fclose(s.file);
}

TEST(DriverByteSource, WholeSongReadsToTheEnd) {
    FILE* file = open_source(SONG, false);
    prepare_song_model();
    read_song(&test_conversion(), file);
    std::fclose(file);
    EXPECT_EQ(test_conversion().capture.track_table.count, 1);
    ASSERT_NE(test_conversion().capture.track_table.head[0]->next, nullptr);
    EXPECT_EQ(test_conversion().capture.track_table.head[0]->next->kind, EV_NOTE_ON);
}

// The failure that reading the stream records, "" when it reads to the end.
std::string read_failure(FILE* file) {
    prepare_song_model();
    Conversion& cv = test_conversion();
    bool read = read_song(&cv, file);
    std::fclose(file);
    EXPECT_EQ(read, cv.failure.status == 0);
    return cv.failure.out_of_memory ? "memory ran out" : cv.failure.message;
}

// A read error is never taken for the end of the file, not even where the
// end would be a normal end of the song (before a tag, or after the last
// track), nor for an "unexpected EOF".
TEST(DriverByteSource, ReadErrorEndsTheRun) {
    test_conversion().midi_path = "dir/song.mid";
    for (size_t cut : {size_t{0}, size_t{2}, size_t{14}, size_t{20}, SONG.size()}) {
        EXPECT_EQ(read_failure(open_source(SONG.substr(0, cut), true)),
                  "Error: Can't read MIDI file dir/song.mid: Input/output error\n")
            << "cut at " << cut;
    }
}

// A fault of the file and memory that ran out, as the driver returns them.
TEST(DriverByteSource, ReaderFaultsAreReturned) {
    std::string song = SONG;
    song[23] = 0x3c;  // the first event's status byte: a data byte before any status
    EXPECT_EQ(read_failure(open_source(song, false)), "Error: unexpected running status\n");
    MidiReader reader;
    reader_init(&reader);
    reader.stop = READER_OUT_OF_MEMORY;
    prepare_song_model();
    EXPECT_FALSE(reading_failed(&test_conversion(), reader, MidiSource{nullptr, 0}));
    EXPECT_TRUE(test_conversion().failure.out_of_memory);
    reader_free(&reader);
}

}  // namespace
