#include "midi/midi_reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/low_byte.h"
#include "midi/midi_constants.h"

void reader_init(MidiReader* r) {
    *r = MidiReader{};
}

void reader_free(MidiReader* r) {
    std::free(r->message.data);
    r->message = MessageBuffer{};
}

// Growth step of the message buffer.
static const int32_t MSG_STEP = 256;

// Data bytes of a channel message, by the high four bits of its status.
static const uint8_t channel_data_bytes[16] = {0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 2, 1, 1, 2, 0};

// Stands in for the data of an empty message before the buffer exists.
static const uint8_t no_bytes[1] = {0};

void reader_stop(MidiReader* r) {
    if (r->stop == READER_GOING) r->stop = READER_STOPPED;
}

bool reader_fault(MidiReader* r, const char* message_text) {
    if (r->stop != READER_GOING) return false;
    r->stop = READER_FAULT;
    std::snprintf(r->fault_message, sizeof r->fault_message, "%s", message_text);
    return false;
}

// The input ended before all the track chunks that the header announced.
// Another chunk in their place only ends the reading, as it always did.
static bool check_track_count(MidiReader* r, uint32_t tracks_read) {
    if (!r->input_ended || tracks_read >= r->announced_tracks) return true;
    char text[96];
    std::snprintf(text, sizeof text,
                  "MIDI file ends after %u of the %u track chunks that its header announces",
                  static_cast<unsigned>(tracks_read), static_cast<unsigned>(r->announced_tracks));
    return reader_fault(r, text);
}

bool read_midi_file(MidiReader* r) {
    if (!r->handlers.get_byte) return reader_fault(r, "");
    r->input_ended = false;
    r->announced_tracks = 0;
    if (!parse_header_chunk(r)) return false;
    uint32_t tracks_read = 0;
    while (parse_track_chunk(r)) tracks_read++;
    if (r->stop) return false;
    return check_track_count(r, tracks_read);
}

// The next byte of the input: a failed source stops the reading.
static int source_byte(MidiReader* r) {
    int c = r->handlers.get_byte(r->source);
    if (c == READER_SOURCE_FAILED) reader_stop(r);
    return c;
}

bool match_chunk_tag(MidiReader* r, const char* tag) {
    for (int i = 0; i < 4; i++) {
        int c = source_byte(r);
        if (c == READER_SOURCE_FAILED) return false;
        if (c < 0) {
            r->input_ended = true;
            return false;
        }
        if (c == static_cast<uint8_t>(tag[i])) continue;
        if (std::strcmp(tag, MIDI_TRACK_TAG) == 0) {
            if (r->handlers.on_error) r->handlers.on_error(r, "expecting MTrk - assuming EOF");
            return false;
        }
        char text[16];
        std::snprintf(text, sizeof text, "expecting %s", tag);
        return reader_fault(r, text);
    }
    return true;
}

int next_chunk_byte(MidiReader* r) {
    int c = r->handlers.get_byte(r->source);
    // One test on the path of every byte; the two ends apart only after it.
    if (c < 0) {
        if (c == READER_SOURCE_FAILED)
            reader_stop(r);
        else
            reader_fault(r, "unexpected EOF");
        return -1;
    }
    // Wrapping count: an event may run past its chunk's end.
    r->chunk_remaining = static_cast<int32_t>(static_cast<uint32_t>(r->chunk_remaining) - 1u);
    return c;
}

bool read_vlq(MidiReader* r, uint32_t* value) {
    int c = next_chunk_byte(r);
    if (c < 0) return false;
    uint32_t v = static_cast<uint32_t>(c & MIDI_VLQ_BITS);
    while (c & MIDI_VLQ_MORE) {
        c = next_chunk_byte(r);
        if (c < 0) return false;
        v = (v << 7) + static_cast<uint32_t>(c & MIDI_VLQ_BITS);
    }
    *value = v;
    return true;
}

bool read_be32(MidiReader* r, uint32_t* value) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) {
        int c = next_chunk_byte(r);
        if (c < 0) return false;
        v = (v << 8) | static_cast<uint32_t>(c);
    }
    *value = v;
    return true;
}

bool read_be16(MidiReader* r, uint16_t* value) {
    int high = next_chunk_byte(r);
    if (high < 0) return false;
    int low = next_chunk_byte(r);
    if (low < 0) return false;
    *value = static_cast<uint16_t>((static_cast<uint32_t>(high) << 8) | static_cast<uint32_t>(low));
    return true;
}

// A division with its top bit set counts frames per second (SMPTE time)
// instead of ticks per quarter note.
static const uint16_t SMPTE_DIVISION = 0x8000;

