// The node pool, the converter's capture handlers fed through the real
// reader, and the text echo.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/failure.h"
#include "common/fatal_error.h"
#include "converter/capture.h"
#include "converter/conversion.h"
#include "converter/pool.h"
#include "death_tests.h"
#include "instruments/rules.h"
#include "midi/midi_reader.h"
#include "song_list_helpers.h"
#include "test_support.h"

// The driver's preparation of the song model; its header cannot be included
// beside the test helpers, whose test_conversion().midi_file builds bytes.

namespace {

// ---- Pool ----

TEST(Pool, RequestsLieBackToBack) {
    // The tests share one conversion object, so each pool test starts with its own pool_init and
    // measures from an untouched block.
    pool_init(&test_conversion().pool);
    // A fresh pool has its whole block free: pool_next stands at the block's start and pool_end
    // one past its last byte.
    ASSERT_EQ(test_conversion().pool.pool_end - test_conversion().pool.pool_next, POOL_BLOCK_SIZE);
    uint8_t* first = static_cast<uint8_t*>(pool_alloc(&test_conversion().pool, 14));
    uint8_t* second = static_cast<uint8_t*>(pool_alloc(&test_conversion().pool, 14));
    // 14 is no multiple of 4 or 8, so this distance also shows that sizes are not rounded up and
    // that no header lies between requests.
    EXPECT_EQ(second - first, 14);
    EXPECT_EQ(test_conversion().pool.pool_next, second + 14);
}

// One request size and the number of such requests that must come from the first block.
struct FillCase {
    int16_t size;
    // Follows from the rule that a request must end before the block's end, not at it: 2340 * 14 =
    // 32760 and one more would pass 32768, while 2048 * 16 is 32768 exactly, so only 2047 requests
    // of 16 bytes fit.
    int fitting;  // requests of that size one block serves
};

// Fills a block with equal requests, then makes one more and checks that it opens a new block,
// leaving the old block's remainder unused.
TEST(Pool, BlockServesWhatFitsBeforeItsEnd) {
    for (FillCase c : {FillCase{14, 2340}, FillCase{10, 3276}, FillCase{16, 2047}}) {
        pool_init(&test_conversion().pool);
        uint8_t* start = test_conversion().pool.pool_next;
        uint8_t* end = test_conversion().pool.pool_end;
        for (int i = 0; i < c.fitting; i++) {
            uint8_t* p = static_cast<uint8_t*>(pool_alloc(&test_conversion().pool, c.size));
            // Each address is checked against the block's start, so a gap or an early change of
            // block is reported at the request where it happens.
            ASSERT_EQ(p, start + i * c.size) << "size " << c.size << " request " << i;
        }
        // The first request that no longer fits. With size 14 the old block still has 8 bytes
        // left, which are given up.
        uint8_t* next = static_cast<uint8_t*>(pool_alloc(&test_conversion().pool, c.size));
        // The heap may place the new block anywhere, so the test can demand only that the address
        // lies outside the old one.
        EXPECT_FALSE(next >= start && next < end) << "size " << c.size << ": old block reused";
        // The request must sit at the very start of its new block, with a full block's length from
        // there to pool_end.
        EXPECT_EQ(test_conversion().pool.pool_end - next, POOL_BLOCK_SIZE);
        EXPECT_EQ(test_conversion().pool.pool_next, next + c.size);
        // The rest of the new block serves the following requests.
        EXPECT_EQ(pool_alloc(&test_conversion().pool, c.size), next + c.size);
    }
}

// Pins the boundary with pairs of requests, where the second either still fits behind the first or
// has to move on.
TEST(Pool, RequestEndingExactlyAtTheBlockEndTakesANewBlock) {
    struct Case {
        int16_t first, second;
        bool fits;
    };
    // A sum of 32767 fits and a sum of 32768 does not, whether the second request is 8 bytes or a
    // single one. 32767 is also the largest size an int16_t can hold.
    for (Case c : {Case{32760, 8, false}, Case{32760, 7, true}, Case{32767, 1, false},
                   Case{32766, 1, true}}) {
        pool_init(&test_conversion().pool);
        uint8_t* start = test_conversion().pool.pool_next;
        pool_alloc(&test_conversion().pool, c.first);
        uint8_t* p = static_cast<uint8_t*>(pool_alloc(&test_conversion().pool, c.second));
        if (c.fits) {
            EXPECT_EQ(p, start + c.first) << c.first << "+" << c.second;
        } else {
            EXPECT_FALSE(p >= start && p < start + POOL_BLOCK_SIZE) << c.first << "+" << c.second;
            EXPECT_EQ(test_conversion().pool.pool_end - p, POOL_BLOCK_SIZE);
        }
    }
}

#ifndef UNDER_ADDRESS_SANITIZER
// Runs in the death test's child process, so the lowered limit never reaches the other tests. The
// exit status tells the outcome: 7 is the expected one, 6 means that the failed request moved the
// pool's pointers, and 3, 4 and 5 mean that the preparation failed before the pool was tried.
[[noreturn]] void exhaust_pool() {
    long pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm || std::fscanf(statm, "%ld", &pages) != 1) std::exit(3);
    std::fclose(statm);
    // The first number in statm is the process's total size in pages, counted here as 4096 bytes
    // each. 64 MiB are added: 10000 pages give 40960000 + 67108864 = 108068864 bytes. The room
    // lets the pool start and take many blocks before the heap refuses.
    rlim_t cap = static_cast<rlim_t>(pages) * 4096 + (64u << 20);
    struct rlimit limit = {cap, cap};
    if (setrlimit(RLIMIT_AS, &limit) != 0) std::exit(4);
    if (!pool_init(&test_conversion().pool)) std::exit(5);
    for (;;) {
        // Taken anew before each request, so that after the refused one they hold the state the
        // pool must still have.
        uint8_t* next = test_conversion().pool.pool_next;
        uint8_t* end = test_conversion().pool.pool_end;
        // Two requests of 30000 bytes do not fit in one block, so after the first, which uses the
        // block from pool_init, each request needs a new block and the limit is reached quickly.
        if (!pool_alloc(&test_conversion().pool, 30000))
            std::exit(test_conversion().pool.pool_next == next &&
                              test_conversion().pool.pool_end == end
                          ? 7
                          : 6);
    }
}
#endif

