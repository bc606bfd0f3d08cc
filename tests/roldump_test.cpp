// roldump: what it reads back from files the converter wrote, against the
// converter's own model; every prefix and a table of broken files; the
// text form; the picture; and a real file made by another program.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

#include "common/failure.h"
#include "common/name_text.h"
#include "converter/bank_files.h"
#include "converter/capture.h"
#include "converter/conversion.h"
#include "converter/rol_writer.h"
#include "converter/voices.h"
#include "instruments/rules.h"
#include "midi/midi_reader.h"
#include "roldump/rol_reader.h"
#include "roldump/rol_svg.h"
#include "roldump/rol_text.h"
#include "testkit/song_list_helpers.h"
#include "testkit/test_support.h"

// From converter/driver.h, whose FILE* test_conversion().midi_file would hide the MIDI builder.

namespace {

const char* const PYTHON = "/usr/bin/python3";
const char* const RSVG_CONVERT = "/usr/bin/rsvg-convert";

// ---- MIDI songs from events at absolute times --------------------------------

// A note from on to off, on channel.
void add_note(TimedTrack& track, int channel, int key, int on, int off) {
    track.on(static_cast<uint32_t>(on), channel, key).off(static_cast<uint32_t>(off), channel, key);
}

struct Song {
    std::string name;
    Bytes midi;
    std::string rules;            // empty: no rule file
    std::vector<BankEntry> bank;  // written as TEST.BNK beside the rules
};

// Instruments of the test bank; the rule file names them in any case.
const std::vector<BankEntry> test_bank = {{"PIANO1", 0, 0}, {"BRASS", 0, 0},  {"STRINGS", 0, 0},
                                          {"BASS", 0, 0},   {"BDRUM", 1, 6},  {"SNARE", 1, 7},
                                          {"TOM", 1, 8},    {"CYMBAL", 1, 9}, {"HIHAT", 1, 10}};

Song melody_song() {
    TimedTrack t;
    int keys[] = {60, 62, 64, 65, 67, 65, 64, 62};
    for (int i = 0; i < 8; i++)
        add_note(t, 0, keys[i], 96 * 2 + 96 * i, 96 * 2 + 96 * i + (i % 2 ? 90 : 48));
    return {"melody", midi_file(96, {t.bytes()}), "", {}};
}

// Ten notes at once cut the oldest voice; a repeated note-on, a note-off of
// no sounding note, a note-on that is never ended, and note 0.
Song crowded_song() {
    TimedTrack t;
    for (int i = 0; i < 10; i++) add_note(t, 0, 40 + i * 3, 96 * i / 4, 96 * 6);
    t.on(96u * 7, 1, 70);
    t.on(96u * 7 + 10, 1, 70);
    t.off(96u * 8, 1, 70);
    t.off(96u * 8 + 5, 1, 71);
    t.on(96u * 9, 2, 72);
    t.on(96u * 9, 2, 0);
    add_note(t, 3, 50, 96 * 10, 96 * 11);
    return {"crowded", midi_file(96, {t.bytes()}), "", {}};
}

// Notes ended within their first ROL tick (8 MIDI ticks at division 96),
// followed by gaps of several ticks, of one tick, and by nothing.
Song zero_length_song() {
    TimedTrack t;
    add_note(t, 0, 60, 0, 3);
    add_note(t, 0, 62, 5 * 8, 5 * 8 + 60);
    add_note(t, 0, 64, 13 * 8, 13 * 8 + 2);
    add_note(t, 0, 65, 14 * 8, 20 * 8);
    add_note(t, 0, 67, 30 * 8 + 1, 30 * 8 + 4);
    add_note(t, 1, 48, 0, 2);
    return {"zero_length", midi_file(96, {t.bytes()}), "", {}};
}

// Program changes on two channels in two tracks pick instruments by rule;
// transpositions, a rule that mutes, and a transposition to note 0.
Song instrument_song() {
    TimedTrack a, b;
    a.at(0, time_signature(0, 4, 2));
    a.at(0, tempo_event(0, 500000));
    a.at(96u * 8, tempo_event(0, 400000));
    for (int i = 0; i < 16; i++) {
        if (i % 4 == 0) a.at(static_cast<uint32_t>(96 * i), program_change(0, 0, i / 4));
        add_note(a, 0, 60 + (i * 5) % 12, 96 * i, 96 * i + 80);
    }
    b.at(0, program_change(0, 1, 33));
    for (int i = 0; i < 8; i++) add_note(b, 1, 36 + i, 192 * i, 192 * i + 150);
    add_note(b, 2, 12, 96 * 3, 96 * 4);
    add_note(b, 2, 90, 96 * 5, 96 * 6);
    add_note(b, 3, 61, 96 * 5, 96 * 9);
    std::string rules =
        "# instruments by program\n"
        "bankfile test.bnk\n"
        "assign brass * 1 1 * 12\n"
        "assign strings * 1 2 * -12\n"
        "assign bass 2 2 33 * 0\n"
        "assign piano1 * 3 * 12 -12\n"
        "assign mute * 4 * * 0\n"
        "assign piano1 * * * * 0\n";
    return {"instruments", midi_file(96, {a.bytes(), b.bytes()}), rules, test_bank};
}

// Percussion mode: drums on channel 10 go to voices 6 to 10, melodic notes
// to voices 0 to 5 only.
Song percussion_song() {
    TimedTrack drums, tunes;
    drums.at(0, time_signature(0, 3, 2));
    int kit[] = {36, 38, 45, 49, 42};
    for (int i = 0; i < 24; i++) add_note(drums, 9, kit[i % 5], 48 * i, 48 * i + 20);
    for (int i = 0; i < 8; i++) add_note(tunes, 0, 50 + i, 0, 96 * 4 + 24 * i);
    std::string rules =
        "bankfile test.bnk\n"
        "percussion yes\n"
        "assign bdrum * 10 * 36 0\n"
        "assign snare * 10 * 38 0\n"
        "assign tom * 10 * 45 0\n"
        "assign cymbal * 10 * 49 0\n"
        "assign hihat * 10 * 42 0\n"
        "assign strings * * * * 0\n";
    return {"percussion", midi_file(96, {drums.bytes(), tunes.bytes()}), rules, test_bank};
}

// A few thousand notes up to the end of the ROL time range, in four tracks,
// with chords that overflow the nine voices; durations from 0 MIDI ticks.
Song long_song() {
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    std::vector<Bytes> tracks;
    const uint32_t last = 4u * 32000;  // division 48: four MIDI ticks a ROL tick
    for (int k = 0; k < 3; k++) {
        TimedTrack t;
        for (uint32_t now = next(50); now < last; now += next(160) + 1)
            add_note(t, k, 30 + static_cast<int>(next(60)), static_cast<int>(now),
                     static_cast<int>(now + next(120)));
        tracks.push_back(t.bytes());
    }
    TimedTrack chords;
    for (uint32_t now = 0; now < last; now += 4000)
        for (int i = 0; i < 8; i++)
            add_note(chords, 3, 60 + i * 2, static_cast<int>(now),
                     static_cast<int>(now + 1000 + next(900)));
    tracks.push_back(chords.bytes());
    return {"long", midi_file(48, tracks), "", {}};
}

Song empty_song() {
    return {"empty", midi_file(96, {Bytes()}), "", {}};
}

std::vector<Song> test_songs() {
    return {melody_song(),     crowded_song(), zero_length_song(), instrument_song(),
            percussion_song(), long_song(),    empty_song()};
}

// ---- Conversion in a child process ------------------------------------------

// The lines of roldump's text that the converter's model predicts: voice
// lengths, notes as the writer writes them (a note of zero length takes a
// tick from a gap of more than one tick, or is left out; a written note
// number of 0 is a rest) and timbre events (the first at time 0; a voice
// without one gets piano1).
void write_model(FILE* out) {
    for (int v = 0; v < VOICE_COUNT; v++) {
        const VoiceTracks& t = test_conversion().voices.voice_tracks[v];
        const NoteNode* first = t.note_head->next;
        std::fprintf(out, "voice %d length %d\n", v, first ? t.note_tail->end : 0);
        for (const NoteNode* p = first; p; p = p->next) {
            int number = p->note + p->transpose;
            int duration = p->end - p->start;
            if (duration <= 0) duration = (p->next && p->next->start - p->end > 1) ? 1 : 0;
            if (duration > 0 && number != 0)
                std::fprintf(out, "note %d %d %d %d\n", v, p->start, duration, number);
        }
        const TimbreNode* e = t.timbre_head->next;
        if (!e) std::fprintf(out, "timbre %d 0 piano1\n", v);
        for (bool first_change = true; e; e = e->next, first_change = false)
            std::fprintf(out, "timbre %d %d %s\n", v, first_change ? 0 : e->time, e->name);
    }
}

struct Conversion {
    int status;
    Bytes rol;
    std::vector<std::string> model;
    std::string err;
};

// Runs the converter's steps on the song in a child, so that every song
// starts from the state of a new process, as rezed does; the child writes
// the model's lines and the .ROL file.
Conversion convert(const Song& song) {
    TempDir dir;
    if (!song.rules.empty()) {
        write_file(dir.file("song.rules"), song.rules);
        write_file(dir.file("TEST.BNK"), make_bank(song.bank));
    }
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.path.c_str()) != 0) _exit(126);
        if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("err.txt", "w", stderr))
            _exit(125);
        free_rules(&test_conversion().rules);
        Failure failure;
        if (!song.rules.empty() &&
            !parse_rule_file("song.rules", &test_conversion().rules, &test_conversion().loaded_bank,
                             bank_file_opener(), test_conversion().console, &failure)) {
            std::fputs(failure.message.c_str(), stderr);
            std::exit(1);
        }
        prepare_song_model();
        MidiReader reader;
        reader_init(&reader);
        CaptureContext context{&test_conversion(), &failure};
        install_handlers(&reader, &context);
        set_byte_source(&reader, song.midi);
        if (!read_midi_file(&reader)) {
            if (failure.status)
                std::fputs(failure.message.c_str(), stderr);
            else
                std::fprintf(stderr, "Error: %s\n", reader.fault_message);
            std::exit(1);
        }
        reader_free(&reader);
        compute_base_tempo(&test_conversion());
        init_voices(&test_conversion());
        assign_voices(&test_conversion());
        FILE* model = std::fopen("model.txt", "w");
        write_model(model);
        std::fclose(model);
        std::string rol;
        std::string messages;
        write_rol_song(test_conversion(), &rol, &messages);
        std::fputs(messages.c_str(), stderr);
        FILE* out = std::fopen("song.rol", "wb");
        std::fwrite(rol.data(), 1, rol.size(), out);
        std::fclose(out);
        std::fflush(stderr);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Conversion c;
    c.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    c.rol = read_file(dir.file("song.rol"));
    c.model = lines_of(read_file(dir.file("model.txt")));
    c.err = read_file(dir.file("err.txt"));
    return c;
}

