#include "converter/rol_writer.h"

#include <cstdio>
#include <cstring>

#include "common/console.h"
#include "converter/capture.h"
#include "converter/conversion.h"
#include "converter/voices.h"
#include "instruments/rules.h"

static_assert(TIMBRE_NAME_SIZE == ROL_TIMBRE_NAME_SIZE, "one name field for timbre events");

void put_byte(std::string* out, uint8_t value) {
    out->push_back(static_cast<char>(value));
}

void put_bytes(std::string* out, const uint8_t* bytes, size_t size) {
    out->append(reinterpret_cast<const char*>(bytes), size);
}

void put_le16(std::string* out, int16_t value) {
    uint8_t bytes[ROL_WORD_SIZE];
    rol_word_bytes(value, bytes);
    put_bytes(out, bytes, sizeof bytes);
}

void put_float(std::string* out, float value) {
    uint8_t bytes[ROL_FLOAT_SIZE];
    rol_float_bytes(value, bytes);
    put_bytes(out, bytes, sizeof bytes);
}

static void write_header(const Conversion& cv, std::string* out) {
    put_le16(out, ROL_VERSION_MAJOR);
    put_le16(out, ROL_VERSION_MINOR);
    uint8_t signature[ROL_SIGNATURE_SIZE] = {};
    std::memcpy(signature, rol_signature, sizeof rol_signature - 1);
    put_bytes(out, signature, sizeof signature);
    put_le16(out, cv.voices.ticks_per_beat);
    put_le16(out, cv.capture.largest_numerator);
    put_le16(out, ROL_EDITOR_SCALE_Y);
    put_le16(out, ROL_EDITOR_SCALE_X);
    put_byte(out, ROL_RESERVED_BYTE);
    put_byte(out, cv.rules.percussion_mode ? ROL_MODE_PERCUSSIVE : ROL_MODE_MELODIC);
    put_bytes(out, rol_fixed_bytes, sizeof rol_fixed_bytes);
    put_bytes(out, rol_tempo_track_name, sizeof rol_tempo_track_name);
    put_float(out, cv.voices.base_tempo);
}

int32_t tempo_track_count(const Conversion& cv, const TempoNode** first) {
    int32_t n = 0;
    for (const TempoNode* t = cv.voices.tempo_head->next; t; t = t->next) n++;
    *first = cv.voices.tempo_head->next;
    if (n > 0 && cv.voices.tempo_head->next->time == 0) return n;
    *first = nullptr;
    return n + 1;
}

static void write_tempo_track(const Conversion& cv, std::string* out) {
    const TempoNode* first;
    int32_t n = tempo_track_count(cv, &first);
    put_le16(out, static_cast<int16_t>(n));
    if (!first) {
        put_le16(out, 0);
        put_float(out, 1.0f);
        first = cv.voices.tempo_head->next;
    }
    for (const TempoNode* t = first; t; t = t->next) {
        put_le16(out, t->time);
        put_float(out, t->multiplier);
    }
}

// The note records of one voice's note track, made before the file is
// written, with the track's total length and the sum of its durations.
struct NoteRecords {
    std::string bytes;
    int16_t total;
    int32_t sum;
};

static void add_note_record(NoteRecords& r, int16_t note, int32_t duration) {
    uint16_t n = static_cast<uint16_t>(note);
    uint16_t d = static_cast<uint16_t>(duration);
    const char record[4] = {static_cast<char>(n & 0xFF), static_cast<char>(n >> 8),
                            static_cast<char>(d & 0xFF), static_cast<char>(d >> 8)};
    r.bytes.append(record, sizeof record);
    r.sum += duration;
}

int32_t written_duration(const NoteNode* p) {
    int32_t d = p->end - p->start;
    if (d > 0) return d;
    return p->next && p->next->start - p->end > 1 ? 1 : 0;
}

// The records of note p and of the rest that follows it.
static void add_note_records(NoteRecords& r, const NoteNode* p) {
    int16_t note = static_cast<int16_t>(p->note + p->transpose);
    int32_t d = written_duration(p);
    if (d > 0) add_note_record(r, note, d);
    int32_t u = p->end - p->start > 0 ? 0 : d;  // the tick taken from the rest
    if (p->next) {
        int32_t rest = p->next->start - p->end - u;
        if (rest > 0) add_note_record(r, 0, rest);
    }
}

