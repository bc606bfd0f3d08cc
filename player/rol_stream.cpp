/*
 * Plays a started player through once, collecting its register writes, where each tick's writes
 * begin and each tick's rate, then flattens that record into bytes.
 */
#include "player/rol_stream.h"

#include <cmath>
#include <cstring>

PlStreamResult pl_make_stream(PlPlayer* player, PlStream* stream, int32_t* bad_tick) {
    *stream = PlStream();
    pl_reset_writes(*player, &stream->writes);
    while (!pl_finished(*player)) {
        int32_t tick = static_cast<int32_t>(stream->tick_rate.size());
        // Tick 0 starts at 0, not at the current size, so that the reset writes already in the
        // list fall into its range.
        stream->tick_first.push_back(tick == 0 ? 0 : static_cast<uint32_t>(stream->writes.size()));
        pl_play_tick(player, &stream->writes);
        double rate = static_cast<double>(pl_tick_rate(*player));
        if (!std::isfinite(rate) || !(rate > 0)) {
            *bad_tick = tick;
            // The stream stays partial: this tick has its tick_first entry and writes, but no
            // rate.
            return PL_STREAM_NO_RATE;
        }
        stream->tick_rate.push_back(rate);
    }
    // Closes the last tick's range.
    stream->tick_first.push_back(static_cast<uint32_t>(stream->writes.size()));
    return PL_STREAM_MADE;
}

static void pl_put(std::vector<uint8_t>* out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; i++) out->push_back(static_cast<uint8_t>((value >> (8 * i)) & 0xFF));
}

std::vector<uint8_t> pl_stream_bytes(const PlStream& stream) {
    std::vector<uint8_t> out;
    out.reserve(8 + 4 * stream.tick_first.size() + 8 * stream.tick_rate.size() +
                2 * stream.writes.size());
    pl_put(&out, stream.tick_rate.size(), 4);
    pl_put(&out, stream.writes.size(), 4);
    for (uint32_t first : stream.tick_first) pl_put(&out, first, 4);
    for (double rate : stream.tick_rate) {
        uint64_t bits;
        static_assert(sizeof bits == sizeof rate, "a double is 64 bits");
        std::memcpy(&bits, &rate, sizeof bits);
        pl_put(&out, bits, 8);
    }
    // The value byte precedes the register: 0xBD and 0x20 make 0xBD20, put out as 20 BD.
    for (const PlWrite& w : stream.writes)
        pl_put(&out, static_cast<uint32_t>(w.reg << 8 | w.value), 2);
    return out;
}