std::vector<std::string> lines_starting(const std::string& text,
                                        const std::vector<std::string>& keywords) {
    std::vector<std::string> kept;
    for (const std::string& line : lines_of(text))
        for (const std::string& k : keywords)
            if (line.compare(0, k.size() + 1, k + " ") == 0) kept.push_back(line);
    return kept;
}

RdSong read_ok(const Bytes& bytes) {
    RdSong song;
    RdError error;
    bool ok = rd_read_song(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &song,
                           &error);
    EXPECT_TRUE(ok) << "offset " << error.offset << ": " << error.message;
    return song;
}

bool read_fails(const Bytes& bytes, RdError* error) {
    RdSong song;
    return !rd_read_song(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &song,
                         error);
}

void put16(Bytes& bytes, size_t at, int value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

void put_float_at(Bytes& bytes, size_t at, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (size_t i = 0; i < 4; i++) bytes[at + i] = static_cast<char>(bits >> (8 * i));
}

// ---- Round trips ---------------------------------------------------------------

TEST(RoldumpRoundTrip, NotesAndTimbresAreThoseOfTheModel) {
    TempDir dir;
    for (const Song& song : test_songs()) {
        SCOPED_TRACE(song.name);
        Conversion c = convert(song);
        ASSERT_EQ(c.status, 0) << c.err;
        EXPECT_EQ(c.err.find("Inconsistent"), std::string::npos) << c.err;
        std::string path = dir.file(song.name + ".rol");
        write_file(path, c.rol);
        RunResult r = run_program(ROLDUMP_PATH, {path}, dir.path);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(lines_starting(r.out, {"voice", "note", "timbre"}), c.model);

        // The summary counts what the lines above it show.
        RdSong read = read_ok(c.rol);
        for (int v = 0; v < RD_VOICE_COUNT; v++) {
            std::ostringstream summary;
            summary << "summary " << v << " notes " << read.voices[v].notes.size() << " changes "
                    << rd_instrument_changes(read.voices[v]) << " length " << read.voices[v].length;
            EXPECT_NE(r.out.find(summary.str() + "\n"), std::string::npos) << summary.str();
        }
    }
}

TEST(RoldumpRoundTrip, TestSongsExerciseWhatTheyAreMeantTo) {
    // Guards the fixtures: a song that lost its point would pass vacuously.
    std::map<std::string, RdSong> read;
    for (const Song& song : test_songs()) {
        Conversion c = convert(song);
        ASSERT_EQ(c.status, 0) << song.name << ": " << c.err;
        read[song.name] = read_ok(c.rol);
    }
    const RdSong& instruments = read["instruments"];
    int changes = 0;
    for (const RdVoice& v : instruments.voices) changes += rd_instrument_changes(v);
    EXPECT_GE(changes, 2);
    EXPECT_EQ(instruments.beats_per_measure, 4);
    EXPECT_EQ(instruments.tempos.size(), 2u);
    EXPECT_EQ(read["percussion"].mode, RD_MODE_PERCUSSIVE);
    for (int v = RD_FIRST_PERCUSSION_VOICE; v < RD_VOICE_COUNT; v++)
        EXPECT_FALSE(read["percussion"].voices[v].notes.empty()) << v;
    bool cut_to_one_tick = false;
    for (const RdNote& n : read["zero_length"].voices[0].notes)
        cut_to_one_tick = cut_to_one_tick || n.duration == 1;
    EXPECT_TRUE(cut_to_one_tick);
    EXPECT_EQ(read["melody"].mode, RD_MODE_MELODIC);
    EXPECT_EQ(read["melody"].beats_per_measure, 0);
    size_t notes = 0;
    for (const RdVoice& v : read["long"].voices) notes += v.notes.size();
    EXPECT_GT(notes, 2000u);
    EXPECT_GT(rd_song_end(read["long"]), 31000);
    for (const RdVoice& v : read["empty"].voices) EXPECT_EQ(v.length, 0);
}

// ---- Cut and broken files -------------------------------------------------------

TEST(RoldumpValidation, EveryPrefixIsACleanError) {
    for (const Song& song : {percussion_song(), instrument_song()}) {
        SCOPED_TRACE(song.name);
        Conversion c = convert(song);
        ASSERT_EQ(c.status, 0) << c.err;
        read_ok(c.rol);
        for (size_t n = 0; n < c.rol.size(); n++) {
            RdError error;
            ASSERT_TRUE(read_fails(c.rol.substr(0, n), &error)) << "prefix of " << n << " bytes";
            ASSERT_LE(error.offset, n) << error.message;
            ASSERT_TRUE(error.message.find("cut short") != std::string::npos ||
                        error.message.find("past the end") != std::string::npos)
                << n << ": " << error.message;
        }
    }
}

TEST(RoldumpValidation, CutFilesThroughTheProgram) {
    Conversion c = convert(instrument_song());
    ASSERT_EQ(c.status, 0) << c.err;
    TempDir dir;
    std::vector<std::vector<std::string>> runs;
    std::vector<size_t> sizes;
    for (size_t n = 0; n < c.rol.size(); n += 37) {
        std::string name = "cut" + std::to_string(n) + ".rol";
        write_file(dir.file(name), c.rol.substr(0, n));
        runs.push_back({name});
        sizes.push_back(n);
    }
    std::vector<RunResult> results = run_programs(ROLDUMP_PATH, runs, dir.path, 8);
    for (size_t i = 0; i < results.size(); i++) {
        const RunResult& r = results[i];
        std::string prefix = "roldump: " + runs[i][0] + ": offset ";
        EXPECT_EQ(r.status, 1) << sizes[i];
        EXPECT_EQ(r.out, "") << sizes[i];
        ASSERT_EQ(r.err.compare(0, prefix.size(), prefix), 0) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_LE(std::stoul(r.err.substr(prefix.size())), sizes[i]) << r.err;
    }
}

// The base file of the table: one note 60 from tick 0 to 12 on voice 0 and
// two tempo events, so that voice 0 begins at 201 + 2 + 2 * 6.
const size_t TEMPO_COUNT_AT = 201;
const size_t VOICE0 = 215;
const size_t LENGTH_AT = VOICE0 + 15;
const size_t NOTE_AT = LENGTH_AT + 2;
const size_t TIMBRES_AT = NOTE_AT + 4 + 15;
const size_t VOLUMES_AT = TIMBRES_AT + 2 + 14 + 15;
const size_t PITCHES_AT = VOLUMES_AT + 2 + 6 + 15;
const size_t BASE_SIZE = 1243 + 6 + 4;  // the file of an empty song, a tempo event, a note
const size_t VOICE10_VOLUMES_AT = BASE_SIZE - 94 + 15 + 2 + 15 + 2 + 14 + 15;

Bytes base_file() {
    TimedTrack t;
    t.at(0, tempo_event(0, 500000)).at(96 * 2, tempo_event(0, 250000));
    add_note(t, 0, 60, 0, 96);
    Conversion c = convert({"base", midi_file(96, {t.bytes()}), "", {}});
    EXPECT_EQ(c.status, 0) << c.err;
    return c.rol;
}

struct Broken {
    const char* what;
    size_t at;               // where the file is changed
    std::vector<int> words;  // 16-bit words written there, or
    float value;             // a float written there when words is empty
    size_t offset;           // the offset reported
    const char* says;
};

TEST(RoldumpValidation, BrokenFilesReportTheOffsetAndTheFault) {
    Bytes base = base_file();
    ASSERT_EQ(base.size(), BASE_SIZE);
    {
        RdSong song = read_ok(base);
        ASSERT_EQ(song.voices[0].notes.size(), 1u);
        ASSERT_EQ(song.voices[0].length, 12);
        ASSERT_EQ(song.tempos.size(), 2u);
    }
    const float nan = std::nanf("");
    const Broken table[] = {
        {"major version", 0, {1}, 0, 0, "version 1.4"},
        {"minor version", 2, {5}, 0, 2, "version 0.5"},
        {"no ticks per beat", 44, {0}, 0, 44, "ticks per beat is 0"},
        {"negative beats per measure", 46, {-1}, 0, 46, "beats per measure is -1"},
        {"mode byte", 52, {0x0200}, 0, 53, "mode byte is 2"},
        {"base tempo not a number", 197, {}, nan, 197, "base tempo"},
        {"base tempo zero", 197, {}, 0.0f, 197, "base tempo"},
        {"tempo count past the end",
         TEMPO_COUNT_AT,
         {30000},
         0,
         TEMPO_COUNT_AT,
         "run past the end"},
        {"negative tempo count", TEMPO_COUNT_AT, {-1}, 0, TEMPO_COUNT_AT, "negative event count"},
        {"negative tempo time", 203, {-5}, 0, 203, "negative event time"},
        {"tempo times out of order", 203, {30}, 0, 209, "at tick 24 comes after one at tick 30"},
        {"negative tempo multiplier", 211, {}, -2.0f, 211, "tempo multiplier -2"},
        {"negative length", LENGTH_AT, {-12}, 0, LENGTH_AT, "negative length -12"},
        {"length shorter than the notes",
         LENGTH_AT,
         {11},
         0,
         NOTE_AT + 2,
         "add up to 12, past the track's length 11"},
        {"length longer than the notes",
         LENGTH_AT,
         {13},
         0,
         NOTE_AT + 6,
         "past the track's length 13"},
        {"negative duration", NOTE_AT + 2, {-12}, 0, NOTE_AT + 2, "negative duration -12"},
        {"timbre count past the end", TIMBRES_AT, {0x4000}, 0, TIMBRES_AT, "run past the end"},
        {"negative timbre time", TIMBRES_AT + 2, {-1}, 0, TIMBRES_AT + 2, "negative event time"},
        {"volume not a number", VOLUMES_AT + 4, {}, nan, VOLUMES_AT + 4, "volume"},
        {"negative pitch", PITCHES_AT + 4, {}, -1.0f, PITCHES_AT + 4, "pitch -1"},
        {"volume count past the end",
         VOICE10_VOLUMES_AT,
         {0x7FFF},
         0,
         VOICE10_VOLUMES_AT,
         "voice 10 volume track: 32767 events of 6 bytes run past the end"},
    };
    for (const Broken& b : table) {
        SCOPED_TRACE(b.what);
        Bytes bytes = base;
        if (b.words.empty()) put_float_at(bytes, b.at, b.value);
        for (size_t i = 0; i < b.words.size(); i++) put16(bytes, b.at + 2 * i, b.words[i]);
        RdError error;
        ASSERT_TRUE(read_fails(bytes, &error));
        EXPECT_EQ(error.offset, b.offset) << error.message;
        EXPECT_NE(error.message.find(b.says), std::string::npos) << error.message;
    }

    Bytes longer = base + "xyz";
    RdError error;
    ASSERT_TRUE(read_fails(longer, &error));
    EXPECT_EQ(error.offset, base.size());
    EXPECT_NE(error.message.find("3 bytes follow"), std::string::npos) << error.message;
}

TEST(RoldumpValidation, NamesSignatureAndFixedBytesMayBeAnything) {
    Bytes base = base_file();
    RdSong before = read_ok(base);
    Bytes other = base;
    for (size_t i = 4; i < 44; i++) other[i] = static_cast<char>(0xA5);   // signature
    for (size_t i = 48; i < 53; i++) other[i] = static_cast<char>(0x5A);  // 48, 56, 0
    for (size_t i = 54; i < 197; i++) other[i] = static_cast<char>(i);    // fixed bytes, tempo name
    for (size_t name : {VOICE0, TIMBRES_AT - 15, VOLUMES_AT - 15, PITCHES_AT - 15})
        for (size_t i = 0; i < 15; i++) other[name + i] = static_cast<char>(0xC3 + i);
    const size_t name_at = TIMBRES_AT + 2 + 2;  // the first timbre event's name
    other[name_at + 8] = 'x';                   // a byte after its NUL
    other[name_at + 9] = '\x07';                // the filler byte and word
    other[name_at + 11] = '\x07';
    RdSong after = read_ok(other);
    TempDir dir;
    write_file(dir.file("a.rol"), base);
    write_file(dir.file("b.rol"), other);
    RunResult a = run_program(ROLDUMP_PATH, {"a.rol"}, dir.path);
    RunResult b = run_program(ROLDUMP_PATH, {"b.rol"}, dir.path);
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(after.voices[0].timbres[0].name, "piano1");

    // A name that fills its 9 bytes without a NUL is kept whole.
    other.replace(name_at, 9, "abcdefghi");
    EXPECT_EQ(read_ok(other).voices[0].timbres[0].name, "abcdefghi");
}

TEST(RoldumpValidation, TransposedNoteNumbersBeyondMidiAreRead) {
    // The converter adds a rule's transposition without a range check, so
    // its files may hold any note number; they are shown and drawn as they are.
    for (int number : {-3, 200}) {
        SCOPED_TRACE(number);
        Bytes bytes = base_file();
        put16(bytes, NOTE_AT, number);
        RdSong song = read_ok(bytes);
        ASSERT_EQ(song.voices[0].notes.size(), 1u);
        EXPECT_EQ(song.voices[0].notes[0].number, number);
        TempDir dir;
        write_file(dir.file("t.rol"), bytes);
        RunResult text = run_program(ROLDUMP_PATH, {"t.rol"}, dir.path);
        EXPECT_EQ(text.status, 0) << text.err;
        EXPECT_NE(text.out.find("note 0 0 12 " + std::to_string(number) + "\n"), std::string::npos)
            << text.out;
        RunResult svg = run_program(ROLDUMP_PATH, {"--svg", "t.svg", "t.rol"}, dir.path);
        EXPECT_EQ(svg.status, 0) << svg.err;
        EXPECT_NE(read_file(dir.file("t.svg")).find("</svg>"), std::string::npos);
    }
}

TEST(RoldumpValidation, DamagedFilesNeverCrashTheReaderOrTheWriters) {
    // Random bytes changed in a real conversion: each result is read, and
    // whatever reads is also printed and drawn; under the sanitizers any
    // fault of the reader or the two outputs shows.
    Conversion c = convert(instrument_song());
    ASSERT_EQ(c.status, 0) << c.err;
    FILE* sink = std::fopen("/dev/null", "w");
    ASSERT_NE(sink, nullptr);
    uint32_t seed = 99;
    int read_back = 0;
    for (int round = 0; round < 4000; round++) {
        Bytes bytes = c.rol;
        int changes = 1 + round % 4;
        for (int i = 0; i < changes; i++) {
            seed = seed * 1664525u + 1013904223u;
            size_t at = (seed >> 8) % bytes.size();
            bytes[at] = static_cast<char>(seed >> 24);
        }
        RdSong song;
        RdError error;
        if (rd_read_song(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &song,
                         &error)) {
            read_back++;
            rd_print_song(sink, song);
            rd_write_svg(sink, song, "damaged");
        } else {
            ASSERT_LE(error.offset, bytes.size());
            ASSERT_FALSE(error.message.empty());
        }
    }
    std::fclose(sink);
    EXPECT_GT(read_back, 100);  // most single changes land in names or values
}

// ---- The text form ------------------------------------------------------------

TEST(RoldumpText, LinesOfASmallSong) {
    Bytes base = base_file();
    TempDir dir;
    write_file(dir.file("song.rol"), base);
    RunResult r = run_program(ROLDUMP_PATH, {"song.rol"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string expected =
        "format roldump 1\n"
        "version 0 4\n"
        "ticks-per-beat 12\n"
        "beats-per-measure 0\n"
        "mode 1 melodic\n"
        "base-tempo 120.00768\n"
        "tempo 0 1 120.00768\n"
        "tempo 24 2.0010245 240.1383\n"
        "voice 0 length 12\n"
        "note 0 0 12 60\n"
        "timbre 0 0 piano1\n"
        "volume 0 0 0.75\n"
        "pitch 0 0 1\n"
        "summary 0 notes 1 changes 0 length 12\n";
    for (int v = 1; v < RD_VOICE_COUNT; v++) {
        std::string n = std::to_string(v);
        expected += "voice " + n + " length 0\ntimbre " + n + " 0 piano1\nvolume " + n +
                    " 0 0.75\npitch " + n + " 0 1\nsummary " + n + " notes 0 changes 0 length 0\n";
    }
    expected += "end\n";
    EXPECT_EQ(r.out, expected);
}

TEST(RoldumpText, FieldsThatNeedEscaping) {
    struct Case {
        std::string name;
        const char* text;
    };
    const Case names[] = {{"piano1", "piano1"},  {"", "-"},
                          {"-", "\\x2d"},        {"a b", "a\\x20b"},
                          {"c:\\x", "c:\\x5Cx"}, {"\xE9t\x01", "\\xE9t\\x01"}};
    for (const Case& c : names) EXPECT_EQ(name_field_text(c.name), c.text) << c.text;

    const float values[] = {0.75f, 1.0f, 120.00768f, 2.0010245f, 1e-7f, 3.0e20f, 0.1f, 0.0f};
    for (float v : values) {
        std::string text = rd_float_text(v);
        EXPECT_EQ(std::strtof(text.c_str(), nullptr), v) << text;
        EXPECT_EQ(text.find(' '), std::string::npos) << text;
    }
    EXPECT_EQ(rd_float_text(0.75f), "0.75");
    EXPECT_EQ(rd_float_text(120.0f), "120");
}

TEST(RoldumpText, CommandLine) {
    TempDir dir;
    write_file(dir.file("song.rol"), base_file());
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* err;  // the start of standard error
    };
    const Case cases[] = {
        {{}, 1, "Usage:"},
        {{"-x", "song.rol"}, 1, "Usage:"},
        {{"--svg", "out.svg"}, 1, "Usage:"},
        {{"missing.rol"}, 1, "roldump: cannot open missing.rol"},
        {{"."}, 1, "roldump: cannot open ."},
        {{"--svg", "no/such/dir/out.svg", "song.rol"},
         1,
         "roldump: cannot create no/such/dir/out.svg"},
        {{"--version"}, 0, ""},
    };
    for (const Case& c : cases) {
        RunResult r = run_program(ROLDUMP_PATH, c.args, dir.path);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err.compare(0, std::strlen(c.err), c.err), 0) << r.err;
    }
    RunResult v = run_program(ROLDUMP_PATH, {"--version"}, dir.path);
    EXPECT_EQ(v.out, "roldump version " TOOLS_VERSION "\n");
}

// ---- The picture --------------------------------------------------------------

// The elements of an SVG file, by python3's XML parser: "root" with the
// width, "class NAME COUNT" for every class attribute, "text" for every
// text element.
const char* const svg_census =
    "import sys, collections, xml.etree.ElementTree as ET\n"
    "root = ET.parse(sys.argv[1]).getroot()\n"
    "ns = '{http://www.w3.org/2000/svg}'\n"
    "print('root', root.tag == ns + 'svg', root.get('width'), root.get('height'))\n"
    "count = collections.Counter(e.get('class') for e in root.iter() if e.get('class'))\n"
    "for name, n in sorted(count.items()): print('class', name, n)\n"
    "for e in root.iter(ns + 'text'): print('text', e.text)\n";

struct Census {
    bool svg = false;
    double width = 0;
    std::map<std::string, int> classes;
    std::vector<std::string> texts;
};

Census svg_census_of(const std::string& dir, const std::string& svg) {
    RunResult r = run_program(PYTHON, {"-c", svg_census, svg}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    Census census;
    for (const std::string& line : lines_of(r.out)) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "root") {
            std::string is_svg;
            in >> is_svg >> census.width;
            census.svg = is_svg == "True";
        } else if (kind == "class") {
            std::string name;
            int n = 0;
            in >> name >> n;
            census.classes[name] = n;
        } else if (kind == "text") {
            census.texts.push_back(line.substr(5));
        }
    }
    return census;
}

