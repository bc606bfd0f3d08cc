/*
 * Turns the callbacks of the MIDI reader into one linked list of events per track, held in the
 * conversion's capture tables. install_handlers connects the callbacks; each then finds its
 * conversion through the reader's context. A track's start lays down an empty first node, the
 * handlers append behind it through a shared helper, and the track's end moves the count on to the
 * next list. Along the way the handlers gather facts about the whole song, such as its end time,
 * slowest tempo and the programs of each channel. Running out of memory or tracks records a
 * failure and stops the reader.
 */
#include "converter/capture.h"

#include <cstdio>
#include <cstdlib>

#include "common/console.h"
#include "common/failure.h"
#include "common/low_byte.h"
#include "converter/conversion.h"
#include "converter/pool.h"
#include "instruments/rules.h"
#include "midi/midi_constants.h"
#include "midi/midi_reader.h"

void init_capture(Capture* capture) {
    *capture = Capture{};
    // Zero is a valid program number, so the empty slots need a marker of their own;
    // capture_program takes the first one it meets as the end of a channel's list.
    for (int c = 0; c < CHANNEL_COUNT; c++)
        for (int s = 0; s < PROGRAM_SLOTS; s++) capture->channel_tables.programs[c][s] = NO_PROGRAM;
}

// The conversion that the reader's handlers fill.
static Conversion* conversion_of(MidiReader* reader) {
    return static_cast<CaptureContext*>(reader->context)->conversion;
}

// The failure of a handler: recorded where the reader's context points,
// and the reading stopped.
static void capture_failed(MidiReader* reader, const char* message) {
    Failure* failure = static_cast<CaptureContext*>(reader->context)->failure;
    if (message)
        fail(failure, "%s", message);
    else
        fail_out_of_memory(failure);
    reader_stop(reader);
}

// A new event at the end of the current track's list; null, with the
// reading stopped, when memory ran out.
static SongEvent* append_event(MidiReader* reader, int16_t channel, int8_t kind) {
    Conversion* cv = conversion_of(reader);
    // While a track is being read, the count is its index, since capture_track_end raises it only
    // afterwards. The track's first node must already be in place, because the cursor is followed
    // without a test.
    int track = cv->capture.track_table.count;
    SongEvent* event = static_cast<SongEvent*>(pool_alloc(&cv->pool, sizeof(SongEvent)));
    if (!event) {
        capture_failed(reader, nullptr);
        return nullptr;
    }
    cv->capture.track_table.cursor[track]->next = event;
    event->next = nullptr;
    event->time = reader->track_time;
    cv->capture.track_table.cursor[track] = event;
    // Tracks are numbered from 1 in the events: the first, at index 0, is written as 1.
    event->track = static_cast<int16_t>(track + 1);
    event->channel = low_byte(static_cast<uint32_t>(channel));
    event->kind = kind;
    return event;
}

// The problems the reading goes on from; its faults come back from it.
static void capture_error(MidiReader* reader, const char* message) {
    console_printf(conversion_of(reader)->console.err, "Error: %s\n", message);
}

static void capture_header(MidiReader* reader, uint16_t, uint16_t, uint16_t division) {
    Conversion* cv = conversion_of(reader);
    // A division with its top bit set, the SMPTE form, turns negative here: 0xE728 becomes -6360.
    cv->capture.midi_division = static_cast<int16_t>(division);
}

static void capture_track_start(MidiReader* reader) {
    Conversion* cv = conversion_of(reader);
    // Tested before the count is used as an index, so the tables are never written past their last
    // track.
    if (cv->capture.track_table.count >= MAX_TRACKS)
        return capture_failed(reader, "Error: Too many tracks\n");
    // This node carries no event: it lets append_event link the first event like any later one.
    // The track's events begin at head->next, which stays null for an empty track.
    SongEvent* sentinel = static_cast<SongEvent*>(pool_alloc(&cv->pool, sizeof(SongEvent)));
    if (!sentinel) return capture_failed(reader, nullptr);
    sentinel->next = nullptr;
    cv->capture.track_table.head[cv->capture.track_table.count] = sentinel;
    cv->capture.track_table.cursor[cv->capture.track_table.count] = sentinel;
}

static void capture_track_end(MidiReader* reader) {
    Conversion* cv = conversion_of(reader);
    cv->capture.track_table.count++;
    // Tracks may end at different times, and the song lasts as long as the longest: ends at 960,
    // 1920 and 480 leave 1920.
    if (reader->track_time > cv->capture.song_end_time)
        cv->capture.song_end_time = reader->track_time;
}

static void capture_note_on(MidiReader* reader, int16_t channel, int16_t key, int16_t velocity) {
    Conversion* cv = conversion_of(reader);
    // In MIDI a note-on with velocity 0 means note-off, so it is stored as one and later stages
    // see a single form of release.
    SongEvent* event = append_event(reader, channel, velocity != 0 ? EV_NOTE_ON : EV_NOTE_OFF);
    if (!event) return;
    event->data1 = low_byte(static_cast<uint32_t>(key));
    event->data2 = low_byte(static_cast<uint32_t>(velocity));
    cv->capture.channel_tables.used[channel & 0x0F] = 1;
}

