// The audio worklet that sounds a register stream through the OPL
// emulator, at the rate of its audio context. Its port takes
//   { type: 'load', stream }   a checked register stream (opl-stream.js),
//                              paused at its start
//   { type: 'play' } / { type: 'pause' } / { type: 'seek', seconds }
// and sends
//   { type: 'position', seconds, playing }   about ten times a second and
//                                            at every change
//   { type: 'ended' }                        when the song has played out
//   { type: 'speed', factor }                seconds of audio made per
//                                            second of its own time, now
//                                            and then while it plays
// With processorOptions { stream, play: true } it starts at once: that is
// the offline rendering of a whole song.
import OPL3 from './vendor/opl3.js';
import { oplLength, oplPosition, oplRender, oplRenderer, oplSeek } from './opl-stream.js';

const POSITION_EVERY = 0.1;  // seconds of audio between position messages
const SPEED_EVERY = 2;       // seconds of audio between speed messages

class OplStreamProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.renderer = null;
    this.playing = false;
    this.sinceReport = 0;
    this.work = { audio: 0, milliseconds: 0 };
    this.port.onmessage = (event) => this.receive(event.data);
    const start = options && options.processorOptions;
    if (start && start.stream) this.receive({ type: 'load', stream: start.stream, play: start.play });
  }

  receive(message) {
    if (message.type === 'load') {
      this.renderer = oplRenderer(OPL3, message.stream, sampleRate);
      this.playing = !!message.play;
    } else if (!this.renderer) {
      return;
    } else if (message.type === 'play') {
      if (oplPosition(this.renderer) >= this.renderer.duration) oplSeek(this.renderer, 0);
      this.playing = true;
    } else if (message.type === 'pause') {
      this.playing = false;
    } else if (message.type === 'seek') {
      oplSeek(this.renderer, Number(message.seconds) || 0);
    }
    this.report();
  }

  report() {
    this.sinceReport = 0;
    this.port.postMessage({
      type: 'position',
      seconds: this.renderer ? oplPosition(this.renderer) : 0,
      playing: this.playing,
    });
  }

  process(inputs, outputs) {
    const channels = outputs[0];
    if (!this.playing || !this.renderer || channels.length === 0) return true;
    const started = Date.now();
    const made = oplRender(this.renderer, channels[0]);
    this.work.milliseconds += Date.now() - started;
    this.work.audio += made / sampleRate;
    for (let c = 1; c < channels.length; c++) channels[c].set(channels[0]);
    this.sinceReport += made / sampleRate;
    if (made < channels[0].length || oplPosition(this.renderer) >= oplLength(this.renderer) / sampleRate) {
      this.playing = false;
      this.report();
      this.port.postMessage({ type: 'ended' });
    } else if (this.sinceReport >= POSITION_EVERY) {
      this.report();
    }
    if (this.work.audio >= SPEED_EVERY && this.work.milliseconds > 0) {
      this.port.postMessage({ type: 'speed', factor: this.work.audio / (this.work.milliseconds / 1000) });
      this.work = { audio: 0, milliseconds: 0 };
    }
    return true;
  }
}

registerProcessor('opl-stream', OplStreamProcessor);