bool has_text(const Census& census, const std::string& text) {
    for (const std::string& t : census.texts)
        if (t.find(text) != std::string::npos) return true;
    return false;
}

// Width and height of a PNG file from its header, 0 when it is not one.
std::pair<uint32_t, uint32_t> png_size(const Bytes& png) {
    if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
    auto be = [&png](size_t at) {
        return (static_cast<uint32_t>(static_cast<uint8_t>(png[at])) << 24) |
               (static_cast<uint32_t>(static_cast<uint8_t>(png[at + 1])) << 16) |
               (static_cast<uint32_t>(static_cast<uint8_t>(png[at + 2])) << 8) |
               static_cast<uint32_t>(static_cast<uint8_t>(png[at + 3]));
    };
    return {be(16), be(20)};
}

TEST(RoldumpSvg, AConvertedSongIsWellFormedAndRenders) {
    ASSERT_EQ(access(RSVG_CONVERT, X_OK), 0) << "rsvg-convert is missing: .ci/deps installs it";
    TempDir dir;
    for (const Song& song : {instrument_song(), percussion_song()}) {
        SCOPED_TRACE(song.name);
        Conversion c = convert(song);
        ASSERT_EQ(c.status, 0) << c.err;
        RdSong read = read_ok(c.rol);
        write_file(dir.file("song.rol"), c.rol);
        RunResult r = run_program(ROLDUMP_PATH, {"--svg", "song.svg", "song.rol"}, dir.path);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");

        Census census = svg_census_of(dir.path, "song.svg");
        ASSERT_TRUE(census.svg);
        size_t notes = 0, timbres = 0, lanes = 0;
        for (int v = 0; v < RD_VOICE_COUNT; v++) {
            bool drum = read.mode == RD_MODE_PERCUSSIVE && v >= RD_FIRST_PERCUSSION_VOICE;
            bool shown = !read.voices[v].notes.empty() || (!drum && v < RD_MELODIC_MODE_VOICES);
            if (!shown) continue;
            lanes++;
            notes += read.voices[v].notes.size();
            timbres += read.voices[v].timbres.size();
            EXPECT_TRUE(has_text(census, "voice " + std::to_string(v))) << v;
            for (const RdTimbre& t : read.voices[v].timbres)
                EXPECT_TRUE(has_text(census, t.name)) << t.name;
        }
        EXPECT_EQ(census.classes["lane"], static_cast<int>(lanes));
        EXPECT_EQ(census.classes["note"], static_cast<int>(notes));
        EXPECT_EQ(census.classes["change"], static_cast<int>(timbres));
        EXPECT_TRUE(has_text(census, std::string(rd_mode_name(read.mode)) + " mode"));
        int measure = read.ticks_per_beat * read.beats_per_measure;
        ASSERT_GT(measure, 0);
        int32_t end = 0;
        for (const RdVoice& v : read.voices) end = std::max<int32_t>(end, v.length);
        EXPECT_EQ(census.classes["measure"], end / measure + 1);

        RunResult png = run_program(RSVG_CONVERT, {"-o", "song.png", "song.svg"}, dir.path);
        ASSERT_EQ(png.status, 0) << png.err;
        std::pair<uint32_t, uint32_t> size = png_size(read_file(dir.file("song.png")));
        EXPECT_GE(size.first, 700u);
        EXPECT_GE(size.second, 300u);
    }
}