// A heap that refuses: the address space is capped a little above what the
// process uses, and the pool is asked for blocks until it runs out; then
// it gives null and stays as it was. The address sanitizer reserves more
// address space than a cap allows: there only the converter's message for
// it is checked, called directly.
TEST(PoolDeathTest, ExhaustedHeapGivesNull) {
#ifdef UNDER_ADDRESS_SANITIZER
    EXPECT_EXIT(out_of_memory(), ::testing::ExitedWithCode(1),
                "^\nError: Out of Memory\\. Sorry!\n$");
#else
    // The empty pattern demands that nothing is written to standard error: the pool reports
    // exhaustion by its null result alone and leaves the message to its caller.
    EXPECT_EXIT(exhaust_pool(), ::testing::ExitedWithCode(7), "^$");
#endif
}

// ---- Capture ----

// Runs the converter's handlers over the bytes, as the driver does.
// Returns how the reading stopped, READER_GOING when it read to the end,
// with the reader's fault message, or else the capture's failure, in *fault.
ReaderStop capture(const Bytes& bytes, std::string* fault = nullptr) {
    // Has to come before the reading: it readies the shared song model, so that events, programs
    // and tempos of an earlier capture do not show up in this one.
    prepare_song_model();
    MidiReader reader;
    reader_init(&reader);
    Failure failure;
    // The handlers reach the conversion and the failure record through this context. Both it and
    // the failure are locals, so the reader must not be used after this function returns.
    CaptureContext context{&test_conversion(), &failure};
    install_handlers(&reader, &context);
    set_byte_source(&reader, bytes);
    read_midi_file(&reader);
    reader_free(&reader);
    // Two sources of messages: a handler that gives up fills failure, while a fault found by the
    // reader itself is in fault_message. Both stop and fault_message are read after reader_free,
    // which therefore has to leave them intact.
    if (fault) *fault = reader.stop == READER_STOPPED ? failure.message : reader.fault_message;
    // Checked on each capture: the status is set exactly when a handler stopped the reading, never
    // for a reader fault or a full read.
    EXPECT_EQ(failure.status != 0, reader.stop == READER_STOPPED);
    return reader.stop;
}

