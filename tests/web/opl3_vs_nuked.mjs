// The page's emulator (the npm package opl3 with its mixing corrected,
// through web/page/opl-stream.js) against libadplug's Nuked OPL3
// (tests/web/nuked_render.cpp) on register-write sequences of the OPL2
// subset: the loudness envelopes (RMS in 50 ms windows) correlate, the
// level is Nuked's, single notes have the pitch they were given, and each
// drum of percussion mode is as loud as Nuked's but for the two known
// differences of the emulator's snare drum and cymbal.
//   node tests/web/opl3_vs_nuked.mjs OPL3_JS NUKED_RENDER WORK_DIR
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import * as fixture from './fixture_stream.mjs';

const [opl3Path, nukedRender, work] = process.argv.slice(2);
const OPL3 = (await import(pathToFileURL(path.resolve(opl3Path)))).default;
const page = await import(new URL('../../web/page/opl-stream.js', import.meta.url));
const RATE = 49716;
fs.mkdirSync(work, { recursive: true });

// The operators of a channel, and the writes of a note.
const MOD = [0x00, 0x01, 0x02, 0x08, 0x09, 0x0a, 0x10, 0x11, 0x12];
function note(ch, hz, on) {
  const [fnum, block] = fixture.fnumBlock(hz);
  return [[0xa0 + ch, fnum & 0xff], [0xb0 + ch, (on ? 0x20 : 0) | (block << 2) | (fnum >> 8)]];
}
function voice(ch, regs) {
  const m = MOD[ch], c = m + 3;
  return [[0x20 + m, regs[0]], [0x20 + c, regs[1]], [0x40 + m, regs[2]], [0x40 + c, regs[3]],
          [0x60 + m, regs[4]], [0x60 + c, regs[5]], [0x80 + m, regs[6]], [0x80 + c, regs[7]],
          [0xe0 + m, regs[8]], [0xe0 + c, regs[9]], [0xc0 + ch, regs[10]]];
}
// Ticks at a fixed rate; events: [tick, writes].
function song(rate, count, events) {
  const ticks = Array.from({ length: count }, () => []);
  for (const [t, w] of events) ticks[t].push(...w);
  return fixture.streamOf(ticks, new Array(count).fill(rate));
}
const INIT = [[0x01, 0x20], [0x08, 0x00], [0xbd, 0x00]];

// Single notes one after another on one channel, each checked for pitch:
// [hz, waveform of the carrier].
const PITCHES = [[110, 0], [261.63, 0], [440, 0], [880, 0], [1760, 0], [330, 1], [523.25, 2],
                 [196, 3]];
function pitchSong() {
  const events = [[0, [...INIT]]];
  PITCHES.forEach(([hz, wave], i) => {
    events.push([i * 20, [...voice(0, [0x21, 0x21, 0x3f, 0x00, 0xf0, 0xf0, 0x00, 0x0f, 0, wave, 0x01])]]);
    events.push([i * 20, note(0, hz, true)], [i * 20 + 16, note(0, hz, false)]);
  });
  return song(20, PITCHES.length * 20, events);
}

// Waveforms, feedback, both connections, tremolo and vibrato, and
// envelopes of every speed, on six channels at once, keyed on and off.
function timbreSong() {
  const events = [[0, [...INIT, [0xbd, 0xc0]]]];
  const sounds = [
    [0x01, 0x01, 0x10, 0x00, 0xf4, 0xf4, 0x44, 0x46, 0, 0, 0x0e],
    [0xa1, 0x81, 0x20, 0x04, 0x83, 0x63, 0x33, 0x24, 1, 2, 0x06],
    [0x41, 0x42, 0x28, 0x08, 0xd6, 0xa5, 0x55, 0x34, 3, 1, 0x0b],
    [0x03, 0x01, 0x0c, 0x02, 0xf8, 0xf3, 0x15, 0x18, 2, 0, 0x02],
    [0xe2, 0x61, 0x1c, 0x00, 0x72, 0x52, 0x07, 0x07, 1, 1, 0x09],
    [0x11, 0x13, 0x30, 0x06, 0xa8, 0xc7, 0x68, 0x36, 0, 3, 0x0c],
  ];
  sounds.forEach((s, ch) => events.push([0, voice(ch, s)]));
  const hz = [130.81, 196, 261.63, 329.63, 392, 523.25];
  for (let bar = 0; bar < 4; bar++)
    for (let ch = 0; ch < 6; ch++) {
      const t = bar * 24 + ch * 2;
      events.push([t, note(ch, hz[ch] * (bar % 2 ? 1.5 : 1), true)],
                  [t + 14 - ch, note(ch, hz[ch] * (bar % 2 ? 1.5 : 1), false)]);
    }
  return song(24, 4 * 24 + 24, events);
}

