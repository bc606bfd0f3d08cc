// The project's C++ in the page: the WebAssembly module that web/build.sh
// compiles (web/wasm/web_api.h). Each call hands bytes in and gets the
// program's result back: { status, output (bytes), outText, errText }, the
// texts exactly the bytes the program prints, one character a byte.
//
// The module has rezed's conversion and zuriru's listing (through the
// tools' library), roldump's reader, text, picture and MIDI writer, the
// player and bnktool's import; `capabilities()` tells which calls the
// module has, and the page offers only those.
import createToolsModule from './tools.mjs';

let instance = null;

function toolsModule() {
  if (!instance) instance = createToolsModule();
  return instance;
}

// One character a byte, so that the console shows what a terminal would
// and no byte is lost or replaced.
const byteText = new TextDecoder('windows-1252');
export function textOf(bytes) {
  return byteText.decode(bytes);
}

// The calls the module may have, by their C names.
const CALLS = {
  rolSvg: '_web_rol_svg',
  rolText: '_web_rol_text',
  convert: '_web_convert',
  listBank: '_web_list_bank',
  importBank: '_web_import_bank',
  rolMidi: '_web_rol_midi',
  play: '_web_play',
};

// { rolSvg: true, convert: false, ... }; every call false when the module
// does not load.
export async function capabilities() {
  const found = {};
  let m = null;
  try {
    m = await toolsModule();
  } catch (error) {
    instance = null;
  }
  for (const [name, symbol] of Object.entries(CALLS)) found[name] = !!m && typeof m[symbol] === 'function';
  return found;
}

function bytesAt(m, address) {
  const words = m.HEAPU32, at = address >>> 2;
  return m.HEAPU8.slice(words[at], words[at] + words[at + 1]);
}

// Calls symbol with args, each a Uint8Array (handed in as its address
// and size), a string (the address of its UTF-8 bytes and a NUL), a
// number (as it is) or null (no bytes: address 0 and size 0), and takes
// its result record apart.
async function callModule(symbol, ...args) {
  let m;
  try {
    m = await toolsModule();
  } catch (error) {
    instance = null;
    return failed(`the page's WebAssembly module does not load: ${error.message || error}`);
  }
  const held = [];
  let resultAt = 0;
  try {
    const params = [];
    for (const arg of args) {
      if (arg === null) {
        params.push(0, 0);
        continue;
      }
      if (typeof arg === 'number') {
        params.push(arg);
        continue;
      }
      const text = typeof arg === 'string';
      const bytes = text ? new TextEncoder().encode(arg) : arg;
      const at = m._web_alloc(bytes.length + (text ? 1 : 0));
      if (!at) return failed('out of memory');
      held.push(at);
      m.HEAPU8.set(bytes, at);
      if (text) m.HEAPU8[at + bytes.length] = 0;
      params.push(at);
      if (!text) params.push(bytes.length);
    }
    resultAt = m[symbol](...params);
    if (!resultAt) return failed('out of memory');
    const output = bytesAt(m, resultAt + 4);
    const out = bytesAt(m, resultAt + 12);
    const err = bytesAt(m, resultAt + 20);
    return { status: m.HEAP32[resultAt >>> 2], output, outText: textOf(out), errText: textOf(err) };
  } catch (error) {
    // A module that trapped (its memory exhausted, say) is not used again.
    instance = null;
    return failed(`the page's WebAssembly module stopped: ${error.message || error}`);
  } finally {
    if (instance) {
      for (const at of held) m._web_free(at);
      if (resultAt) m._web_result_free(resultAt);
    }
  }
}

function failed(message) {
  return { status: 1, output: new Uint8Array(0), outText: '', errText: message + '\n' };
}

// roldump --svg: the piano roll of a .ROL file (bytes, a Uint8Array) as SVG
// bytes on output, or status 1 and roldump's message.
export function rolSvg(bytes, name) {
  return callModule(CALLS.rolSvg, bytes, name);
}

// roldump FILE.ROL: the song as text on outText.
export function rolText(bytes, name) {
  return callModule(CALLS.rolText, bytes, name);
}

// The player: the register stream of a .ROL song (bytes, named name) with
// the bank (bankBytes, named bankName) as output, roldump --wav's warnings
// of missing instruments on errText; status 1 and the message when the
// song or the bank is at fault.
export function play(bytes, name, bankBytes, bankName) {
  return callModule(CALLS.play, bytes, name, bankBytes, bankName);
}

// roldump --midi: the .ROL song (bytes, named name) as a Standard MIDI File
// on output, with the programs of the rule file's assign lines (rulesBytes,
// named rulesName; null for none, as without --rules); roldump's note of
// notes left out on errText; status 1 and the message at a fault.
export function rolMidi(bytes, name, rulesBytes, rulesName) {
  return callModule(CALLS.rolMidi, bytes, name, rulesBytes, rulesName || '');
}

