#include "midi/midi_reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/fatal_error.h"
#include "common/low_byte.h"

ReaderHandlers reader_handlers;
uint32_t track_time;
int32_t chunk_remaining;

void reset_reader() {
    reader_handlers = ReaderHandlers{};
    track_time = 0;
    chunk_remaining = 0;
}

// What the header announced, and whether the input ran out at a chunk tag.
static uint16_t announced_tracks;
static bool input_ended;

// Growth step of the message buffer.
static const int32_t MSG_STEP = 256;

// The one buffer that collects system-exclusive, 0xF7 and meta data.
struct MessageBuffer {
    uint8_t* data;
    int32_t capacity;
    int32_t length;
};
static MessageBuffer message;

// Data bytes of a channel message, by the high four bits of its status.
static const uint8_t channel_data_bytes[16] = {0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 2, 1, 1, 2, 0};

// Stands in for the data of an empty message before the buffer exists.
static const uint8_t no_bytes[1] = {0};

void reader_fatal(const char* message_text) {
    if (reader_handlers.on_error) reader_handlers.on_error(message_text);
    std::exit(1);
}

// The input ended before all the track chunks that the header announced.
// Another chunk in their place only ends the reading, as it always did.
static void check_track_count(uint32_t tracks_read) {
    if (!input_ended || tracks_read >= announced_tracks) return;
    char text[96];
    std::snprintf(text, sizeof text,
                  "MIDI file ends after %u of the %u track chunks that its header announces",
                  static_cast<unsigned>(tracks_read), static_cast<unsigned>(announced_tracks));
    reader_fatal(text);
}

void read_midi_file() {
    if (!reader_handlers.get_byte) reader_fatal("");
    input_ended = false;
    announced_tracks = 0;
    parse_header_chunk();
    uint32_t tracks_read = 0;
    while (parse_track_chunk()) tracks_read++;
    check_track_count(tracks_read);
}

bool match_chunk_tag(const char* tag) {
    for (int i = 0; i < 4; i++) {
        int c = reader_handlers.get_byte();
        if (c < 0) {
            input_ended = true;
            return false;
        }
        if (c == static_cast<uint8_t>(tag[i])) continue;
        if (std::strcmp(tag, "MTrk") == 0) {
            if (reader_handlers.on_error) reader_handlers.on_error("expecting MTrk - assuming EOF");
            return false;
        }
        char text[16];
        std::snprintf(text, sizeof text, "expecting %s", tag);
        reader_fatal(text);
    }
    return true;
}

int next_chunk_byte() {
    int c = reader_handlers.get_byte();
    if (c < 0) reader_fatal("unexpected EOF");
    // Wrapping count: an event may run past its chunk's end.
    chunk_remaining = static_cast<int32_t>(static_cast<uint32_t>(chunk_remaining) - 1u);
    return c;
}

uint32_t read_vlq() {
    uint32_t c = static_cast<uint32_t>(next_chunk_byte());
    if (!(c & 0x80)) return c;
    uint32_t value = c & 0x7F;
    do {
        c = static_cast<uint32_t>(next_chunk_byte());
        value = (value << 7) + (c & 0x7F);
    } while (c & 0x80);
    return value;
}

uint32_t read_be32() {
    uint32_t value = 0;
    for (int i = 0; i < 4; i++) value = (value << 8) | static_cast<uint32_t>(next_chunk_byte());
    return value;
}

uint16_t read_be16() {
    uint32_t high = static_cast<uint32_t>(next_chunk_byte());
    return static_cast<uint16_t>((high << 8) | static_cast<uint32_t>(next_chunk_byte()));
}

// A division with its top bit set counts frames per second (SMPTE time)
// instead of ticks per quarter note.
static const uint16_t SMPTE_DIVISION = 0x8000;

static void check_division(uint16_t division) {
    if (!(division & SMPTE_DIVISION)) return;
    char text[96];
    std::snprintf(text, sizeof text,
                  "SMPTE division 0x%04x (frames-per-second timing) is not supported",
                  static_cast<unsigned>(division));
    reader_fatal(text);
}

void parse_header_chunk() {
    // An empty input, or one cut inside the tag, has no header either.
    if (!match_chunk_tag("MThd")) reader_fatal("expecting MThd");
    uint32_t length = read_be32();
    chunk_remaining = static_cast<int32_t>(length);
    uint16_t format = read_be16();
    uint16_t track_count = read_be16();
    uint16_t division = read_be16();
    if (reader_handlers.on_header) reader_handlers.on_header(format, track_count, division);
    check_division(division);
    announced_tracks = track_count;
    while (chunk_remaining > 0) next_chunk_byte();
}

// Reads the length of a message and collects exactly that many data bytes,
// whatever the length: a count of its own, rather than a target for the
// chunk's count, keeps lengths of 2^31 and more from wrapping to nothing.
static void collect_message_data() {
    uint32_t length = read_vlq();
    for (uint32_t i = 0; i < length; i++) msg_append(static_cast<uint8_t>(next_chunk_byte()));
}

