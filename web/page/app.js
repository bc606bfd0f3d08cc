// The page: a song, rules and a bank in; the console, what survived, the
// piano roll, the player and the downloads out. Every call of the
// project's code goes through engine.js, every sound through audio.js;
// what the WebAssembly module cannot do yet is shown as such, and each
// failure lands in the console with the program's own message.
import * as engine from './engine.js';
import { createPlayer, renderOffline } from './audio.js';
import { encodeWav } from './wav.js';

const $ = (id) => document.getElementById(id);

const state = {
  capabilities: {},
  song: null,        // { name, bytes, kind: 'midi' or 'rol' }
  rol: null,         // { name, bytes } the song as .ROL, converted or dropped
  rulesName: 'gm-percussion.rules',
  rulesLoaded: null, // { text, bytes } the rule file as chosen or uploaded
  bank: null,        // { name, bytes }
  importRules: null, // { name, text } the rule file of an imported GENMIDI bank
  stream: null,      // the player's register stream of the song
  rollUrl: '',
  zoom: 1,
  busy: false,
};

// ---- The console ------------------------------------------------------------

// Appends text as it is; kind 'err' for standard error, 'note' for the
// page's own remarks.
function consoleWrite(text, kind = '') {
  if (!text) return;
  const box = $('console');
  const span = document.createElement('span');
  if (kind) span.className = kind;
  span.textContent = text;
  box.append(span);
  box.scrollTop = box.scrollHeight;
}

function consoleNote(text) {
  consoleWrite(text.endsWith('\n') ? text : text + '\n', 'note');
}

function consoleClear() {
  $('console').textContent = '';
}

function setStatus(id, text, error = false) {
  const p = $(id);
  p.textContent = text;
  p.classList.toggle('error', error);
}

// Runs an action of the page so that no fault leaves it stuck: the
// message goes to the console and the controls come back. Actions run one
// after another, in the order they were asked for: a file chosen while
// another action runs waits for it and is not lost.
let lastAction = Promise.resolve();
function guarded(action) {
  lastAction = lastAction.then(async () => {
    state.busy = true;
    refreshControls();
    try {
      await action();
    } catch (error) {
      consoleWrite(`${error && error.message ? error.message : error}\n`, 'err');
    } finally {
      state.busy = false;
      refreshControls();
    }
  });
  return lastAction;
}

// ---- Files ----------------------------------------------------------------

async function fileBytes(file) {
  return new Uint8Array(await file.arrayBuffer());
}

async function fetchBytes(path) {
  const response = await fetch(path);
  if (!response.ok) throw new Error(`the page cannot load ${path} (${response.status})`);
  return new Uint8Array(await response.arrayBuffer());
}