// rezed MIDI RULES: the .ROL song of a MIDI file (bytes, named name) on
// output, with the rule file (rulesBytes, named rulesName; null converts
// without rules) and the bank its bankfile line names (bankBytes; null for
// a bank that cannot be opened); rezed's progress and summary on outText,
// its banner, report and messages on errText, its status.
export function convert(bytes, name, rulesBytes, rulesName, bankBytes) {
  return callModule(CALLS.convert, bytes, name, rulesBytes, rulesName || '', bankBytes);
}

// What rezed's "Report:" line (written with the rule line "report yes")
// counts of the MIDI file's notes: { notes, whole, cut, voiceLimit,
// otherwise }, or null when there is no such line.
export function conversionReport(errText) {
  const m = /^Report: (\d+) notes: (\d+) placed whole \([^)]*\), (\d+) cut short \([^)]*\), (\d+) lost to the voice limit \([^)]*\), (\d+) lost otherwise/m.exec(errText);
  if (!m) return null;
  const [notes, whole, cut, voiceLimit, otherwise] = m.slice(1).map(Number);
  return { notes, whole, cut, voiceLimit, otherwise };
}

// zuriru NAME: the listing of a bank (bytes, named name) on outText, the
// banner and any message on errText, zuriru's status.
export function listBank(bytes, name) {
  return callModule(CALLS.listBank, bytes, name);
}

// bnktool import NAME -o BANKNAME [--gm-rules]: the instruments of an SBI,
// IBK, GENMIDI or WAD file (bytes, named name) as a bank on output; with
// gmRules, the rule file --gm-rules writes on outText. Status 1 and
// bnktool's message at a fault.
export function importBank(bytes, name, bankName, gmRules) {
  return callModule(CALLS.importBank, bytes, name, bankName, gmRules ? 1 : 0);
}

// The register stream (opl-stream.js) of web_play's output bytes, every
// field little-endian: ticks and writes as 32-bit counts, then tickFirst
// (32-bit), tickRate (64-bit floats) and the writes (16-bit).
export function streamOf(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const ticks = view.getUint32(0, true), count = view.getUint32(4, true);
  const size = 8 + 4 * (ticks + 1) + 8 * ticks + 2 * count;
  if (bytes.length !== size) throw new Error(`a register stream of ${bytes.length} bytes, not ${size}`);
  const tickFirst = new Uint32Array(ticks + 1), tickRate = new Float64Array(ticks), writes = new Uint16Array(count);
  let at = 8;
  for (let i = 0; i <= ticks; i++, at += 4) tickFirst[i] = view.getUint32(at, true);
  for (let i = 0; i < ticks; i++, at += 8) tickRate[i] = view.getFloat64(at, true);
  for (let i = 0; i < count; i++, at += 2) writes[i] = view.getUint16(at, true);
  return { writes, tickFirst, tickRate };
}

// What the page shows of a song at a glance, from roldump's text form
// (see roldump(1)): the "summary" line of every voice, the mode, and the
// tempo events ("tempo TICK MULTIPLIER BPM").
export function songFacts(text) {
  const facts = { voices: [], ticksPerBeat: 0, baseTempo: 0, mode: '', ticks: 0, tempos: [] };
  for (const line of text.split('\n')) {
    const f = line.split(' ');
    if (f[0] === 'ticks-per-beat') facts.ticksPerBeat = Number(f[1]);
    else if (f[0] === 'base-tempo') facts.baseTempo = Number(f[1]);
    else if (f[0] === 'mode') facts.mode = f[2];
    else if (f[0] === 'tempo') facts.tempos.push([Number(f[1]), Number(f[3])]);  // tick, bpm
    else if (f[0] === 'summary')
      facts.voices.push({ voice: Number(f[1]), notes: Number(f[3]), changes: Number(f[5]), end: Number(f[7]) });
  }
  return facts;
}

// The time in seconds at a tick of a song (songFacts), through its tempo
// events.
export function secondsAt(facts, tick) {
  // The base tempo holds until the first tempo event.
  const tempos = [[0, facts.baseTempo], ...facts.tempos];
  let seconds = 0;
  for (let i = 0; i < tempos.length; i++) {
    const end = i + 1 < tempos.length ? tempos[i + 1][0] : Infinity;
    const ticks = Math.min(tick, end) - tempos[i][0];
    if (ticks > 0) seconds += (ticks * 60) / (tempos[i][1] * facts.ticksPerBeat);
  }
  return seconds;
}
