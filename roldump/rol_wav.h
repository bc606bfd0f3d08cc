// roldump --wav: a song sounded by the player through AdPlug's emulator of
// the chip (libadplug's CNemuopl, Nuked OPL3: the most exact emulation of
// the chip there is, and one that adplay offers too), as a 16-bit mono WAV
// file. Built only with libadplug.
#pragma once
#include <cstdint>
#include <cstdio>

#include "player/rol_player.h"

static const int RD_WAV_DEFAULT_RATE = 49716;  // the chip's own: its 3.58 MHz clock / 72
static const int RD_WAV_LOWEST_RATE = 8000;
static const int RD_WAV_HIGHEST_RATE = 192000;
// The largest sound a WAV file can hold: its sizes are 32-bit numbers.
static const uint64_t RD_WAV_MAX_DATA_BYTES = 0xFFFFFFFFu - 36;

// The number of samples the song lasts at the rate: every tick but the last,
// which only turns notes off, lasts 1 / its tick rate seconds; tick k ends
// at the sample nearest to the time it ends. UINT64_MAX when that is more
// than a WAV file holds.
uint64_t rd_wav_samples(const PlPlayer& player, int rate);

// Writes the song's WAV file, player freshly started, `samples` long (as
// rd_wav_samples counts them): 0, or the errno value of the first write
// that failed, after which it writes no more.
int rd_write_wav(FILE* file, PlPlayer* player, int rate, uint64_t samples);
