// The renderer of register streams (web/page/opl-stream.js) under node,
// with the emulator that OPL3_JS names: faults of a stream, tick times,
// lengths and pitch at the usual output rates, writes reaching the chip
// at their tick, seeking, and blocks of any size.
import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';
import { pathToFileURL } from 'node:url';
import * as r from '../../web/page/opl-stream.js';
import { fnumBlock, streamOf } from './fixture_stream.mjs';

const OPL3 = (await import(pathToFileURL(path.resolve(process.env.OPL3_JS)))).default;

// A sine at hz on channel 0 (the carrier alone), keyed on at tick on and
// held; ticks at rate a second.
function sineStream(hz, { ticks = 48, rate = 24, on = 0 } = {}) {
  const t = Array.from({ length: ticks }, () => []);
  const [fnum, block] = fnumBlock(hz);
  t[0].push([0x01, 0x20], [0x20, 0x21], [0x23, 0x21], [0x40, 0x3f], [0x43, 0x00], [0x60, 0xf0],
            [0x63, 0xf0], [0x80, 0x00], [0x83, 0x00], [0xc0, 0x01], [0xa0, fnum & 0xff]);
  t[on].push([0xb0, 0x20 | (block << 2) | (fnum >> 8)]);
  return streamOf(t, new Array(ticks).fill(rate));
}

function render(stream, rate, block = 0) {
  const renderer = r.oplRenderer(OPL3, stream, rate);
  const out = new Float32Array(r.oplLength(renderer));
  if (!block) r.oplRender(renderer, out);
  else for (let at = 0; at < out.length; at += block) r.oplRender(renderer, out.subarray(at, at + block));
  return out;
}

function pitch(samples, rate, from, to) {
  const ups = [];
  for (let i = from + 1; i < to; i++) if (samples[i - 1] < 0 && samples[i] >= 0) ups.push(i);
  return ((ups.length - 1) * rate) / (ups[ups.length - 1] - ups[0]);
}

test('faults of a stream are named; a good one has none', () => {
  const good = sineStream(440);
  const cases = [
    [null, 'a register stream needs writes, tickFirst and tickRate as typed arrays'],
    [{ ...good, writes: [1, 2] }, 'a register stream needs writes, tickFirst and tickRate as typed arrays'],
    [{ ...good, tickFirst: new Uint32Array(3) }, 'tickFirst needs one entry more than tickRate'],
    [{ ...good, tickFirst: Uint32Array.from(good.tickFirst, (x) => x + 1) }, 'tickFirst must start at 0 and end at the number of writes'],
    [{ ...good, tickFirst: Uint32Array.from(good.tickFirst, (x, i) => (i === 1 ? 20 : x)) }, 'tickFirst goes back at tick 1'],
    [{ ...good, tickRate: Float64Array.from(good.tickRate, (x, i) => (i === 5 ? 0 : x)) }, 'tick 5 has no positive rate'],
    [{ ...good, tickRate: Float64Array.from(good.tickRate, (x, i) => (i === 6 ? NaN : x)) }, 'tick 6 has no positive rate'],
    [{ ...good, tickRate: Float64Array.from(good.tickRate, (x, i) => (i === 7 ? Infinity : x)) }, 'tick 7 has no positive rate'],
    [good, ''],
  ];
  for (const [stream, fault] of cases) assert.equal(r.streamFault(stream), fault);
});

test('ticks start where the rates before them put them', () => {
  const starts = r.tickStarts(streamOf([[], [], []], [24, 24, 36]));
  assert.deepEqual(Array.from(starts), [0, 1 / 24, 2 / 24, 2 / 24 + 1 / 36]);
});

test('at every usual rate the song has its length and its pitch', () => {
  for (const rate of [44100, 48000, 49716]) {
    const out = render(sineStream(440), rate);
    assert.equal(out.length, 2 * rate);
    const hz = pitch(out, rate, Math.round(0.1 * rate), Math.round(1.9 * rate));
    assert.ok(Math.abs(1200 * Math.log2(hz / 440)) < 1, `${hz} Hz at ${rate} Hz`);
  }
});

test("a tick's writes reach the chip at the tick's start", () => {
  const rate = 48000;
  const out = render(sineStream(440, { on: 10 }), rate);
  const first = out.findIndex((x) => Math.abs(x) > 1e-4);
  const start = (10 / 24) * rate;
  assert.ok(first >= start - 1 && first <= start + 3, `sound from sample ${first}, the tick at ${start}`);
  assert.ok(out.subarray(0, Math.floor(start) - 1).every((x) => x === 0));
});

test('blocks of any size give the same samples', () => {
  const whole = render(sineStream(330, { on: 3 }), 44100);
  for (const block of [1, 128, 1000]) assert.deepEqual(render(sineStream(330, { on: 3 }), 44100, block), whole);
});

test('seeking: the writes before take effect, the position follows, the end is silent', () => {
  const rate = 48000;
  const renderer = r.oplRenderer(OPL3, sineStream(440, { on: 2 }), rate);
  r.oplSeek(renderer, 1);
  assert.equal(r.oplPosition(renderer), 1);
  const out = new Float32Array(rate / 2);
  assert.equal(r.oplRender(renderer, out), rate / 2);
  assert.ok(out.some((x) => Math.abs(x) > 0.01), 'the note keyed on before the seek sounds');
  assert.equal(r.oplPosition(renderer), 1.5);
  r.oplSeek(renderer, 99);
  assert.equal(r.oplPosition(renderer), 2);
  out.fill(1);
  assert.equal(r.oplRender(renderer, out), 0);
  assert.ok(out.every((x) => x === 0));
  r.oplSeek(renderer, -1);
  assert.equal(r.oplPosition(renderer), 0);
});