// Writes an event as time, track, channel, kind and two data values. In the expected texts k0 is a
// note-off, k1 a program, k2 a tempo and k3 a note-on; the track number counts from 1 although the
// track table is indexed from 0.
std::string describe(const SongEvent* e) {
    char text[96];
    std::snprintf(text, sizeof text, "t%u trk%d ch%d k%d %d %d", static_cast<unsigned>(e->time),
                  e->track, e->channel, e->kind, e->data1, e->data2);
    return text;
}

// The events of track index t, one line each; program events leave data2
// unset, so it is not shown for them.
std::string track_events(int t) {
    std::string out;
    // Each captured track's list begins with a sentinel that carries no event, so the walk starts
    // at its next node. A null head means that the track was never begun, which the result keeps
    // apart from an empty track.
    const SongEvent* sentinel = test_conversion().capture.track_table.head[t];
    if (!sentinel) return "no sentinel";
    for (const SongEvent* e = sentinel->next; e; e = e->next) {
        if (e->kind == EV_PROGRAM) {
            char text[96];
            std::snprintf(text, sizeof text, "t%u trk%d ch%d k%d %d",
                          static_cast<unsigned>(e->time), e->track, e->channel, e->kind, e->data1);
            out += text;
        } else {
            out += describe(e);
        }
        out += "\n";
    }
    return out;
}

// Gives the sentinel itself for a track without events, and null for a track that was never begun.
const SongEvent* last_event(int t) {
    const SongEvent* e = test_conversion().capture.track_table.head[t];
    while (e && e->next) e = e->next;
    return e;
}

// Lists channel indexes from 0, each with a space before it, so an empty string means that no
// channel is marked.
std::string used_channels() {
    std::string out;
    for (int c = 0; c < CHANNEL_COUNT; c++)
        if (test_conversion().capture.channel_tables.used[c]) out += " " + std::to_string(c);
    return out;
}

// Shows all slots of a channel in order, unused ones as a dash, so a test also sees that nothing
// was written behind the last program.
std::string programs_of(int channel) {
    std::string out;
    for (int s = 0; s < PROGRAM_SLOTS; s++)
        out += " " + (test_conversion().capture.channel_tables.programs[channel][s] == NO_PROGRAM
                          ? std::string("-")
                          : std::to_string(
                                test_conversion().capture.channel_tables.programs[channel][s]));
    return out;
}

// Controllers and bends are kept only for the switches that read them:
// volume and expression for velocity, the pedal for sustain, the parameter
// numbers and data entry and the bends for pitchbend; never another
// controller. The song's end is the last event of its longest track.
TEST(Capture, ControllersAndBendsOnlyForTheirSwitches) {
    Bytes controllers;
    // Status byte B2 is a controller on channel index 2, and all of them come at time 0. The last
    // three numbers, 1, 10 and 121, must not be kept under any of the switch settings below.
    for (int number : {7, 11, 64, 6, 38, 98, 99, 100, 101, 1, 10, 121})
        controllers += Bytes{'\0', '\xB2', static_cast<char>(number), 0x50};
    // The bend comes 16 ticks after the controllers, with data bytes 0x01 and 0x60; the note-off
    // follows at 16 + 8 = 24.
    Bytes track = note_on(0, 2, 60, 64) + controllers + Bytes("\x10\xE2\x01\x60", 4) +
                  note_off(8, 2, 60, 0);
    // The second track holds just a text at tick 300, which makes it the longest. The song's end
    // must be 300 although the first track ends at 24.
    Bytes midi = midi_file(96, {track, meta_event(300, 1, "x")});
    struct SwitchCase {
        ConversionSwitches switches;
        std::string kept;  // data1 of the controllers and bends kept, in order
    };
    // The switches are given by position: the second is velocity, the third pitchbend and the
    // fourth sustain. The expected order is the file's order, so with all switches on the pedal
    // comes before the data entry controllers.
    const SwitchCase cases[] = {
        {{0, 0, 0, 0, 0, 0, 0}, ""},
        {{1, 0, 0, 0, 1, 1, 1}, ""},  // restrike, songend, release and report read no controller
        {{0, 1, 0, 0, 0, 0, 0}, " c7 c11"},
        {{0, 0, 0, 1, 0, 0, 0}, " c64"},
        {{0, 0, 1, 0, 0, 0, 0}, " c6 c38 c98 c99 c100 c101 b1"},
        {{1, 1, 1, 1, 1, 1, 1}, " c7 c11 c64 c6 c38 c98 c99 c100 c101 b1"},
    };
    for (const SwitchCase& c : cases) {
        // Has to be set before the capture, because the switches decide what is kept while the
        // file is being read.
        test_conversion().rules.conversion_switches = c.switches;
        capture(midi);
        std::string kept;
        for (const SongEvent* e = test_conversion().capture.track_table.head[0]->next; e;
             e = e->next) {
            if (e->kind == EV_CONTROL) {
                kept += " c" + std::to_string(e->data1);
                EXPECT_EQ(e->data2, 0x50);
                EXPECT_EQ(e->time, 0u);
            }
            if (e->kind == EV_BEND) {
                kept += " b" + std::to_string(e->data1);
                EXPECT_EQ(e->data2, 0x60);
                EXPECT_EQ(e->time, 16u);
                EXPECT_EQ(e->channel, 2);
            }
        }
        EXPECT_EQ(kept, c.kept) << kept;
        EXPECT_EQ(test_conversion().capture.song_end_time, 300u);
    }
    // The rules belong to the shared conversion. Left switched on, they would make later tests
    // find controllers and bends among their events.
    test_conversion().rules.conversion_switches = ConversionSwitches{};
}