function download(name, bytes, type = 'application/octet-stream') {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

function baseName(name) {
  return name.replace(/\.[^.]*$/, '');
}

// A MIDI file begins with "MThd"; anything else named .rol is a song.
function songKind(name, bytes) {
  const midi = bytes.length >= 4 && String.fromCharCode(...bytes.slice(0, 4)) === 'MThd';
  if (!midi && /\.rol$/i.test(name)) return 'rol';
  return 'midi';
}

// ---- The song --------------------------------------------------------------

async function takeSong(file) {
  const bytes = await fileBytes(file);
  state.song = { name: file.name, bytes, kind: songKind(file.name, bytes) };
  consoleClear();
  clearSong();
  if (state.song.kind === 'rol') {
    setStatus('song-status', `${file.name}: a .ROL song of ${bytes.length} bytes.`);
    await showRol(file.name, bytes, null);
  } else {
    setStatus('song-status', `${file.name}: a MIDI file of ${bytes.length} bytes, to convert.`);
  }
}

function clearSong() {
  state.rol = null;
  state.stream = null;
  player.unload();
  setStatus('player-status', '');
  setStatus('downloads-status', '');
  showRoll(null);
  $('summary').replaceChildren(statusLine('Nothing converted yet.'));
}

// Shows a .ROL song: its piano roll and what it holds; conversion, when
// it made the song, tells how many notes were lost.
async function showRol(name, bytes, conversion) {
  const picture = await engine.rolSvg(bytes, name);
  consoleWrite(picture.outText);
  consoleWrite(picture.errText, 'err');
  if (picture.status !== 0) {
    setStatus('song-status', `${name} cannot be read: see the console.`, true);
    return;
  }
  state.rol = { name, bytes };
  showRoll(picture.output, name);
  const text = await engine.rolText(bytes, name);
  consoleWrite(text.errText, 'err');
  if (text.status === 0) showSummary(engine.songFacts(text.outText), conversion);
  await preparePlayer();
}

// ---- What survived -----------------------------------------------------------

function statusLine(text) {
  const p = document.createElement('p');
  p.className = 'status';
  p.textContent = text;
  return p;
}

function clock(seconds) {
  const s = Math.max(0, seconds);
  const minutes = Math.floor(s / 60);
  return `${minutes}:${(s - 60 * minutes).toFixed(1).padStart(4, '0')}`;
}

const DRUMS = ['bass drum', 'snare drum', 'tom-tom', 'cymbal', 'hi-hat'];

function showSummary(facts, conversion) {
  const box = $('summary');
  const placed = facts.voices.reduce((n, v) => n + v.notes, 0);
  const used = facts.voices.filter((v) => v.notes > 0).length;
  const ticks = Math.max(0, ...facts.voices.map((v) => v.end));
  const headline = document.createElement('p');
  headline.className = 'headline';
  headline.id = 'survival';
  let text = `${placed} notes placed on ${used} of 11 voices, ${clock(engine.secondsAt(facts, ticks))} long.`;
  const report = conversion && conversion.report;
  if (report)
    text += ` Of the MIDI file's ${report.notes} notes: ${report.whole} placed whole, ${report.cut} cut short, ` +
            `${report.voiceLimit} lost to the voice limit, ${report.otherwise} lost otherwise.`;
  else if (conversion) text += ' (The rules have no "report yes" line: the converter did not count the notes lost.)';
  else text += ' (Notes lost to the voice limit are counted by the converter.)';
  headline.textContent = text;
  const table = document.createElement('table');
  table.innerHTML = '<thead><tr><th>voice</th><th>plays</th><th>notes</th><th>instrument changes</th><th><span class="hidden-label">notes as a bar</span></th></tr></thead>';
  const body = document.createElement('tbody');
  const most = Math.max(1, ...facts.voices.map((v) => v.notes));
  for (const v of facts.voices) {
    const drum = facts.mode === 'percussive' && v.voice >= 6;
    const row = document.createElement('tr');
    const cells = [String(v.voice), drum ? DRUMS[v.voice - 6] : 'melodic', String(v.notes), String(v.changes)];
    cells.forEach((c, i) => {
      const td = document.createElement('td');
      td.textContent = c;
      if (i >= 2) td.className = 'n';
      row.append(td);
    });
    const barCell = document.createElement('td');
    const bar = document.createElement('span');
    bar.className = 'bar';
    bar.style.width = `${(100 * v.notes) / most}%`;
    barCell.append(bar);
    row.append(barCell);
    body.append(row);
  }
  table.append(body);
  const frame = document.createElement('div');
  frame.className = 'table-frame';
  frame.append(table);
  box.replaceChildren(headline, frame);
}

// ---- The piano roll ----------------------------------------------------------

// Zoom steps multiply by the square root of two, within these bounds.
const ZOOM_LEAST = 0.1, ZOOM_MOST = 4;

function showRoll(svgBytes, name) {
  const image = $('roll-image');
  if (state.rollUrl) URL.revokeObjectURL(state.rollUrl);
  state.rollUrl = '';
  if (!svgBytes) {
    image.hidden = true;
    image.removeAttribute('src');
    $('roll-empty').hidden = false;
    refreshControls();
    return;
  }
  // As an image, so that nothing in the picture runs as part of the page.
  state.rollUrl = URL.createObjectURL(new Blob([svgBytes], { type: 'image/svg+xml' }));
  image.alt = `Piano roll of ${name}`;
  image.onload = () => {
    image.hidden = false;
    $('roll-empty').hidden = true;
    zoomFit();
  };
  image.src = state.rollUrl;
}

function applyZoom(zoom) {
  const image = $('roll-image');
  if (!image.naturalWidth) return;
  state.zoom = zoom;
  image.style.width = `${Math.round(image.naturalWidth * zoom)}px`;
  $('zoom-level').textContent = `${Math.round(zoom * 100)} %`;
}

function zoomStep(direction) {
  applyZoom(Math.min(ZOOM_MOST, Math.max(ZOOM_LEAST, state.zoom * Math.SQRT2 ** direction)));
}

// The whole width in view, but never so small that the notes vanish.
function zoomFit() {
  const image = $('roll-image'), view = $('roll-view');
  if (!image.naturalWidth) return;
  const byWidth = view.clientWidth / image.naturalWidth;
  applyZoom(Math.min(1, Math.max(0.35, byWidth)));
}

// ---- Rules and bank -----------------------------------------------------------

async function chooseRules() {
  const choice = $('rules-choice').value;
  if (choice === 'own') return;
  const bytes = await fetchBytes(choice);
  $('rules-text').value = engine.textOf(bytes);
  state.rulesLoaded = { text: $('rules-text').value, bytes };
  $('rules-text').setSelectionRange(0, 0);
  $('rules-text').scrollTop = 0;
  state.rulesName = choice.split('/').pop();
}

async function chooseBank() {
  const choice = $('bank-choice').value;
  $('bank-file').disabled = choice === 'examples/GM.BNK';
  $('bank-file').value = '';
  state.importRules = null;
  $('use-import-rules').hidden = true;
  if (choice === 'examples/GM.BNK') {
    state.bank = { name: 'GM.BNK', bytes: await fetchBytes(choice) };
    setStatus('bank-status', `GM.BNK, ${state.bank.bytes.length} bytes.`);
  } else {
    state.bank = null;
    setStatus('bank-status', 'Choose the file.');
  }
  await preparePlayer();
}

// The name an imported bank takes: the file's name made a bank name, as
// a rule file's bankfile line takes it.
function importedBankName(fileName) {
  const stem = baseName(fileName).toUpperCase().replace(/[^A-Z0-9_]/g, '').slice(0, 8);
  return `${stem || 'IMPORT'}.BNK`;
}

// A GENMIDI lump, alone or in a WAD file: bnktool makes a rule file for it.
function holdsGenmidi(bytes) {
  const start = String.fromCharCode(...bytes.slice(0, 8));
  return start === '#OPL_II#' || start.startsWith('IWAD') || start.startsWith('PWAD');
}

async function takeBankFile(file) {
  const bytes = await fileBytes(file);
  state.importRules = null;
  $('use-import-rules').hidden = true;
  if ($('bank-choice').value === 'import') {
    const bankName = importedBankName(file.name);
    const gmRules = holdsGenmidi(bytes);
    const imported = await engine.importBank(bytes, file.name, bankName, gmRules);
    consoleWrite(imported.errText, 'err');
    if (imported.status !== 0) {
      state.bank = null;
      setStatus('bank-status', `${file.name} is not imported: see the console.`, true);
      await preparePlayer();
      return;
    }
    state.bank = { name: bankName, bytes: imported.output };
    const count = imported.output[8] | (imported.output[9] << 8);
    setStatus('bank-status', `${file.name}: ${count} instruments imported as ${bankName}, ${imported.output.length} bytes` +
              (gmRules ? ', with a rule file for General MIDI songs.' : '.'));
    if (gmRules) {
      state.importRules = { name: `${baseName(bankName)}.rules`, text: imported.outText };
      $('use-import-rules').hidden = false;
    }
  } else {
    state.bank = { name: file.name, bytes };
    setStatus('bank-status', `${file.name}, ${bytes.length} bytes.`);
  }
  await preparePlayer();
}

// zuriru's listing of the bank chosen, in the console as the program
// prints it.
async function listBank() {
  if (!state.bank) return;
  consoleClear();
  const listing = await engine.listBank(state.bank.bytes, state.bank.name);
  consoleWrite(listing.errText, 'err');
  consoleWrite(listing.outText);
}

// The rule file that bnktool import --gm-rules made for the bank, as the
// rules to convert with.
function useImportRules() {
  if (!state.importRules) return;
  $('rules-text').value = state.importRules.text;
  $('rules-choice').value = 'own';
  state.rulesName = state.importRules.name;
  state.rulesLoaded = { text: state.importRules.text, bytes: new TextEncoder().encode(state.importRules.text) };
  setStatus('bank-status', `${$('bank-status').textContent} Its rules, ${state.importRules.name}, are the rules used.`);
}

// The rule file's bytes: those of the file chosen while its text is
// unchanged, the edited text as UTF-8 once it is not.
function rulesBytes() {
  const text = $('rules-text').value;
  if (state.rulesLoaded && state.rulesLoaded.text === text) return state.rulesLoaded.bytes;
  return new TextEncoder().encode(text);
}

// ---- Convert ----------------------------------------------------------------

async function convert() {
  consoleClear();
  if (!state.song || state.song.kind !== 'midi') {
    consoleNote('Choose a MIDI file first.');
    return;
  }
  if (!state.capabilities.convert) {
    consoleNote('This build of the page has no converter: it shows and checks .ROL songs (drop one above).');
    return;
  }
  const song = state.song;
  setStatus('convert-status', `Converting ${song.name}...`);
  const started = performance.now();
  const result = await engine.convert(song.bytes, song.name, rulesBytes(), state.rulesName,
                                      state.bank ? state.bank.bytes : null);
  const milliseconds = performance.now() - started;
  clearSong();
  consoleWrite(result.outText);
  consoleWrite(result.errText, 'err');
  if (result.status !== 0 || result.output.length === 0) {
    setStatus('convert-status', `${song.name} is not converted: see the console.`, true);
    return;
  }
  const name = `${baseName(song.name)}.rol`;
  setStatus('convert-status', `${name}: ${result.output.length} bytes, converted in ${milliseconds.toFixed(1)} ms.`);
  await showRol(name, result.output, { report: engine.conversionReport(result.errText) });
}

// ---- The player ---------------------------------------------------------------

const player = createPlayer(showPlayer);

function showPlayer(p) {
  $('play').textContent = p.playing ? 'Pause' : 'Play';
  $('play').setAttribute('aria-pressed', p.playing ? 'true' : 'false');
  const seek = $('seek');
  seek.max = String(p.duration);
  if (document.activeElement !== seek || !p.playing) seek.value = String(p.seconds);
  $('position').textContent = `${clock(p.seconds)} / ${clock(p.duration)}`;
  if (p.error) setStatus('player-status', p.error, true);
  else if (p.speed && p.loaded) setStatus('player-status', `The emulator runs at ${p.speed.toFixed(1)} times real time.`);
  refreshControls();
}

// The song's register stream from the project's player, with the bank
// chosen: what Listen plays and the WAV download renders. The player's
// warnings and errors go to the console.
async function preparePlayer() {
  if (!state.rol) return;
  state.stream = null;
  player.unload();
  if (!state.capabilities.play) {
    setStatus('player-status', "Playing a .ROL song needs the project's player, which this build of the page does not have.");
    return;
  }
  if (!state.bank) {
    setStatus('player-status', 'Choose a bank to play the song with.');
    return;
  }
  const played = await engine.play(state.rol.bytes, state.rol.name, state.bank.bytes, state.bank.name);
  consoleWrite(played.errText, played.status === 0 ? 'warn' : 'err');
  if (played.status !== 0) {
    setStatus('player-status', `${state.rol.name} cannot be played with ${state.bank.name}: see the console.`, true);
    refreshControls();
    return;
  }
  loadStream(engine.streamOf(played.output), state.rol.name);
}

// Takes a register stream (see opl-stream.js) for the player and the WAV
// download: the player's output for the current song.
export function loadStream(stream, name = 'song') {
  player.load(stream);
  state.stream = { stream, name };
  setStatus('player-status', '');
  refreshControls();
}

// roldump --midi with the rules shown as --rules: the song back as MIDI.
async function downloadMidi() {
  if (!state.rol) return;
  const midi = await engine.rolMidi(state.rol.bytes, state.rol.name, rulesBytes(), state.rulesName);
  consoleWrite(midi.errText, midi.status === 0 ? 'warn' : 'err');
  if (midi.status !== 0) {
    setStatus('downloads-status', `No MIDI file: see the console.`, true);
    return;
  }
  download(`${baseName(state.rol.name)}.mid`, midi.output, 'audio/midi');
  setStatus('downloads-status', `${baseName(state.rol.name)}.mid, ${midi.output.length} bytes, with the programs of ${state.rulesName}.`);
}

async function downloadWav() {
  if (!state.stream) return;
  setStatus('downloads-status', 'Rendering the WAV file...');
  const render = await renderOffline(state.stream.stream);
  download(`${baseName(state.stream.name)}.wav`, encodeWav(render.samples, render.rate), 'audio/wav');
  setStatus('downloads-status', `${clock(render.seconds)} rendered in ${render.wallSeconds.toFixed(2)} s.`);
}

// ---- Controls -----------------------------------------------------------------

function refreshControls() {
  const p = player.state();
  const caps = state.capabilities;
  $('convert').disabled = state.busy || !state.song || state.song.kind !== 'midi';
  $('play').disabled = !p.loaded;
  $('seek').disabled = !p.loaded;
  const roll = !!state.rollUrl;
  for (const id of ['zoom-out', 'zoom-fit', 'zoom-in']) $(id).disabled = !roll;
  $('get-rol').disabled = !state.rol;
  $('get-bank').disabled = !state.bank;
  $('list-bank').disabled = !state.bank || !caps.listBank;
  $('get-wav').disabled = !state.stream || state.busy;
  $('get-midi').disabled = !state.rol || !caps.rolMidi;
  const waiting = [];
  if (!caps.rolMidi) waiting.push('the MIDI file needs roldump --midi in the module');
  if (!caps.play) waiting.push('the WAV file needs the player');
  setStatus('downloads-waiting', waiting.length ? `Not yet in this build: ${waiting.join('; ')}.` : '');
}

function wire() {
  const songFile = $('song-file');
  songFile.addEventListener('change', () => {
    if (songFile.files[0]) guarded(() => takeSong(songFile.files[0]));
  });
  const zone = $('drop-zone');
  // A file dropped anywhere is taken as the song, never opened by the browser.
  for (const type of ['dragenter', 'dragover'])
    document.addEventListener(type, (event) => {
      event.preventDefault();
      zone.classList.add('over');
    });
  document.addEventListener('dragleave', (event) => {
    if (!event.relatedTarget) zone.classList.remove('over');
  });
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    zone.classList.remove('over');
    const file = event.dataTransfer && event.dataTransfer.files[0];
    if (!file) return;
    songFile.value = '';
    guarded(() => takeSong(file));
  });

  $('rules-choice').addEventListener('change', () => guarded(chooseRules));
  $('rules-file').addEventListener('change', () => {
    const file = $('rules-file').files[0];
    if (!file) return;
    guarded(async () => {
      const bytes = await fileBytes(file);
      $('rules-text').value = engine.textOf(bytes);
      state.rulesLoaded = { text: $('rules-text').value, bytes };
      $('rules-choice').value = 'own';
      state.rulesName = file.name;
    });
  });
  $('rules-text').addEventListener('input', () => {
    if ($('rules-choice').value !== 'own') $('rules-choice').value = 'own';
  });
  $('bank-choice').addEventListener('change', () => guarded(chooseBank));
  $('use-import-rules').addEventListener('click', useImportRules);
  $('list-bank').addEventListener('click', () => guarded(listBank));
  $('bank-file').addEventListener('change', () => {
    const file = $('bank-file').files[0];
    if (file) guarded(() => takeBankFile(file));
  });
  $('convert').addEventListener('click', () => guarded(convert));

  $('play').addEventListener('click', () => {
    if (player.state().playing) player.pause();
    else player.play();
  });
  $('seek').addEventListener('input', () => player.seek(Number($('seek').value)));

  $('zoom-in').addEventListener('click', () => zoomStep(1));
  $('zoom-out').addEventListener('click', () => zoomStep(-1));
  $('zoom-fit').addEventListener('click', zoomFit);

  $('get-rol').addEventListener('click', () => download(`${baseName(state.rol.name)}.rol`, state.rol.bytes));
  // A player looks for the bank beside the song under this name.
  $('get-bank').addEventListener('click', () => download('standard.bnk', state.bank.bytes));
  $('get-rules').addEventListener('click', () => download(state.rulesName, rulesBytes(), 'text/plain'));
  $('get-midi').addEventListener('click', () => guarded(downloadMidi));
  $('get-wav').addEventListener('click', () => guarded(downloadWav));

  window.addEventListener('error', (event) => consoleWrite(`${event.message}\n`, 'err'));
  window.addEventListener('unhandledrejection', (event) => consoleWrite(`${event.reason && event.reason.message ? event.reason.message : event.reason}\n`, 'err'));
}

async function start() {
  wire();
  state.capabilities = await engine.capabilities();
  if (!state.capabilities.rolSvg)
    consoleWrite("The page's WebAssembly module does not load: .ROL songs cannot be shown.\n", 'err');
  await guarded(async () => {
    await chooseRules();
    await chooseBank();
  });
  document.body.dataset.ready = 'true';
}

// Settles once the page is set up: the tests wait for it.
export const ready = start();