static bool check_division(MidiReader* r, uint16_t division) {
    if (!(division & SMPTE_DIVISION)) return true;
    char text[96];
    std::snprintf(text, sizeof text,
                  "SMPTE division 0x%04x (frames-per-second timing) is not supported",
                  static_cast<unsigned>(division));
    return reader_fault(r, text);
}

bool parse_header_chunk(MidiReader* r) {
    // An empty input, or one cut inside the tag, has no header either.
    if (!match_chunk_tag(r, MIDI_HEADER_TAG)) return reader_fault(r, "expecting MThd");
    uint32_t length;
    if (!read_be32(r, &length)) return false;
    r->chunk_remaining = static_cast<int32_t>(length);
    uint16_t format, track_count, division;
    if (!read_be16(r, &format) || !read_be16(r, &track_count) || !read_be16(r, &division))
        return false;
    if (r->handlers.on_header) r->handlers.on_header(r, format, track_count, division);
    if (r->stop || !check_division(r, division)) return false;
    r->announced_tracks = track_count;
    while (r->chunk_remaining > 0)
        if (next_chunk_byte(r) < 0) return false;
    return true;
}

// Reads the length of a message and collects exactly that many data bytes,
// whatever the length: a count of its own, rather than a target for the
// chunk's count, keeps lengths of 2^31 and more from wrapping to nothing.
static bool collect_message_data(MidiReader* r) {
    uint32_t length;
    if (!read_vlq(r, &length)) return false;
    for (uint32_t i = 0; i < length; i++) {
        int c = next_chunk_byte(r);
        if (c < 0 || !msg_append(r, static_cast<uint8_t>(c))) return false;
    }
    return true;
}

int parse_track_chunk(MidiReader* r) {
    int running_status = 0;
    int channel_status = 0;  // the last status byte of a channel message, 0 for none
    if (!match_chunk_tag(r, MIDI_TRACK_TAG)) return 0;
    uint32_t length;
    if (!read_be32(r, &length)) return 0;
    r->chunk_remaining = static_cast<int32_t>(length);
    r->track_time = 0;
    if (r->handlers.on_track_start) r->handlers.on_track_start(r);
    if (r->stop) return 0;
    while (r->chunk_remaining > 0) {
        uint32_t delta;
        if (!read_vlq(r, &delta)) return 0;
        r->track_time += delta;
        int c = next_chunk_byte(r);
        if (c < 0) return 0;
        bool data_in_hand = false;
        if (c & MIDI_STATUS_BIT) {
            // Every status byte becomes the running status, a meta or a
            // system-exclusive one too (0xFF, 0xF0, 0xF7); a channel
            // message's is kept apart as well for the data byte below.
            running_status = c;
            if (channel_data_bytes[c >> 4] != 0) channel_status = c;
        } else if (running_status == 0) {
            return reader_fault(r, "unexpected running status");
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
            int first = data_in_hand ? c : next_chunk_byte(r);
            if (first < 0) return 0;
            int second = n == 2 ? next_chunk_byte(r) : 0;
            if (second < 0) return 0;
            deliver_channel_message(r, running_status, first, second);
        } else if (c == MIDI_SYSEX) {
            msg_clear(r);
            if (!msg_append(r, static_cast<uint8_t>(MIDI_SYSEX)) || !collect_message_data(r))
                return 0;
            deliver_sysex(r);
        } else if (c == MIDI_SYSEX_ESCAPE) {
            msg_clear(r);
            if (!collect_message_data(r)) return 0;
            if (r->handlers.on_escape) r->handlers.on_escape(r, msg_size(r), msg_bytes(r));
        } else if (c == MIDI_META) {
            int type = next_chunk_byte(r);
            if (type < 0) return 0;
            msg_clear(r);
            if (!collect_message_data(r)) return 0;
            deliver_meta_event(r, type);
        } else {
            char text[32];
            std::snprintf(text, sizeof text, "unexpected byte: 0x%02x", c);
            return reader_fault(r, text);
        }
        if (r->stop) return 0;
    }
    if (r->handlers.on_track_end) r->handlers.on_track_end(r);
    return r->stop ? 0 : 1;
}

