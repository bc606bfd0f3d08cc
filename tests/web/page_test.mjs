// The web page in a real browser (Debian's chromium or Firefox ESR,
// headless): it loads
// without a console error; a dropped .ROL song shows the piano roll that
// the native roldump draws, byte for byte, and what survived; every broken
// .ROL of a table shows the native roldump's message, and the page takes
// the next song after each; the audio worklet renders a register stream
// offline, as long as the stream and sounding in every second; the song's
// register stream is the native player's, as long as roldump --wav's
// rendering within a tick; the player plays, pauses and seeks from the
// keyboard; Tab reaches every control in
// order; each download gives the right bytes; and the page fits 360
// pixels. Screenshots at 1280 and 360 pixels go to the artefact folder.
// Firefox's driver cannot drag files, so there the file chooser takes them.
//   node tests/web/page_test.mjs --web DIR --rezed PATH --roldump PATH --bnktool PATH --zuriru PATH
//        --shared-data DIR (where the standard bank may be)
//        --browser chromium|firefox --program PATH --artifacts DIR --player-stream PATH
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch, launchFirefox, openFirefoxPage, openPage, serve } from './browser.mjs';
import { FIXTURE_SECONDS } from './fixture_stream.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const source = path.resolve(here, '../..');
const args = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) args[process.argv[i].slice(2)] = process.argv[i + 1];
for (const name of ['web', 'rezed', 'roldump', 'bnktool', 'zuriru', 'browser', 'program', 'artifacts', 'player-stream',
                    'shared-data']) {
  if (!args[name]) throw new Error(`page_test.mjs needs --${name}`);
  if (name !== 'browser' && name !== 'program') args[name] = path.resolve(args[name]);
}
const firefox = args.browser === 'firefox';
fs.mkdirSync(args.artifacts, { recursive: true });
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'web-page-test-'));

