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

// The synthesizer's 32 channels: port A's 1-16, then port B's 1-16, as the
// desktop's synthesizer has them.
const portChannels = 16;
const synthChannels = 2 * portChannels;
const portBDrumChannel = portChannels + 9;

// A fresh channel's controller values, as port B's GS reset puts them back
// (FluidSynth's system reset would take port A's channels too). The data
// entry, the parameter numbers and the mode messages are left out: their
// writes do more than set a value.
const keptController = (n) => n !== 6 && n !== 38 && (n < 96 || n > 101) && n < 120;
function readPortDefaults(synth) {
  const raw = synth.getRawSynthesizer();
  const at = wasmModule._malloc(4);
  const cc = new Int32Array(128);
  for (let n = 0; n < 128; ++n) {
    if (!keptController(n)) continue;
    wasmModule._fluid_synth_get_cc(raw, portChannels, n, at);
    cc[n] = wasmModule.HEAP32[at >> 2];
  }
  wasmModule._free(at);
  return cc;
}

// Port B's tenth channel is its rhythm part, as port A's is.
function portBDrums(synth) {
  synth.midiSetChannelType(portBDrumChannel, true);
  synth.midiProgramChange(portBDrumChannel, 0);
}

// A GS reset on port B: its module's 16 parts go back to their power-on
// state; port A's stay as they are.
function resetPortB(synth, defaults) {
  for (let ch = portChannels; ch < synthChannels; ++ch) {
    synth.midiControl(ch, 120, 0);
    synth.midiControl(ch, 121, 0);
    for (let n = 0; n < 120; ++n) if (keptController(n)) synth.midiControl(ch, n, defaults[n]);
    synth.midiPitchBend(ch, 8192);
    synth.midiPitchWheelSensitivity(ch, 2);
    synth.midiProgramChange(ch, 0);
  }
  portBDrums(synth);
}

// port: 0 A (channels 1-16), 1 B (channels 17-32).
function apply(synth, m, port, defaults) {
  const status = m[0];
  if (status < 0xF0) {
    const ch = (status & 0x0F) + (port ? portChannels : 0);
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
  if (isGsReset(m)) {
    if (port) {
      resetPortB(synth, defaults);
      return;
    }
    synth.midiSystemReset();
    portBDrums(synth);
    return;
  }
  synth.midiSysEx(m.subarray(1, m.length - 1));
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
      this.synth.init(sampleRate, { midiBankSelect: 'gs', initialGain: synthGain, midiChannelCount: synthChannels });
      this.defaults = readPortDefaults(this.synth);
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
          () => { portBDrums(this.synth); this.loaded = true; this.port.postMessage({ type: 'loaded' }); },
          (e) => this.port.postMessage({ type: 'error', what: String(e) }));
        break;
      case 'midi':   // d.frames[i]: the frame of d.messages[i] (Uint8Array), d.ports[i] its port
        for (let i = 0; i < d.frames.length; ++i) {
          this.queue.push({ frame: d.frames[i], bytes: d.messages[i], port: d.ports ? d.ports[i] : 0 });
        }
        break;
      case 'silence':   // a run ended or was cut: nothing of it sounds on
        this.queue = [];
        this.head = 0;
        for (let ch = 0; ch < synthChannels; ++ch) { this.synth.midiControl(ch, 123, 0); this.synth.midiControl(ch, 120, 0); }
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
      const m = this.queue[this.head++];
      apply(this.synth, m.bytes, m.port, this.defaults);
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