int parse_track_chunk() {
    int running_status = 0;
    int channel_status = 0;  // the last status byte of a channel message, 0 for none
    if (!match_chunk_tag("MTrk")) return 0;
    chunk_remaining = static_cast<int32_t>(read_be32());
    track_time = 0;
    if (reader_handlers.on_track_start) reader_handlers.on_track_start();
    while (chunk_remaining > 0) {
        track_time += read_vlq();
        int c = next_chunk_byte();
        bool data_in_hand = false;
        if (c & 0x80) {
            // Every status byte becomes the running status, a meta or a
            // system-exclusive one too (0xFF, 0xF0, 0xF7); a channel
            // message's is kept apart as well for the data byte below.
            running_status = c;
            if (channel_data_bytes[c >> 4] != 0) channel_status = c;
        } else if (running_status == 0) {
            reader_fatal("unexpected running status");
        } else {
            data_in_hand = true;
            // Sequencers write a data byte after a meta or system-exclusive
            // event as running status of the channel message before it, and
            // other readers take it so. With no channel message before it
            // the byte stays unexpected, and since a meta or system-
            // exclusive status was running, the message is then the one
            // for an unexpected byte, naming the data byte, and not
            // "unexpected running status", which comes only when no status
            // byte at all came before it in the track.
            if (channel_data_bytes[running_status >> 4] == 0 && channel_status != 0)
                running_status = channel_status;
        }
        int n = channel_data_bytes[running_status >> 4];
        if (n != 0) {
            int first = data_in_hand ? c : next_chunk_byte();
            int second = n == 2 ? next_chunk_byte() : 0;
            deliver_channel_message(running_status, first, second);
        } else if (c == 0xF0) {
            msg_clear();
            msg_append(0xF0);
            collect_message_data();
            deliver_sysex();
        } else if (c == 0xF7) {
            msg_clear();
            collect_message_data();
            if (reader_handlers.on_escape) reader_handlers.on_escape(msg_size(), msg_bytes());
        } else if (c == 0xFF) {
            int type = next_chunk_byte();
            msg_clear();
            collect_message_data();
            deliver_meta_event(type);
        } else {
            char text[32];
            std::snprintf(text, sizeof text, "unexpected byte: 0x%02x", c);
            reader_fatal(text);
        }
    }
    if (reader_handlers.on_track_end) reader_handlers.on_track_end();
    return 1;
}

void deliver_channel_message(int status, int first, int second) {
    const ReaderHandlers& h = reader_handlers;
    int16_t channel = static_cast<int16_t>(status & 0x0F);
    int16_t a = static_cast<int16_t>(first);
    int16_t b = static_cast<int16_t>(second);
    switch (status & 0xF0) {
        case 0x80:
            if (h.on_note_off) h.on_note_off(channel, a, b);
            break;
        case 0x90:
            if (h.on_note_on) h.on_note_on(channel, a, b);
            break;
        case 0xA0:
            if (h.on_key_pressure) h.on_key_pressure(channel, a, b);
            break;
        case 0xB0:
            if (h.on_controller) h.on_controller(channel, a, b);
            break;
        case 0xC0:
            if (h.on_program) h.on_program(channel, a);
            break;
        case 0xD0:
            if (h.on_channel_pressure) h.on_channel_pressure(channel, a);
            break;
        case 0xE0:
            if (h.on_pitch_bend) h.on_pitch_bend(channel, a, b);
            break;
        default: break;
    }
}

// Byte i of the collected message; bytes beyond its end read as 0, so a
// meta event shorter than its layout decodes without reading past it.
static uint32_t msg_byte(int32_t i) {
    return i < message.length ? message.data[i] : 0u;
}

static int16_t msg_signed_byte(int32_t i) {
    return low_byte(msg_byte(i));
}

void deliver_meta_event(int type) {
    const ReaderHandlers& h = reader_handlers;
    int32_t length = msg_size();
    const uint8_t* data = msg_bytes();
    if (type >= 0x01 && type <= 0x0F) {
        if (h.on_text) h.on_text(static_cast<int16_t>(type), length, data);
        return;
    }
    switch (type) {
        case 0x00:
            if (h.on_sequence_number)
                h.on_sequence_number(static_cast<uint16_t>((msg_byte(0) << 8) | msg_byte(1)));
            break;
        case 0x2F:
            if (h.on_end_of_track_meta) h.on_end_of_track_meta();
            break;
        case 0x51:
            if (h.on_tempo) h.on_tempo((msg_byte(0) << 16) | (msg_byte(1) << 8) | msg_byte(2));
            break;
        case 0x54:
            if (h.on_smpte_offset)
                h.on_smpte_offset(msg_signed_byte(0), msg_signed_byte(1), msg_signed_byte(2),
                                  msg_signed_byte(3), msg_signed_byte(4));
            break;
        case 0x58:
            if (h.on_time_signature)
                h.on_time_signature(msg_signed_byte(0), msg_signed_byte(1), msg_signed_byte(2),
                                    msg_signed_byte(3));
            break;
        case 0x59:
            if (h.on_key_signature) h.on_key_signature(msg_signed_byte(0), msg_signed_byte(1));
            break;
        case 0x7F:
            if (h.on_sequencer_specific) h.on_sequencer_specific(length, data);
            break;
        default:
            if (h.on_meta_other) h.on_meta_other(static_cast<int16_t>(type), length, data);
            break;
    }
}

void deliver_sysex() {
    if (reader_handlers.on_sysex) reader_handlers.on_sysex(msg_size(), msg_bytes());
}

void msg_clear() {
    message.length = 0;
}

void msg_append(uint8_t byte) {
    if (message.length >= message.capacity) msg_expand();
    message.data[message.length++] = byte;
}

void msg_expand() {
    if (message.capacity > INT32_MAX - MSG_STEP) out_of_memory();
    int32_t capacity = message.capacity + MSG_STEP;
    // realloc keeps the old contents, as a copy into the bigger block would.
    void* block = std::realloc(message.data, static_cast<size_t>(capacity));
    if (!block) out_of_memory();
    message.data = static_cast<uint8_t*>(block);
    message.capacity = capacity;
}

const uint8_t* msg_bytes() {
    return message.data ? message.data : no_bytes;
}

int32_t msg_size() {
    return message.length;
}
