// The page around KAVEL: songs in (file picker, drop), the screen on a canvas,
// the keys and the mouse in, the MIDI out (the page's synthesizer or a Web
// MIDI port), and the exports. The program itself is kavel.js/kavel.wasm: one
// instance a run, so that every song starts from power-on.
//
// A live run is the simulated world paced to the audio clock: the program
// sleeps whenever its virtual time is more than a lead ahead of the sound,
// and every message it sends carries its own due time, which becomes a frame
// of the synthesizer or a Web MIDI timestamp.
/* global createKavel */
'use strict';

(() => {
  const screenWidth = 640;
  const screenHeight = 480;
  const sampleRate = 44100;
  // How far virtual time may run ahead of the sound: a little visible, more
  // while the tab is hidden, where the page's timers come about a second late.
  const leadVisibleUs = 50000;
  const leadHiddenUs = 2500000;
  // Virtual time 0 of a run is this far after the moment it starts.
  const startLatencyS = 0.15;
  const workletModules = ['libfluidsynth-2.3.0.js', 'js-synthesizer.worklet.js', 'kavel-worklet.js'];

  const el = (id) => document.getElementById(id);
  const canvas = el('screen');
  const context2d = canvas.getContext('2d');
  const image = context2d.createImageData(screenWidth, screenHeight);

  const page = {
    songs: [],           // {name, bytes}
    current: -1,
    run: null,           // the live run
    soundfont: null,     // ArrayBuffer of the SoundFont in use
    soundfontName: 'TimGM6mb.sf2',
    audio: null,         // AudioContext
    synth: null,         // its AudioWorkletNode
    synthReady: null,    // Promise of it
    midiAccess: null,
    output: 'synth',     // or a Web MIDI output's id
    snapshot: null,      // tests: {ms, resolve} a picture of the canvas at a key read
  };

  function log(line) {
    const box = el('log');
    box.textContent += (box.textContent ? '\n' : '') + line;
    box.scrollTop = box.scrollHeight;
  }

  function notice(text) { el('notice').textContent = text; }

  // ---- Program instances ---------------------------------------------------

  // A name in the instance's file system: the song's own base name, never one
  // that would read as an option (a DOS option begins with / or -).
  function fsName(name) {
    const base = String(name).split(/[\\/]/).pop().replace(/\0/g, '') || 'song.rcp';
    return base;
  }
  function argName(name) { return /^[-/]/.test(name) ? './' + name : name; }

  async function instance(host, out) {
    let exited;
    out.exit = new Promise((resolve) => { exited = resolve; });
    const module = await createKavel({
      noInitialRun: true,
      kavelHost: host,
      print: (s) => out.stdout.push(s),
      printErr: (s) => out.stderr.push(s),
      // Called once the program has ended, not when main gives way to a sleep.
      onExit: (status) => exited(status),
    });
    return module;
  }

  // An offline run, as `kavel --offline ARGS song` on the desktop: the
  // files named in outputs come back as bytes.
  async function runOffline(song, args, outputs = []) {
    const out = { stdout: [], stderr: [] };
    const module = await instance({}, out);
    const name = fsName(song.name);
    module.FS.writeFile(name, song.bytes);
    const started = performance.now();
    try {
      module.callMain(['--offline', ...args, argName(name)]);
    } catch (e) {
      if (!(e && e.name === 'ExitStatus')) throw e;
    }
    const status = await out.exit;
    const ms = performance.now() - started;
    const files = {};
    // The files are the page's own: the modes the run gave them do not matter.
    module.FS.ignorePermissions = true;
    for (const f of outputs) {
      try { files[f] = module.FS.readFile(f); } catch (e) { /* not made */ }
    }
    return { status, stdout: out.stdout.join('\n'), stderr: out.stderr.join('\n'), files, ms };
  }

  // ---- The page's synthesizer ----------------------------------------------

  async function defaultSoundfont() {
    if (!page.soundfont) {
      const response = await fetch(page.soundfontName);
      if (!response.ok) throw new Error('the SoundFont ' + page.soundfontName + ' is not on the server');
      page.soundfont = await response.arrayBuffer();
    }
    return page.soundfont;
  }

  // A synthesizer node in ctx with the SoundFont loaded.
  async function synthNode(ctx) {
    for (const m of workletModules) await ctx.audioWorklet.addModule(m);
    const node = new AudioWorkletNode(ctx, 'kavel-synth', { numberOfInputs: 0, outputChannelCount: [2] });
    const soundfont = await defaultSoundfont();
    await new Promise((resolve, reject) => {
      node.port.onmessage = (e) => {
        if (e.data.type === 'loaded') resolve();
        else if (e.data.type === 'error') reject(new Error('the SoundFont does not load: ' + e.data.what));
      };
      node.port.postMessage({ type: 'soundfont', data: soundfont.slice(0) });
    });
    node.connect(ctx.destination);
    return node;
  }

  function ping(node) {
    return new Promise((resolve) => {
      const id = Math.random();
      const before = node.port.onmessage;
      node.port.onmessage = (e) => {
        if (e.data.type === 'pong' && e.data.id === id) { node.port.onmessage = before; resolve(e.data.frame); }
      };
      node.port.postMessage({ type: 'ping', id });
    });
  }

  // The page's audio, made on the first gesture (as browsers require); the
  // synthesizer comes up with it.
  function startAudio() {
    if (!page.audio) {
      page.audio = new AudioContext({ sampleRate, latencyHint: 'interactive' });
      page.synthReady = synthNode(page.audio).then((node) => { page.synth = node; return node; },
        (e) => { log('kavel: ' + e.message); throw e; });
    }
    if (page.audio.state === 'suspended') page.audio.resume();
    return page.synthReady;
  }

  function audioRunning() { return page.audio && page.audio.state === 'running'; }

  // ---- The render ----------------------------------------------------------

  // The score an offline run writes for --render: "<frame> <hex bytes>"
  // lines, then "end <frames>".
  function parseScore(text) {
    const frames = [];
    const messages = [];
    let end = 0;
    for (const line of text.split('\n')) {
      if (!line) continue;
      const parts = line.split(' ');
      if (parts[0] === 'end') { end = Number(parts[1]); continue; }
      frames.push(Number(parts[0]));
      messages.push(Uint8Array.from(parts.slice(1), (h) => parseInt(h, 16)));
    }
    return { frames, messages, end };
  }

  // 44.1 kHz 16-bit stereo, as the desktop's --render writes it.
  function wavFile(buffer) {
    const frames = buffer.length;
    const bytes = new Uint8Array(44 + frames * 4);
    const view = new DataView(bytes.buffer);
    const text = (at, s) => { for (let i = 0; i < s.length; ++i) bytes[at + i] = s.charCodeAt(i); };
    text(0, 'RIFF'); view.setUint32(4, 36 + frames * 4, true); text(8, 'WAVEfmt ');
    view.setUint32(16, 16, true); view.setUint16(20, 1, true); view.setUint16(22, 2, true);
    view.setUint32(24, sampleRate, true); view.setUint32(28, sampleRate * 4, true);
    view.setUint16(32, 4, true); view.setUint16(34, 16, true); text(36, 'data');
    view.setUint32(40, frames * 4, true);
    const left = buffer.getChannelData(0);
    const right = buffer.getChannelData(1);
    const s16 = (x) => Math.max(-32768, Math.min(32767, Math.round(x * 32766)));
    for (let i = 0, at = 44; i < frames; ++i, at += 4) {
      view.setInt16(at, s16(left[i]), true);
      view.setInt16(at + 2, s16(right[i]), true);
    }
    return bytes;
  }

  async function renderWav(song) {
    const r = await runOffline(song, ['--render=render.score'], ['render.score']);
    if (r.status !== 0 || !r.files['render.score']) throw new Error(r.stderr || 'the render did not run');
    const score = parseScore(new TextDecoder().decode(r.files['render.score']));
    const ctx = new OfflineAudioContext(2, score.end, sampleRate);
    const node = await synthNode(ctx);
    node.port.postMessage({ type: 'midi', frames: score.frames, messages: score.messages });
    await ping(node);
    return wavFile(await ctx.startRendering());
  }

  // ---- Live runs ----------------------------------------------------------

  function webMidiOutput() {
    if (page.output === 'synth' || !page.midiAccess) return null;
    return page.midiAccess.outputs.get(page.output) || null;
  }

  function stopRun() {
    const run = page.run;
    if (!run) return;
    page.run = null;
    run.stopped = true;
    // The instance is dropped where it sleeps; what it scheduled is taken back.
    if (run.synth) run.synth.port.postMessage({ type: 'silence' });
    if (run.midi) {
      if (run.midi.clear) run.midi.clear();
      for (let ch = 0; ch < 16; ++ch) { run.midi.send([0xB0 | ch, 123, 0]); run.midi.send([0xB0 | ch, 120, 0]); }
    }
    // Quit as ESC with shift: unpaced now, the program reaches its next key
    // read at once and takes its way out.
    if (run.module) pressKey(run.module, 'Escape', 0, true, false);
  }

  async function play(index, extraArgs = []) {
    stopRun();
    const song = page.songs[index];
    if (!song) return null;
    page.current = index;
    showSongs();
    el('export-mid').disabled = el('export-wav').disabled = false;
    const midi = webMidiOutput();
    const run = { song, stopped: false, synth: null, midi, leads: [], messages: 0, originS: 0, originMs: 0,
      frames: [], pending: [], flushQueued: false, started: performance.now(), out: { stdout: [], stderr: [] } };
    page.run = run;
    page.lastRun = run;
    if (!midi) {
      run.synth = await startAudio().catch(() => null);
      if (page.run !== run) return null;
    }
    if (!midi && !audioRunning()) notice('Click or press a key to start the sound.');
    else notice('');

    const flush = () => {
      run.flushQueued = false;
      if (run.stopped || !run.synth || !run.frames.length) return;
      run.synth.port.postMessage({ type: 'midi', frames: run.frames, messages: run.pending });
      run.frames = [];
      run.pending = [];
    };
    // Web MIDI (or a page without audio) runs on the page's own clock.
    const clockUs = () => (midi || !page.audio ? (performance.now() - run.originMs) * 1000
      : (page.audio.currentTime - run.originS) * 1e6);
    const host = {
      canvas: true,
      audioNowUs: () => (run.stopped ? NaN : clockUs()),
      leadUs: () => (document.hidden ? leadHiddenUs : leadVisibleUs),
      midi: (bytes, timeUs) => {
        if (run.stopped) return;
        run.messages++;
        run.leads.push(timeUs - clockUs());
        if (midi) {
          midi.send(bytes, run.originMs + timeUs / 1000);
          return;
        }
        if (!run.synth) return;
        run.frames.push(Math.round(run.originS * sampleRate) + Math.floor(timeUs * sampleRate / 1e6));
        run.pending.push(bytes);
        if (!run.flushQueued) { run.flushQueued = true; queueMicrotask(flush); }
      },
      title: (text) => { document.title = text ? 'KAVEL - ' + text : 'KAVEL'; },
      keyRead: (ms) => {
        const s = page.snapshot;
        if (s && page.run === run && ms >= s.ms) { page.snapshot = null; present(); s.resolve(ms); }
      },
    };
    run.module = await instance(host, run.out);
    if (page.run !== run) return null;
    const name = fsName(song.name);
    run.module.FS.writeFile(name, song.bytes);
    run.exit = run.out.exit.then((status) => {
      run.status = status;
      run.ms = performance.now() - run.started;
      for (const line of run.out.stdout.concat(run.out.stderr)) log(line);
      if (page.run !== run) return status;
      page.run = null;
      // As the desktop plays several songs: the next one when this ended by itself.
      if (status === 0 && !run.quit && page.current + 1 < page.songs.length) play(page.current + 1);
      return status;
    });
    // Virtual time 0: now and a little, on the clock that paces the run.
    run.originMs = performance.now() + startLatencyS * 1000;
    if (page.audio) run.originS = page.audio.currentTime + startLatencyS;
    try {
      run.module.callMain([...extraArgs, argName(name)]);
    } catch (e) {
      if (!(e && e.name === 'ExitStatus')) throw e;
    }
    requestAnimationFrame(() => presentLoop(run));
    return run;
  }

  // ---- The screen ---------------------------------------------------------

  function present() {
    const run = page.run;
    if (!run || !run.module) return;
    const started = performance.now();
    const ptr = run.module._kavel_frame();
    if (ptr) {
      image.data.set(run.module.HEAPU8.subarray(ptr, ptr + screenWidth * screenHeight * 4));
      context2d.putImageData(image, 0, 0);
      // The figures (bench/web_figures.mjs) ask for the time of each present.
      if (page.presentMs && page.presentMs.length < 100000) page.presentMs.push(performance.now() - started);
    }
  }

  function presentLoop(run) {
    if (page.run !== run) return;
    present();
    requestAnimationFrame(() => presentLoop(run));
  }

  // The largest whole scale that fits (sharp pixels); below 1, what fits.
  function scaleScreen() {
    const stage = document.fullscreenElement === canvas ? { w: screen.width, h: screen.height }
      : { w: el('stage').clientWidth, h: el('stage').clientHeight };
    let scale = Math.min(stage.w / screenWidth, stage.h / screenHeight);
    if (scale >= 1) scale = Math.floor(scale);
    canvas.style.width = Math.floor(screenWidth * scale) + 'px';
    canvas.style.height = Math.floor(screenHeight * scale) + 'px';
  }
  window.addEventListener('resize', scaleScreen);
  document.addEventListener('fullscreenchange', scaleScreen);

  // ---- Keys and the mouse -------------------------------------------------

  // A key into the program, between its sleeps: the name through the
  // program's own buffer, never its stack.
  function pressKey(module, key, digit, shift, ctrl) {
    module.stringToUTF8(key, module._kavel_key_buffer(), 32);
    module._kavel_key(digit, shift ? 1 : 0, ctrl ? 1 : 0);
  }

  const pageKeys = new Set(['Tab', 'Escape', 'Enter', 'Backspace', 'Home', 'End', 'PageUp', 'PageDown', 'Insert',
    'Delete', 'ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', ' ', 'F1', 'F2', 'F3', 'F4', 'F5', 'F6', 'F7', 'F8',
    'F9', 'F10']);

  document.addEventListener('keydown', (e) => {
    if (e.target instanceof HTMLInputElement || e.target instanceof HTMLSelectElement) return;
    startAudio();
    if (e.key === 'F11') {
      e.preventDefault();
      if (document.fullscreenElement) document.exitFullscreen();
      else canvas.requestFullscreen();
      return;
    }
    const run = page.run;
    if (!run || !run.module) return;
    if (e.key === 'Shift') { run.module._kavel_shift(1); return; }
    if (e.altKey || e.metaKey) return;
    if (pageKeys.has(e.key) || e.key.length === 1) e.preventDefault();
    const digit = /^Digit[0-9]$/.test(e.code) ? Number(e.code[5]) : 0;
    pressKey(run.module, e.key, digit, e.shiftKey, e.ctrlKey);
    if (e.key === 'Escape' && e.shiftKey) run.quit = true;
  });
  document.addEventListener('keyup', (e) => {
    if (e.key === 'Shift' && page.run && page.run.module) page.run.module._kavel_shift(0);
  });

  function pixelRow(e) {
    return Math.max(0, Math.min(screenHeight - 1, Math.floor(e.offsetY * screenHeight / canvas.clientHeight)));
  }
  canvas.addEventListener('wheel', (e) => {
    e.preventDefault();
    if (page.run && page.run.module && e.deltaY) page.run.module._kavel_mouse(e.deltaY < 0 ? 1 : -1, pixelRow(e), e.shiftKey ? 1 : 0);
  }, { passive: false });
  canvas.addEventListener('mousedown', (e) => {
    startAudio();
    canvas.focus();
    if (e.button === 0 && page.run && page.run.module) page.run.module._kavel_mouse(0, pixelRow(e), e.shiftKey ? 1 : 0);
  });
  document.addEventListener('pointerdown', () => startAudio());
  const audioStarted = () => { if (audioRunning() && page.run && !page.run.midi) notice(''); };
  document.addEventListener('pointerup', () => setTimeout(audioStarted, 50));
  document.addEventListener('keyup', () => setTimeout(audioStarted, 50));

  // ---- Songs, SoundFonts, outputs ----------------------------------------

  function showSongs() {
    const list = el('songs');
    list.textContent = '';
    page.songs.forEach((song, i) => {
      const item = document.createElement('li');
      item.textContent = song.name;
      if (i === page.current) item.className = 'playing';
      item.addEventListener('click', () => { startAudio(); play(i); });
      list.appendChild(item);
    });
  }

  const isSoundfont = (name) => /\.sf2$/i.test(name);

  async function takeFiles(files) {
    const songs = [];
    for (const file of files) {
      const bytes = new Uint8Array(await file.arrayBuffer());
      if (isSoundfont(file.name)) await useSoundfont(file.name, bytes.buffer);
      else songs.push({ name: file.name, bytes });
    }
    if (!songs.length) return;
    songs.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    const first = page.songs.length;
    page.songs.push(...songs);
    showSongs();
    await play(first);
  }

  async function useSoundfont(name, data) {
    page.soundfont = data;
    page.soundfontName = name;
    log('kavel: SoundFont ' + name);
    if (page.audio) {
      // A new synthesizer with it; the song starts again on it.
      if (page.synth) page.synth.disconnect();
      page.synthReady = synthNode(page.audio).then((node) => { page.synth = node; return node; });
      await page.synthReady.catch((e) => log('kavel: ' + e.message));
      if (page.current >= 0) play(page.current);
    }
  }

  el('song-files').addEventListener('change', (e) => { startAudio(); takeFiles([...e.target.files]); e.target.value = ''; });
  el('soundfont-file').addEventListener('change', async (e) => {
    const file = e.target.files[0];
    if (file) await useSoundfont(file.name, await file.arrayBuffer());
    e.target.value = '';
  });

  const stage = el('stage');
  stage.addEventListener('dragover', (e) => { e.preventDefault(); stage.classList.add('dropping'); });
  stage.addEventListener('dragleave', () => stage.classList.remove('dropping'));
  document.addEventListener('dragover', (e) => e.preventDefault());
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    stage.classList.remove('dropping');
    startAudio();
    takeFiles([...e.dataTransfer.files]);
  });

  async function listMidiPorts() {
    if (!navigator.requestMIDIAccess) return;
    try {
      // Exclusives are part of every song (the GS reset first of all).
      page.midiAccess = await navigator.requestMIDIAccess({ sysex: true });
    } catch (e) {
      log('kavel: no Web MIDI (' + e.message + '); the page\'s synthesizer plays');
      return;
    }
    const select = el('output');
    const fill = () => {
      const chosen = select.value;
      select.length = 1;
      for (const out of page.midiAccess.outputs.values()) {
        const option = document.createElement('option');
        option.value = out.id;
        option.textContent = 'MIDI: ' + out.name;
        select.appendChild(option);
      }
      select.value = [...select.options].some((o) => o.value === chosen) ? chosen : 'synth';
      page.output = select.value;
    };
    fill();
    page.midiAccess.onstatechange = fill;
  }
  el('output').addEventListener('change', (e) => {
    page.output = e.target.value;
    if (page.output === 'synth') startAudio();
    if (page.current >= 0) play(page.current);
  });
  el('output').addEventListener('focus', () => { if (!page.midiAccess) listMidiPorts(); });

  // ---- Exports ------------------------------------------------------------

  function download(bytes, name, type) {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  }
  const baseName = (name) => fsName(name).replace(/\.[^.]*$/, '') || 'song';

  async function exportMidi(song) {
    const r = await runOffline(song, ['--export=export.mid'], ['export.mid']);
    if (r.stderr) log(r.stderr);
    if (r.status !== 0 || !r.files['export.mid']) throw new Error(r.stderr || 'the export did not run');
    return r.files['export.mid'];
  }

  el('export-mid').addEventListener('click', async () => {
    const song = page.songs[page.current];
    if (!song) return;
    try { download(await exportMidi(song), baseName(song.name) + '.mid', 'audio/midi'); } catch (e) { log('kavel: ' + e.message); }
  });
  el('export-wav').addEventListener('click', async () => {
    const song = page.songs[page.current];
    if (!song) return;
    el('export-wav').disabled = true;
    try { download(await renderWav(song), baseName(song.name) + '.wav', 'audio/wav'); } catch (e) { log('kavel: ' + e.message); }
    el('export-wav').disabled = false;
  });

  scaleScreen();

  // What the page's tests drive (and a console user may).
  window.kavelPage = {
    page, runOffline, renderWav, exportMidi, play, stopRun, takeFiles, startAudio, parseScore, listMidiPorts,
    // A picture of the canvas at the first key read at or after ms of the
    // live run's virtual time: the moment a --screenshot of the same ms is taken.
    snapshotAt: (ms) => new Promise((resolve) => { page.snapshot = { ms, resolve }; }),
    canvasPixels: () => context2d.getImageData(0, 0, screenWidth, screenHeight).data,
  };
})();