// Follows two tracks from file bytes to event lists. The times in the file are distances from the
// previous event and are summed: 0, 0, 48, 48, 96, 96 in the first track.
TEST(Capture, NotesProgramsAndTempoBecomeEvents) {
    capture(
        midi_file(96, {program_change(0, 2, 5) + note_on(0, 2, 60, 100) + note_off(48, 2, 60, 64) +
                           note_on(0, 2, 62, 90) + note_on(48, 2, 62, 0) + tempo_event(0, 500000),
                       note_on(10, 9, 36, 127) + note_off(0, 9, 36, 0)}));
    ASSERT_EQ(test_conversion().capture.track_table.count, 2);
    // The tempo 500000 is 0x07A120: its upper byte gives 7, its middle byte 0xA1 gives 161 - 256 =
    // -95 as a signed byte, and 0x20 is dropped. Tempo events carry channel 0 without marking it
    // as used.
    EXPECT_EQ(track_events(0),
              "t0 trk1 ch2 k1 5\n"
              "t0 trk1 ch2 k3 60 100\n"
              "t48 trk1 ch2 k0 60 64\n"
              "t48 trk1 ch2 k3 62 90\n"
              "t96 trk1 ch2 k0 62 0\n"
              "t96 trk1 ch0 k2 7 -95\n");
    EXPECT_EQ(track_events(1),
              "t10 trk2 ch9 k3 36 127\n"
              "t10 trk2 ch9 k0 36 0\n");
    EXPECT_EQ(used_channels(), " 2 9");
    EXPECT_EQ(programs_of(2), " 5 - - - - - - - - - - - - - - -");
    EXPECT_EQ(test_conversion().capture.slowest_tempo, 500000u);
    EXPECT_EQ(test_conversion().capture.midi_division, 96);
    // The cursor of each track is its last node.
    EXPECT_EQ(test_conversion().capture.track_table.cursor[0], last_event(0));
    EXPECT_EQ(test_conversion().capture.track_table.cursor[1], last_event(1));
}

// The event is stored as kind 0, like a real note-off, but the channel is marked as for a note-on.
// A real note-off does not mark it, as the next test shows.
TEST(Capture, VelocityZeroNoteOnIsANoteOffThatMarksItsChannel) {
    capture(midi_file(96, {note_on(5, 4, 70, 0)}));
    EXPECT_EQ(track_events(0), "t5 trk1 ch4 k0 70 0\n");
    EXPECT_EQ(used_channels(), " 4");
}

TEST(Capture, NoteOffAndProgramDoNotMarkAChannel) {
    // The raw bytes are a key pressure, a controller, a bend and a channel pressure on channel
    // index 5. Their length is given because they contain zero bytes, which would end a plain
    // string.
    capture(midi_file(96, {note_off(0, 1, 60, 0) + program_change(0, 3, 7) +
                           Bytes("\x00\xA5\x01\x02\x00\xB5\x07\x64\x00\xE5\x00\x40"
                                 "\x00\xD5\x10",
                                 15)}));
    EXPECT_EQ(used_channels(), "");
    // Pressure, controllers and pitch bends are not captured.
    EXPECT_EQ(track_events(0), "t0 trk1 ch1 k0 60 0\nt0 trk1 ch3 k1 7\n");
}