// With the songend switch every voice that the mode plays (all 11 in
// percussion mode, 0 to 8 in melodic mode) lasts until the song's end: a
// rest fills the time after its last note.
static void pad_to_song_end(const Conversion& cv, NoteRecords* records) {
    int played = cv.rules.percussion_mode ? VOICE_COUNT : MELODIC_MODE_VOICES;
    for (int v = 0; v < played; v++) {
        NoteRecords& r = records[v];
        if (cv.voices.rol_song_end <= r.total) continue;
        add_note_record(r, 0, cv.voices.rol_song_end - (r.total > 0 ? r.total : 0));
        r.total = cv.voices.rol_song_end;
    }
}

// The note lists of all voices are walked together, always on in the voice
// whose next note starts first. The allocator made the nodes of all voices
// in that order, so the walk reads the pool nearly from front to back; a
// walk of one list after the other would wait for memory at nearly every
// node, since the nodes of a voice lie far apart.
static void make_note_records(const Conversion& cv, NoteRecords* records) {
    const NoteNode* at[VOICE_COUNT];
    for (int v = 0; v < VOICE_COUNT; v++) {
        const VoiceTracks& t = cv.voices.voice_tracks[v];
        NoteRecords& r = records[v];
        r.total = t.note_tail == t.note_head ? 0 : t.note_tail->end;
        r.sum = 0;
        at[v] = nullptr;
        if (r.total <= 0) continue;
        const NoteNode* first = t.note_head->next;
        if (first->start > 0) add_note_record(r, 0, first->start);
        at[v] = first;
    }
    for (;;) {
        int first = -1;
        int16_t first_start = 0;
        for (int v = 0; v < VOICE_COUNT; v++) {
            if (at[v] && (first < 0 || at[v]->start < first_start)) {
                first = v;
                first_start = at[v]->start;
            }
        }
        if (first < 0) break;
        add_note_records(records[first], at[first]);
        at[first] = at[first]->next;
    }
    pad_to_song_end(cv, records);
}

static void write_note_track(std::string* out, int voice, const NoteRecords& r,
                             std::string* messages) {
    put_bytes(out, rol_note_track_name, sizeof rol_note_track_name);
    put_le16(out, r.total);
    if (r.total <= 0) return;
    out->append(r.bytes);
    if (r.sum != r.total) {
        char line[96];
        std::snprintf(line, sizeof line, "Inconsistent track length voice:%d last:%d sum:%d\n",
                      voice, r.total, static_cast<int>(r.sum));
        messages->append(line);
    }
}

static void put_timbre_event(std::string* out, int16_t time, const char* name, uint8_t filler,
                             int16_t word) {
    put_le16(out, time);
    put_bytes(out, reinterpret_cast<const uint8_t*>(name), TIMBRE_NAME_SIZE);
    put_byte(out, filler);
    put_le16(out, word);
}

// A voice that no instrument event reached still plays something: it gets
// the one event of the default rule's instrument, "piano1", at tick 0. Otherwise the first event is
// written at tick 0, whenever its note came, so that the voice has its instrument before any note
// sounds.
static void write_timbre_track(const Conversion& cv, std::string* out, int voice) {
    const VoiceTracks& t = cv.voices.voice_tracks[voice];
    put_bytes(out, rol_timbre_track_name, sizeof rol_timbre_track_name);
    const TimbreNode* first = t.timbre_head->next;
    if (!first) {
        // The default rule's name, NUL-padded to the field.
        static_assert(RULE_NAME_SIZE == TIMBRE_NAME_SIZE, "one name field for rules and timbres");
        put_le16(out, 1);
        put_timbre_event(out, 0, default_rule.name, 0, 0);
        return;
    }
    int16_t k = 0;
    for (const TimbreNode* e = first; e; e = e->next) k++;
    put_le16(out, k);
    put_timbre_event(out, 0, first->name, first->filler, first->word);
    for (const TimbreNode* e = first->next; e; e = e->next)
        put_timbre_event(out, e->time, e->name, e->filler, e->word);
}

static void write_fixed_track(std::string* out, const uint8_t* name, float value) {
    put_bytes(out, name, ROL_NAME_FIELD_SIZE);
    put_le16(out, 1);
    put_le16(out, 0);
    put_float(out, value);
}

