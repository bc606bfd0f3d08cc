// Speed of the page's OPL emulator (the npm package opl3, as the web build
// puts it into build/web/vendor) under node: nine sounding voices, fed
// blocks of 4096 samples and one sample per call, and the page's renderer
// of register streams at 48000 Hz. Prints seconds of audio per second of
// time (a real-time factor) for each.
//   node bench/opl3_speed.mjs [build-folder] [seconds]
import { pathToFileURL } from 'node:url';
import path from 'node:path';

const build = path.resolve(process.argv[2] || 'build');
const seconds = Number(process.argv[3] || 20);
const OPL3 = (await import(pathToFileURL(path.join(build, 'web/vendor/opl3.js')))).default;
const stream = await import(pathToFileURL(path.join(build, 'web/opl-stream.js')));
const fixture = await import(new URL('../tests/web/fixture_stream.mjs', import.meta.url));

// The fixture's first tick: the chip set up, then a chord on all nine voices.
function soundingChip() {
  const chip = new OPL3();
  const s = fixture.makeFixtureStream();
  for (let w = s.tickFirst[0]; w < s.tickFirst[1]; w++) chip.write(0, s.writes[w] >> 8, s.writes[w] & 0xff);
  for (let w = s.tickFirst[24]; w < s.tickFirst[25]; w++) chip.write(0, s.writes[w] >> 8, s.writes[w] & 0xff);
  return chip;
}

function factor(label, samples, run) {
  const start = process.hrtime.bigint();
  run();
  const elapsed = Number(process.hrtime.bigint() - start) / 1e9;
  console.log(`${label}: ${(samples / stream.OPL3_EMULATOR_RATE / elapsed).toFixed(2)} x real time`);
}

const total = Math.round(seconds * stream.OPL3_EMULATOR_RATE);
for (const block of [4096, 1]) {
  const chip = soundingChip();
  const buffer = new Float32Array(2 * block);
  factor(`opl3, 9 voices, blocks of ${block}`, total, () => {
    for (let n = 0; n < total; n += block) chip.read(buffer);
  });
}
{
  const s = fixture.makeFixtureStream();
  const r = stream.oplRenderer(OPL3, s, 48000);
  const out = new Float32Array(128);  // an audio worklet's block
  const length = stream.oplLength(r);
  const start = process.hrtime.bigint();
  let made = 0;
  while (stream.oplRender(r, out) > 0) made += out.length;
  const elapsed = Number(process.hrtime.bigint() - start) / 1e9;
  console.log(`page renderer, fixture song of ${r.duration.toFixed(2)} s at 48000 Hz in blocks of 128: ` +
              `${(r.duration / elapsed).toFixed(2)} x real time (${Math.min(made, length)} samples)`);
}
