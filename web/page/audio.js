// Sound for the page: a player of register streams through the OPL
// worklet, made on the first play (a browser lets a page sound only after
// a click or a key), and the offline rendering of a whole stream for the
// WAV download and the tests.
import { OPL3_EMULATOR_RATE, streamFault, tickStarts } from './opl-stream.js';

const WORKLET_URL = new URL('./opl-worklet.js', import.meta.url);

// The length of a stream in seconds.
export function streamSeconds(stream) {
  const starts = tickStarts(stream);
  return starts[starts.length - 1];
}

// A player; onChange(state) hears of every change of
// { loaded, playing, seconds, duration, speed, error }.
export function createPlayer(onChange) {
  const state = { loaded: false, playing: false, seconds: 0, duration: 0, speed: 0, error: '' };
  let context = null, node = null, stream = null, starting = null;
  const tell = () => onChange({ ...state });

  // The audio context and the worklet, once.
  async function start() {
    if (node) return;
    if (!starting) {
      starting = (async () => {
        if (!window.AudioContext || !window.AudioWorkletNode)
          throw new Error('this browser has no audio worklets, so it cannot play');
        context = new AudioContext();
        await context.audioWorklet.addModule(WORKLET_URL);
        node = new AudioWorkletNode(context, 'opl-stream', { outputChannelCount: [1] });
        node.port.onmessage = (event) => {
          const m = event.data;
          if (m.type === 'position') {
            state.seconds = m.seconds;
            state.playing = m.playing;
          } else if (m.type === 'ended') {
            state.playing = false;
          } else if (m.type === 'speed') {
            state.speed = m.factor;
          }
          tell();
        };
        node.connect(context.destination);
      })();
    }
    await starting;
  }

  function send(message) {
    if (node) node.port.postMessage(message);
  }

  return {
    // Takes a stream to play, from its start; the old one stops.
    load(newStream) {
      const fault = streamFault(newStream);
      if (fault) throw new Error(fault);
      stream = newStream;
      Object.assign(state, { loaded: true, playing: false, seconds: 0, error: '' });
      state.duration = streamSeconds(stream);
      send({ type: 'load', stream });
      tell();
    },
    unload() {
      stream = null;
      send({ type: 'pause' });
      Object.assign(state, { loaded: false, playing: false, seconds: 0, duration: 0 });
      tell();
    },
    // To be called from a click or a key press.
    async play() {
      if (!stream) return;
      try {
        const fresh = !node;
        await start();
        if (fresh) {
          send({ type: 'load', stream });
          send({ type: 'seek', seconds: state.seconds });
        }
        await context.resume();
        send({ type: 'play' });
      } catch (error) {
        state.error = String(error.message || error);
        tell();
      }
    },
    pause() {
      send({ type: 'pause' });
    },
    seek(seconds) {
      state.seconds = Math.min(Math.max(0, seconds), state.duration);
      send({ type: 'seek', seconds: state.seconds });
      tell();
    },
    state: () => ({ ...state }),
  };
}

// Renders a whole stream offline through the same worklet: { samples (a
// Float32Array), rate, seconds, wallSeconds (the time it took) }.
export async function renderOffline(stream, rate = OPL3_EMULATOR_RATE) {
  const fault = streamFault(stream);
  if (fault) throw new Error(fault);
  const seconds = streamSeconds(stream);
  const length = Math.max(1, Math.ceil(seconds * rate - 1e-9));
  const context = new OfflineAudioContext(1, length, rate);
  await context.audioWorklet.addModule(WORKLET_URL);
  const node = new AudioWorkletNode(context, 'opl-stream', {
    outputChannelCount: [1],
    processorOptions: { stream, play: true },
  });
  node.connect(context.destination);
  const started = performance.now();
  const buffer = await context.startRendering();
  const wallSeconds = (performance.now() - started) / 1000;
  return { samples: buffer.getChannelData(0), rate, seconds, wallSeconds };
}