// Percussion mode: the five drums of channels 6 to 8 in a pattern, or one
// drum struck once (a bit of register 0xBD).
const DRUMS = [['bass drum', 0x10], ['snare drum', 0x08], ['tom-tom', 0x04], ['cymbal', 0x02],
               ['hi-hat', 0x01]];
function drumSong(only) {
  const events = [[0, [...INIT]]];
  events.push([0, voice(6, [0x01, 0x01, 0x0b, 0x00, 0xa8, 0xd6, 0x4c, 0x4f, 0, 0, 0x00])]);
  events.push([0, voice(7, [0x01, 0x01, 0x00, 0x00, 0xf8, 0xf6, 0x77, 0x77, 0, 0, 0x00])]);
  events.push([0, voice(8, [0x05, 0x01, 0x00, 0x00, 0xf8, 0xf8, 0x58, 0x56, 0, 0, 0x00])]);
  events.push([0, [...note(6, 60, false), ...note(7, 400, false), ...note(8, 300, false)]]);
  if (only) {
    events.push([0, [[0xbd, 0x20]]], [1, [[0xbd, 0x20 | only]]]);
    return song(24, 24, events);
  }
  for (let beat = 0; beat < 16; beat++) {
    const hit = DRUMS[beat % 5][1] | (beat % 4 === 0 ? 0x10 : 0);
    events.push([beat * 6, [[0xbd, 0x20]]], [beat * 6 + 1, [[0xbd, 0x20 | hit]]]);
  }
  return song(24, 16 * 6 + 24, events);
}

function nuked(stream, name) {
  const lines = [`rate ${RATE}`];
  for (let t = 0; t < stream.tickRate.length; t++) {
    lines.push(`tick ${stream.tickRate[t]}`);
    for (let w = stream.tickFirst[t]; w < stream.tickFirst[t + 1]; w++)
      lines.push(`w ${stream.writes[w] >> 8} ${stream.writes[w] & 0xff}`);
  }
  const text = path.join(work, `${name}.txt`), raw = path.join(work, `${name}.raw`);
  fs.writeFileSync(text, lines.join('\n') + '\n');
  execFileSync(nukedRender, [text, raw]);
  const bytes = fs.readFileSync(raw);
  const out = new Float32Array(bytes.length / 2);
  for (let i = 0; i < out.length; i++) out[i] = bytes.readInt16LE(2 * i) / 32768;
  return out;
}

function opl3(stream) {
  const r = page.oplRenderer(OPL3, stream, RATE);
  const out = new Float32Array(page.oplLength(r));
  page.oplRender(r, out);
  return out;
}

function rmsWindows(samples, from = 0, to = samples.length) {
  const size = Math.round(0.05 * RATE), rms = [];
  for (let at = from; at + size <= to; at += size) {
    let sum = 0;
    for (let i = at; i < at + size; i++) sum += samples[i] * samples[i];
    rms.push(Math.sqrt(sum / size));
  }
  return rms;
}
function correlation(a, b) {
  const n = Math.min(a.length, b.length);
  let ma = 0, mb = 0;
  for (let i = 0; i < n; i++) { ma += a[i] / n; mb += b[i] / n; }
  let ab = 0, aa = 0, bb = 0;
  for (let i = 0; i < n; i++) {
    ab += (a[i] - ma) * (b[i] - mb); aa += (a[i] - ma) ** 2; bb += (b[i] - mb) ** 2;
  }
  return ab / Math.sqrt(aa * bb);
}
// The frequency of a stretch by its upward crossings of its mean, counted
// from the first to the last.
function pitch(samples, from, to) {
  let mean = 0;
  for (let i = from; i < to; i++) mean += samples[i] / (to - from);
  const ups = [];
  for (let i = from + 1; i < to; i++) if (samples[i - 1] < mean && samples[i] >= mean) ups.push(i);
  return ups.length < 2 ? 0 : ((ups.length - 1) * RATE) / (ups[ups.length - 1] - ups[0]);
}