TEST(RoldumpSvg, ScaleFollowsTheSongAndBeatsStandInForMissingMeasures) {
    TempDir dir;
    double widths[2];
    const int beats[2] = {200, 800};
    for (int i = 0; i < 2; i++) {
        TimedTrack t;
        for (int b = 0; b < beats[i]; b++) add_note(t, 0, 60 + b % 12, 96 * b, 96 * b + 48);
        Conversion c = convert({"plain", midi_file(96, {t.bytes()}), "", {}});
        ASSERT_EQ(c.status, 0) << c.err;
        write_file(dir.file("song.rol"), c.rol);
        RunResult r = run_program(ROLDUMP_PATH, {"--svg", "song.svg", "song.rol"}, dir.path);
        ASSERT_EQ(r.status, 0) << r.err;
        Census census = svg_census_of(dir.path, "song.svg");
        ASSERT_TRUE(census.svg);
        widths[i] = census.width;
        EXPECT_EQ(census.classes.count("measure"), 0u);  // no time signature: 0 beats per measure
        EXPECT_GT(census.classes["beat"], 20);
        EXPECT_TRUE(has_text(census, "no measure length"));
        EXPECT_EQ(census.classes["note"], beats[i]);
    }
    // Four times the music takes about four times the width.
    EXPECT_GT(widths[1] - 136, 3.5 * (widths[0] - 136));
    EXPECT_LT(widths[1] - 136, 4.5 * (widths[0] - 136));
}

