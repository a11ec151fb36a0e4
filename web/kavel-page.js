// The page around KAVEL: songs in (the demo, ?song=, the file picker, a
// drop), the screen on a canvas, the keys, the controls and the mouse in, the
// MIDI out (the page's synthesizer or Web MIDI ports), and the downloads. The
// program itself is kavel.js/kavel.wasm: one instance a run, so that every
// song starts from power-on; the downloads run it in a worker
// (kavel-worker.js), off the page's thread.
//
// A live run is the simulated world paced to the audio clock: the program
// sleeps whenever its virtual time is more than a lead ahead of the sound,
// and every message it sends carries its own due time, which becomes a frame
// of the synthesizer or a Web MIDI timestamp. The picture is held back by as
// much, so that what is lit is what is heard.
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
  // Virtual time 0 of a run is this far after the moment its sound can start.
  const startLatencyS = 0.15;
  const workletModules = ['libfluidsynth-2.3.0.js', 'js-synthesizer.worklet.js', 'kavel-worklet.js'];
  const defaultSoundfontName = 'TimGM6mb.sf2';
  // The page's files and its SoundFont, kept for the next visit (sw.js too).
  const cacheName = 'kavel-page';
  // How long the song list's timeline reaches (a song that repeats for ever).
  const timelineUs = 30 * 60 * 1000000;

  const el = (id) => document.getElementById(id);
  const canvas = el('screen');
  const context2d = canvas.getContext('2d');
  const stage = el('stage');

  const page = {
    songs: [],           // {name, bytes, error}
    current: -1,
    run: null,           // the live run
    lastRun: null,
    soundfont: null,     // ArrayBuffer of a SoundFont the user gave, or null: the page's own
    soundfontName: defaultSoundfontName,
    defaultSoundfont: null,   // Promise of the page's own SoundFont
    audio: null,         // AudioContext
    gain: null,          // its volume
    synth: null,         // its AudioWorkletNode
    synthReady: null,    // Promise of it
    midiAccess: null,
    output: 'synth',     // or a Web MIDI output's id
    outputB: 'fold',     // port B's Web MIDI output, or port A's
    snapshot: null,      // tests: {ms, resolve} a picture of the canvas at a key read
    presentMs: null,     // the figures: the time each present took
    shownLagUs: null,    // the figures: how far each picture came after its sound
    events: [],          // tests: what the page did, in order ('worker running' ...)
    played: [],          // tests: the songs whose runs started, in order
    lines: { file: '', loading: '', work: '', gesture: '', song: '' },
  };

  // ---- Lines -----------------------------------------------------------------

  function log(line) {
    if (!line) return;
    const box = el('log');
    box.textContent += (box.textContent ? '\n' : '') + line;
    box.scrollTop = box.scrollHeight;
  }

  // A line of the program as the page's user reads it: the files of the run
  // by the names the user gets them as, and no option the page has not.
  function cleanLine(line, names = {}) {
    let out = String(line);
    for (const [inner, outer] of Object.entries(names)) out = out.split(inner).join(outer);
    return out.replace(/; --max-passes=N for more$/, '');
  }
  const withPrefix = (text) => (/^kavel: /.test(text) ? text : 'kavel: ' + text);
  const logError = (e, names) => log(withPrefix(cleanLine(e && e.message ? e.message : String(e), names)));

  // The one line over the screen: the first that has something to say.
  function showNotice() {
    const l = page.lines;
    el('notice').textContent = l.file || l.loading || l.gesture || l.work || l.song;
  }
  function line(which, text) {
    page.lines[which] = text;
    showNotice();
  }

  // ---- Program instances ---------------------------------------------------

  // A name in the instance's file system: the song's own base name.
  function fsName(name) {
    return String(name).split(/[\\/]/).pop().replace(/\0/g, '') || 'song.rcp';
  }
  function argName(name) { return /^[-/]/.test(name) ? './' + name : name; }

  // A live run's lines reach the log as the program says them (a song's
  // control files left out are said before its screen, as on the desktop).
  async function instance(host, out) {
    let exited;
    out.exit = new Promise((resolve) => { exited = resolve; });
    const say = (lines) => (s) => { lines.push(s); log(cleanLine(s)); };
    return createKavel({
      noInitialRun: true,
      kavelHost: host,
      print: say(out.stdout),
      printErr: say(out.stderr),
      // Called once the program has ended, not when main gives way to a sleep.
      onExit: (status) => exited(status),
    });
  }

  // ---- The worker: offline runs and WAV files --------------------------------

  let workerSerial = 0;
  const workerWaiting = new Map();
  function worker() {
    if (!page.worker) {
      page.worker = new Worker('kavel-worker.js');
      page.worker.onmessage = (e) => {
        const w = workerWaiting.get(e.data.id);
        if (!w) return;
        if (e.data.running) {
          page.events.push('worker running ' + e.data.id);
          return;
        }
        workerWaiting.delete(e.data.id);
        page.events.push('worker done ' + e.data.id);
        if (e.data.error) w.reject(new Error(e.data.error));
        else w.resolve(e.data.result);
      };
      page.worker.onerror = (e) => {
        for (const w of workerWaiting.values()) w.reject(new Error(e.message || 'the worker stopped'));
        workerWaiting.clear();
        page.worker = null;
      };
    }
    return page.worker;
  }
  function inWorker(message) {
    const id = ++workerSerial;
    return new Promise((resolve, reject) => {
      workerWaiting.set(id, { resolve, reject });
      worker().postMessage({ ...message, id });
    });
  }

  // An offline run, as `kavel --offline ARGS song` on the desktop: the
  // files named in outputs come back as bytes.
  function runOffline(song, args, outputs = []) {
    return inWorker({ type: 'run', name: fsName(song.name), bytes: song.bytes, args, outputs });
  }

  // ---- The SoundFont and the page's synthesizer ----------------------------------

  const megabytes = (n) => (n / 1048576).toFixed(1);

  // The page's own SoundFont: from the page's cache, or fetched (its progress
  // on the screen) and kept there for the next visit.
  function defaultSoundfont() {
    if (!page.defaultSoundfont) {
      page.defaultSoundfont = (async () => {
        let cache = null;
        try { cache = await caches.open(cacheName); } catch (e) { /* no cache here: fetched each visit */ }
        const kept = cache && (await cache.match(defaultSoundfontName));
        if (kept) return kept.arrayBuffer();
        line('loading', 'Loading the SoundFont…');
        const response = await fetch(defaultSoundfontName);
        if (!response.ok) throw new Error('the SoundFont ' + defaultSoundfontName + ' is not on the server');
        const total = Number(response.headers.get('Content-Length')) || 0;
        const reader = response.body.getReader();
        const parts = [];
        let got = 0;
        for (;;) {
          const { done, value } = await reader.read();
          if (done) break;
          parts.push(value);
          got += value.length;
          line('loading', 'Loading the SoundFont: ' + megabytes(got) + (total ? ' of ' + megabytes(total) : '') + ' MB');
        }
        const bytes = new Uint8Array(got);
        let at = 0;
        for (const p of parts) { bytes.set(p, at); at += p.length; }
        if (cache) {
          await cache.put(defaultSoundfontName, new Response(bytes.slice(0),
            { headers: { 'Content-Type': 'application/octet-stream' } })).catch(() => {});
        }
        return bytes.buffer;
      })();
      page.defaultSoundfont.then(() => line('loading', ''), (e) => {
        page.defaultSoundfont = null;
        line('loading', '');
        logError(e);
      });
    }
    return page.defaultSoundfont;
  }

  function workletReady(ctx) {
    if (!ctx.kavelModules) {
      ctx.kavelModules = (async () => { for (const m of workletModules) await ctx.audioWorklet.addModule(m); })();
    }
    return ctx.kavelModules;
  }

  // A synthesizer node in ctx with the SoundFont data loaded.
  async function synthNode(ctx, data, destination = ctx.destination) {
    await workletReady(ctx);
    const node = new AudioWorkletNode(ctx, 'kavel-synth', { numberOfInputs: 0, outputChannelCount: [2] });
    await new Promise((resolve, reject) => {
      node.port.onmessage = (e) => {
        if (e.data.type === 'loaded') resolve();
        else if (e.data.type === 'error') reject(new Error('not a SoundFont the synthesizer can load'));
      };
      node.port.postMessage({ type: 'soundfont', data: data.slice(0) });
    });
    node.port.onmessage = null;
    node.connect(destination);
    return node;
  }

  // The synthesizer with the user's SoundFont, or the page's own when there
  // is none or it does not load (said in a line).
  async function makeSynth(ctx, destination) {
    if (page.soundfont) {
      try {
        return await synthNode(ctx, page.soundfont, destination);
      } catch (e) {
        log('kavel: ' + page.soundfontName + ': ' + e.message + '; the page\'s own SoundFont plays');
        page.soundfont = null;
        page.soundfontName = defaultSoundfontName;
      }
    }
    return synthNode(ctx, await defaultSoundfont(), destination);
  }

  function ping(node) {
    return new Promise((resolve) => {
      const id = Math.random();
      node.port.onmessage = (e) => {
        if (e.data.type === 'pong' && e.data.id === id) { node.port.onmessage = null; resolve(e.data.frame); }
      };
      node.port.postMessage({ type: 'ping', id });
    });
  }

  function audioRunning() { return Boolean(page.audio && page.audio.state === 'running'); }

  function showGesture() {
    const run = page.run;
    line('gesture', run && !run.midi && !audioRunning() ? 'Click or press a key to start the sound.' : '');
  }

  // The page's audio, made on the first gesture (as browsers require); the
  // synthesizer comes up with it.
  function startAudio() {
    if (!page.audio) {
      page.audio = new AudioContext({ sampleRate, latencyHint: 'interactive' });
      page.audio.onstatechange = showGesture;
      page.gain = page.audio.createGain();
      page.gain.gain.value = volume();
      page.gain.connect(page.audio.destination);
      page.synthReady = makeSynth(page.audio, page.gain).then((node) => { page.synth = node; return node; },
        (e) => { logError(e); throw e; });
    }
    if (page.audio.state === 'suspended') page.audio.resume();
    return page.synthReady;
  }

  const volume = () => Number(el('volume').value) / 80;

  // ---- The render ----------------------------------------------------------

  // The score an offline run writes for --render: "<frame> <hex bytes>"
  // lines ("<frame> B <hex bytes>" for port B), then "end <frames>".
  function parseScore(text) {
    const frames = [];
    const messages = [];
    const ports = [];
    let end = 0;
    for (const l of text.split('\n')) {
      if (!l) continue;
      const parts = l.split(' ');
      if (parts[0] === 'end') { end = Number(parts[1]); continue; }
      const b = parts[1] === 'B';
      frames.push(Number(parts[0]));
      ports.push(b ? 1 : 0);
      messages.push(Uint8Array.from(parts.slice(b ? 2 : 1), (h) => parseInt(h, 16)));
    }
    return { frames, messages, ports, end };
  }

  // The WAV file of a song, as the desktop's --render writes it; progress
  // says how far it has come.
  async function renderWav(song, progress = () => {}) {
    progress('playing the song');
    const r = await runOffline(song, ['--render=render.score'], ['render.score']);
    if (r.status !== 0 || !r.files['render.score']) throw new Error(r.stderr || 'the render did not run');
    const score = parseScore(new TextDecoder().decode(r.files['render.score']));
    const ctx = new OfflineAudioContext(2, score.end, sampleRate);
    const node = await makeSynth(ctx);
    node.port.postMessage({ type: 'midi', frames: score.frames, messages: score.messages, ports: score.ports });
    await ping(node);
    const step = 10 * sampleRate;
    for (let f = step; f + 128 < score.end; f += step) {
      ctx.suspend(f / sampleRate).then(() => {
        progress('rendering ' + Math.floor(100 * f / score.end) + ' %');
        ctx.resume();
      });
    }
    progress('rendering 0 %');
    const buffer = await ctx.startRendering();
    progress('writing the file');
    return inWorker({ type: 'wav', left: buffer.getChannelData(0), right: buffer.getChannelData(1), sampleRate });
  }

  // ---- Live runs ----------------------------------------------------------

  // The Web MIDI outputs chosen: {a, b} (b null: port B plays on a), or null
  // for the page's synthesizer.
  function webMidiOutputs() {
    if (page.output === 'synth' || !page.midiAccess) return null;
    const a = page.midiAccess.outputs.get(page.output);
    if (!a) return null;
    return { a, b: page.outputB === 'fold' ? null : page.midiAccess.outputs.get(page.outputB) || null };
  }

  function silence(output) {
    if (output.clear) output.clear();
    for (let ch = 0; ch < 16; ++ch) { output.send([0xB0 | ch, 123, 0]); output.send([0xB0 | ch, 120, 0]); }
  }

  function stopRun() {
    const run = page.run;
    if (!run) return;
    page.run = null;
    run.stopped = true;
    // The instance is dropped where it sleeps; what it scheduled is taken back.
    if (run.synth) run.synth.port.postMessage({ type: 'silence' });
    if (run.midi) {
      silence(run.midi.a);
      if (run.midi.b) silence(run.midi.b);
    }
    // Quit as ESC with shift: unpaced now, the program reaches its next key
    // read at once and takes its way out.
    if (run.module) pressKey(run.module, 'Escape', 0, true, false);
    showControls();
  }

  // The run's clock, microseconds of its virtual time: the sound's (or for
  // Web MIDI the page's) time since the run's time 0. Until its synthesizer
  // is up the run stands at its time 0.
  function clockUs(run) {
    if (!run.ready) return 0;
    if (run.midi) return (performance.now() - run.originMs) * 1000;
    return (page.audio.currentTime - run.originS) * 1e6;
  }
  // What is heard now, on that clock: the sound leaves the output this late.
  function heardUs(run) {
    if (run.midi || !page.audio) return clockUs(run);
    return clockUs(run) - ((page.audio.outputLatency || 0) + (page.audio.baseLatency || 0)) * 1e6;
  }

  function flush(run) {
    run.flushQueued = false;
    if (run.stopped || !run.synth || !run.queue.length) return;
    const origin = Math.round(run.originS * sampleRate);
    run.synth.port.postMessage({
      type: 'midi',
      frames: run.queue.map((m) => origin + Math.floor(m.timeUs * sampleRate / 1e6)),
      messages: run.queue.map((m) => m.bytes),
      ports: run.queue.map((m) => m.port),
    });
    run.queue = [];
  }

  function setOrigin(run) {
    run.originMs = performance.now() + startLatencyS * 1000;
    if (page.audio) run.originS = page.audio.currentTime + startLatencyS;
    run.ready = true;
  }

  async function play(index, extraArgs = []) {
    stopRun();
    const song = page.songs[index];
    if (!song || page.lines.file) return null;
    page.current = index;
    song.error = '';
    showSongs();
    showScreen();
    clearScreen();
    el('export-mid').disabled = el('export-wav').disabled = false;
    line('song', '');
    const midi = webMidiOutputs();
    const run = { song, index, stopped: false, ready: false, synth: null, midi, leads: [], messages: 0, originS: 0,
      originMs: 0, queue: [], flushQueued: false, started: performance.now(), out: { stdout: [], stderr: [] },
      pictures: [], drawn: false, keyReadUs: 0, keyReads: 0, heard: [], timeline: null };
    page.run = run;
    page.lastRun = run;
    page.played.push(song.name);
    showControls();
    showGesture();

    const host = {
      canvas: true,
      audioNowUs: () => (run.stopped ? NaN : clockUs(run)),
      leadUs: () => (document.hidden ? leadHiddenUs : leadVisibleUs),
      midi: (bytes, timeUs, port, tick) => {
        if (run.stopped) return;
        run.messages++;
        if (run.ready) run.leads.push(timeUs - clockUs(run));
        run.heard.push({ timeUs, tick });
        if (midi) {
          if (port && !midi.b && !run.saidFold) {
            run.saidFold = true;
            log('kavel: the song uses port B too; its tracks play on ' + midi.a.name +
              ' as well (choose an output for port B to keep them apart)');
          }
          (port && midi.b ? midi.b : midi.a).send(bytes, run.originMs + timeUs / 1000);
          return;
        }
        run.queue.push({ bytes, timeUs, port });
        if (!run.flushQueued) { run.flushQueued = true; queueMicrotask(() => flush(run)); }
      },
      title: (text) => { document.title = text ? 'KAVEL - ' + text : 'KAVEL'; },
      keyRead: (ms) => {
        run.keyReadUs = ms * 1000;
        run.keyReads++;
        const s = page.snapshot;
        if (s && page.run === run && ms >= s.ms) { page.snapshot = null; presentNow(run); s.resolve(ms); }
      },
    };
    run.module = await instance(host, run.out);
    if (page.run !== run) return null;
    const name = fsName(song.name);
    run.module.FS.writeFile(name, song.bytes);
    run.exit = run.out.exit.then((status) => ended(run, status));
    if (midi) {
      setOrigin(run);
    } else {
      // The screen now; the sound once the synthesizer is up.
      startAudio().then((node) => {
        if (run.stopped) return;
        run.synth = node;
        setOrigin(run);
        flush(run);
      }, () => {});
    }
    try {
      run.module.callMain([...extraArgs, argName(name)]);
    } catch (e) {
      if (!(e && e.name === 'ExitStatus')) throw e;
    }
    requestAnimationFrame(() => presentLoop(run));
    loadTimeline(run);
    return run;
  }

  function ended(run, status) {
    run.status = status;
    run.ms = performance.now() - run.started;
    // The last picture of a song that ended by itself stays on the screen:
    // the newest taken while it played (the program leaves a blank screen
    // behind as it ends).
    if (status === 0 && !run.stopped && page.run === run) presentNewest(run);
    if (status !== 0 && !run.stopped) {
      // The song did not load (or the run failed): its line in the list, the
      // screen cleared, nothing to download of it.
      const why = run.out.stderr.filter((l) => l).pop() || run.out.stdout.filter((l) => l).pop() || 'the song did not play';
      run.song.error = cleanLine(why).replace(/^kavel: /, '').replace(fsName(run.song.name) + ': ', '');
      clearScreen();
      document.title = 'KAVEL';
      line('song', fsName(run.song.name) + ': ' + run.song.error);
      if (page.current === run.index) el('export-mid').disabled = el('export-wav').disabled = true;
      showSongs();
    }
    if (page.run !== run) return status;
    page.run = null;
    showControls();
    showGesture();
    // As the desktop plays several songs: the next one when this ended by
    // itself, or after a song that did not load. A song already marked bad
    // is passed over: the same bytes fail the same way, and its row says why.
    let next = run.index + 1;
    while (next < page.songs.length && page.songs[next].error) ++next;
    if (run.goTo !== undefined) play(run.goTo);
    else if (!run.quit && next < page.songs.length) play(next);
    return status;
  }

  // The song's length and the time of each tick it sends at, from an offline
  // run of it: the time shown beside the controls.
  async function loadTimeline(run) {
    let r;
    try {
      r = await runOffline(run.song, ['--until=' + timelineUs / 1000, '--capture=timeline.capture'], ['timeline.capture']);
    } catch (e) {
      return;
    }
    if (!r.files['timeline.capture']) return;
    const ticks = [];
    const times = [];
    let lengthUs = 0;
    for (const l of new TextDecoder().decode(r.files['timeline.capture']).split('\n')) {
      if (!l) continue;
      const [time, tick] = l.split(' ');
      lengthUs = Number(time);
      if (ticks.length && Number(tick) <= ticks[ticks.length - 1]) continue;
      ticks.push(Number(tick));
      times.push(lengthUs);
    }
    run.timeline = { ticks, times, lengthUs };
    showTime(run);
  }

  // The song's time heard now: the last message heard, and the time since it
  // (up to the next message of the song).
  function songTimeUs(run) {
    const t = run.timeline;
    const heard = heardUs(run);
    let last = -1;
    for (let i = 0; i < run.heard.length && run.heard[i].timeUs <= heard; ++i) last = i;
    if (last < 0) return 0;
    if (last > 0) run.heard.splice(0, last);
    const m = run.heard[0];
    if (!t) return 0;
    let lo = 0;
    let hi = t.ticks.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (t.ticks[mid] <= m.tick) lo = mid; else hi = mid - 1;
    }
    if (!t.ticks.length) return 0;
    const at = t.times[lo];
    const nextAt = lo + 1 < t.times.length ? t.times[lo + 1] : t.lengthUs;
    return Math.max(0, Math.min(at + Math.max(0, heard - m.timeUs), nextAt));
  }

  const clock = (us) => {
    const s = Math.floor(us / 1e6);
    return Math.floor(s / 60) + ':' + String(s % 60).padStart(2, '0');
  };
  function showTime(run) {
    const now = songTimeUs(run);
    const t = run.timeline;
    if (!t) return;
    el('time').textContent = clock(now);
    el('length').textContent = clock(t.lengthUs) + (t.lengthUs >= timelineUs ? '+' : '');
    el('position').value = t.lengthUs ? Math.min(1, now / t.lengthUs) : 0;
  }

  // ---- The screen ---------------------------------------------------------

  function showScreen() {
    el('welcome').hidden = true;
    canvas.hidden = false;
    scaleScreen();
  }

  function clearScreen() {
    context2d.fillStyle = '#000';
    context2d.fillRect(0, 0, screenWidth, screenHeight);
  }

  // The pictures the program drew, each with the virtual time it stands for;
  // a few kept while their sound is on its way.
  const picturePool = [];
  const picturesHeld = 30;
  function takePicture(run) {
    const ptr = run.module._kavel_frame();
    if (!ptr) return;
    const picture = picturePool.pop() || { image: context2d.createImageData(screenWidth, screenHeight) };
    picture.image.data.set(run.module.HEAPU8.subarray(ptr, ptr + screenWidth * screenHeight * 4));
    picture.us = run.keyReadUs;
    run.pictures.push(picture);
    if (run.pictures.length > picturesHeld) {
      const oldest = run.pictures.shift();
      draw(run, oldest, heardUs(run) - oldest.us);
    }
  }

  function draw(run, picture, lagUs) {
    const started = performance.now();
    context2d.putImageData(picture.image, 0, 0);
    run.drawn = true;
    picturePool.push(picture);
    // The figures (bench/web_figures.mjs) ask for the time of each present
    // and how far behind its sound each picture came.
    if (page.presentMs && page.presentMs.length < 100000) page.presentMs.push(performance.now() - started);
    if (page.shownLagUs && page.shownLagUs.length < 100000) page.shownLagUs.push(lagUs);
  }

  // Once a frame: the newest picture whose sound is heard by now. The first
  // one at once: the screen shows while the sound is still to come.
  function present(run) {
    takePicture(run);
    // Until the run's sound can start there is nothing to keep in step with.
    const heard = run.ready ? heardUs(run) : Infinity;
    let shown = null;
    while (run.pictures.length && (run.pictures[0].us <= heard || !run.drawn)) {
      if (shown) picturePool.push(shown);
      shown = run.pictures.shift();
      if (!run.drawn) break;
    }
    if (shown) draw(run, shown, heard - shown.us);
  }

  // The picture as the program has it now (a key read of the tests).
  function presentNow(run) {
    takePicture(run);
    presentNewest(run);
  }
  // The newest picture taken, its sound or not.
  function presentNewest(run) {
    const newest = run.pictures.pop();
    for (const p of run.pictures) picturePool.push(p);
    run.pictures = [];
    if (newest) draw(run, newest, 0);
  }

  function presentLoop(run) {
    if (page.run !== run) return;
    // A display scale that no event told of (a window moved to another monitor).
    if (window.devicePixelRatio !== page.scaledFor) scaleScreen();
    present(run);
    showTime(run);
    requestAnimationFrame(() => presentLoop(run));
  }

  // Sharp at any size: the largest whole number of device pixels for each
  // pixel of the screen that fits; a smooth filter only where not even one
  // fits.
  function scaleScreen() {
    const dpr = window.devicePixelRatio || 1;
    const w = stage.clientWidth;
    const h = stage.clientHeight;
    if (!w || !h) return;
    const fit = Math.min(w * dpr / screenWidth, h * dpr / screenHeight);
    const whole = Math.floor(fit + 1e-9);
    const scale = whole >= 1 ? whole : fit;
    // The layout keeps sizes in 64ths of a pixel: never one short of the
    // device pixels asked for (that would shrink the screen, filtered).
    const css = (n) => Math.ceil(n * scale / dpr * 64) / 64 + 'px';
    canvas.style.width = css(screenWidth);
    canvas.style.height = css(screenHeight);
    canvas.classList.toggle('smooth', whole < 1);
    // And on whole device pixels: a screen put half a pixel off by the
    // layout around it would blur its edges.
    canvas.style.transform = '';
    const box = canvas.getBoundingClientRect();
    const off = (v) => (Math.round(v * dpr) - v * dpr) / dpr;
    if (off(box.x) || off(box.y)) canvas.style.transform = 'translate(' + off(box.x) + 'px, ' + off(box.y) + 'px)';
    page.scale = scale;
    page.scaledFor = dpr;
  }
  new ResizeObserver(scaleScreen).observe(stage);
  // A new display scale (the browser's zoom, another monitor).
  (function watchScale() {
    matchMedia('(resolution: ' + (window.devicePixelRatio || 1) + 'dppx)').addEventListener('change', () => {
      scaleScreen();
      watchScale();
    }, { once: true });
  })();

  function fullScreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else stage.requestFullscreen().catch((e) => logError(e));
  }
  el('fullscreen').addEventListener('click', () => { fullScreen(); canvas.focus(); });

  // ---- Keys, the controls and the mouse -------------------------------------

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
    const t = e.target;
    if (t instanceof HTMLInputElement || t instanceof HTMLSelectElement || t instanceof HTMLTextAreaElement) return;
    if (t instanceof HTMLButtonElement && (e.key === 'Enter' || e.key === ' ')) return;
    if (page.lines.file) return;
    if (e.key === 'F11') {
      e.preventDefault();
      fullScreen();
      return;
    }
    startAudio();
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

  // The controls and the keys to touch are the program's own keys.
  for (const button of document.querySelectorAll('[data-key]')) {
    button.addEventListener('click', () => {
      startAudio();
      const run = page.run;
      if (run && run.module) {
        const key = button.dataset.key;
        pressKey(run.module, key, /^[0-9]$/.test(key) ? Number(key) : 0, Boolean(button.dataset.shift), false);
      }
      canvas.focus();
    });
  }

  // Another song of the list: the playing one ends as ESC, then Y ends it.
  function goTo(index) {
    startAudio();
    const run = page.run;
    if (run && run.module) {
      run.goTo = index;
      pressKey(run.module, 'Escape', 0, false, false);
      pressKey(run.module, 'y', 0, false, false);
    } else {
      play(index);
    }
    canvas.focus();
  }
  el('previous').addEventListener('click', () => goTo(page.current - 1));
  el('next').addEventListener('click', () => goTo(page.current + 1));
  el('end-list').addEventListener('click', () => {
    const run = page.run;
    if (run && run.module) {
      run.quit = true;
      pressKey(run.module, 'Escape', 0, true, false);
    }
    canvas.focus();
  });
  el('volume').addEventListener('input', () => { if (page.gain) page.gain.gain.value = volume(); });

  function showControls() {
    const run = page.run;
    for (const id of ['play-pause', 'restart', 'point-play', 'end-list']) el(id).disabled = !run;
    el('previous').disabled = page.current <= 0;
    el('next').disabled = page.current + 1 >= page.songs.length;
  }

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
  document.addEventListener('pointerdown', () => { if (!page.lines.file) startAudio(); });

  // ---- Songs, SoundFonts, outputs ----------------------------------------

  function showSongs() {
    const list = el('songs');
    list.textContent = '';
    page.songs.forEach((song, i) => {
      const item = document.createElement('li');
      item.textContent = song.name;
      item.title = song.name;
      if (i === page.current) item.classList.add('playing');
      if (song.error) {
        item.classList.add('bad');
        const why = document.createElement('span');
        why.className = 'why';
        why.textContent = song.error;
        item.appendChild(why);
      }
      item.addEventListener('click', () => {
        startAudio();
        play(i);
        // At a narrow width the list folds away again over the screen.
        if (narrow.matches) showList(false);
        canvas.focus();
      });
      list.appendChild(item);
    });
    el('songs-toggle').textContent = 'Songs (' + page.songs.length + ')';
    showControls();
  }

  const isSoundfont = (name) => /\.sf2$/i.test(name);
  const sameBytes = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);

  // Songs into the list (the same file again is the one already there); the
  // first of them plays.
  async function takeSongs(songs) {
    if (!songs.length) return null;
    songs.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    let first = -1;
    for (const song of songs) {
      let at = page.songs.findIndex((s) => s.name === song.name && sameBytes(s.bytes, song.bytes));
      if (at < 0) {
        page.songs.push({ name: song.name, bytes: song.bytes, error: '' });
        at = page.songs.length - 1;
      }
      if (first < 0) first = at;
    }
    showSongs();
    return play(first);
  }

  async function takeFiles(files) {
    const songs = [];
    for (const file of files) {
      const bytes = new Uint8Array(await file.arrayBuffer());
      if (isSoundfont(file.name)) await useSoundfont(file.name, bytes.buffer);
      else songs.push({ name: file.name, bytes });
    }
    return takeSongs(songs);
  }

  async function useSoundfont(name, data) {
    page.soundfont = data;
    page.soundfontName = name;
    if (!page.audio) {
      log('kavel: the SoundFont ' + name + ' plays the songs');
      return;
    }
    // A new synthesizer with it; the song starts again on it.
    const before = page.synth;
    page.synthReady = makeSynth(page.audio, page.gain).then((node) => { page.synth = node; return node; });
    try {
      await page.synthReady;
      if (before) before.disconnect();
      if (page.soundfont) log('kavel: the SoundFont ' + name + ' plays the songs');
    } catch (e) {
      logError(e);
    }
    if (page.current >= 0 && page.run) play(page.current);
  }

  // A song of the page's own site, by its address (the demo, ?song=).
  async function openSong(address) {
    let url;
    try {
      url = new URL(address, location.href);
    } catch (e) {
      log('kavel: ' + address + ': not an address');
      return null;
    }
    if (url.origin !== location.origin) {
      log('kavel: ' + address + ': the page plays songs of its own site only (or drop the file on it)');
      return null;
    }
    let response;
    try {
      response = await fetch(url);
    } catch (e) {
      log('kavel: ' + address + ': ' + e.message);
      return null;
    }
    if (!response.ok) {
      log('kavel: ' + address + ': ' + (response.status === 404 ? 'not on the server' : 'the server says ' + response.status));
      return null;
    }
    const name = decodeURIComponent(url.pathname.split('/').pop()) || 'song.rcp';
    return takeSongs([{ name, bytes: new Uint8Array(await response.arrayBuffer()) }]);
  }

  // The keys to the screen once a chosen song shows it (a hidden canvas,
  // as before the first song, takes no focus), unless the user has gone on
  // to another control meanwhile.
  function focusScreenFrom(from) {
    const at = document.activeElement;
    if (!at || at === document.body || at === from || at.hidden || at.offsetParent === null) canvas.focus();
  }
  el('demo').addEventListener('click', async (e) => {
    startAudio();
    await openSong('demo.rcp');
    focusScreenFrom(e.target);
  });
  el('song-files').addEventListener('change', async (e) => {
    startAudio();
    const files = [...e.target.files];
    e.target.value = '';
    canvas.focus();
    await takeFiles(files);
    focusScreenFrom(e.target);
  });
  el('soundfont-file').addEventListener('change', async (e) => {
    const file = e.target.files[0];
    e.target.value = '';
    canvas.focus();
    if (file) await useSoundfont(file.name, await file.arrayBuffer());
  });
  function showList(shown) {
    el('side').hidden = !shown;
    el('songs-toggle').setAttribute('aria-expanded', String(shown));
  }
  el('songs-toggle').addEventListener('click', () => showList(el('side').hidden));
  // At a narrow width the list starts folded.
  const narrow = matchMedia('(max-width: 760px)');
  if (narrow.matches) showList(false);

  stage.addEventListener('dragover', (e) => { e.preventDefault(); stage.classList.add('dropping'); });
  stage.addEventListener('dragleave', () => stage.classList.remove('dropping'));
  document.addEventListener('dragover', (e) => e.preventDefault());
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    stage.classList.remove('dropping');
    if (page.lines.file) return;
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
    const fill = (select, keep, chosen) => {
      select.length = keep;
      for (const out of page.midiAccess.outputs.values()) {
        const option = document.createElement('option');
        option.value = out.id;
        option.textContent = 'MIDI: ' + out.name;
        select.appendChild(option);
      }
      select.value = [...select.options].some((o) => o.value === chosen) ? chosen : select.options[0].value;
      return select.value;
    };
    const fillBoth = () => {
      page.output = fill(el('output'), 1, el('output').value);
      page.outputB = fill(el('output-b'), 1, el('output-b').value);
      el('output-b-group').hidden = page.output === 'synth';
    };
    fillBoth();
    page.midiAccess.onstatechange = fillBoth;
  }
  el('output').addEventListener('change', (e) => {
    page.output = e.target.value;
    el('output-b-group').hidden = page.output === 'synth';
    if (page.output === 'synth') startAudio();
    if (page.current >= 0) play(page.current);
  });
  el('output-b').addEventListener('change', (e) => {
    page.outputB = e.target.value;
    if (page.current >= 0 && page.run) play(page.current);
  });
  el('output').addEventListener('focus', () => { if (!page.midiAccess) listMidiPorts(); });

  // ---- Downloads ------------------------------------------------------------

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
    const name = baseName(song.name) + '.mid';
    const r = await runOffline(song, ['--export=export.mid'], ['export.mid']);
    const names = { 'export.mid': name };
    if (r.status !== 0 || !r.files['export.mid']) throw new Error(cleanLine(r.stderr || 'the export did not run', names));
    for (const l of r.stderr.split('\n')) log(cleanLine(l, names));
    return r.files['export.mid'];
  }

  el('export-mid').addEventListener('click', async () => {
    const song = page.songs[page.current];
    canvas.focus();
    if (!song) return;
    try { download(await exportMidi(song), baseName(song.name) + '.mid', 'audio/midi'); } catch (e) { logError(e); }
  });
  el('export-wav').addEventListener('click', async () => {
    const song = page.songs[page.current];
    canvas.focus();
    if (!song) return;
    const name = baseName(song.name) + '.wav';
    el('export-wav').disabled = true;
    try {
      download(await renderWav(song, (what) => line('work', name + ': ' + what)), name, 'audio/wav');
      log('kavel: wrote ' + name);
    } catch (e) {
      logError(e, { 'render.score': name });
    }
    line('work', '');
    el('export-wav').disabled = Boolean(song.error);
  });

  // ---- Start --------------------------------------------------------------

  showSongs();
  if (location.protocol === 'file:') {
    // A page from disk may not load its program or its SoundFont.
    line('file', 'Opened from disk, the page cannot play: serve it (tools/setup.sh web) and open the address it gives.');
    for (const b of document.querySelectorAll('button, input, select')) b.disabled = true;
  } else {
    defaultSoundfont().catch(() => {});
    if ('serviceWorker' in navigator) navigator.serviceWorker.register('sw.js').catch(() => {});
    const asked = new URLSearchParams(location.search).get('song');
    if (asked) openSong(asked);
  }

  // What the page's tests drive (and a console user may).
  window.kavelPage = {
    page, runOffline, renderWav, exportMidi, play, stopRun, takeFiles, takeSongs, openSong, startAudio,
    parseScore, listMidiPorts, scaleScreen,
    // A picture of the canvas at the first key read at or after ms of the
    // live run's virtual time: the moment a --screenshot of the same ms is taken.
    snapshotAt: (ms) => new Promise((resolve) => { page.snapshot = { ms, resolve }; }),
    canvasPixels: () => context2d.getImageData(0, 0, screenWidth, screenHeight).data,
  };
})();
