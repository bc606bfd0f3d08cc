// The file is read front to back, one reader per section in file order.
// Every fault stops the reading with the offset of the field at fault.
// Names, the signature and the header's fixed bytes differ between the
// programs that write .ROL files and are skipped unread; numbers are
// checked.
#include "roldump/rol_reader.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/printf_format.h"

// The file's fields as sizes, from the layout the writers share.
static const size_t RD_SIGNATURE_SIZE = ROL_SIGNATURE_SIZE;
static const size_t RD_FIXED_SIZE = ROL_FIXED_SIZE;  // the header's words after the mode byte
static const size_t RD_NAME_FIELD_SIZE = ROL_NAME_FIELD_SIZE;  // every track begins with one
static const size_t RD_WORD_SIZE = ROL_WORD_SIZE;
static const size_t RD_FLOAT_SIZE = ROL_FLOAT_SIZE;
static const size_t RD_NOTE_RECORD_SIZE = ROL_NOTE_RECORD_SIZE;    // note number, duration
static const size_t RD_VALUE_EVENT_SIZE = ROL_VALUE_EVENT_SIZE;    // time, float
static const size_t RD_TIMBRE_EVENT_SIZE = ROL_TIMBRE_EVENT_SIZE;  // time, name, filler byte, word
// What follows the name in a timbre event; skipping the name field and this together lands on the
// next event.
static const size_t RD_TIMBRE_FILLER_SIZE = ROL_TIMBRE_FILLER_SIZE;
// The two words and the byte before the mode.
static const size_t RD_HEADER_RESERVED_SIZE = 2 * ROL_WORD_SIZE + 1;

const char* const rd_drum_names[RD_DRUM_COUNT] = {"bass drum", "snare drum", "tom-tom", "cymbal",
                                                  "hi-hat"};

// The reading state passed through the section readers. The bytes are borrowed, and position stays
// at or below size because sizes are checked before it moves; rd_remaining depends on that, as its
// unsigned subtraction would otherwise wrap to a huge number.
struct RdInput {
    const uint8_t* data;
    size_t size;
    size_t position;
    RdError* error;
};

// Fills in the error and returns false, so that a reader can report and stop in one return
// statement. The offset is passed in because position has often moved past the bad field by then.
// A message longer than 255 characters is cut off.
PRINTF_FORMAT(3, 4)
static bool rd_fault(RdInput& in, size_t offset, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    in.error->offset = offset;
    in.error->message = text;
    return false;
}

static size_t rd_remaining(const RdInput& in) {
    return in.size - in.position;
}

// True when the next field, of the given size, is all in the file.
static bool rd_need(RdInput& in, size_t size, const char* field) {
    if (rd_remaining(in) >= size) return true;
    return rd_fault(in, in.position, "file cut short: %s needs %zu bytes, %zu remain", field, size,
                    rd_remaining(in));
}

// True when count records of the given size are all in the file; count_at
// is the offset of the count that announced them.
static bool rd_need_records(RdInput& in, size_t count_at, int16_t count, size_t size,
                            const char* track) {
    if (count < 0) return rd_fault(in, count_at, "%s: negative event count %d", track, count);
    // The count is known not to be negative here, so the conversion to size_t keeps its value.
    // Three events of 6 bytes need 18 bytes; with 17 left the fault points at the count, not at
    // the event that would be cut. Passing this check lets the event loops read without testing
    // the size again.
    size_t needed = static_cast<size_t>(count) * size;
    if (rd_remaining(in) >= needed) return true;
    return rd_fault(
        in, count_at,
        "%s: %d events of %zu bytes run past the end of the file (%zu bytes needed, %zu "
        "remain)",
        track, count, size, needed, rd_remaining(in));
}

// Moves on without a check of its own; the caller must have made sure of the bytes with rd_need or
// rd_need_records.
static void rd_skip(RdInput& in, size_t size) {
    in.position += size;
}