// Where the picture puts lanes, instrument marks, their names and notes,
// by python3's XML parser: "lane VOICE TOP HEIGHT" (the voice from the
// label that follows the lane), "change X Y1 Y2", "name X TEXT",
// "note TOP", "silent TEXT".
const char* const svg_geometry =
    "import sys, xml.etree.ElementTree as ET\n"
    "ns = '{http://www.w3.org/2000/svg}'\n"
    "items = list(ET.parse(sys.argv[1]).getroot().iter())\n"
    "for i, e in enumerate(items):\n"
    "    c = e.get('class')\n"
    "    if c == 'lane':\n"
    "        label = next(x.text for x in items[i:] if x.tag == ns + 'text')\n"
    "        print('lane', label.split()[1], e.get('y'), e.get('height'))\n"
    "    elif c == 'change': print('change', e.get('x1'), e.get('y1'), e.get('y2'))\n"
    "    elif c == 'change-name': print('name', e.get('x'), e.text)\n"
    "    elif c == 'note': print('note', e.get('y'))\n"
    "    elif c == 'silent-drums': print('silent', e.text)\n";

struct SvgLaneBox {
    int voice;
    double top, height;
};

struct SvgGeometry {
    std::vector<SvgLaneBox> lanes;
    std::vector<std::vector<double>> changes;  // x, y1, y2
    std::vector<std::string> names;
    std::vector<double> note_tops;
    std::string silent;
};