// The table of programs and the list of events differ: the table takes a program once and ends at
// its sixteenth, the list takes each program change.
TEST(Capture, ProgramsRecordedOncePerChannelUpToSixteen) {
    Bytes events = program_change(0, 0, 40) + program_change(0, 0, 40);
    // Fifteen programs from 100 down to 86. With 40 they fill the sixteen slots, so program 0
    // after them finds no room in the table.
    for (int p = 0; p < 15; p++) events += program_change(1, 0, 100 - p);
    events += program_change(0, 0, 0);  // 17th distinct program
    events += program_change(0, 1, 40);
    capture(midi_file(96, {events}));
    EXPECT_EQ(programs_of(0), " 40 100 99 98 97 96 95 94 93 92 91 90 89 88 87 86");
    EXPECT_EQ(programs_of(1), " 40 - - - - - - - - - - - - - - -");
    int program_events = 0;
    for (const SongEvent* e = test_conversion().capture.track_table.head[0]->next; e; e = e->next)
        program_events += e->kind == EV_PROGRAM;
    // 2 + 15 + 1 + 1: the repeated 40, the program that found no slot and the one on the second
    // channel are all kept as events.
    EXPECT_EQ(program_events, 19);
    // The very last event belongs to channel index 1, so the search goes by channel to reach the
    // program 0 that the table left out.
    const SongEvent* last_on_channel_0 = nullptr;
    for (const SongEvent* e = test_conversion().capture.track_table.head[0]->next; e; e = e->next)
        if (e->channel == 0) last_on_channel_0 = e;
    ASSERT_NE(last_on_channel_0, nullptr);
    EXPECT_EQ(last_on_channel_0->data1, 0);
}

TEST(Capture, ProgramsKeepTheOrderOfFirstUseAcrossTracks) {
    // Program 0 is a real program and must not be taken for an empty slot. The second track
    // repeats it, and only its 127 adds a slot.
    capture(midi_file(96, {program_change(0, 5, 24) + program_change(0, 5, 0),
                           program_change(0, 5, 0) + program_change(0, 5, 127)}));
    EXPECT_EQ(programs_of(5), " 24 0 127 - - - - - - - - - - - - -");
}

TEST(Capture, SlowestTempoWhateverTheOrder) {
    struct Case {
        uint32_t first, second, slowest;
    };
    // The slowest tempo is the largest number, since a tempo counts microseconds per quarter note.
    // 0xFFFFFF is the most that its three bytes can hold.
    for (Case c : {Case{500000, 600000, 600000}, Case{600000, 500000, 600000},
                   Case{0xFFFFFF, 1, 0xFFFFFF}}) {
        capture(midi_file(96, {tempo_event(0, c.first), tempo_event(3, c.second)}));
        EXPECT_EQ(test_conversion().capture.slowest_tempo, c.slowest) << c.first << " " << c.second;
    }
    // Bits 16..23 and 8..15 are kept as signed bytes, bits 0..7 are dropped.
    EXPECT_EQ(track_events(0), "t0 trk1 ch0 k2 -1 -1\n");
    // The model still holds the loop's third case: the tempo 1 has bits in its lowest byte alone,
    // so both stored values are 0, yet slowest_tempo was compared with the full number.
    EXPECT_EQ(track_events(1), "t3 trk2 ch0 k2 0 0\n");
    // A song without a tempo event leaves 0, which also shows that the 0xFFFFFF of the capture
    // before is gone.
    capture(midi_file(96, {note_on(0, 0, 1, 1)}));
    EXPECT_EQ(test_conversion().capture.slowest_tempo, 0u);
}

