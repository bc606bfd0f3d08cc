// The rule file is read with the converter's own token routines, so that
// its names and numbers are split as rezed splits them; only the assign
// lines are looked at, and no bank is loaded: rezed checks the rest when
// it reads the file.
#include "roldump/rol_rules.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <unordered_map>

#include "common/input_file.h"
#include "common/name_text.h"
#include "instruments/rules.h"

static const char RD_ASSIGN_KEYWORD[] = "assign";
static const size_t RD_ASSIGN_KEYWORD_SIZE = 6;
static const int RD_PROGRAM_FIELD = 4;  // name, track, channel, program

// One line of the file, whatever its length, without its line end; false
// at the end of the file.
static bool rd_read_line(FILE* file, std::string* line) {
    line->clear();
    int c;
    while ((c = std::getc(file)) != EOF && c != '\n') *line += static_cast<char>(c);
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return c != EOF || !line->empty();
}

// The program a selector token fixes as rezed reads it; -1 for one that
// selects any program, or that rezed would not take.
static int rd_fixed_program(const char* token) {
    int16_t program;
    return read_selector_token(token, DATA_SELECTOR_MAX, &program) ? program : -1;
}

std::string rd_read_programs(const char* path, RdProgramTable* programs) {
    // A device or a FIFO could give lines without end.
    FILE* file = open_regular_input_file(path, "r");
    if (!file) return std::string("cannot open ") + path;
    std::string line;
    int number = 0;
    std::string problem;
    while (problem.empty() && rd_read_line(file, &line)) {
        number++;
        if (line.compare(0, RD_ASSIGN_KEYWORD_SIZE, RD_ASSIGN_KEYWORD) != 0) continue;
        const char* fields[RD_PROGRAM_FIELD];
        const char* p = line.c_str();
        int found = 0;
        while (found < RD_PROGRAM_FIELD && (p = next_token(p)) != nullptr) fields[found++] = p;
        if (found < RD_PROGRAM_FIELD) {
            problem = std::string(path) + " line " + std::to_string(number) +
                      ": an assign line needs an instrument, a track, a channel and a program";
            break;
        }
        int program = rd_fixed_program(fields[RD_PROGRAM_FIELD - 1]);
        if (program < 0) continue;
        std::string name(std::strlen(fields[0]) + 1, '\0');
        copy_token_upper(fields[0], &name[0]);
        name.resize(std::strlen(name.c_str()));
        programs->emplace(name, program);
    }
    if (problem.empty() && std::ferror(file)) problem = std::string("cannot read ") + path;
    std::fclose(file);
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
    std::string upper = name;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (upper == "MUTE") return "is named mute, which silences notes";
    return nullptr;
}

std::string rd_rules_text(const RdSong& song, const RdProgramTable& programs,
                          const std::string& bank, const std::string& song_name) {
    std::string out = "# Made by roldump from " + name_field_text(song_name) +
                      ", for converting its MIDI file back with rezed.\n"
                      "# assign INSTRUMENT TRACK CHANNEL PROGRAM NOTE\n";
    out += "bankfile " + bank + "\n";
    if (song.mode == RD_MODE_PERCUSSIVE) out += "percussion yes\n";
    // The song comes back on its own grid; rezed's is 12 ticks per beat
    // without the line, and the line takes 1 to RESOLUTION_MAX.
    if (song.ticks_per_beat != 12) {
        if (song.ticks_per_beat >= 1 && song.ticks_per_beat <= RESOLUTION_MAX)
            out += "resolution " + std::to_string(song.ticks_per_beat) + "\n";
        else
            out += "# the song's " + std::to_string(song.ticks_per_beat) +
                   " ticks per beat are outside what a resolution line takes (1 to " +
                   std::to_string(RESOLUTION_MAX) + "): it comes back at 12\n";
    }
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
