// A test fixture, not a player: a register stream (see web/page/opl-stream.js)
// written by hand for the tests and the emulator's benchmark, until the
// project's player makes them from songs.
//
// makeFixtureStream() gives nine melodic voices of one organ-like sound:
// first voice 0 alone on A4 (440 Hz) for a second, then chords on all nine
// voices, one a beat, at 24 ticks a second and, from the fifth second on,
// 36 ticks a second. The song lasts FIXTURE_SECONDS.

// The operators of each of the nine channels: modulator, carrier.
const MODULATOR = [0x00, 0x01, 0x02, 0x08, 0x09, 0x0a, 0x10, 0x11, 0x12];
const CHIP_CLOCK_RATE = 49716;

export const FIXTURE_SECONDS = 4 + 4;
export const FIXTURE_A4_SECONDS = 1;

// Frequency number and block of a frequency in Hz.
export function fnumBlock(hz) {
  let block = 0;
  while (block < 7 && hz * 2 ** (20 - block) / CHIP_CLOCK_RATE > 1023) block++;
  return [Math.round(hz * 2 ** (20 - block) / CHIP_CLOCK_RATE), block];
}

function noteWrites(channel, hz, on) {
  const [fnum, block] = fnumBlock(hz);
  return [
    [0xa0 + channel, fnum & 0xff],
    [0xb0 + channel, (on ? 0x20 : 0) | (block << 2) | (fnum >> 8)],
  ];
}

function instrumentWrites(channel) {
  const m = MODULATOR[channel], c = m + 3;
  return [
    [0x20 + m, 0x21], [0x20 + c, 0x21],  // sustained, multiplier 1
    [0x40 + m, 0x1a], [0x40 + c, 0x00],  // modulator damped, carrier loud
    [0x60 + m, 0xf2], [0x60 + c, 0xf2],  // fast attack, slow decay
    [0x80 + m, 0x23], [0x80 + c, 0x25],  // sustain level, release
    [0xe0 + m, 0x00], [0xe0 + c, 0x00],  // sine
    [0xc0 + channel, 0x08],              // feedback 4, frequency modulation
  ];
}

// Builds the stream from a list of ticks, each a list of [register, value].
export function streamOf(ticks, rates) {
  let count = 0;
  for (const t of ticks) count += t.length;
  const writes = new Uint16Array(count);
  const tickFirst = new Uint32Array(ticks.length + 1);
  let w = 0;
  ticks.forEach((t, i) => {
    tickFirst[i] = w;
    for (const [reg, value] of t) writes[w++] = (reg << 8) | value;
  });
  tickFirst[ticks.length] = w;
  return { writes, tickFirst, tickRate: Float64Array.from(rates) };
}

export function makeFixtureStream() {
  const ticks = [], rates = [];
  const add = (rate, count) => {
    for (let i = 0; i < count; i++) { ticks.push([]); rates.push(rate); }
  };
  add(24, 4 * 24);
  add(36, 4 * 36);
  const first = ticks[0];
  first.push([0x01, 0x20], [0xbd, 0x00], [0x08, 0x00]);
  for (let ch = 0; ch < 9; ch++) first.push(...instrumentWrites(ch));
  first.push(...noteWrites(0, 440, true));
  // A chord every beat (12 ticks at 24 a second, 18 at 36) from second 1.
  const chords = [[220, 277.18, 329.63], [196, 246.94, 293.66], [174.61, 220, 261.63]];
  let tick = 24, beat = 0;
  while (tick < ticks.length) {
    const rate = rates[tick], root = chords[beat % chords.length];
    for (let ch = 0; ch < 9; ch++) {
      const hz = root[ch % 3] * 2 ** Math.floor(ch / 3 - 1);
      ticks[tick].push(...noteWrites(ch, hz, false), ...noteWrites(ch, hz, true));
    }
    tick += rate / 2;
    beat++;
  }
  return streamOf(ticks, rates);
}
