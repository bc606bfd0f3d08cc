// The time grid of the .ROL file: MIDI ticks to ROL ticks, and the choice
// of the rule file's "resolution auto".
#pragma once
#include <cstdint>

// The product ticks_per_beat x MIDI time in ROL ticks: rounded to the
// nearest tick, half a tick up, when `rounded` (with a resolution line),
// else truncated. A negative product (a time past 2^31 MIDI ticks) stays
// negative either way.
int64_t rol_ticks(int64_t product, int16_t division, bool rounded);

// The resolutions that "auto" prefers, finest first.
static const int16_t AUTO_RESOLUTIONS[] = {48, 24, 12};
static const int AUTO_RESOLUTION_COUNT = 3;
// The grid that puts a note-on within this many microseconds of its MIDI
// time counts it as on time.
static const int64_t ON_TIME_MICROSECONDS = 10000;

// The resolution that "auto" chooses for the captured song, from its track
// lists, before any note is placed: 48 ticks per beat when every event fits
// a ROL time there (a note-on also the tick after it); otherwise, of the
// resolutions from 47 down to the finest of 24 and 12 at which it fits,
// the one that puts the most note-ons on time (with the tempos in force at
// them), then the one that puts them nearest in all, then 24 or 12, then
// the finest; 12 when it fits nowhere.
struct Capture;
int16_t auto_resolution(const Capture& capture);