SvgGeometry svg_geometry_of(const RdSong& song, const TempDir& dir) {
    FILE* out = std::fopen(dir.file("roll.svg").c_str(), "w");
    EXPECT_NE(out, nullptr);
    SvgGeometry g;
    if (!out) return g;
    rd_write_svg(out, song, "roll");
    std::fclose(out);
    RunResult r = run_program(PYTHON, {"-c", svg_geometry, "roll.svg"}, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const std::string& line : lines_of(r.out)) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "lane") {
            SvgLaneBox lane = {};
            in >> lane.voice >> lane.top >> lane.height;
            g.lanes.push_back(lane);
        } else if (kind == "change") {
            std::vector<double> c(3);
            in >> c[0] >> c[1] >> c[2];
            g.changes.push_back(c);
        } else if (kind == "name") {
            double x = 0;
            in >> x;
            g.names.push_back(line.substr(line.find(' ', 5) + 1));
        } else if (kind == "note") {
            double y = 0;
            in >> y;
            g.note_tops.push_back(y);
        } else if (kind == "silent") {
            g.silent = line.substr(7);
        }
    }
    return g;
}

// A song of 48 beats at 12 ticks per beat with a note every beat on voice
// 0, given instrument events, and notes on the given drum voices.
RdSong marked_song(uint8_t mode, const std::vector<RdTimbre>& timbres,
                   const std::vector<int>& drum_voices) {
    RdSong song = RdSong();
    song.version_minor = RD_VERSION_MINOR;
    song.ticks_per_beat = 12;
    song.beats_per_measure = 4;
    song.mode = mode;
    song.base_tempo = 120;
    for (int16_t b = 0; b < 48; b++)
        song.voices[0].notes.push_back({b * 12, 12, static_cast<int16_t>(48 + b % 24)});
    song.voices[0].length = 48 * 12;
    song.voices[0].timbres = timbres;
    for (int v = 1; v < RD_VOICE_COUNT; v++) song.voices[v].timbres.push_back({0, "piano1"});
    for (int v : drum_voices) {
        song.voices[v].notes.push_back({0, 24, 60});
        song.voices[v].length = 24;
    }
    return song;
}

