// The rule file is read through the rule-file syntax that rezed reads it
// with, lines and tokens alike, so that its names and numbers are split as
// rezed splits them and the same lines are read; only the assign lines are
// looked at, and no bank is loaded: rezed checks the rest when it reads the
// file.
#include "roldump/rol_rules.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>
#include <unordered_map>

#include "common/ascii.h"
#include "common/input_file.h"
#include "common/name_text.h"
#include "instruments/rule_syntax.h"

static const char RD_ASSIGN_KEYWORD[] = "assign";
static const size_t RD_ASSIGN_KEYWORD_SIZE = 6;
static const int RD_PROGRAM_FIELD = 4;  // name, track, channel, program

// The program a selector token fixes as rezed reads it; -1 for one that
// selects any program, or that rezed would not take.
static int rd_fixed_program(const char* token) {
    int16_t program;
    return read_selector_token(token, DATA_SELECTOR_MAX, &program) ? program : -1;
}

// The problem of one assign line, or "".
static std::string rd_assign_problem(const char* path, int number, const char* line, bool too_long,
                                     RdProgramTable* programs) {
    std::string where = std::string(path) + " line " + std::to_string(number) + ": ";
    if (too_long)
        return where + "an assign line is longer than " + std::to_string(RULE_LINE_LENGTH) +
               " characters";
    const char* fields[RD_PROGRAM_FIELD];
    const char* p = line;
    int found = 0;
    while (found < RD_PROGRAM_FIELD && (p = next_token(p)) != nullptr) fields[found++] = p;
    if (found < RD_PROGRAM_FIELD)
        return where + "an assign line needs an instrument, a track, a channel and a program";
    int program = rd_fixed_program(fields[RD_PROGRAM_FIELD - 1]);
    if (program < 0) return "";
    std::string name(token_length(fields[0]) + 1, '\0');
    copy_token_upper(fields[0], &name[0]);
    name.resize(std::strlen(name.c_str()));
    programs->emplace(name, program);
    return "";
}

std::string rd_read_programs(const char* path, RdProgramTable* programs) {
    // A device or a FIFO could give lines without end.
    FILE* file = open_regular_input_file(path, "r");
    // The stream's own memory is memory like any other: out of memory, not
    // a file that cannot be opened.
    if (!file && errno == ENOMEM) throw std::bad_alloc();
    if (!file) return std::string("cannot open ") + path;
    std::string problem = rd_read_programs_from(file, path, programs);
    std::fclose(file);
    return problem;
}

std::string rd_read_programs_from(FILE* file, const char* path, RdProgramTable* programs) {
    RuleLineReader reader;
    rule_reader_start(&reader, file);
    char line[RULE_LINE_SIZE];
    int number = 0;
    std::string problem;
    RuleLineResult result = RULE_LINE_END;
    while (problem.empty() && (result = rule_read_line(&reader, line)) == RULE_LINE) {
        number++;
        if (std::strncmp(line, RD_ASSIGN_KEYWORD, RD_ASSIGN_KEYWORD_SIZE) != 0) continue;
        problem = rd_assign_problem(path, number, line, reader.too_long, programs);
    }
    if (problem.empty() && result == RULE_LINE_FAILED) problem = std::string("cannot read ") + path;
    if (problem.empty() && result == RULE_LINE_UTF16)
        problem = std::string(path) + " " + UTF16_TEXT_ADVICE;
    return problem;
}

// Why rezed could not take the name back from an assign line, or null.
static const char* rd_unnamable(const std::string& name) {
    if (name.empty()) return "has no name";
    if (name.size() > RULE_NAME_SIZE - 1) return "has a name longer than 8 characters";
    for (char byte : name) {
        unsigned char c = static_cast<unsigned char>(byte);
        if (c <= ' ' || c == 0x7F) return "has a blank or a control character in its name";
    }
    if (ascii_upper(name) == "MUTE") return "is named mute, which silences notes";
    return nullptr;
}

// Whether a voice that plays holds another volume (or pitch) than the one
// a player starts with: only then does the way back need the switch that
// turns controller 7 (or the bends) into events. The drums' pitch events
// are not written, so they need nothing.
static bool rd_needs_switch(const RdSong& song, bool pitch) {
    for (int v = 0; v < RD_VOICE_COUNT; v++) {
        const RdVoice& voice = song.voices[v];
        if (voice.notes.empty() || (pitch && rd_midi_is_drum(song, v))) continue;
        const std::vector<RdValue>& values = pitch ? voice.pitches : voice.volumes;
        for (const RdValue& e : values)
            if (e.value != (pitch ? RD_PLAYER_PITCH : RD_PLAYER_VOLUME)) return true;
    }
    return false;
}

