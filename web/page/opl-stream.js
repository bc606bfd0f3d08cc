// Renders a register stream, the chip writes of a song grouped by tick,
// through the OPL emulator at any output rate. The audio worklet plays
// with it, the WAV download renders with it, and it runs under node too.
//
// A register stream is a plain record of three typed arrays:
//   writes     Uint16Array, one write a word: (register << 8) | value, in
//              the order they reach the chip
//   tickFirst  Uint32Array of ticks + 1 entries: the writes of tick i are
//              writes[tickFirst[i]] up to writes[tickFirst[i + 1]]
//   tickRate   Float64Array of ticks entries: tick i lasts 1 / tickRate[i]
//              seconds (the song's tempo events change it)
// The writes of a tick reach the chip at the tick's start, before the
// chip's first sample of that tick; the song ends when its last tick does.

// The rate of the chip's samples. The opl3 emulator's tables name 49700 Hz,
// but it steps its phases by the chip's own fractions of a sample, so its
// samples are the chip's, at 49716 Hz, and its pitches right at that rate.
export const OPL3_EMULATOR_RATE = 49716;

// The emulator divides the sum of its channels by 18 and takes an
// operator at full level as 1; the chip's (and Nuked OPL3's) operator at
// full level is 4084 of 32768. This gain makes the two equally loud.
export const OPL3_OUTPUT_GAIN = (18 * 4084) / 32768;

// Chip samples made per call of the emulator at most.
const CHIP_BLOCK = 1024;

// Returns the fault of a stream as text, or "" when it can be played.
export function streamFault(stream) {
  if (!stream || !(stream.writes instanceof Uint16Array) ||
      !(stream.tickFirst instanceof Uint32Array) || !(stream.tickRate instanceof Float64Array))
    return 'a register stream needs writes, tickFirst and tickRate as typed arrays';
  const ticks = stream.tickRate.length;
  if (stream.tickFirst.length !== ticks + 1) return 'tickFirst needs one entry more than tickRate';
  if (stream.tickFirst[0] !== 0 || stream.tickFirst[ticks] !== stream.writes.length)
    return 'tickFirst must start at 0 and end at the number of writes';
  for (let i = 0; i < ticks; i++) {
    if (stream.tickFirst[i + 1] < stream.tickFirst[i]) return `tickFirst goes back at tick ${i}`;
    if (!(stream.tickRate[i] > 0) || !Number.isFinite(stream.tickRate[i]))
      return `tick ${i} has no positive rate`;
  }
  return '';
}

// The start of every tick and the end of the song, in seconds.
export function tickStarts(stream) {
  const ticks = stream.tickRate.length;
  const starts = new Float64Array(ticks + 1);
  for (let i = 0; i < ticks; i++) starts[i + 1] = starts[i] + 1 / stream.tickRate[i];
  return starts;
}

// Makes a renderer of a checked stream (streamFault gives "") for an
// output of outputRate samples a second. OPL3 is the emulator's
// constructor. The renderer starts at the song's start, paused nowhere:
// each oplRender call goes on where the last one stopped.
export function oplRenderer(OPL3, stream, outputRate) {
  const starts = tickStarts(stream);
  const r = {
    OPL3,
    stream,
    outputRate,
    starts,
    duration: starts[starts.length - 1],  // seconds
    chip: null,
    nextTick: 0,       // the first tick whose writes have not reached the chip
    chipIndex: 0,      // the next chip sample to make
    outputIndex: 0,    // the next output sample
    before: 0,         // chip samples chipIndex - 2 and chipIndex - 1
    last: 0,
    block: new Float32Array(2 * CHIP_BLOCK),  // the emulator writes two channels
  };
  oplSeek(r, 0);
  return r;
}

function applyTick(r, tick) {
  const { writes, tickFirst } = r.stream;
  for (let w = tickFirst[tick]; w < tickFirst[tick + 1]; w++)
    r.chip.write(0, writes[w] >> 8, writes[w] & 0xff);
}

// The first chip sample of a tick.
function tickSample(r, tick) {
  return Math.ceil(r.starts[tick] * OPL3_EMULATOR_RATE - 1e-9);
}

// Makes the chip's next sample, after the writes of every tick that has
// begun by then. In OPL2 mode the emulator gives every channel the same
// sound, so one is taken.
function nextChipSample(r) {
  while (r.nextTick < r.stream.tickRate.length && tickSample(r, r.nextTick) <= r.chipIndex)
    applyTick(r, r.nextTick++);
  if (r.blockFill === undefined || r.blockAt >= r.blockFill) refillBlock(r);
  const sample = r.block[2 * r.blockAt];
  r.blockAt++;
  r.chipIndex++;
  return sample;
}

// Makes chip samples up to the next tick's start, at most a block.
function refillBlock(r) {
  let count = CHIP_BLOCK;
  if (r.nextTick < r.stream.tickRate.length)
    count = Math.max(1, Math.min(count, tickSample(r, r.nextTick) - r.chipIndex));
  r.chip.read(r.block.subarray(0, 2 * count));
  r.blockFill = count;
  r.blockAt = 0;
}

// Goes to a time in seconds (clamped to the song): the chip starts anew
// and takes every write before that time at once, unsounded.
export function oplSeek(r, seconds) {
  const t = Math.min(Math.max(0, seconds), r.duration);
  r.chip = new r.OPL3();
  r.nextTick = 0;
  r.outputIndex = Math.round(t * r.outputRate);
  const position = (r.outputIndex * OPL3_EMULATOR_RATE) / r.outputRate;
  r.chipIndex = Math.floor(position);
  while (r.nextTick < r.stream.tickRate.length && tickSample(r, r.nextTick) <= r.chipIndex)
    applyTick(r, r.nextTick++);
  r.blockFill = undefined;
  r.before = 0;
  r.last = 0;
  r.primed = false;
}

// The output samples of the whole song.
export function oplLength(r) {
  return Math.ceil(r.duration * r.outputRate - 1e-9);
}

// The position in seconds.
export function oplPosition(r) {
  return r.outputIndex / r.outputRate;
}

// Fills out (a Float32Array) from the position on; past the song's end
// with silence. Returns the number of samples of the song written, less
// than out.length once the song has ended.
export function oplRender(r, out) {
  const end = oplLength(r);
  const step = OPL3_EMULATOR_RATE / r.outputRate;
  let n = 0;
  if (!r.primed) {
    // The two chip samples around the first output sample.
    r.before = nextChipSample(r);
    r.last = nextChipSample(r);
    r.primed = true;
  }
  for (; n < out.length && r.outputIndex < end; n++, r.outputIndex++) {
    // The output sample lies between chip samples chipIndex - 2 and
    // chipIndex - 1, straight interpolation between them.
    const position = r.outputIndex * step;
    while (r.chipIndex - 1 <= position) {
      r.before = r.last;
      r.last = nextChipSample(r);
    }
    const fraction = position - (r.chipIndex - 2);
    out[n] = (r.before + (r.last - r.before) * fraction) * OPL3_OUTPUT_GAIN;
  }
  out.fill(0, n);
  return n;
}