TEST(RoldumpSvg, InstrumentChangesAreShortMarksNamedOnlyWhereTheyFit) {
    TempDir dir;
    // One beat is 24 pixels: "strings1" (8 characters, about 50 pixels)
    // has no room before a change one beat later, "brass1" after it has.
    RdSong song = marked_song(RD_MODE_MELODIC,
                              {{0, "flute1"},
                               {12 * 10, "strings1"},
                               {12 * 11, "brass1"},
                               {12 * 12, "brass1"},
                               {12 * 30, "flute1"}},
                              {});
    SvgGeometry g = svg_geometry_of(song, dir);
    ASSERT_EQ(g.lanes.size(), 9u);  // melodic: voices 0 to 8, 9 and 10 without notes left out
    ASSERT_EQ(g.changes.size(), 5u + 8u);
    const SvgLaneBox& lane = g.lanes[0];
    double first_note = *std::min_element(g.note_tops.begin(), g.note_tops.end());
    for (size_t i = 0; i < 5; i++) {
        // A mark starts at the lane's top edge and stops above every note.
        EXPECT_DOUBLE_EQ(g.changes[i][1], lane.top) << i;
        EXPECT_GT(g.changes[i][2], lane.top) << i;
        EXPECT_LE(g.changes[i][2], first_note) << i;
        EXPECT_LT(g.changes[i][2] - g.changes[i][1], 0.25 * lane.height) << i;
    }
    // The second "brass1" follows one beat after the first: the first gets
    // no name either; the last "flute1" has the rest of the song.
    std::vector<std::string> voice0_names(g.names.begin(), g.names.begin() + 3);
    EXPECT_EQ(voice0_names, (std::vector<std::string>{"flute1", "brass1", "flute1"}));
    EXPECT_EQ(g.silent, "");

    // Colour: each note in the colour of the instrument it starts under.
    std::string svg = read_file(dir.file("roll.svg"));
    auto note_fill = [&svg](int index) {
        size_t at = 0;
        for (int i = 0; i <= index; i++) at = svg.find("class=\"note\"", at + 1);
        size_t fill = svg.find("fill=\"", at) + 6;
        return svg.substr(fill, svg.find('"', fill) - fill);
    };
    EXPECT_EQ(note_fill(0), note_fill(9));
    EXPECT_NE(note_fill(9), note_fill(10));   // strings1
    EXPECT_NE(note_fill(10), note_fill(11));  // brass1
    EXPECT_EQ(note_fill(29), note_fill(11));
    EXPECT_EQ(note_fill(30), note_fill(0));
}