TEST(Capture, LargestNumerator) {
    struct Case {
        std::vector<int> numerators;  // one time signature per track
        int16_t largest;
    };
    // 127 is the largest numerator that counts; 128 and 200 are passed over, and would be -128 and
    // -56 as signed bytes. With no signature, or none that counts, the result stays 0.
    for (const Case& c : {Case{{3, 6}, 6}, Case{{6, 3}, 6}, Case{{}, 0}, Case{{3, 200}, 3},
                          Case{{128}, 0}, Case{{127, 4}, 127}}) {
        std::vector<Bytes> tracks;
        for (int n : c.numerators) tracks.push_back(time_signature(0, n, 2));
        capture(midi_file(96, tracks));
        EXPECT_EQ(test_conversion().capture.largest_numerator, c.largest)
            << testing::PrintToString(c.numerators);
        // No event is kept for a time signature.
        for (int t = 0; t < test_conversion().capture.track_table.count; t++)
            EXPECT_EQ(track_events(t), "");
    }
}

TEST(Capture, EmptyTrackKeepsOnlyItsSentinelAndCounts) {
    // The middle track has a note, so the empty ones are tested both before and after a track with
    // events.
    capture(midi_header(1, 3, 96) + midi_track("") + midi_track(note_on(0, 0, 1, 1)) +
            midi_track(""));
    ASSERT_EQ(test_conversion().capture.track_table.count, 3);
    for (int t : {0, 2}) {
        ASSERT_NE(test_conversion().capture.track_table.head[t], nullptr);
        EXPECT_EQ(test_conversion().capture.track_table.head[t]->next, nullptr);
        // With no event appended, the cursor still stands on the sentinel, ready for a first one.
        EXPECT_EQ(test_conversion().capture.track_table.cursor[t],
                  test_conversion().capture.track_table.head[t]);
    }
    EXPECT_EQ(track_events(1), "t0 trk2 ch0 k3 1 1\n");
    // The entry behind the last track stays null.
    EXPECT_EQ(test_conversion().capture.track_table.head[3], nullptr);
}

// Five events share tick 7, and the list must not regroup them by kind. The tempo 400000 is
// 0x061A80, stored as 6 and 26.
TEST(Capture, EventsOfOneTimeKeepFileOrder) {
    capture(midi_file(96, {note_on(7, 0, 60, 1) + tempo_event(0, 400000) + note_off(0, 0, 60, 0) +
                           program_change(0, 0, 3) + note_on(0, 0, 61, 2)}));
    EXPECT_EQ(track_events(0),
              "t7 trk1 ch0 k3 60 1\n"
              "t7 trk1 ch0 k2 6 26\n"
              "t7 trk1 ch0 k0 60 0\n"
              "t7 trk1 ch0 k1 3\n"
              "t7 trk1 ch0 k3 61 2\n");
}

TEST(Capture, DivisionIsStoredAsRead) {
    // Headers that announce no track; a division with its top bit set
    // stops the reader (reader_test).
    capture(midi_header(0, 0, 0x7FFF));
    // The largest division whose top bit is clear, which fills an int16_t completely.
    EXPECT_EQ(test_conversion().capture.midi_division, 0x7FFF);
    capture(midi_header(0, 0, 480));
    EXPECT_EQ(test_conversion().capture.midi_division, 480);
}

// Makes each track recognizable: track index t plays key t on channel t % 16.
Bytes tracks(int count) {
    Bytes out = midi_header(1, static_cast<uint16_t>(count), 96);
    for (int t = 0; t < count; t++) out += midi_track(note_on(0, t % 16, t, 1));
    return out;
}

TEST(Capture, AcceptsOneHundredTwentyEightTracks) {
    capture(tracks(128));
    ASSERT_EQ(test_conversion().capture.track_table.count, 128);
    char expected[64];
    // The last track has index 127, so it is number 128, with channel 127 % 16 = 15 and key 127.
    std::snprintf(expected, sizeof expected, "t0 trk128 ch15 k3 127 1\n");
    EXPECT_EQ(track_events(127), expected);
}

TEST(Capture, TooManyTracksStopTheReading) {
    std::string failure;
    EXPECT_EQ(capture(tracks(129), &failure), READER_STOPPED);
    // A capture failure is a finished message with its "Error: " and line end, unlike the reader's
    // fault message, which is the bare text.
    EXPECT_EQ(failure, "Error: Too many tracks\n");
    // The tracks before the refused one remain captured.
    EXPECT_EQ(test_conversion().capture.track_table.count, 128);
}

