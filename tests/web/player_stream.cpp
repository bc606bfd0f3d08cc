// The native player's register stream of a song with a bank, in the bytes
// the page's module gives (pl_stream_bytes), for the page's tests to
// compare with what the page plays.
//   player_stream SONG.ROL BANK.BNK > STREAM
#include <cstdio>
#include <string>
#include <vector>

#include "player/rol_player.h"
#include "player/rol_stream.h"
#include "roldump/rol_reader.h"

static bool read_all(const char* path, std::vector<uint8_t>* bytes) {
    FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    uint8_t block[65536];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0)
        bytes->insert(bytes->end(), block, block + got);
    bool good = !std::ferror(file);
    std::fclose(file);
    return good;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: player_stream SONG.ROL BANK.BNK > STREAM\n", stderr);
        return 1;
    }
    std::vector<uint8_t> rol, bank;
    if (!read_all(argv[1], &rol) || !read_all(argv[2], &bank)) {
        std::fputs("player_stream: cannot read the song or the bank\n", stderr);
        return 1;
    }
    RdSong song;
    RdError error;
    if (!rd_read_song(rol.data(), rol.size(), &song, &error)) {
        std::fputs(rd_error_line(argv[1], error).c_str(), stderr);
        return 1;
    }
    PlPlayer player;
    std::string problem;
    PlStream stream;
    int32_t bad_tick = 0;
    if (!pl_start(&player, song, bank.data(), bank.size(), &problem) ||
        pl_make_stream(&player, &stream, &bad_tick) != PL_STREAM_MADE) {
        std::fprintf(stderr, "player_stream: %s cannot be played: %s\n", argv[1], problem.c_str());
        return 1;
    }
    std::vector<uint8_t> bytes = pl_stream_bytes(stream);
    return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() &&
                   std::fflush(stdout) == 0
               ? 0
               : 1;
}