// A volume or pitch track: the fixed single event when the voice has no
// list, else its events, behind the default at tick 0 when the first comes
// later.
static void write_value_track(std::string* out, const uint8_t* name, const ValueNode* head,
                              float fallback) {
    if (!head || !head->next) {
        write_fixed_track(out, name, fallback);
        return;
    }
    int32_t n = 0;
    for (const ValueNode* e = head->next; e; e = e->next) n++;
    bool lead = head->next->time > 0;
    put_bytes(out, name, ROL_NAME_FIELD_SIZE);
    put_le16(out, static_cast<int16_t>(n + (lead ? 1 : 0)));
    if (lead) {
        put_le16(out, 0);
        put_float(out, fallback);
    }
    for (const ValueNode* e = head->next; e; e = e->next) {
        put_le16(out, e->time);
        put_float(out, e->value);
    }
}

NoteCounts count_notes(const Conversion& cv) {
    NoteCounts counts{0, 0, 0, cv.voices.voice_rule_state.left_out};
    for (int v = 0; v < VOICE_COUNT; v++) {
        for (const NoteNode* p = cv.voices.voice_tracks[v].note_head->next; p; p = p->next) {
            bool written = written_duration(p) > 0;
            if (written && !p->cut)
                counts.whole++;
            else if (written)
                counts.cut_short++;
            else if (p->cut)
                counts.lost_to_limit++;
            else
                counts.lost_otherwise++;
        }
    }
    return counts;
}

// A count as a share of the total in tenths of a per cent, rounded half
// up in whole numbers so that every platform prints the same digits.
static void print_share(const ConsoleSink& err, const char* what, int32_t count, int64_t total,
                        const char* after) {
    int64_t tenths = total > 0 ? (count * int64_t{2000} + total) / (2 * total) : 0;
    console_printf(err, "%d %s (%d.%d %%)%s", static_cast<int>(count), what,
                   static_cast<int>(tenths / 10), static_cast<int>(tenths % 10), after);
}

void print_note_report(const Console& console, const NoteCounts& c) {
    const ConsoleSink& err = console.err;
    int64_t total =
        int64_t{c.whole} + c.cut_short + c.lost_to_limit + c.lost_otherwise;
    console_printf(err, "Report: %d notes: ", static_cast<int>(total));
    print_share(err, "placed whole", c.whole, total, ", ");
    print_share(err, "cut short", c.cut_short, total, ", ");
    print_share(err, "lost to the voice limit", c.lost_to_limit, total, ", ");
    print_share(err, "lost otherwise", c.lost_otherwise, total, "\n");
}

// Hands the bytes made so far to the sink, when there is one, once they
// are a run's worth or the song is done.
static void hand_over(std::string* rol, const RolSink* sink, bool done) {
    if (!sink || rol->empty() || (!done && rol->size() < ROL_SINK_RUN)) return;
    sink->write(sink->context, *rol);
    rol->clear();
}

static void write_song(const Conversion& cv, std::string* rol, const RolSink* sink,
                       std::string* messages) {
    write_header(cv, rol);
    write_tempo_track(cv, rol);
    hand_over(rol, sink, false);
    NoteRecords records[VOICE_COUNT];
    make_note_records(cv, records);
    for (int v = 0; v < VOICE_COUNT; v++) {
        write_note_track(rol, v, records[v], messages);
        hand_over(rol, sink, false);
        write_timbre_track(cv, rol, v);
        hand_over(rol, sink, false);
        const VoiceValueTracks& values = cv.voices.voice_value_tracks[v];
        write_value_track(rol, rol_volume_track_name, values.volume_head, ROL_DEFAULT_VOLUME);
        hand_over(rol, sink, false);
        write_value_track(rol, rol_pitch_track_name, values.pitch_head, ROL_DEFAULT_PITCH);
        hand_over(rol, sink, false);
    }
    hand_over(rol, sink, true);
}

void write_rol_song(const Conversion& cv, std::string* rol, std::string* messages) {
    write_song(cv, rol, nullptr, messages);
}

void write_rol_song(const Conversion& cv, const RolSink& sink, std::string* messages) {
    std::string run;
    write_song(cv, &run, &sink, messages);
}

bool rol_counts_fit(const Conversion& cv) {
    const TempoNode* first;
    if (tempo_track_count(cv, &first) > ROL_COUNT_LIMIT) return false;
    for (int v = 0; v < VOICE_COUNT; v++) {
        int32_t changes = 0;
        for (const TimbreNode* e = cv.voices.voice_tracks[v].timbre_head->next; e; e = e->next)
            changes++;
        if (changes > ROL_COUNT_LIMIT) return false;
    }
    return true;
}