TEST(Capture, ReaderErrorsArePrintedAndReadingCanGoOn) {
    testing::internal::CaptureStderr();
    // The two zero bytes stand where a further track's MTrk would begin. The reader complains on
    // standard error and treats this as the end, so the stop state is still READER_GOING and the
    // track before it is kept.
    EXPECT_EQ(capture(midi_file(96, {note_on(0, 0, 1, 1)}) + Bytes(2, '\0')), READER_GOING);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: expecting MTrk - assuming EOF\n");
    EXPECT_EQ(test_conversion().capture.track_table.count, 1);
}

// A fault stops the reading and comes back from it; the capture prints
// nothing of it, the driver does.
TEST(Capture, FatalReaderErrorsStopTheReadingSilently) {
    testing::internal::CaptureStderr();
    std::string fault;
    // The track's first event has time 0 and then the byte 0x3c, which is data and needs the
    // status of an earlier event; there is none. The length is given because the string starts
    // with a zero byte.
    EXPECT_EQ(capture(midi_header(1, 1, 96) + "MTrk" + be32(4) + Bytes("\x00\x3c\x40", 3), &fault),
              READER_FAULT);
    EXPECT_EQ(fault, "unexpected running status");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// ---- Text echo ----

struct EchoCase {
    int16_t count;  // tracks completed before the event
    int16_t type;
    Bytes text;
    std::string line;
};

// Builds the long text and its expected echo from the same number of repeats.
std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; i++) out += text;
    return out;
}

TEST(TextEcho, PrintsOneEscapedLine) {
    // The printed track number is the count plus 1, padded to two places. Types 1 to 7 have names.
    // Tab and 0x20 to 0x7e are printed as they are, other bytes as \0x and two hex digits. The
    // last text is 6000 bytes and grows to 3000 * 6 = 18000 when printed.
    const EchoCase cases[] = {
        {0, 3, "Piano", " Trk: 1: Track Name: Piano\n"},
        {11, 1, "x", " Trk:12: Text Event: x\n"},
        {127, 2, "(c)", " Trk:128: Copyright: (c)\n"},
        {0, 4, "", " Trk: 1: Instrument: \n"},
        {0, 5, "la", " Trk: 1: Lyric: la\n"},
        {0, 6, "A", " Trk: 1: Marker: A\n"},
        {0, 7, "go", " Trk: 1: Cue Point: go\n"},
        {0, 8, "?", " Trk: 1: Unrecognized: ?\n"},
        {0, 9, "?", " Trk: 1: Unrecognized: ?\n"},
        {0, 15, "?", " Trk: 1: Unrecognized: ?\n"},
        {0, 0, "?", " Trk: 1: Unrecognized: ?\n"},
        {0, 1, Bytes("caf\xe9", 4), " Trk: 1: Text Event: caf\\0xe9\n"},
        {0, 1, Bytes("a\0b", 3), " Trk: 1: Text Event: a\\0x00b\n"},
        {0, 1, "\x7f\x80\xff", " Trk: 1: Text Event: \\0x7f\\0x80\\0xff\n"},
        {0, 1, "\x08\x09\x0a\x0b\x0c\x0d\x0e",
         " Trk: 1: Text Event: \\0x08\t\\0x0a\\0x0b\\0x0c\\0x0d\\0x0e\n"},
        {0, 1, "\x1f \x7e", " Trk: 1: Text Event: \\0x1f ~\n"},
        // Longer than the echo's buffer, escaped and plain bytes mixed.
        {0, 1, repeated("\x01z", 3000), " Trk: 1: Text Event: " + repeated("\\0x01z", 3000) + "\n"},
    };
    MidiReader reader;
    reader_init(&reader);
    Failure failure;
    CaptureContext context{&test_conversion(), &failure};
    // The echo is called directly, with no handlers installed and no file read, so the context
    // through which it finds the track count is set by hand.
    reader.context = &context;
    for (const EchoCase& c : cases) {
        test_conversion().capture.track_table.count = c.count;
        testing::internal::CaptureStdout();
        // The size is passed along with the bytes, so a zero byte inside the text is echoed and
        // does not end it.
        echo_text_event(&reader, c.type, static_cast<int32_t>(c.text.size()),
                        reinterpret_cast<const uint8_t*>(c.text.data()));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    }
    reader_free(&reader);
}

}  // namespace