// The switch lines that the shipped General MIDI rule files turn on; the
// volume and bend switches only where the song needs them.
// The song comes back on its own grid, in place of the resolution line of
// the shipped files: rezed's is 12 ticks per beat without the line, and the
// line takes 1 to RESOLUTION_MAX.
static std::string rd_resolution_line(const RdSong& song, const RuleSwitchLine& s) {
    if (song.ticks_per_beat == 12) return "";
    if (song.ticks_per_beat >= 1 && song.ticks_per_beat <= RESOLUTION_MAX)
        return "# the song's own grid, " + std::to_string(song.ticks_per_beat) +
               " ticks per beat\n" + s.keyword + " " + std::to_string(song.ticks_per_beat) + "\n";
    return "# the song's " + std::to_string(song.ticks_per_beat) +
           " ticks per beat are outside what a resolution line takes (1 to " +
           std::to_string(RESOLUTION_MAX) + "): it comes back at 12\n";
}

static std::string rd_switch_lines(const RdSong& song) {
    std::string out;
    bool volumes = rd_needs_switch(song, false), pitches = rd_needs_switch(song, true);
    for (size_t i = 0; i < RULE_SWITCH_LINE_COUNT; i++) {
        const RuleSwitchLine& s = rule_switch_lines[i];
        if (s.heading) out += std::string("#\n") + s.heading;
        if ((std::strcmp(s.keyword, "velocity") == 0 && !volumes) ||
            (std::strcmp(s.keyword, "pitchbend") == 0 && !pitches))
            continue;
        if (std::strcmp(s.keyword, "resolution") == 0)
            out += rd_resolution_line(song, s);
        else
            out += std::string("# ") + s.meaning + "\n" + s.keyword + " " + s.value + "\n";
    }
    return out;
}

// A comment for each tempo that the MIDI file could not take as it is.
static std::string rd_tempo_comments(const RdSong& song) {
    std::string out;
    for (const RdMidiTempo& t : rd_midi_tempos(song)) {
        if (!t.clamped) continue;
        char line[200];
        std::snprintf(line, sizeof line,
                      "# the tempo at tick %d, %.9g beats per minute, is %s: written as %u "
                      "microseconds per quarter\n",
                      static_cast<int>(t.time), t.beats_per_minute,
                      t.microseconds == RD_MIDI_FASTEST_TEMPO ? "faster than rezed converts"
                                                              : "slower than a MIDI file holds",
                      static_cast<unsigned>(t.microseconds));
        out += line;
    }
    return out;
}

std::string rd_rules_text(const RdSong& song, const RdProgramTable& programs,
                          const std::string& bank, const std::string& song_name) {
    std::string out = "# Made by roldump from " + name_field_text(song_name) +
                      ", for converting its MIDI file back with rezed.\n"
                      "# assign INSTRUMENT TRACK CHANNEL PROGRAM NOTE\n";
    out += "bankfile " + bank + "\n";
    if (song.mode == RD_MODE_PERCUSSIVE) out += "percussion yes\n";
    out += rd_switch_lines(song);
    out += rd_tempo_comments(song);
    int voices[RD_VOICE_COUNT];
    int count = rd_midi_voices(song, voices);
    for (int i = 0; i < count; i++) {
        int v = voices[i];
        int track = i + 2;  // after the conductor track
        int channel = rd_midi_channel(song, v) + 1;
        out += "# track " + std::to_string(track) + ": " + rd_midi_voice_name(song, v) + "\n";
        std::set<std::string> named;
        std::unordered_map<int, std::string> by_program;
        for (const RdTimbre& t : song.voices[v].timbres) {
            if (!named.insert(t.name).second) continue;
            std::string shown = name_field_text(t.name);
            if (const char* why = rd_unnamable(t.name)) {
                out += "# instrument " + shown + " " + why + "\n";
                continue;
            }
            int program = rd_midi_program(programs, t.name);
            auto taken = by_program.emplace(program, t.name);
            if (!taken.second) {
                out += "# instrument " + shown + " has program " + std::to_string(program) +
                       " as " + name_field_text(taken.first->second) + " has\n";
                continue;
            }
            char line[96];
            std::snprintf(line, sizeof line, "assign %-8s %d %d %d *\n", t.name.c_str(), track,
                          channel, program);
            out += line;
        }
    }
    return out;
}