static void capture_note_off(MidiReader* reader, int16_t channel, int16_t key, int16_t velocity) {
    SongEvent* event = append_event(reader, channel, EV_NOTE_OFF);
    if (!event) return;
    event->data1 = low_byte(static_cast<uint32_t>(key));
    event->data2 = low_byte(static_cast<uint32_t>(velocity));
}

static void capture_program(MidiReader* reader, int16_t channel, int16_t program) {
    Conversion* cv = conversion_of(reader);
    SongEvent* event = append_event(reader, channel, EV_PROGRAM);
    if (!event) return;
    event->data1 = low_byte(static_cast<uint32_t>(program));
    // The slots list a channel's distinct programs in order of first appearance: changes to 5, 9
    // and 5 again fill two slots, 5 and 9. When all slots are taken a further program is not
    // listed, but its event is already in the track.
    uint8_t value = static_cast<uint8_t>(program & 0xFF);
    uint8_t* slots = cv->capture.channel_tables.programs[channel & 0x0F];
    for (int i = 0; i < PROGRAM_SLOTS; i++) {
        if (slots[i] == value) return;
        if (slots[i] == NO_PROGRAM) {
            slots[i] = value;
            return;
        }
    }
}

static void capture_tempo(MidiReader* reader, uint32_t tempo) {
    Conversion* cv = conversion_of(reader);
    // A tempo belongs to no channel; 0 only fills the field.
    SongEvent* event = append_event(reader, 0, EV_TEMPO);
    if (!event) return;
    // The 24-bit tempo is split with its highest byte first: 500000, or 0x07A120, is stored as 07,
    // A1 and 20.
    event->data1 = low_byte(tempo >> 16);
    event->data2 = low_byte(tempo >> 8);
    event->data3 = low_byte(tempo);
    // The tempo is given in microseconds per quarter note, so the largest value is the slowest.
    if (tempo > cv->capture.slowest_tempo) cv->capture.slowest_tempo = tempo;
}

// The controllers that the switches read: channel volume and expression
// for the velocity, the pedal for the sustain, the parameter numbers and
// their data entry for the pitch-bend range.
static bool controller_kept(const Conversion* cv, int16_t controller) {
    // The switches are consulted during the reading, so they must be set before it starts: a
    // controller dropped here leaves no event to recover.
    const ConversionSwitches& s = cv->rules.conversion_switches;
    switch (controller) {
        case CC_VOLUME:
        case CC_EXPRESSION: return s.velocity;
        case CC_SUSTAIN: return s.sustain;
        case CC_DATA_ENTRY:
        case CC_DATA_ENTRY_FINE:
        case CC_NRPN_FINE:
        case CC_NRPN:
        case CC_RPN_FINE:
        case CC_RPN: return s.pitchbend;
        default: return false;
    }
}

static void capture_controller(MidiReader* reader, int16_t channel, int16_t controller, int16_t value) {
    // Tested before anything is allocated, so that an unwanted controller takes no room in the
    // pool.
    if (!controller_kept(conversion_of(reader), controller)) return;
    SongEvent* event = append_event(reader, channel, EV_CONTROL);
    if (!event) return;
    event->data1 = low_byte(static_cast<uint32_t>(controller));
    event->data2 = low_byte(static_cast<uint32_t>(value));
}

static void capture_pitch_bend(MidiReader* reader, int16_t channel, int16_t low, int16_t high) {
    if (!conversion_of(reader)->rules.conversion_switches.pitchbend) return;
    SongEvent* event = append_event(reader, channel, EV_BEND);
    if (!event) return;
    // The two halves of the bend stay separate, the low one first; nothing is combined here.
    event->data1 = low_byte(static_cast<uint32_t>(low));
    event->data2 = low_byte(static_cast<uint32_t>(high));
}

static void capture_time_signature(MidiReader* reader, int16_t numerator, int16_t, int16_t,
                                   int16_t) {
    Conversion* cv = conversion_of(reader);
    // Only the largest numerator of the song is kept, with no event for the change itself.
    if (numerator > cv->capture.largest_numerator) cv->capture.largest_numerator = numerator;
}

// The slots left empty are skipped by the reader: key and channel
// pressure, system-exclusive and escaped data, the other meta events.
void install_handlers(MidiReader* reader, CaptureContext* context) {
    // The reader keeps only this pointer, so the context, and the conversion and failure it points
    // to, must last until the reading is over.
    reader->context = context;
    ReaderHandlers& h = reader->handlers;
    h.on_error = capture_error;
    h.on_header = capture_header;
    h.on_track_start = capture_track_start;
    h.on_track_end = capture_track_end;
    h.on_note_on = capture_note_on;
    h.on_note_off = capture_note_off;
    h.on_controller = capture_controller;
    h.on_pitch_bend = capture_pitch_bend;
    h.on_program = capture_program;
    h.on_tempo = capture_tempo;
    h.on_time_signature = capture_time_signature;
    h.on_text = echo_text_event;
}