let failures = 0;
const check = (ok, text) => {
  console.log(`${ok ? 'ok' : 'FAIL'}: ${text}`);
  if (!ok) failures++;
};
// The least correlation of the loudness envelopes of each sequence. The
// fixture's chords of octaves beat, and the emulator's slow decays are a
// little slower than the chip's; its snare drum and cymbal (below) differ.
const SEQUENCES = [['fixture', fixture.makeFixtureStream(), 0.95], ['pitches', pitchSong(), 0.995],
                   ['timbres', timbreSong(), 0.985], ['drums', drumSong(0), 0.85]];
for (const [name, stream, least] of SEQUENCES) {
  const a = opl3(stream), b = nuked(stream, name);
  check(Math.abs(a.length - b.length) <= 1, `${name}: ${a.length} and ${b.length} samples`);
  const ra = rmsWindows(a), rb = rmsWindows(b);
  const r = correlation(ra, rb);
  const level = ra.reduce((s, x) => s + x, 0) / rb.reduce((s, x) => s + x, 0);
  check(r >= least, `${name}: loudness envelopes correlate ${r.toFixed(4)} (at least ${least})`);
  check(Math.abs(level - 1) < 0.06, `${name}: ${level.toFixed(3)} times as loud as Nuked`);
}
{
  const stream = pitchSong(), a = opl3(stream), b = nuked(stream, 'pitches');
  PITCHES.forEach(([hz, wave], i) => {
    // The middle of each note, clear of its attack and release; waveforms
    // 2 and 3 repeat every half period.
    const from = Math.round(((i * 20 + 4) / 20) * RATE), to = Math.round(((i * 20 + 14) / 20) * RATE);
    const expected = wave >= 2 ? 2 * hz : hz;
    const pa = pitch(a, from, to), pb = pitch(b, from, to);
    const cents = (x) => 1200 * Math.log2(x / expected);
    check(Math.abs(cents(pa)) < 2 && Math.abs(cents(pb)) < 2,
          `${hz} Hz, waveform ${wave}: opl3 ${pa.toFixed(2)} Hz (${cents(pa).toFixed(2)} cents), ` +
          `Nuked ${pb.toFixed(2)} Hz (${cents(pb).toFixed(2)} cents)`);
  });
}
// Each drum alone, its loudness over its first 200 ms against Nuked's:
// the emulator's snare drum is louder and its cymbal much softer (its
// noise and phase logic are its own); the range of each is the known
// difference, so that a change of the emulator shows.
const DRUM_LEVELS = { 'bass drum': [0.9, 1.1], 'snare drum': [1.4, 1.9], 'tom-tom': [0.9, 1.1],
                      cymbal: [0.1, 0.35], 'hi-hat': [0.75, 1.1] };
for (const [name, bit] of DRUMS) {
  const stream = drumSong(bit), a = opl3(stream), b = nuked(stream, 'drum');
  const span = Math.round(0.25 * RATE);
  const level = Math.sqrt(rmsWindows(a, 0, span).reduce((s, x) => s + x * x, 0) /
                          rmsWindows(b, 0, span).reduce((s, x) => s + x * x, 0));
  const [low, high] = DRUM_LEVELS[name];
  check(level >= low && level <= high,
        `${name} alone: ${level.toFixed(2)} times as loud as Nuked (expected ${low} to ${high})`);
}
console.log(failures === 0 ? 'opl3 agrees with Nuked OPL3' : `${failures} checks failed`);
process.exit(failures === 0 ? 0 : 1);
