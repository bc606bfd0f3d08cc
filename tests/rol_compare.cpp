// rol_compare: plays a .ROL song with AdPlug's player and with ours and
// compares their register writes, tick by tick.
//     rol_compare SONG.rol BANK.bnk            "same: ..." and status 0, or
//                                              the first difference and status 1
//     rol_compare --trace SONG.rol BANK.bnk    both players' writes, as text
//     rol_compare --for-adplug SONG.rol BANK.bnk OUT.rol OUT.bnk
//                                              the song and bank that make AdPlug
//                                              play what the player plays
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "adplug_reference.h"

static bool read_all(const char* path, std::string* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    *bytes = text.str();
    return true;
}

static bool write_all(const char* path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return static_cast<bool>(out);
}

int main(int argc, char** argv) {
    bool trace = argc == 4 && std::strcmp(argv[1], "--trace") == 0;
    bool for_adplug = argc == 6 && std::strcmp(argv[1], "--for-adplug") == 0;
    if (argc != 3 && !trace && !for_adplug) {
        std::fputs(
            "usage: rol_compare [--trace] SONG.rol BANK.bnk\n"
            "       rol_compare --for-adplug SONG.rol BANK.bnk OUT.rol OUT.bnk\n",
            stderr);
        return 2;
    }
    const char* song_path = argv[for_adplug ? 2 : argc - 2];
    const char* bank_path = argv[for_adplug ? 3 : argc - 1];
    std::string song, bank;
    if (!read_all(song_path, &song) || !read_all(bank_path, &bank)) {
        std::fprintf(stderr, "rol_compare: cannot read %s or %s\n", song_path, bank_path);
        return 2;
    }
    if (for_adplug) {
        ref::ForAdplug adjusted = ref::for_adplug(song, bank);
        if (!adjusted.valid || !write_all(argv[4], adjusted.song) ||
            !write_all(argv[5], adjusted.bank)) {
            std::fprintf(stderr, "rol_compare: cannot make or write the song for AdPlug\n");
            return 2;
        }
        for (const std::string& d : adjusted.differences)
            std::printf("documented: %s\n", d.c_str());
        return 0;
    }
    if (trace) {
        ref::ForAdplug adjusted = ref::for_adplug(song, bank);
        std::printf("# AdPlug\n%s# the player\n%s",
                    ref::trace_text(ref::adplug_trace(adjusted.song, adjusted.bank)).c_str(),
                    ref::trace_text(ref::player_trace(song, bank)).c_str());
        return 0;
    }
    std::vector<std::string> differences;
    size_t ticks = 0;
    std::string problem = ref::compare_players(song, bank, &differences, &ticks);
    if (!problem.empty()) {
        std::printf("%s: %s\n", song_path, problem.c_str());
        return 1;
    }
    std::printf("same: %s: %zu ticks", song_path, ticks);
    for (const std::string& d : differences) std::printf("; documented: %s", d.c_str());
    std::printf("\n");
    return 0;
}
