// The player's reference: AdPlug's own ROL player (libadplug's CrolPlayer)
// on a chip that records every write instead of sounding it, and the
// comparison of its writes with the player's, tick by tick.
//
// Where AdPlug is plainly wrong the player differs, and only in the ways
// its header lists. The comparison knows each of them: AdPlug gets the song
// (and bank) changed so that it plays what the player plays, and its tick
// rate is scaled where it takes more than 60 ticks per beat for 60. Any
// other difference fails the comparison.
#pragma once
#include <string>
#include <vector>

#include "player/rol_player.h"

namespace ref {

using Bytes = std::string;

struct Tick {
    std::vector<PlWrite> writes;
    float rate;  // ticks per second after the tick
};

// What a player wrote: the writes after the chip's reset, then each tick's.
struct Trace {
    bool played = false;
    std::string problem;  // why it did not
    std::vector<PlWrite> reset;
    std::vector<Tick> ticks;
};

// AdPlug's player on the song, the bank lying beside it as standard.bnk
// (served from memory through AdPlug's file provider interface).
Trace adplug_trace(const Bytes& song, const Bytes& bank);

// The player on the song and the bank.
Trace player_trace(const Bytes& song, const Bytes& bank);

// The song and bank for AdPlug that make it play what the player plays,
// and the documented differences that it took to make them.
struct ForAdplug {
    bool valid = false;  // the song and the bank read
    Bytes song, bank;
    double rate_factor = 1;  // the player's tick rate over AdPlug's
    std::vector<std::string> differences;
};
ForAdplug for_adplug(const Bytes& song, const Bytes& bank);

// The first difference of two traces as a line of text; empty when they
// agree: the same writes in the same order at every tick, and the same
// tick rates (AdPlug's times rate_factor).
std::string compare(const Trace& adplug, const Trace& player, double rate_factor);

// All of it: the song and bank changed for AdPlug, both players, the
// comparison. Empty when they agree; `differences` receives the
// documented differences taken.
std::string compare_players(const Bytes& song, const Bytes& bank,
                            std::vector<std::string>* differences = nullptr,
                            size_t* ticks = nullptr);

// A trace as text, a line a write: "tick reg val" in hexadecimal, the
// reset's writes at tick -1, and "tick rate R" after each tick.
std::string trace_text(const Trace& trace);

}  // namespace ref
