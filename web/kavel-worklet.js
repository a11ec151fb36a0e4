// The page's synthesizer: FluidSynth (js-synthesizer's bundle of FluidSynth
// 2.3.0, loaded into this scope before this file) in an AudioWorklet. Each
// MIDI message comes with the frame it is due at and is handed to the
// synthesizer at that very frame: the audio is rendered up to it first, as
// the desktop's synthesizer and its --render do.
/* global AudioWorkletGlobalScope, sampleRate, currentFrame */

// What the two scripts before this one leave on the scope's interface object.
const { JSSynth, wasmModule, addOnPostRun } = AudioWorkletGlobalScope;

// FluidSynth's own default: the desktop's synthesizer leaves it as it is, and
// js-synthesizer would start at 0.5.
const synthGain = 0.2;

// A Roland GS reset (F0 41 dev 42 12 40 00 7F ..): FluidSynth knows the GM
// system on but not this one; a GS module goes back to its power-on state.
function isGsReset(m) {
  return m.length >= 9 && m[1] === 0x41 && m[3] === 0x42 && m[4] === 0x12 &&
    (m[5] === 0x40 || m[5] === 0x00) && m[6] === 0x00 && m[7] === 0x7F;
}

function apply(synth, m) {
  const status = m[0];
  if (status < 0xF0) {
    const ch = status & 0x0F;
    if (m.length < ((status & 0xE0) === 0xC0 ? 2 : 3)) return;
    switch (status & 0xF0) {
      case 0x80: synth.midiNoteOff(ch, m[1]); break;
      case 0x90: synth.midiNoteOn(ch, m[1], m[2]); break;
      case 0xA0: synth.midiKeyPressure(ch, m[1], m[2]); break;
      case 0xB0: synth.midiControl(ch, m[1], m[2]); break;
      case 0xC0: synth.midiProgramChange(ch, m[1]); break;
      case 0xD0: synth.midiChannelPressure(ch, m[1]); break;
      case 0xE0: synth.midiPitchBend(ch, m[1] | (m[2] << 7)); break;
    }
    return;
  }
  if (status !== 0xF0 || m.length < 2 || m[m.length - 1] !== 0xF7) return;   // clock and the rest
  if (isGsReset(m)) synth.midiSystemReset();
  else synth.midiSysEx(m.subarray(1, m.length - 1));
}

class KavelSynth extends AudioWorkletProcessor {
  constructor() {
    super();
    this.synth = null;
    this.loaded = false;
    this.queue = [];        // {frame, bytes}, in the order sent
    this.head = 0;
    this.pending = [];      // what came before FluidSynth was up
    this.port.onmessage = (e) => (this.synth ? this.take(e.data) : this.pending.push(e.data));
    // No waitForReady in a worklet: the bundle's run is watched directly.
    const start = () => {
      this.synth = new JSSynth.Synthesizer();
      this.synth.init(sampleRate, { midiBankSelect: 'gs', initialGain: synthGain });
      for (const d of this.pending) this.take(d);
      this.pending = [];
    };
    if (wasmModule.calledRun) start();
    else addOnPostRun(start);
  }

  take(d) {
    switch (d.type) {
      case 'soundfont':
        this.synth.loadSFont(d.data).then(
          () => { this.loaded = true; this.port.postMessage({ type: 'loaded' }); },
          (e) => this.port.postMessage({ type: 'error', what: String(e) }));
        break;
      case 'midi':   // d.frames[i]: the frame of d.messages[i] (Uint8Array)
        for (let i = 0; i < d.frames.length; ++i) this.queue.push({ frame: d.frames[i], bytes: d.messages[i] });
        break;
      case 'silence':   // a run ended or was cut: nothing of it sounds on
        this.queue = [];
        this.head = 0;
        for (let ch = 0; ch < 16; ++ch) { this.synth.midiControl(ch, 123, 0); this.synth.midiControl(ch, 120, 0); }
        break;
      case 'ping':
        this.port.postMessage({ type: 'pong', id: d.id, frame: currentFrame });
        break;
    }
  }

  renderPart(out, from, to) {
    if (to <= from) return;
    this.synth.render([out[0].subarray(from, to), out[1].subarray(from, to)]);
  }

  process(inputs, outputs) {
    const out = outputs[0];
    if (!this.loaded || out.length < 2) return true;
    const n = out[0].length;
    const start = currentFrame;
    let done = 0;
    while (this.head < this.queue.length && this.queue[this.head].frame < start + n) {
      const at = Math.max(0, this.queue[this.head].frame - start);
      this.renderPart(out, done, at);
      done = Math.max(done, at);
      apply(this.synth, this.queue[this.head++].bytes);
    }
    this.renderPart(out, done, n);
    if (this.head > 4096) {
      this.queue = this.queue.slice(this.head);
      this.head = 0;
    }
    return true;
  }
}

registerProcessor('kavel-synth', KavelSynth);