TEST(RoldumpSvg, DrumsWithoutNotesGetNoLane) {
    TempDir dir;
    struct Case {
        std::vector<int> drums;
        std::vector<int> lanes;
        const char* silent;
    } cases[] = {
        {{},
         {0, 1, 2, 3, 4, 5},
         "drums without notes (no lane): voice 6 bass drum, voice 7 snare drum, voice 8 tom-tom, "
         "voice 9 cymbal, voice 10 hi-hat"},
        {{7, 10},
         {0, 1, 2, 3, 4, 5, 7, 10},
         "drums without notes (no lane): voice 6 bass drum, voice 8 tom-tom, voice 9 cymbal"},
        {{6, 7, 8, 9, 10}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.silent);
        SvgGeometry g = svg_geometry_of(marked_song(RD_MODE_PERCUSSIVE, {{0, "flute1"}}, c.drums),
                                        dir);
        std::vector<int> lanes;
        for (const SvgLaneBox& lane : g.lanes) lanes.push_back(lane.voice);
        EXPECT_EQ(lanes, c.lanes);
        EXPECT_EQ(g.silent, c.silent);
        // The lanes follow each other without a gap for the drums left out.
        for (size_t i = 1; i < g.lanes.size(); i++)
            EXPECT_NEAR(g.lanes[i].top, g.lanes[i - 1].top + g.lanes[i - 1].height + 6, 0.11);
    }
}

// ---- A real file ---------------------------------------------------------------

TEST(RoldumpRealFile, HipDReads) {
    std::string path = std::string(SHARED_DATA_DIR) + "/HIP_D.ROL";
    if (!file_exists(path)) GTEST_SKIP() << "no " << path << ": the shared data folder is absent";
    TempDir dir;
    RunResult r = run_program(ROLDUMP_PATH, {path}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> lines = lines_of(r.out);
    ASSERT_GT(lines.size(), 20u);
    EXPECT_EQ(lines[2], "ticks-per-beat 4");
    EXPECT_EQ(lines[3], "beats-per-measure 4");
    EXPECT_EQ(lines[4], "mode 0 percussive");
    EXPECT_EQ(lines[5], "base-tempo 120");
    EXPECT_EQ(lines.back(), "end");
    // Facts of the file, taken from its bytes by hand.
    EXPECT_NE(r.out.find("\nvoice 0 length 716\nnote 0 110 1 84\n"), std::string::npos);
    EXPECT_EQ(lines_starting(r.out, {"timbre 10"}).size(), 71u);
    EXPECT_EQ(lines_starting(r.out, {"pitch 1"}).size(), 72u);
    EXPECT_NE(r.out.find("\ntimbre 0 192 clarinet\n"), std::string::npos);

    RunResult svg = run_program(ROLDUMP_PATH, {"--svg", "hip.svg", path}, dir.path);
    ASSERT_EQ(svg.status, 0) << svg.err;
    Census census = svg_census_of(dir.path, "hip.svg");
    ASSERT_TRUE(census.svg);
    EXPECT_EQ(census.classes["lane"], RD_VOICE_COUNT);
    EXPECT_EQ(census.classes["measure"], 720 / 16 + 1);
    EXPECT_TRUE(has_text(census, "hi-hat"));

    Bytes bytes = read_file(path);
    read_ok(bytes);
    for (size_t n = 0; n < bytes.size(); n++) {
        RdError error;
        ASSERT_TRUE(read_fails(bytes.substr(0, n), &error)) << n;
        ASSERT_LE(error.offset, n) << error.message;
    }
}

}  // namespace
