// The loudness curve that joins MIDI's velocity and volume controllers
// to a ROL volume event: the converter turns a note's loudness level into
// the player's volume multiplier with it, and roldump turns the
// multiplier back into a level.
#pragma once

// The multiplier (0 to 1) of a loudness level L (0 to 1: velocity, channel
// volume and expression as fractions of 127, multiplied). General MIDI
// gives the level a gain of 40 log10 L decibels; the player scales an
// operator's output level (0 to 63 steps of 0.75 dB) by the multiplier, so
// 1 - g / 47.25 gives the gain g of a fully loud instrument. Levels whose
// gain lies below the player's range give 0.
double loudness_multiplier(double level);

// The inverse: the level (0 to 1) whose multiplier is `multiplier`; 0 for
// a multiplier of 0 or less, 1 for one of 1 or more.
double loudness_level(double multiplier);