let passed = 0, failed = 0;
function check(ok, text, detail = '') {
  if (ok) passed++;
  else failed++;
  console.log(`${ok ? 'ok' : 'FAIL'}: ${text}${!ok && detail ? `\n    ${detail}` : ''}`);
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The native roldump on a file named name in folder: { status, out, err }.
function roldump(folder, argv) {
  const r = spawnSync(args.roldump, argv, { cwd: folder, encoding: 'latin1' });
  return { status: r.status, out: r.stdout, err: r.stderr };
}

const golden = path.join(source, 'tests/golden');
const demoRol = fs.readFileSync(path.join(golden, 'demo.rol'));

const server = await serve({ '/': args.web, '/tests/': here, '/golden/': golden });
const downloads = path.join(work, 'downloads');
fs.mkdirSync(downloads);
const browser = firefox ? await launchFirefox(args.program, downloads)
                        : await launch(args.program, ['--autoplay-policy=user-gesture-required']);
const page = firefox ? await openFirefoxPage(browser) : await openPage(browser);
// Presses a button from the keyboard (Firefox: clicks it, see browser.mjs).
const press = async (id, key = 'Enter') => {
  // A control is disabled while the page works on an action before it.
  await page.waitFor(`!document.getElementById('${id}').disabled`, `#${id} to be offered`);
  if (page.click) return page.click(`#${id}`);
  await page.evaluate(`document.getElementById('${id}').focus()`);
  await page.key(key);
};
const shot = (width) => path.join(args.artifacts, `${args.browser}-${width}.png`);
// Counts the audio contexts the page makes: none may be made before a
// click or a key asks for sound.
await page.addScript(`
  window.audioContextsMade = 0;
  if (window.AudioContext) {
    const Original = window.AudioContext;
    window.AudioContext = class extends Original {
      constructor(...a) { super(...a); window.audioContextsMade++; }
    };
  }`);
try {
  await page.viewport(1280, 900);
  await page.navigate(`${server.url}/`);
  await page.waitFor("document.body.dataset.ready === 'true'", 'the page to set up');
  check(page.errors.length === 0, 'the page loads without a console error', page.errors.join('\n'));
  const rulesText = await page.evaluate("document.getElementById('rules-text').value");
  check(rulesText === fs.readFileSync(path.join(source, 'examples/gm-percussion.rules'), 'latin1'),
        'the rules start as the shipped gm-percussion.rules');

  // ---- A dropped .ROL song ----
  const zone = await page.evaluate(
    "(() => { const r = document.getElementById('drop-zone').getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()");
  const drop = (file) => (page.dropFiles ? page.dropFiles(zone[0], zone[1], [file]) : page.chooseFiles('#song-file', [file]));
  await drop(path.join(golden, 'demo.rol'));
  const rollShown = "(() => { const i = document.getElementById('roll-image'); return !i.hidden && i.naturalWidth > 0; })()";
  await page.waitFor(rollShown, 'the piano roll of the dropped song');
  const shownSvg = await page.evaluate("fetch(document.getElementById('roll-image').src).then((r) => r.text())");
  const nativeSvg = roldump(golden, ['--svg', '-', 'demo.rol']);
  check(nativeSvg.status === 0 && shownSvg === nativeSvg.out,
        "the dropped song's piano roll is the native roldump --svg, byte for byte",
        `${shownSvg.length} and ${nativeSvg.out.length} characters`);
  const text = roldump(golden, ['demo.rol']).out;
  const notes = [...text.matchAll(/^summary \d+ notes (\d+)/gm)].map((m) => Number(m[1]));
  const headline = await page.evaluate("document.getElementById('survival').textContent");
  const expected = `${notes.reduce((a, b) => a + b, 0)} notes placed on ${notes.filter((n) => n > 0).length} of 11 voices, 0:33.`;
  check(headline.startsWith(expected), `what survived: "${headline}"`, `expected it to start with "${expected}"`);
  const timing = await page.evaluate(`(async () => {
    const engine = await import('./engine.js');
    const bytes = new Uint8Array(await (await fetch('/golden/demo.rol')).arrayBuffer());
    const times = [];
    for (let i = 0; i < 21; i++) {
      const started = performance.now();
      const svg = await engine.rolSvg(bytes, 'demo.rol');
      const text = await engine.rolText(bytes, 'demo.rol');
      times.push(performance.now() - started);
      if (svg.status || text.status) return -1;
    }
    return times.sort((a, b) => a - b)[10];
  })()`);
  check(timing >= 0, 'the module draws and prints the song again and again');
  console.log(`${args.browser}: speed: the piano roll and the text of demo.rol take ${timing.toFixed(2)} ms in the page (median of 21)`);
  const zoomBefore = await page.evaluate("document.getElementById('roll-image').getBoundingClientRect().width");
  await page.evaluate("document.getElementById('zoom-in').click()");
  const zoomAfter = await page.evaluate("document.getElementById('roll-image').getBoundingClientRect().width");
  check(Math.abs(zoomAfter / zoomBefore - Math.SQRT2) < 0.01, `zoom in widens the roll (${zoomBefore} to ${zoomAfter} pixels)`);
  check(await page.evaluate("(() => { const v = document.getElementById('roll-view'); return v.scrollWidth > v.clientWidth; })()"),
        'the zoomed roll scrolls in its frame');
  await page.screenshot(shot(1280));

  // ---- Broken songs: the native message, and the page takes the next ----
  const version = Buffer.from(demoRol);
  version.writeInt16LE(1, 0);
  const counts = Buffer.from(demoRol);
  counts.writeInt16LE(-1, 1176);
  const broken = [
    ['empty.rol', Buffer.alloc(0)],
    ['broken.rol', demoRol.subarray(0, 1183)],
    ['header.rol', demoRol.subarray(0, 100)],
    ['version.rol', version],
    ['count.rol', counts],
  ];
  for (const [name, bytes] of broken) {
    const file = path.join(work, name);
    fs.writeFileSync(file, bytes);
    const native = roldump(work, [name]);
    await page.chooseFiles('#song-file', [file]);
    await page.waitFor(`document.getElementById('song-status').textContent === '${name} cannot be read: see the console.'`,
                       `the page to refuse ${name}`);
    const shown = await page.evaluate("document.getElementById('console').textContent");
    check(native.status === 1 && shown === native.err, `${name}: the console shows roldump's message`,
          `page: ${JSON.stringify(shown)}, roldump: ${JSON.stringify(native.err)}`);
    check(await page.evaluate("document.getElementById('roll-image').hidden"), `${name}: no piano roll is left shown`);
  }
  await page.chooseFiles('#song-file', [path.join(golden, 'demo.rol')]);
  await page.waitFor(rollShown, 'the piano roll after the broken songs');
  check(true, 'after the broken songs the page shows the next one');

  // ---- The audio worklet, offline: the same samples as the renderer alone ----
  const summary = `(s, rate) => {
    const window = Math.round(0.05 * rate), rms = [];
    for (let at = 0; at + window <= s.length; at += window) {
      let sum = 0;
      for (let i = at; i < at + window; i++) sum += s[i] * s[i];
      rms.push(Math.sqrt(sum / window));
    }
    return { length: s.length, rms, some: Array.from(s.subarray(30000, 30010)) };
  }`;
  const render = await page.evaluate(`(async () => {
    const audio = await import('./audio.js');
    const fixture = await import('/tests/fixture_stream.mjs');
    const out = await audio.renderOffline(fixture.makeFixtureStream());
    return { ...(${summary})(out.samples, out.rate), rate: out.rate, seconds: out.seconds, wall: out.wallSeconds };
  })()`);
  const OPL3 = (await import(path.join(args.web, 'vendor/opl3.js'))).default;
  const stream = await import(path.join(args.web, 'opl-stream.js'));
  const { makeFixtureStream } = await import('./fixture_stream.mjs');
  const alone = stream.oplRenderer(OPL3, makeFixtureStream(), render.rate);
  const samples = new Float32Array(stream.oplLength(alone));
  stream.oplRender(alone, samples);
  const reference = eval(summary)(samples, render.rate);
  check(render.length === Math.ceil(FIXTURE_SECONDS * render.rate) && render.length === reference.length,
        `the offline rendering is as long as the stream: ${render.length} samples at ${render.rate} Hz`);
  const worst = Math.max(...render.rms.map((x, i) => Math.abs(x - reference.rms[i])),
                         ...render.some.map((x, i) => Math.abs(x - reference.some[i])));
  check(worst < 1e-6, `the worklet makes the renderer's samples (largest difference ${worst.toExponential(2)})`);
  const seconds = [];
  for (let s = 0; s < FIXTURE_SECONDS; s++) seconds.push(Math.max(...render.rms.slice(20 * s, 20 * s + 20)));
  check(seconds.every((x) => x > 0.01), `every second sounds (loudest 50 ms: ${seconds.map((x) => x.toFixed(3)).join(' ')})`);
  console.log(`${args.browser}: speed: the worklet rendered ${render.seconds.toFixed(2)} s offline in ${render.wall.toFixed(3)} s, ` +
              `${(render.seconds / render.wall).toFixed(1)} times real time`);

  // ---- The song's register stream: the native player's ----
  await page.waitFor("!document.getElementById('play').disabled", 'the player to take the song');
  const bankPath = path.join(source, 'examples/GM.BNK');
  const nativeStream = execFileSync(args['player-stream'], [path.join(golden, 'demo.rol'), bankPath]);
  const pageStream = await page.evaluate(`(async () => {
    const engine = await import('./engine.js');
    const get = async (p) => new Uint8Array(await (await fetch(p)).arrayBuffer());
    const r = await engine.play(await get('/golden/demo.rol'), 'demo.rol', await get('examples/GM.BNK'), 'GM.BNK');
    let binary = '';
    for (const b of r.output) binary += String.fromCharCode(b);
    return { status: r.status, err: r.errText, bytes: btoa(binary) };
  })()`);
  check(pageStream.status === 0 && pageStream.err === '' && Buffer.from(pageStream.bytes, 'base64').equals(nativeStream),
        `the page's player gives the native player's register stream of demo.rol, byte for byte (${nativeStream.length} bytes)`,
        `status ${pageStream.status}, ${JSON.stringify(pageStream.err)}`);
  // The song's length from the stream's tick rates.
  const ticks = nativeStream.readUInt32LE(0);
  const rates = [];
  for (let i = 0; i < ticks; i++) rates.push(nativeStream.readDoubleLE(8 + 4 * (ticks + 1) + 8 * i));
  const songSeconds = rates.reduce((t, r) => t + 1 / r, 0);
  const wavRun = spawnSync(args.roldump, ['--wav', path.join(work, 'native.wav'), '--bank', bankPath, 'demo.rol'], { cwd: golden });
  if (wavRun.status === 0) {
    const nativeSamples = fs.readFileSync(path.join(work, 'native.wav')).readUInt32LE(40) / 2;
    const lastTick = 1 / rates[rates.length - 1];
    check(Math.abs(songSeconds - nativeSamples / 49716) <= lastTick + 1e-9,
          `the stream lasts ${songSeconds.toFixed(4)} s, roldump --wav ${(nativeSamples / 49716).toFixed(4)} s: within a tick (${lastTick.toFixed(4)} s)`);
  } else {
    console.log(`not compared with roldump --wav: ${wavRun.stderr.toString().trim()}`);
  }
  const clock = (x) => `${Math.floor(x / 60)}:${(x - 60 * Math.floor(x / 60)).toFixed(1).padStart(4, '0')}`;
  const songClock = clock(songSeconds);
  check(await page.evaluate("document.getElementById('position').textContent") === `0:00.0 / ${songClock}`,
        `the position shows the song's length: 0:00.0 / ${songClock}`);

  // ---- The player, from the keyboard ----
  const focusables = `[...document.querySelectorAll('a[href], button, input, select, textarea, [tabindex="0"]')]
    .filter((e) => !e.disabled && e.getClientRects().length > 0).map((e) => e.id)`;
  const walk = async (what) => {
    const expectedOrder = await page.evaluate(focusables);
    // Tab goes on from the last place of focus, so the walk goes round
    // the page (through the browser's own controls, shown as "") and is
    // read from the first control on.
    const pressed = [];
    for (let i = 0; i < 2 * expectedOrder.length + 2; i++) {
      await page.key('Tab');
      pressed.push(await page.evaluate('document.activeElement.id'));
    }
    const first = pressed.indexOf(expectedOrder[0]);
    const reached = first < 0 ? pressed : pressed.slice(first, first + expectedOrder.length);
    check(JSON.stringify(reached) === JSON.stringify(expectedOrder) && reached.every((id) => id),
          `${what}: Tab reaches all ${expectedOrder.length} controls in order`,
          `reached ${reached.join(' ')}\n    expected ${expectedOrder.join(' ')}`);
    await page.evaluate(`document.getElementById('${expectedOrder[2]}').focus()`);
    await page.key('Tab', { shift: true });
    check(await page.evaluate('document.activeElement.id') === expectedOrder[1], `${what}: Shift+Tab goes back`);
    return reached;
  };
  const reached = await walk('with a song and a stream');
  for (const id of ['song-file', 'rules-choice', 'rules-file', 'rules-text', 'bank-choice', 'play', 'seek',
                    'list-bank', 'zoom-out', 'zoom-fit', 'zoom-in', 'roll-view', 'get-rol', 'get-bank', 'get-rules', 'get-wav', 'get-midi'])
    if (!reached.includes(id)) check(false, `Tab reaches #${id}`);
  check(await page.evaluate('window.audioContextsMade') === 0,
        'no audio context before the first press of Play (a song shown, a stream loaded, a WAV not yet)');
  await press('play', ' ');
  await page.waitFor("document.getElementById('play').textContent === 'Pause'", 'playing after Space');
  const startedAt = Date.now();
  await page.waitFor(`(() => { const t = document.getElementById('position').textContent; return !t.startsWith('0:00.0') && t; })()`,
                     'the position to move');
  await sleep(2400);
  const playedTo = await page.evaluate("Number(document.getElementById('seek').value)");
  check(playedTo > 0.5, `the position moves while playing: ${playedTo.toFixed(2)} s after ${((Date.now() - startedAt) / 1000).toFixed(2)} s`);
  await press('play', ' ');
  await page.waitFor("document.getElementById('play').textContent === 'Play'", 'paused after Space');
  const pausedAt = await page.evaluate("Number(document.getElementById('seek').value)");
  await sleep(400);
  check(await page.evaluate("Number(document.getElementById('seek').value)") === pausedAt, 'paused, the position stays');
  await page.evaluate("document.getElementById('seek').focus()");
  await page.key('End');
  await page.waitFor(`document.getElementById('position').textContent === '${songClock} / ${songClock}'`, 'the position at the end after End');
  await page.key('Home');
  await page.waitFor(`document.getElementById('position').textContent === '0:00.0 / ${songClock}'`, 'the position at the start after Home');
  check(true, 'End and Home on the position slider seek to the end and the start');
  const speed = await page.evaluate("document.getElementById('player-status').textContent");
  console.log(`${args.browser}: player: ${speed || 'no speed reported yet'}`);

  // ---- Downloads ----
  if (!firefox) await browser.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  const fetched = async (button, name, timeoutMs = 15000) => {
    await press(button);
    const file = path.join(downloads, name);
    const until = Date.now() + timeoutMs;
    while (!fs.existsSync(file) && Date.now() < until) await sleep(50);
    await sleep(100);
    return fs.existsSync(file) ? fs.readFileSync(file) : null;
  };
  const rol = await fetched('get-rol', 'demo.rol');
  check(rol && rol.equals(demoRol), 'the .ROL download is the song');
  const bank = await fetched('get-bank', 'standard.bnk');
  check(bank && bank.equals(fs.readFileSync(path.join(source, 'examples/GM.BNK'))), 'the bank comes as standard.bnk, GM.BNK');
  const rules = await fetched('get-rules', 'gm-percussion.rules');
  check(rules && rules.toString('latin1') === rulesText, 'the rule file download is the rules shown');
  // The whole song is rendered first: some seconds, more on a busy machine.
  const wav = await fetched('get-wav', 'demo.wav', 120000);
  const frames = Math.ceil(songSeconds * 49716 - 1e-9);
  check(wav && wav.toString('latin1', 0, 4) === 'RIFF' && wav.readUInt16LE(22) === 1 && wav.readUInt32LE(24) === 49716 &&
        wav.readUInt16LE(34) === 16 && wav.readUInt32LE(40) === 2 * frames && wav.length === 44 + 2 * frames,
        `the WAV download of demo.rol: 16-bit mono at 49716 Hz, ${frames} frames`);
  if (wav) {
    const loudest = [];
    for (let second = 0; second * 49716 < frames; second++) {
      let most = 0;
      for (let i = second * 49716; i < Math.min(frames, (second + 1) * 49716); i++)
        most = Math.max(most, Math.abs(wav.readInt16LE(44 + 2 * i)));
      loudest.push(most);
    }
    check(loudest.every((x) => x > 300), `the WAV of demo.rol sounds in every second (loudest samples: ${loudest.join(' ')})`);
  }

  // ---- roldump --midi in the page: the native bytes and messages ----
  const midiDownload = await fetched('get-midi', 'demo.mid');
  const nativeMidi = (rules) => spawnSync(args.roldump, ['--midi', '-', ...(rules ? ['--rules', rules] : []), 'demo.rol'],
                                          { cwd: golden, encoding: 'latin1' });
  const percussionRules = path.join(source, 'examples/gm-percussion.rules');
  check(midiDownload && midiDownload.equals(Buffer.from(nativeMidi(percussionRules).stdout, 'latin1')),
        'the MIDI download is roldump --midi --rules gm-percussion.rules, byte for byte');
  const midiRows = [
    ['no rule file', null, ''],
    ...['gm-melodic.rules', 'gm-percussion.rules', 'gm-standard.rules'].map((n) => [n, n, fs.readFileSync(path.join(source, 'examples', n), 'latin1')]),
    ['an assign line without its program', 'short.rules', 'bankfile GM.BNK\nassign PIANO1 1 1\n'],
    ['an assign line too long', 'long.rules', `assign PIANO1 1 1 ${'1'.repeat(300)}\n`],
    ['UTF-16 text', 'wide.rules', '\xff\xfea\0s\0'],
  ];
  for (const [what, name, text] of midiRows) {
    let rulesFile = null;
    if (name) {
      rulesFile = path.join(work, name);
      fs.writeFileSync(rulesFile, Buffer.from(text, 'latin1'));
    }
    const native = spawnSync(args.roldump, ['--midi', '-', ...(name ? ['--rules', name] : []), path.join(golden, 'demo.rol')],
                             { cwd: work, encoding: 'latin1' });
    const shown = await page.evaluate(`(async () => {
      const engine = await import('./engine.js');
      const rol = new Uint8Array(await (await fetch('/golden/demo.rol')).arrayBuffer());
      const rules = ${name ? `Uint8Array.from(${JSON.stringify(text)}, (c) => c.charCodeAt(0))` : 'null'};
      const r = await engine.rolMidi(rol, 'demo.rol', rules, ${JSON.stringify(name || '')});
      let binary = '';
      for (const b of r.output) binary += String.fromCharCode(b);
      return { status: r.status, out: binary, err: r.errText };
    })()`);
    check(shown.status === native.status && shown.out === native.stdout && shown.err === native.stderr,
          `roldump --midi with ${what}: the page's status, bytes and message are the native roldump's` +
          (native.stderr ? ` (${JSON.stringify(native.stderr)})` : ` (${native.stdout.length} bytes)`),
          `page: ${shown.status} ${shown.out.length} bytes ${JSON.stringify(shown.err)}; roldump: ${native.status} ${native.stdout.length} bytes ${JSON.stringify(native.stderr)}`);
  }

  // ---- A bank that is none: roldump --wav's message, and the page plays again ----
  const badBank = path.join(work, 'bad.bnk');
  fs.writeFileSync(badBank, Buffer.from('ADLIB_ not a bank'));
  const nativeBad = spawnSync(args.roldump, ['--wav', path.join(work, 'bad.wav'), '--bank', 'bad.bnk', path.join(golden, 'demo.rol')],
                              { cwd: work, encoding: 'latin1' });
  await page.evaluate("(() => { const s = document.getElementById('bank-choice'); s.value = 'bnk'; s.dispatchEvent(new Event('change')); return true; })()");
  await page.waitFor("!document.getElementById('bank-file').disabled", 'the bank file chooser');
  await page.evaluate("document.getElementById('console').textContent = ''");
  await page.chooseFiles('#bank-file', [badBank]);
  await page.waitFor("document.getElementById('player-status').classList.contains('error')", 'the player to refuse the bank');
  const badShown = await page.evaluate("document.getElementById('console').textContent");
  const badExpected = wavRun.status === 0 ? nativeBad.stderr : 'roldump: bad.bnk: File is not an AdLib Instrument Bank file\n';
  check(badShown === badExpected && badExpected.startsWith('roldump: bad.bnk: '), `a bank that is none: the console shows ${JSON.stringify(badShown)}`,
        `roldump --wav says ${JSON.stringify(badExpected)}`);
  check(await page.evaluate("document.getElementById('play').disabled && document.getElementById('get-wav').disabled"),
        'with a bank that is none, Play and the WAV are not offered');
  await page.evaluate("(() => { const s = document.getElementById('bank-choice'); s.value = 'examples/GM.BNK'; s.dispatchEvent(new Event('change')); return true; })()");
  await page.waitFor("!document.getElementById('play').disabled", 'the player to take GM.BNK again');
  check(true, 'after the bank that is none, GM.BNK plays the song again');

  // ---- zuriru in the page: the native listing and messages ----
  const zuriru = (folder, name) => spawnSync(args.zuriru, [name], { cwd: folder, encoding: 'latin1' });
  await page.evaluate("document.getElementById('console').textContent = ''");
  await press('list-bank');
  await page.waitFor("document.getElementById('console').textContent.includes('GM.BNK')", 'the listing of GM.BNK');
  const gmListing = zuriru(path.join(source, 'examples'), 'GM.BNK');
  check(gmListing.status === 0 && await page.evaluate("document.getElementById('console').textContent") === gmListing.stderr + gmListing.stdout,
        `List the bank: the console shows zuriru GM.BNK's banner and listing (${gmListing.stdout.split('\n').length} lines)`);
  const listRows = [
    ['a bank', 'GM.BNK', fs.readFileSync(path.join(source, 'examples/GM.BNK'))],
    ['a file that is no bank', 'bad.bnk', Buffer.from('ADLIB_ not a bank')],
    ['an empty file', 'empty.bnk', Buffer.alloc(0)],
    ['a bank cut short', 'cut.bnk', fs.readFileSync(path.join(source, 'examples/GM.BNK')).subarray(0, 100)],
  ];
  for (const [what, name, bytes] of listRows) {
    fs.writeFileSync(path.join(work, name), bytes);
    const native = zuriru(work, name);
    const shown = await page.evaluate(`(async () => {
      const engine = await import('./engine.js');
      const bytes = Uint8Array.from(atob(${JSON.stringify(bytes.toString('base64'))}), (c) => c.charCodeAt(0));
      const r = await engine.listBank(bytes, ${JSON.stringify(name)});
      return { status: r.status, out: r.outText, err: r.errText };
    })()`);
    check(shown.status === native.status && shown.out === native.stdout && shown.err === native.stderr,
          `zuriru on ${what}: the page's status, listing and message are the native zuriru's (${JSON.stringify(native.stderr)})`,
          `page: ${shown.status} ${JSON.stringify(shown.err)}; zuriru: ${native.status} ${JSON.stringify(native.stderr)}`);
  }

  // ---- bnktool import in the page: the native bytes and messages ----
  let seed = 7;
  const noise = (n) => Buffer.from(Array.from({ length: n }, () => (seed = (seed * 1103515245 + 12345) % 2147483648) >> 23));
  const padded = (text, n) => { const b = Buffer.alloc(n); b.write(text, 'latin1'); return b; };
  const sbi = Buffer.concat([Buffer.from('SBI\x1a', 'latin1'), padded('Test piano', 32), noise(16)]);
  const ibkNames = Buffer.alloc(128 * 9);
  ['PIANO1', 'organ 2', '', 'Strings'].forEach((n, i) => ibkNames.write(n, 9 * i, 'latin1'));
  const ibk = Buffer.concat([Buffer.from('IBK\x1a', 'latin1'), noise(128 * 16), ibkNames]);
  const gmNames = Buffer.concat(Array.from({ length: 175 }, (_, i) => padded(`Instrument ${i}`, 32)));
  const genmidi = Buffer.concat([Buffer.from('#OPL_II#', 'latin1'), noise(175 * 36), gmNames]);
  const wadOf = (name, lump) => {
    const header = Buffer.alloc(12), entry = Buffer.alloc(16);
    header.write('PWAD', 0, 'latin1');
    header.writeUInt32LE(1, 4);
    header.writeUInt32LE(12 + lump.length, 8);
    entry.writeUInt32LE(12, 0);
    entry.writeUInt32LE(lump.length, 4);
    entry.write(name, 8, 'latin1');
    return Buffer.concat([header, lump, entry]);
  };
  const importRows = [
    ['an SBI file', 'piano.sbi', sbi, false],
    ['an IBK file', 'set.ibk', ibk, false],
    ['a GENMIDI lump', 'genmidi.op2', genmidi, true],
    ['a WAD file', 'doom.wad', wadOf('GENMIDI', genmidi), true],
    ['a WAD file without GENMIDI', 'maps.wad', wadOf('MAP01', noise(40)), false],
    ['an SBI file cut short', 'cut.sbi', sbi.subarray(0, 30), false],
    ['a GENMIDI lump cut short', 'cut.op2', genmidi.subarray(0, 500), true],
    ['no instrument file', 'notes.txt', Buffer.from('hello', 'latin1'), false],
    ['--gm-rules with an SBI file', 'lone.sbi', sbi, true],
  ];
  for (const [what, name, bytes, rules] of importRows) {
    const bankName = `${name.replace(/\..*$/, '').toUpperCase()}.BNK`;
    fs.writeFileSync(path.join(work, name), bytes);
    for (const f of [bankName, 'out.rules']) fs.rmSync(path.join(work, f), { force: true });
    const native = spawnSync(args.bnktool, ['import', name, '-o', bankName, ...(rules ? ['--gm-rules', 'out.rules'] : [])],
                             { cwd: work, encoding: 'latin1' });
    const nativeBank = native.status === 0 ? fs.readFileSync(path.join(work, bankName), 'latin1') : '';
    const nativeRules = native.status === 0 && rules ? fs.readFileSync(path.join(work, 'out.rules'), 'latin1') : '';
    const shown = await page.evaluate(`(async () => {
      const engine = await import('./engine.js');
      const bytes = Uint8Array.from(atob(${JSON.stringify(bytes.toString('base64'))}), (c) => c.charCodeAt(0));
      const r = await engine.importBank(bytes, ${JSON.stringify(name)}, ${JSON.stringify(bankName)}, ${rules});
      let binary = '';
      for (const b of r.output) binary += String.fromCharCode(b);
      return { status: r.status, bank: binary, rules: r.outText, err: r.errText };
    })()`);
    check(shown.status === native.status && shown.bank === nativeBank && shown.rules === nativeRules && shown.err === native.stderr,
          `bnktool import of ${what}${rules ? ' with --gm-rules' : ''}: the page's status, bank, rule file and message are the native bnktool's` +
          (native.stderr ? ` (${JSON.stringify(native.stderr)})` : ` (${nativeBank.length} bytes)`),
          `page: ${shown.status} ${shown.bank.length} bytes ${JSON.stringify(shown.err)}; bnktool: ${native.status} ${nativeBank.length} bytes ${JSON.stringify(native.stderr)}`);
  }
  // The page's bank choice: a WAD file imported, its rule file taken, the song played with it.
  await page.evaluate("(() => { const s = document.getElementById('bank-choice'); s.value = 'import'; s.dispatchEvent(new Event('change')); return true; })()");
  await page.waitFor("!document.getElementById('bank-file').disabled", 'the bank file chooser for an import');
  await page.chooseFiles('#bank-file', [path.join(work, 'doom.wad')]);
  await page.waitFor("!document.getElementById('use-import-rules').hidden", 'the import of doom.wad');
  const importStatus = await page.evaluate("document.getElementById('bank-status').textContent");
  check(importStatus.startsWith('doom.wad: 175 instruments imported as DOOM.BNK'), `the imported bank is named: "${importStatus}"`);
  await page.waitFor("!document.getElementById('play').disabled", 'the player to take the imported bank');
  await press('use-import-rules');
  spawnSync(args.bnktool, ['import', 'doom.wad', '-o', 'DOOM.BNK', '--gm-rules', 'doom.rules'], { cwd: work });
  check(await page.evaluate("document.getElementById('rules-text').value") === fs.readFileSync(path.join(work, 'doom.rules'), 'latin1'),
        "the rule file made for the imported bank becomes the rules used");
  fs.rmSync(path.join(downloads, 'standard.bnk'), { force: true });
  const importedDownload = await fetched('get-bank', 'standard.bnk');
  check(importedDownload && importedDownload.equals(fs.readFileSync(path.join(work, 'DOOM.BNK'))),
        'the bank download is the imported bank, byte for byte');
  await page.evaluate("(() => { const s = document.getElementById('bank-choice'); s.value = 'examples/GM.BNK'; s.dispatchEvent(new Event('change')); return true; })()");
  await page.waitFor("!document.getElementById('play').disabled && document.getElementById('bank-status').textContent.startsWith('GM.BNK')", 'GM.BNK again');
  await page.evaluate("(() => { const s = document.getElementById('rules-choice'); s.value = 'examples/gm-percussion.rules'; s.dispatchEvent(new Event('change')); return true; })()");

  // ---- A MIDI file: Convert by keyboard ----
  await page.chooseFiles('#song-file', [path.join(source, 'examples/demo.mid')]);
  await page.waitFor("!document.getElementById('convert').disabled", 'Convert to be offered for a MIDI file');
  await walk('with a MIDI file');
  // Convert through the page, with the rules and the bank it shows: the
  // console's two streams, the status and the .ROL download.
  const choose = (id, value) => page.evaluate(`(() => { const s = document.getElementById('${id}');
    s.value = ${JSON.stringify(value)}; s.dispatchEvent(new Event('change')); return true; })()`);
  const convertInPage = async (useKeyboard = false) => {
    await page.evaluate("document.getElementById('convert-status').textContent = ''");
    await page.waitFor("!document.getElementById('convert').disabled", 'Convert to be offered');
    if (useKeyboard) await press('convert');
    else await page.evaluate("document.getElementById('convert').click()");
    await page.waitFor("document.getElementById('convert-status').textContent.match(/converted in|not converted/)", 'the conversion');
    return page.evaluate(`(() => {
      const spans = [...document.getElementById('console').children];
      return { out: spans.filter((e) => !e.className).map((e) => e.textContent).join(''),
               err: spans.filter((e) => e.className === 'err').map((e) => e.textContent).join(''),
               status: document.getElementById('convert-status').textContent,
               failed: document.getElementById('convert-status').classList.contains('error') };
    })()`);
  };
  // The native rezed in a folder of its own with the song, the rule file
  // and the bank its bankfile line names: { status, out, err, rol }.
  const rezed = (song, songBytes, rulesName, rulesText, bankName, bankBytes) => {
    const folder = fs.mkdtempSync(path.join(work, 'rezed-'));
    fs.writeFileSync(path.join(folder, song), songBytes);
    fs.writeFileSync(path.join(folder, rulesName), Buffer.from(rulesText, 'latin1'));
    if (bankBytes) fs.writeFileSync(path.join(folder, bankName), bankBytes);
    const r = spawnSync(args.rezed, [song, rulesName], { cwd: folder, encoding: 'latin1' });
    const rolFile = path.join(folder, song.replace(/\.[^.]*$/, '') + '.rol');
    return { status: r.status, out: r.stdout, err: r.stderr, rol: fs.existsSync(rolFile) ? fs.readFileSync(rolFile) : null };
  };
  const demoMid = fs.readFileSync(path.join(source, 'examples/demo.mid'));
  const gmBank = fs.readFileSync(path.join(source, 'examples/GM.BNK'));
  let firstShown = false;
  // gm-standard.rules names the standard AdLib bank, which the project
  // does not ship: it is given to the page as your own .BNK where the
  // tests' shared data has it.
  const standardBank = path.join(args['shared-data'], 'standard.bnk');
  const rulesRows = [['gm-percussion.rules', 'GM.BNK', gmBank], ['gm-melodic.rules', 'GM.BNK', gmBank]];
  // rezed names the bank by the upper-cased name, which it tries first.
  if (fs.existsSync(standardBank)) rulesRows.push(['gm-standard.rules', 'STANDARD.BNK', fs.readFileSync(standardBank)]);
  else console.log(`not converted with gm-standard.rules: no ${standardBank}`);
  for (const [rulesName, bankName, bankBytes] of rulesRows) {
    await choose('rules-choice', `examples/${rulesName}`);
    const rulesShown = fs.readFileSync(path.join(source, 'examples', rulesName), 'latin1');
    await page.waitFor(`document.getElementById('rules-text').value === ${JSON.stringify(rulesShown)}`, `the rules ${rulesName}`);
    if (bankName === 'STANDARD.BNK') {
      await choose('bank-choice', 'bnk');
      await page.waitFor("!document.getElementById('bank-file').disabled", 'the bank file chooser');
      await page.chooseFiles('#bank-file', [standardBank]);
      await page.waitFor("document.getElementById('bank-status').textContent.startsWith('standard.bnk')", 'the standard bank');
    }
    const native = rezed('demo.mid', demoMid, rulesName, rulesShown, bankName, bankBytes);
    const shown = await convertInPage(!firstShown);
    firstShown = true;
    check(!shown.failed && shown.out === native.out && shown.err === native.err,
          `Convert with ${rulesName}: the console shows rezed's standard output and standard error exactly ("${shown.status}")`,
          `page: ${JSON.stringify(shown.out.slice(-80))} ${JSON.stringify(shown.err)}\n    rezed: ${JSON.stringify(native.out.slice(-80))} ${JSON.stringify(native.err)}`);
    await page.waitFor(rollShown, `the piano roll of the conversion with ${rulesName}`);
    fs.rmSync(path.join(downloads, 'demo.rol'), { force: true });
    const rolDownload = await fetched('get-rol', 'demo.rol');
    check(native.status === 0 && rolDownload && rolDownload.equals(native.rol),
          `Convert with ${rulesName}: the .ROL download is the native rezed's, byte for byte (${native.rol ? native.rol.length : 0} bytes)`);
    const survived = await page.evaluate("document.getElementById('survival').textContent");
    const report = /^Report: (\d+) notes: (\d+) placed whole .*?, (\d+) cut short .*?, (\d+) lost to the voice limit .*?, (\d+) lost otherwise/m.exec(native.err);
    check(report && survived.includes(`Of the MIDI file's ${report[1]} notes: ${report[2]} placed whole, ${report[3]} cut short, ` +
                                      `${report[4]} lost to the voice limit, ${report[5]} lost otherwise.`),
          `what survived, from rezed's report: "${survived}"`);
  }
  const convertTimes = await page.evaluate(`(async () => {
    const engine = await import('./engine.js');
    const get = async (p) => new Uint8Array(await (await fetch(p)).arrayBuffer());
    const midi = await get('examples/demo.mid'), rules = await get('examples/gm-percussion.rules'), bank = await get('examples/GM.BNK');
    const times = [];
    for (let i = 0; i < 21; i++) {
      const started = performance.now();
      const r = await engine.convert(midi, 'demo.mid', rules, 'gm-percussion.rules', bank);
      times.push(performance.now() - started);
      if (r.status !== 0) return null;
    }
    return { first: times[0], median: times.slice().sort((a, b) => a - b)[10] };
  })()`);
  check(convertTimes !== null, 'the module converts demo.mid again and again');
  if (convertTimes)
    console.log(`${args.browser}: speed: converting demo.mid in the page takes ${convertTimes.median.toFixed(2)} ms ` +
                `(median of 21; ${convertTimes.first.toFixed(2)} ms the first time of this loop)`);

  // ---- Errors of a conversion: rezed's messages, and the page converts again ----
  const percussionText = fs.readFileSync(path.join(source, 'examples/gm-percussion.rules'), 'latin1');
  await choose('rules-choice', 'examples/gm-percussion.rules');
  await page.waitFor(`document.getElementById('rules-text').value === ${JSON.stringify(percussionText)}`, 'the rules gm-percussion.rules');
  await choose('bank-choice', 'examples/GM.BNK');
  await page.waitFor("document.getElementById('bank-status').textContent.startsWith('GM.BNK')", 'GM.BNK for the errors');
  const badMidi = path.join(work, 'broken.mid');
  fs.writeFileSync(badMidi, Buffer.concat([demoMid.subarray(0, 14), Buffer.from('MTrk\0\0\0\x40\0\x90', 'latin1')]));
  const setRules = (text) => page.evaluate(`(() => { const t = document.getElementById('rules-text');
    t.value = ${JSON.stringify(text)}; t.dispatchEvent(new Event('input')); return true; })()`);
  const conversionErrors = [
    ['a malformed MIDI file', async () => {
      await page.chooseFiles('#song-file', [badMidi]);
      await page.waitFor("document.getElementById('song-status').textContent.startsWith('broken.mid')", 'the broken MIDI file');
    }, () => rezed('broken.mid', fs.readFileSync(badMidi), 'gm-percussion.rules', percussionText, 'GM.BNK', gmBank)],
    ['a bad rule line', async () => {
      await page.chooseFiles('#song-file', [path.join(source, 'examples/demo.mid')]);
      await page.waitFor("document.getElementById('song-status').textContent.startsWith('demo.mid')", 'demo.mid');
      await setRules(`${percussionText}assign PIANO1 1\n`);
    }, () => rezed('demo.mid', demoMid, 'gm-percussion.rules', `${percussionText}assign PIANO1 1\n`, 'GM.BNK', gmBank)],
    ['a missing bank', async () => {
      await choose('rules-choice', 'examples/gm-percussion.rules');
      await page.waitFor(`document.getElementById('rules-text').value === ${JSON.stringify(percussionText)}`, 'the rules again');
      await choose('bank-choice', 'bnk');
      await page.waitFor("document.getElementById('bank-status').textContent === 'Choose the file.'", 'no bank');
    }, () => rezed('demo.mid', demoMid, 'gm-percussion.rules', percussionText, 'GM.BNK', null)],
    ['a bad bank', async () => {
      await page.chooseFiles('#bank-file', [badBank]);
      await page.waitFor("document.getElementById('bank-status').textContent.startsWith('bad.bnk')", 'the bad bank');
    }, () => rezed('demo.mid', demoMid, 'gm-percussion.rules', percussionText, 'GM.BNK', fs.readFileSync(badBank))],
  ];
  for (const [what, prepare, nativeRun] of conversionErrors) {
    await prepare();
    const native = nativeRun();
    const shown = await convertInPage();
    check(native.status !== 0 && shown.failed && shown.out === native.out && shown.err === native.err,
          `Convert with ${what}: the console shows rezed's output and message exactly (${JSON.stringify(native.err.split('\n').filter(Boolean).pop())})`,
          `page: ${JSON.stringify(shown.out)} ${JSON.stringify(shown.err)}\n    rezed (${native.status}): ${JSON.stringify(native.out)} ${JSON.stringify(native.err)}`);
    check(await page.evaluate("!document.getElementById('convert').disabled && document.getElementById('roll-image').hidden"),
          `after ${what}, Convert is offered again and no piano roll is left shown`);
  }
  await choose('bank-choice', 'examples/GM.BNK');
  await page.waitFor("document.getElementById('bank-status').textContent.startsWith('GM.BNK')", 'GM.BNK for the last conversion');
  const again = await convertInPage();
  check(!again.failed, `after the errors the page converts again: "${again.status}"`);
  await page.waitFor(rollShown, 'the piano roll of the last conversion');

  // ---- Screenshots, and the page at a phone's width ----
  // After the conversion: its piano roll, console and what survived.
  await page.evaluate("window.scrollTo(0, 0)");
  await page.screenshot(shot(1280));
  await page.viewport(360, 740);
  await sleep(300);
  const overflow = await page.evaluate('document.documentElement.scrollWidth');
  check(overflow <= 360, `at 360 pixels the page is no wider than the screen (${overflow})`);
  check(await page.evaluate(`(() => { const r = document.getElementById('roll-view').getBoundingClientRect(),
    width = document.documentElement.clientWidth; return r.width > 0.8 * width && r.right <= width; })()`),
        'at 360 pixels the piano roll takes most of the width of the screen');
  await page.screenshot(shot(360));
  check(page.errors.length === 0, 'no console error in the whole session', page.errors.join('\n'));
} catch (error) {
  check(false, `the test ran to its end: ${error.stack}`);
} finally {
  await browser.close();
  await server.close();
  fs.rmSync(work, { recursive: true, force: true });
}
console.log(`${args.browser}: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
