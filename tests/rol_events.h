// Conversions through the real program, read back with roldump's reader:
// the tempo track and every voice's notes, volumes and pitches as one text
// that a test compares whole.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "conversion_cases.h"
#include "testkit/rol_layout.h"
#include "roldump/rol_reader.h"
#include "testkit/test_support.h"

namespace rol_events {

inline std::string value_list(const std::vector<RdValue>& values) {
    std::string out;
    for (const RdValue& v : values) {
        char text[48];
        std::snprintf(text, sizeof text, " %d:%.5g", v.time, static_cast<double>(v.value));
        out += text;
    }
    return out;
}

// Every track of the song as text: the tempo track, then each voice that
// has notes, a length, or other volume and pitch events than the fixed ones.
inline std::string events(const RdSong& song) {
    std::string out = "tempo" + value_list(song.tempos) + "\n";
    for (int v = 0; v < RD_VOICE_COUNT; v++) {
        const RdVoice& voice = song.voices[v];
        std::string volumes = value_list(voice.volumes), pitches = value_list(voice.pitches);
        if (voice.length == 0 && volumes == " 0:0.75" && pitches == " 0:1") continue;
        out += "voice " + std::to_string(v) + " length " + std::to_string(voice.length) + " notes";
        for (const RdNote& n : voice.notes)
            out += " " + std::to_string(n.start) + "+" + std::to_string(n.duration) + ":" +
                   std::to_string(n.number);
        out += " volume" + volumes + " pitch" + pitches + "\n";
    }
    return out;
}

struct Converted {
    RunResult run;
    Bytes rol;
    std::string events;  // empty when no file was written or it does not read
};

// Converts the song with the rule file (none when empty) on the sounding
// bank, as BANK.BNK, in a folder of its own.
inline Converted convert(const Bytes& midi, const std::string& rules) {
    TempDir dir;
    write_file(dir.file("song.mid"), midi);
    write_file(dir.file("BANK.BNK"), cases::sounding_bank());
    std::vector<std::string> args = {"song.mid"};
    if (!rules.empty()) {
        write_file(dir.file("rules.txt"), rules);
        args.push_back("rules.txt");
    }
    Converted c;
    c.run = run_program(REZED_PATH, args, dir.path);
    if (!file_exists(dir.file("song.rol"))) return c;
    c.rol = read_file(dir.file("song.rol"));
    RdSong song;
    std::string problem;
    c.events = rol::read_song(c.rol, &song, &problem) ? events(song) : "unreadable: " + problem;
    return c;
}

}  // namespace rol_events