void deliver_channel_message(MidiReader* r, int status, int first, int second) {
    const ReaderHandlers& h = r->handlers;
    int16_t channel = static_cast<int16_t>(status & MIDI_CHANNEL_BITS);
    int16_t a = static_cast<int16_t>(first);
    int16_t b = static_cast<int16_t>(second);
    switch (status & MIDI_KIND_BITS) {
        case MIDI_NOTE_OFF:
            if (h.on_note_off) h.on_note_off(r, channel, a, b);
            break;
        case MIDI_NOTE_ON:
            if (h.on_note_on) h.on_note_on(r, channel, a, b);
            break;
        case MIDI_KEY_PRESSURE:
            if (h.on_key_pressure) h.on_key_pressure(r, channel, a, b);
            break;
        case MIDI_CONTROLLER:
            if (h.on_controller) h.on_controller(r, channel, a, b);
            break;
        case MIDI_PROGRAM:
            if (h.on_program) h.on_program(r, channel, a);
            break;
        case MIDI_CHANNEL_PRESSURE:
            if (h.on_channel_pressure) h.on_channel_pressure(r, channel, a);
            break;
        case MIDI_PITCH_BEND:
            if (h.on_pitch_bend) h.on_pitch_bend(r, channel, a, b);
            break;
        default: break;
    }
}

// Byte i of the collected message; bytes beyond its end read as 0, so a
// meta event shorter than its layout decodes without reading past it.
static uint32_t msg_byte(const MidiReader* r, int32_t i) {
    return i < r->message.length ? r->message.data[i] : 0u;
}

static int16_t msg_signed_byte(const MidiReader* r, int32_t i) {
    return low_byte(msg_byte(r, i));
}

void deliver_meta_event(MidiReader* r, int type) {
    const ReaderHandlers& h = r->handlers;
    int32_t length = msg_size(r);
    const uint8_t* data = msg_bytes(r);
    if (type >= META_TEXT_FIRST && type <= META_TEXT_LAST) {
        if (h.on_text) h.on_text(r, static_cast<int16_t>(type), length, data);
        return;
    }
    switch (type) {
        case META_SEQUENCE_NUMBER:
            if (h.on_sequence_number)
                h.on_sequence_number(r, static_cast<uint16_t>((msg_byte(r, 0) << 8) | msg_byte(r, 1)));
            break;
        case META_END_OF_TRACK:
            if (h.on_end_of_track_meta) h.on_end_of_track_meta(r);
            break;
        case META_TEMPO:
            if (h.on_tempo) h.on_tempo(r, (msg_byte(r, 0) << 16) | (msg_byte(r, 1) << 8) | msg_byte(r, 2));
            break;
        case META_SMPTE_OFFSET:
            if (h.on_smpte_offset)
                h.on_smpte_offset(r, msg_signed_byte(r, 0), msg_signed_byte(r, 1), msg_signed_byte(r, 2),
                                  msg_signed_byte(r, 3), msg_signed_byte(r, 4));
            break;
        case META_TIME_SIGNATURE:
            if (h.on_time_signature)
                h.on_time_signature(r, msg_signed_byte(r, 0), msg_signed_byte(r, 1), msg_signed_byte(r, 2),
                                    msg_signed_byte(r, 3));
            break;
        case META_KEY_SIGNATURE:
            if (h.on_key_signature) h.on_key_signature(r, msg_signed_byte(r, 0), msg_signed_byte(r, 1));
            break;
        case META_SEQUENCER_SPECIFIC:
            if (h.on_sequencer_specific) h.on_sequencer_specific(r, length, data);
            break;
        default:
            if (h.on_meta_other) h.on_meta_other(r, static_cast<int16_t>(type), length, data);
            break;
    }
}

void deliver_sysex(MidiReader* r) {
    if (r->handlers.on_sysex) r->handlers.on_sysex(r, msg_size(r), msg_bytes(r));
}

void msg_clear(MidiReader* r) {
    r->message.length = 0;
}

bool msg_append(MidiReader* r, uint8_t byte) {
    if (r->message.length >= r->message.capacity && !msg_expand(r)) return false;
    r->message.data[r->message.length++] = byte;
    return true;
}

// Memory that runs out stops the reading as READER_OUT_OF_MEMORY.
bool msg_expand(MidiReader* r) {
    MessageBuffer& message = r->message;
    void* block = nullptr;
    if (message.capacity <= INT32_MAX - MSG_STEP)
        // realloc keeps the old contents, as a copy into the bigger block would.
        block = std::realloc(message.data, static_cast<size_t>(message.capacity + MSG_STEP));
    if (!block) {
        if (r->stop == READER_GOING) r->stop = READER_OUT_OF_MEMORY;
        return false;
    }
    message.data = static_cast<uint8_t*>(block);
    message.capacity += MSG_STEP;
    return true;
}

const uint8_t* msg_bytes(const MidiReader* r) {
    return r->message.data ? r->message.data : no_bytes;
}

int32_t msg_size(const MidiReader* r) {
    return r->message.length;
}