// Reads a signed little-endian word, built byte by byte so that neither the host's byte order nor
// alignment matters. Bytes 78 00 (hex) give 120, and FF FF gives -1, which is why the callers test
// for negative values. The caller checks the size first.
static int16_t rd_word(RdInput& in) {
    const uint8_t* p = in.data + in.position;
    in.position += RD_WORD_SIZE;
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

// Gathers a little-endian 32-bit float: bytes 00 00 F0 42 (hex) make the bits 0x42F00000, which is
// 120.0. The caller checks the size first, and also the value, since the bits may spell an
// infinity or a NaN.
static float rd_float(RdInput& in) {
    const uint8_t* p = in.data + in.position;
    in.position += RD_FLOAT_SIZE;
    uint32_t bits = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                    (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    float value;
    // Copies the bits instead of casting the pointer, which would break the aliasing rules.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The checked form of rd_word for fields that stand alone; on a short file the value is left unset
// and the error is already filled in.
static bool rd_read_word(RdInput& in, const char* field, int16_t* value) {
    if (!rd_need(in, RD_WORD_SIZE, field)) return false;
    *value = rd_word(in);
    return true;
}

static bool rd_skip_field(RdInput& in, size_t size, const char* field) {
    if (!rd_need(in, size, field)) return false;
    rd_skip(in, size);
    return true;
}

// An event time: not negative, and not before the event before it.
static bool rd_check_time(RdInput& in, size_t at, const char* track, int16_t time,
                          int32_t previous) {
    if (time < 0) return rd_fault(in, at, "%s: negative event time %d", track, time);
    // Equal times pass: 0, 4, 4, 10 is accepted, while 0, 4, 3 stops at the 3. Callers start
    // previous at 0, so the first event may stand at any tick that isn't negative.
    if (time < previous)
        return rd_fault(in, at, "%s: event at tick %d comes after one at tick %d", track, time,
                        static_cast<int>(previous));
    return true;
}

// Reads up to and including the base tempo, leaving position at the tempo track's event count. The
// skipped fields still have to be present in full, because the offsets of what follows depend on
// their sizes.
static bool rd_read_header(RdInput& in, RdSong* song) {
    if (!rd_read_word(in, "the version", &song->version_major)) return false;
    if (!rd_read_word(in, "the version", &song->version_minor)) return false;
    // The fault points at the major number if that differs, otherwise at the minor number one word
    // later.
    if (song->version_major != RD_VERSION_MAJOR || song->version_minor != RD_VERSION_MINOR)
        return rd_fault(in, song->version_major != RD_VERSION_MAJOR ? 0 : RD_WORD_SIZE,
                        "version %d.%d is not the .ROL version this program reads (%d.%d)",
                        song->version_major, song->version_minor, RD_VERSION_MAJOR,
                        RD_VERSION_MINOR);
    if (!rd_skip_field(in, RD_SIGNATURE_SIZE, "the signature field")) return false;

    size_t at = in.position;
    if (!rd_read_word(in, "ticks per beat", &song->ticks_per_beat)) return false;
    // Zero is refused as well as negative numbers: the MIDI division is a multiple of this value,
    // and no multiple of 0 reaches the minimum. Beats per measure, below, may be 0.
    if (song->ticks_per_beat <= 0)
        return rd_fault(in, at, "ticks per beat is %d; it must be at least 1",
                        song->ticks_per_beat);
    at = in.position;
    if (!rd_read_word(in, "beats per measure", &song->beats_per_measure)) return false;
    if (song->beats_per_measure < 0)
        return rd_fault(in, at, "beats per measure is %d; it must not be negative",
                        song->beats_per_measure);
    if (!rd_skip_field(in, RD_HEADER_RESERVED_SIZE, "the header")) return false;

    at = in.position;
    if (!rd_need(in, 1, "the mode byte")) return false;
    song->mode = in.data[in.position];
    rd_skip(in, 1);
    if (song->mode != RD_MODE_PERCUSSIVE && song->mode != RD_MODE_MELODIC)
        return rd_fault(in, at, "mode byte is %d; it must be 0 (percussive) or 1 (melodic)",
                        song->mode);
    if (!rd_skip_field(in, RD_FIXED_SIZE, "the header")) return false;
    if (!rd_skip_field(in, RD_NAME_FIELD_SIZE, "the tempo track name")) return false;

    at = in.position;
    if (!rd_need(in, RD_FLOAT_SIZE, "the base tempo")) return false;
    song->base_tempo = rd_float(in);
    // The finite test is needed beside the comparison, because positive infinity is greater than
    // 0.
    if (!std::isfinite(song->base_tempo) || song->base_tempo <= 0)
        return rd_fault(in, at, "base tempo %g is not a positive number of beats per minute",
                        static_cast<double>(song->base_tempo));
    return true;
}

// Events of a time and a float (tempo, volume and pitch tracks): the count,
// then the events, in time order, each value a finite number above 0, or at
// least 0 where zero is allowed.
static bool rd_read_value_events(RdInput& in, const char* track, const char* count_field,
                                 const char* value_name, bool zero_allowed,
                                 std::vector<RdValue>* events) {
    // Kept before the count is read, so that a bad count is reported at its own offset.
    size_t count_at = in.position;
    int16_t count;
    if (!rd_read_word(in, count_field, &count)) return false;
    if (!rd_need_records(in, count_at, count, RD_VALUE_EVENT_SIZE, track)) return false;
    int32_t previous = 0;
    for (int i = 0; i < count; i++) {
        size_t at = in.position;
        RdValue event;
        // Time and value must be read in this order, as both calls advance position. Both are read
        // before either is checked, so faults use the saved offset: at for the time, one word
        // further for the value.
        event.time = rd_word(in);
        event.value = rd_float(in);
        if (!rd_check_time(in, at, track, event.time, previous)) return false;
        bool valid = std::isfinite(event.value) &&
                     (zero_allowed ? event.value >= 0 : event.value > 0);
        if (!valid)
            return rd_fault(in, at + RD_WORD_SIZE,
                            zero_allowed ? "%s: %s %g is not a number of at least 0"
                                         : "%s: %s %g is not positive",
                            track, value_name, static_cast<double>(event.value));
        previous = event.time;
        events->push_back(event);
    }
    return true;
}

static bool rd_read_tempo_track(RdInput& in, RdSong* song) {
    return rd_read_value_events(in, "tempo track", "the tempo event count", "tempo multiplier",
                                false, &song->tempos);
}

// Note tracks hold no record count, only a length in ticks, so records are read until their
// durations add up to it. Start times aren't stored in the file; they come from the running sum.
// With length 24, the records (60, 12), (0, 6), (62, 6) start at ticks 0, 12 and 18, and the
// middle one is a rest.
static bool rd_read_note_track(RdInput& in, int v, RdVoice* voice) {
    char track[32];
    std::snprintf(track, sizeof track, "voice %d note track", v);
    if (!rd_skip_field(in, RD_NAME_FIELD_SIZE, "a note track name")) return false;
    size_t at = in.position;
    if (!rd_read_word(in, "a note track length", &voice->length)) return false;
    if (voice->length < 0) return rd_fault(in, at, "%s: negative length %d", track, voice->length);
    int32_t sum = 0;
    // A length of 0 reads no records. A record of duration 0 leaves the sum unchanged but still
    // uses up bytes, so the loop ends at the latest when the file runs out.
    while (sum < voice->length) {
        at = in.position;
        if (rd_remaining(in) < RD_NOTE_RECORD_SIZE)
            return rd_fault(in, at,
                            "file cut short: %s ends after %d of its %d ticks, a note needs %zu "
                            "bytes, %zu remain",
                            track, static_cast<int>(sum), voice->length, RD_NOTE_RECORD_SIZE,
                            rd_remaining(in));
        RdNote note;
        note.number = rd_word(in);
        note.duration = rd_word(in);
        note.start = sum;
        // Any note number is kept: the converter writes only 1 to 127, but
        // files from elsewhere, or changed by hand, may hold any word.
        if (note.duration < 0)
            return rd_fault(in, at + RD_WORD_SIZE, "%s: negative duration %d", track,
                            note.duration);
        // The durations must meet the length exactly: at sum 18 of 24, a duration of 6 ends the
        // track and 7 is a fault. The sum therefore never exceeds the length, and adding one more
        // 16-bit duration can't overflow 32 bits.
        if (sum + note.duration > voice->length)
            return rd_fault(in, at + RD_WORD_SIZE,
                            "%s: note durations add up to %d, past the track's length %d", track,
                            static_cast<int>(sum + note.duration), voice->length);
        // Number 0 marks a rest. Notes and rests go to separate lists, each in order of start
        // time, which rd_song_end relies on for the notes.
        sum += note.duration;
        (note.number != 0 ? voice->notes : voice->rests).push_back(note);
    }
    return true;
}

static bool rd_read_timbre_track(RdInput& in, int v, RdVoice* voice) {
    char track[32];
    std::snprintf(track, sizeof track, "voice %d timbre track", v);
    if (!rd_skip_field(in, RD_NAME_FIELD_SIZE, "a timbre track name")) return false;
    size_t count_at = in.position;
    int16_t count;
    if (!rd_read_word(in, "a timbre event count", &count)) return false;
    if (!rd_need_records(in, count_at, count, RD_TIMBRE_EVENT_SIZE, track)) return false;
    int32_t previous = 0;
    for (int i = 0; i < count; i++) {
        size_t at = in.position;
        RdTimbre event;
        event.time = rd_word(in);
        if (!rd_check_time(in, at, track, event.time, previous)) return false;
        // This points into the input buffer, so the name is copied out before the reader moves on.
        const char* name = reinterpret_cast<const char*>(in.data + in.position);
        // The name ends at its first zero byte, or fills the whole field if it has none; the bound
        // keeps the search inside the record. Bytes after the zero are ignored.
        event.name.assign(name, strnlen(name, RD_INSTRUMENT_NAME_SIZE));
        rd_skip(in, RD_INSTRUMENT_NAME_SIZE + RD_TIMBRE_FILLER_SIZE);
        previous = event.time;
        voice->timbres.push_back(event);
    }
    return true;
}

// Volume and pitch tracks: a name field, then events whose values are at
// least 0.
static bool rd_read_value_track(RdInput& in, int v, const char* kind,
                                std::vector<RdValue>* events) {
    char track[32];
    std::snprintf(track, sizeof track, "voice %d %s track", v, kind);
    if (!rd_skip_field(in, RD_NAME_FIELD_SIZE, "a track name")) return false;
    return rd_read_value_events(in, track, "an event count", kind, true, events);
}

// The four tracks of a voice follow one another in the file, so the order of these calls is the
// file's layout. The && chain stops at the first fault and keeps its error from being overwritten.
static bool rd_read_voice(RdInput& in, int v, RdVoice* voice) {
    return rd_read_note_track(in, v, voice) && rd_read_timbre_track(in, v, voice) &&
           rd_read_value_track(in, v, "volume", &voice->volumes) &&
           rd_read_value_track(in, v, "pitch", &voice->pitches);
}

// Clears the song, then reads the header, the tempo track and the voices in turn. On false the
// error is filled in and the song holds whatever was read before the fault, so it shouldn't be
// used. Names are copied, so the song doesn't need the data afterwards.
bool rd_read_song(const uint8_t* data, size_t size, RdSong* song, RdError* error) {
    RdInput in = {data, size, 0, error};
    *song = RdSong();
    if (!rd_read_header(in, song) || !rd_read_tempo_track(in, song)) return false;
    for (int v = 0; v < RD_VOICE_COUNT; v++)
        if (!rd_read_voice(in, v, &song->voices[v])) return false;
    // Bytes left over are a fault too: the song is accepted only if the sections account for the
    // file to its last byte.
    if (rd_remaining(in) > 0)
        return rd_fault(in, in.position,
                        "%zu bytes follow the pitch track of voice %d, which ends a .ROL file",
                        rd_remaining(in), RD_VOICE_COUNT - 1);
    return true;
}

std::string rd_error_line(const char* name, const RdError& error) {
    return std::string("roldump: ") + name + ": offset " + std::to_string(error.offset) + ": " +
           error.message + "\n";
}

// Counts the events whose name differs from the one just before, so repeats don't count but a
// return does: the names A, A, B, A give 2. The first event isn't a change, and a voice without
// events gives 0.
int rd_instrument_changes(const RdVoice& voice) {
    int changes = 0;
    for (size_t i = 1; i < voice.timbres.size(); i++)
        if (voice.timbres[i].name != voice.timbres[i - 1].name) changes++;
    return changes;
}

// The end, in ticks, of the note that sounds last in the song. Within a voice starts ascend and
// notes don't overlap, so its last note is enough. Rests are left out: a note ending at tick 18
// before a rest up to 24 counts as 18. A song without notes gives 0.
int32_t rd_song_end(const RdSong& song) {
    int32_t end = 0;
    for (const RdVoice& voice : song.voices)
        if (!voice.notes.empty()) {
            const RdNote& last = voice.notes.back();
            if (last.start + last.duration > end) end = last.start + last.duration;
        }
    return end;
}
