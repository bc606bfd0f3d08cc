/*
 * Converts between loudness level and volume multiplier on a logarithmic curve, clamped to 0 to 1
 * both ways.
 */
#include "common/loudness.h"

#include <cmath>

static const double GAIN_DB_PER_DECADE = 40.0;
static const double PLAYER_RANGE_DB = 47.25;

double loudness_multiplier(double level) {
    if (level <= 0) return 0;
    // Level 0.5 gives about -12.04 dB, so 1 - 12.04 / 47.25, or about 0.745.
    double m = 1.0 + GAIN_DB_PER_DECADE * std::log10(level) / PLAYER_RANGE_DB;
    if (m < 0) m = 0;
    if (m > 1) m = 1;
    return m;
}

double loudness_level(double multiplier) {
    // Written as a negation so that NaN gives 0 too.
    if (!(multiplier > 0)) return 0;
    if (multiplier >= 1) return 1;
    return std::pow(10.0, (multiplier - 1.0) * PLAYER_RANGE_DB / GAIN_DB_PER_DECADE);
}
