// The real songs that the player's checks play: the MIDI files of Debian's
// song packages, converted by rezed with the shipped General MIDI rule
// files, in both modes, with the five switches and without them.
#pragma once
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "testkit/test_support.h"

namespace real_songs {

// The MIDI files of the packages, sorted within each package; none when
// dpkg or the packages are missing.
inline std::vector<std::string> package_songs() {
    std::vector<std::string> songs;
    for (const char* package : {"openttd-openmsx", "planetblupi-music-midi", "mma"}) {
        std::string command = std::string("dpkg -L ") + package + " 2>/dev/null | sort";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) continue;
        char line[4096];
        while (std::fgets(line, sizeof line, pipe)) {
            std::string path(line, std::strcspn(line, "\n"));
            std::string lower;
            for (char c : path) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
            bool midi = (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".mid") == 0) ||
                        (lower.size() > 5 && lower.compare(lower.size() - 5, 5, ".midi") == 0);
            if (midi) songs.push_back(path);
        }
        pclose(pipe);
    }
    return songs;
}

// A rule set: the shipped file, or the same without the switch lines.
struct RuleSet {
    const char* name;  // the file written into the conversion folder
    const char* shipped;
    bool switches;
};

inline const std::vector<RuleSet>& rule_sets() {
    static const std::vector<RuleSet> sets = {
        {"percussion.rules", "gm-percussion.rules", true},
        {"melodic.rules", "gm-melodic.rules", true},
        {"percussion-plain.rules", "gm-percussion.rules", false},
        {"melodic-plain.rules", "gm-melodic.rules", false},
    };
    return sets;
}

// The rule file's text, without the lines of the five switches when asked.
inline std::string rule_text(const RuleSet& set) {
    std::string text = read_file(std::string(SOURCE_DIR) + "/examples/" + set.shipped);
    if (set.switches) return text;
    std::string kept;
    for (const std::string& line : lines_of(text)) {
        bool is_switch = false;
        for (const char* k : {"restrike ", "velocity ", "pitchbend ", "sustain ", "songend "})
            is_switch = is_switch || line.compare(0, std::strlen(k), k) == 0;
        if (!is_switch) kept += line + "\n";
    }
    return kept;
}

struct Converted {
    std::string what;  // the rule set and the song's file name
    Bytes rol;         // empty when rezed refused the song
    RunResult run;
};

// Converts every song with every rule set, in `dir` (which receives
// GM.BNK, the rule files and a copy of each song), several at a time.
inline std::vector<Converted> convert_all(const TempDir& dir, const std::vector<std::string>& songs,
                                          int parallel = 6) {
    write_file(dir.file("GM.BNK"), read_file(std::string(SOURCE_DIR) + "/examples/GM.BNK"));
    std::vector<std::vector<std::string>> jobs;
    std::vector<Converted> out;
    for (const RuleSet& set : rule_sets()) {
        write_file(dir.file(set.name), rule_text(set));
        for (size_t i = 0; i < songs.size(); i++) {
            std::string base = std::string(set.name).substr(0, std::strlen(set.name) - 6) + "-" +
                               std::to_string(i);
            write_file(dir.file(base + ".mid"), read_file(songs[i]));
            jobs.push_back({base + ".mid", set.name});
            Converted c;
            c.what = std::string(set.name) + " " + songs[i].substr(songs[i].rfind('/') + 1);
            out.push_back(c);
        }
    }
    std::vector<RunResult> runs = run_programs(REZED_PATH, jobs, dir.path, parallel);
    for (size_t j = 0; j < jobs.size(); j++) {
        out[j].run = runs[j];
        std::string rol = jobs[j][0].substr(0, jobs[j][0].size() - 4) + ".rol";
        if (runs[j].status == 0) out[j].rol = read_file(dir.file(rol));
    }
    return out;
}

}  // namespace real_songs
