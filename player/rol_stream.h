// A song's whole register stream: every write the player makes, grouped by
// tick, with how long each tick lasts. The web page's audio worklet plays
// it and renders the WAV download from it; the same bytes come from
// pl_stream_bytes wherever the player is compiled.
#pragma once
#include <cstdint>
#include <vector>

#include "player/rol_player.h"

// The writes of tick i are writes[tick_first[i]] up to
// writes[tick_first[i + 1]]; tick 0 begins with the writes after the
// chip's reset (pl_reset_writes). Tick i lasts 1 / tick_rate[i] seconds,
// the rate in force after it is played; the last tick, which turns the
// last notes off, lasts as long as the one before it would.
struct PlStream {
    std::vector<PlWrite> writes;
    std::vector<uint32_t> tick_first;  // ticks + 1 entries
    std::vector<double> tick_rate;     // ticks entries
};

enum PlStreamResult {
    PL_STREAM_MADE,
    PL_STREAM_NO_RATE,  // a tick's rate is not a positive number (a float's
                        // overflow or underflow of the song's tempo)
};

// Plays the freshly started player to its end into stream. On
// PL_STREAM_NO_RATE, bad_tick is the first tick at fault.
PlStreamResult pl_make_stream(PlPlayer* player, PlStream* stream, int32_t* bad_tick);

// The stream as bytes, each field little-endian:
//   uint32 ticks, uint32 writes,
//   uint32 tick_first[ticks + 1], float64 tick_rate[ticks],
//   uint16 writes[writes], each (register << 8) | value.
std::vector<uint8_t> pl_stream_bytes(const PlStream& stream);
