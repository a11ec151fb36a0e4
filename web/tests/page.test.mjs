// The page's tests, in Debian's Chromium (headless), against the desktop
// build: node web/tests/page.test.mjs [part of a test's name], after both
// builds (build/ and build-web/). Exits 1 when any test fails.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { newTab, nativeKavel, nodeKavel, openPage, pageDir, pngPixels, root, runNative, serve, wavSamples } from './harness.mjs';

const demoPath = path.join(root, 'examples/demo.rcp');
const portsPath = path.join(root, 'fuzz/corpus/ports.r36');
const fixtures = [demoPath, ...fs.readdirSync(path.join(root, 'fuzz/corpus')).filter((f) => f !== 'demo.rcp')
  .map((f) => path.join(root, 'fuzz/corpus', f))];
const songOf = (file) => ({ name: path.basename(file), bytes: [...fs.readFileSync(file)] });

const tests = [];
const test = (name, fn) => tests.push({ name, fn });

// A song handed into the page as bytes.
const inPage = (song) => ({ name: song.name, bytes: song.bytes });

test('an offline run gives the desktop\'s capture, export, screen text and screenshot', async (page) => {
  const args = ['--until=60000', '--capture=run.capture', '--export=run.mid', '--screen-text=1000:run.txt',
    '--screenshot=1000:run.png'];
  const outputs = ['run.capture', 'run.mid', 'run.txt', 'run.png'];
  for (const file of fixtures) {
    const song = songOf(file);
    const web = await page.evaluate(async (s, a, o) => {
      const r = await kavelPage.runOffline({ name: s.name, bytes: new Uint8Array(s.bytes) }, a, o);
      const files = {};
      for (const [k, v] of Object.entries(r.files)) files[k] = Array.from(v);
      return { status: r.status, stdout: r.stdout, files };
    }, inPage(song), args, outputs);
    const native = runNative(file, args, outputs);
    assert.equal(web.status, native.status, song.name + ': status');
    assert.ok(native.files['run.capture'] && native.files['run.mid'], song.name + ': the desktop made nothing');
    for (const f of outputs) {
      // A song over before the dumps' moment has none, in either build.
      assert.equal(Boolean(web.files[f]), Boolean(native.files[f]), song.name + ': ' + f + ' made by one build only');
      if (!native.files[f]) continue;
      const same = f.endsWith('.png') ? pngPixels(Buffer.from(web.files[f])).rgb.equals(pngPixels(native.files[f]).rgb)
        : Buffer.from(web.files[f]).equals(native.files[f]);
      assert.ok(same, song.name + ': ' + f + ' differs');
    }
  }
});

test('a song that does not load says so as the desktop does', async (page) => {
  const web = await page.evaluate(async () => {
    const r = await kavelPage.runOffline({ name: 'bad.rcp', bytes: new Uint8Array([1, 2, 3]) }, [], []);
    return { status: r.status, stdout: r.stdout };
  });
  fs.mkdirSync('/tmp/kavel-page-bad', { recursive: true });
  fs.writeFileSync('/tmp/kavel-page-bad/bad.rcp', Buffer.from([1, 2, 3]));
  const native = runNative('/tmp/kavel-page-bad/bad.rcp', [], []);
  assert.equal(web.status, 1);
  assert.equal(web.stdout, native.stdout.trimEnd());
  assert.equal(web.stdout, 'データ形式が違います');
});

test('the program under node writes an output named - to its standard output, as the desktop does', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kavel-node-'));
  try {
    for (const option of ['--capture=-', '--export=-', '--screen-text=1000:-']) {
      const args = ['--offline', '--until=3000', option, demoPath];
      const node = spawnSync(process.execPath, ['--no-experimental-fetch', nodeKavel, ...args], { cwd: dir });
      const native = spawnSync(nativeKavel, args, { cwd: dir });
      assert.equal(node.status, 0, option + ': ' + node.stderr);
      assert.ok(native.stdout.length > 0 && node.stdout.equals(native.stdout), option + ': standard output differs');
      assert.deepEqual(fs.readdirSync(dir), [], option + ': a file was made');
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

// The WAV samples of the page and of the desktop: a few LSB apart at most.
function renderDifference(web, native) {
  const a = wavSamples(Buffer.from(web));
  const b = wavSamples(native);
  let worst = 0;
  let loudest = 0;
  let close = 0;
  for (let i = 0; i < a.length; ++i) {
    const d = Math.abs(a[i] - b[i]);
    worst = Math.max(worst, d);
    if (d <= 2) close++;
    loudest = Math.max(loudest, Math.abs(b[i]));
  }
  return { lengths: [a.length, b.length], worst, loudest, far: a.length - close, count: a.length };
}

test('the page\'s synthesizer renders a song on one port or two as --render does, within a few LSB', async (page) => {
  // The second song plays other sounds on port B's channels 1 and 10 than
  // port A has there: port B on port A's channels sounds wrong.
  for (const file of [demoPath, portsPath]) {
    const song = songOf(file);
    const wav = await page.evaluate(async (s) =>
      Array.from(await kavelPage.renderWav({ name: s.name, bytes: new Uint8Array(s.bytes) })), inPage(song));
    const native = runNative(file, ['--render=run.wav'], ['run.wav']);
    const d = renderDifference(wav, native.files['run.wav']);
    assert.equal(d.lengths[0], d.lengths[1], song.name + ': length');
    assert.ok(d.loudest > 1000, song.name + ': the render is silent');
    // FluidSynth 2.3.0 in the page, float to 16 bits by rounding; the desktop's
    // FluidSynth 2.3.1 dithers its 16 bits: a sample or two of a thousand
    // apart by more than 2, none by more than 12.
    assert.ok(d.far / d.count <= 0.002, song.name + ': ' + d.far + ' samples differ by more than 2');
    assert.ok(d.worst <= 12, song.name + ': samples differ by up to ' + d.worst);
  }
});

// A live run of ms of the song, paced: its wall time, the messages' leads
// over the audio clock when they were handed over, its status.
async function pacedRun(page, song, args, before) {
  return page.evaluate(async (s, a, b) => {
    if (b) await (0, eval)(b)();
    kavelPage.page.songs = [{ name: s.name, bytes: new Uint8Array(s.bytes) }];
    const run = await kavelPage.play(0, a);
    const status = await run.exit;
    return { status, ms: run.ms, leads: run.leads, messages: run.messages, stderr: run.out.stderr.join('\n') };
  }, inPage(song), args, before);
}

test('a paced run keeps ahead of the audio clock and takes the song\'s time', async (page) => {
  await page.evaluate(() => kavelPage.startAudio());
  const r = await pacedRun(page, songOf(demoPath), ['--until=4000']);
  assert.equal(r.status, 0, r.stderr);
  assert.ok(r.messages > 20, 'messages: ' + r.messages);
  const leads = r.leads.slice().sort((x, y) => x - y);
  if (process.env.KAVEL_VERBOSE) console.log(leads.filter((_, i) => i % Math.ceil(leads.length / 20) === 0));
  // Never more than the lead (50 ms) and the longest sleep (20 ms) ahead of
  // the sound, on any machine: a slow one only makes them later. How late a
  // busy machine makes them is a figure (bench/web_figures.mjs); here only a
  // pacing that does not work at all fails: most of them after their time.
  const late = leads.filter((l) => l < 0).length;
  assert.ok(late < leads.length / 2, late + ' of ' + leads.length + ' messages came after their time');
  assert.ok(leads[leads.length - 1] <= 250000, 'a message came ' + leads[leads.length - 1] + ' us early');
  // The song's 4 s of virtual time take at least that on the audio clock.
  assert.ok(r.ms >= 3900, 'wall time ' + r.ms + ' ms');
});

test('the canvas shows what --screenshot writes at the same moment', async (page) => {
  await page.evaluate(() => kavelPage.startAudio());
  const song = songOf(demoPath);
  const web = await page.evaluate(async (s) => {
    kavelPage.page.songs = [{ name: s.name, bytes: new Uint8Array(s.bytes) }];
    const shot = kavelPage.snapshotAt(2500);
    const run = await kavelPage.play(0, ['--screenshot=2500:run.png']);
    await shot;
    const canvas = Array.from(kavelPage.canvasPixels());
    run.module.FS.ignorePermissions = true;
    const png = Array.from(run.module.FS.readFile('run.png'));
    kavelPage.stopRun();
    await run.exit;
    return { canvas, png };
  }, inPage(song));
  const png = pngPixels(Buffer.from(web.png));
  const rgb = Buffer.alloc(640 * 480 * 3);
  for (let i = 0; i < 640 * 480; ++i) for (let c = 0; c < 3; ++c) rgb[i * 3 + c] = web.canvas[i * 4 + c];
  assert.ok(rgb.equals(png.rgb), 'the canvas is not the screenshot');
  const native = runNative(demoPath, ['--screenshot=2500:run.png', '--until=2600'], ['run.png']);
  assert.ok(png.rgb.equals(pngPixels(native.files['run.png']).rgb), 'the page\'s screenshot is not the desktop\'s');
});

// The desktop's capture of a song: each message's time, port (0 A, 1 B) and bytes.
function nativeCapture(file, args) {
  const native = runNative(file, [...args, '--capture=run.capture'], ['run.capture']);
  return native.files['run.capture'].toString().trim().split('\n').map((l) => {
    const words = l.split(' ');
    const ported = words[2] === 'A' || words[2] === 'B';
    return { timeUs: Number(words[0]), port: ported && words[2] === 'B' ? 1 : 0,
      bytes: words.slice(ported ? 3 : 2).map((h) => parseInt(h, 16)) };
  });
}

test('Web MIDI gets every byte in order with its own timestamp, port B on its own output or on port A\'s', async (page) => {
  // Port B's choice shows once port A is a Web MIDI output.
  const choices = await page.evaluate(async () => {
    await kavelPage.listMidiPorts();
    const options = (id) => [...document.getElementById(id).options].map((o) => o.textContent);
    const select = (value) => {
      const a = document.getElementById('output');
      a.value = value;
      a.dispatchEvent(new Event('change'));
      return document.getElementById('output-b-group').hidden;
    };
    const hidden = [select('fake-out'), select('synth')];
    return { a: options('output'), b: options('output-b'), hidden };
  });
  assert.deepEqual(choices, { a: ['the page\'s synthesizer', 'MIDI: Fake port', 'MIDI: Fake port B'],
    b: ['with port A', 'MIDI: Fake port', 'MIDI: Fake port B'], hidden: [false, true] });
  const cases = [
    { file: demoPath, outputB: 'fold', folded: false },
    { file: portsPath, outputB: 'fake-b', folded: false },
    { file: portsPath, outputB: 'fold', folded: true },
  ];
  for (const c of cases) {
    const song = songOf(c.file);
    const r = await page.evaluate(async (s, outputB) => {
      await kavelPage.listMidiPorts();
      window.fakeMidiSent = { 'fake-out': [], 'fake-b': [] };
      document.getElementById('log').textContent = '';
      kavelPage.page.output = 'fake-out';
      kavelPage.page.outputB = outputB;
      try {
        kavelPage.page.songs = [{ name: s.name, bytes: new Uint8Array(s.bytes) }];
        const run = await kavelPage.play(0, ['--until=3000']);
        const status = await run.exit;
        return { status, sent: window.fakeMidiSent, origin: run.originMs, log: document.getElementById('log').textContent };
      } finally {
        // The tests after this one play on the page's synthesizer.
        kavelPage.page.output = 'synth';
        kavelPage.page.outputB = 'fold';
      }
    }, inPage(song), c.outputB);
    const what = song.name + ' with port B ' + c.outputB;
    assert.equal(r.status, 0, what);
    const lines = nativeCapture(c.file, ['--until=3000']);
    // Every message, the machine's silencing at the end included, in order on
    // its port's output; the timestamp is the start and the message's own time.
    const expected = { 'fake-out': [], 'fake-b': [] };
    for (const l of lines) expected[l.port && c.outputB === 'fake-b' ? 'fake-b' : 'fake-out'].push(l);
    for (const id of ['fake-out', 'fake-b']) {
      assert.equal(r.sent[id].length, expected[id].length, what + ': messages on ' + id);
      expected[id].forEach((l, i) => {
        const [bytes, timestamp] = r.sent[id][i];
        assert.deepEqual(bytes, l.bytes, what + ': message ' + i + ' on ' + id);
        assert.ok(Math.abs(timestamp - (r.origin + l.timeUs / 1000)) < 1e-6, what + ': timestamp of message ' + i);
      });
    }
    assert.equal(/port B too; its tracks play on Fake port as well/.test(r.log), c.folded, what + ': ' + r.log);
  }
});

test('the page\'s synthesizer gets each message of a live run on its port', async (page) => {
  await page.evaluate(() => kavelPage.startAudio());
  const sent = await page.evaluate(async (s) => {
    const synth = await kavelPage.startAudio();
    const post = synth.port.postMessage.bind(synth.port);
    const got = [];
    synth.port.postMessage = (m, ...rest) => {
      if (m.type === 'midi') m.messages.forEach((b, i) => got.push({ port: m.ports[i], bytes: Array.from(b) }));
      return post(m, ...rest);
    };
    kavelPage.page.songs = [{ name: s.name, bytes: new Uint8Array(s.bytes) }];
    const run = await kavelPage.play(0, ['--until=2000']);
    await run.exit;
    synth.port.postMessage = post;
    return got;
  }, inPage(songOf(portsPath)));
  const lines = nativeCapture(portsPath, ['--until=2000']).filter((l) => l.bytes[0] !== 0xF8);
  assert.ok(lines.some((l) => l.port === 1), 'the song has nothing on port B');
  assert.deepEqual(sent.filter((m) => m.bytes[0] !== 0xF8), lines.map((l) => ({ port: l.port, bytes: l.bytes })));
});

// A drop of files (name and bytes) on the page's screen.
function drop(files) {
  const data = new DataTransfer();
  for (const f of files) data.items.add(new File([new Uint8Array(f.bytes)], f.name));
  document.getElementById('stage').dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true }));
}

// Waits in the page until check() holds; the bound only catches a hang.
const until = (page, check, ...args) => page.waitForFunction(check, { timeout: 120000, polling: 'raf' }, ...args);

test('a song dropped on the page plays, and the same file dropped again is the one listed', async (page) => {
  await page.evaluate(() => kavelPage.startAudio());
  const song = songOf(path.join(root, 'fuzz/corpus/notes.rcp'));
  await page.evaluate((s, d) => {
    kavelPage.page.songs = [];
    kavelPage.page.played = [];
    (0, eval)('(' + d + ')')([s]);
  }, inPage(song), drop.toString());
  await until(page, () => kavelPage.page.lastRun && kavelPage.page.lastRun.song.name === 'notes.rcp' &&
    kavelPage.page.lastRun.messages > 10 && kavelPage.canvasPixels().some((v, i) => i % 4 !== 3 && v !== 0));
  await page.evaluate((s, d) => (0, eval)('(' + d + ')')([s]), inPage(song), drop.toString());
  await until(page, () => kavelPage.page.played.length === 2 && kavelPage.page.lastRun.messages > 10);
  const r = await page.evaluate(() => {
    kavelPage.stopRun();
    return { listed: [...document.querySelectorAll('#songs li')].map((li) => li.textContent), played: kavelPage.page.played };
  });
  assert.deepEqual(r.listed, ['notes.rcp']);
  assert.deepEqual(r.played, ['notes.rcp', 'notes.rcp']);
});

test('songs dropped together are listed and play in turn', async (page) => {
  await page.evaluate(() => kavelPage.startAudio());
  const songs = ['texts.rcp', 'exclusives.rcp'].map((f) => songOf(path.join(root, 'fuzz/corpus', f)));
  await page.evaluate((list, d) => {
    kavelPage.page.songs = [];
    kavelPage.page.played = [];
    (0, eval)('(' + d + ')')(list);
  }, songs.map(inPage), drop.toString());
  await until(page, () => kavelPage.page.played.length === 2 && kavelPage.page.lastRun.status !== undefined);
  const r = await page.evaluate(() => ({ played: kavelPage.page.played, status: kavelPage.page.lastRun.status,
    listed: [...document.querySelectorAll('#songs li')].map((li) => li.textContent) }));
  assert.deepEqual(r.listed, ['exclusives.rcp', 'texts.rcp']);
  assert.deepEqual(r.played, ['exclusives.rcp', 'texts.rcp']);
  assert.equal(r.status, 0);
});

test('the page\'s MIDI file is the desktop\'s --export, and its lines name the download', async (page) => {
  // The desktop's lines, with the name of the download for the file's, and
  // without the option the page has not (the second song repeats for ever).
  for (const file of [demoPath, path.join(root, 'fuzz/corpus/r36.rcp')]) {
    const song = songOf(file);
    const r = await page.evaluate(async (s) => {
      document.getElementById('log').textContent = '';
      const mid = Array.from(await kavelPage.exportMidi({ name: s.name, bytes: new Uint8Array(s.bytes) }));
      return { mid, log: document.getElementById('log').textContent };
    }, inPage(song));
    const native = runNative(file, ['--export=run.mid'], ['run.mid']);
    assert.ok(Buffer.from(r.mid).equals(native.files['run.mid']), song.name);
    const download = song.name.replace(/\.[^.]*$/, '.mid');
    assert.equal(r.log, native.stderr.trimEnd().split('run.mid').join(download).replace('; --max-passes=N for more', ''));
    assert.ok(!/export\.mid|--max-passes/.test(r.log), r.log);
  }
});

test('a bad song is marked in the list with its line, its screen cleared and nothing to download; the list goes on',
  async (page) => {
    await page.evaluate(() => kavelPage.startAudio());
    const notes = songOf(path.join(root, 'fuzz/corpus/notes.rcp'));
    const bad = { name: 'bad.rcp', bytes: [1, 2, 3] };
    await page.evaluate((list, d) => {
      kavelPage.page.songs = [];
      kavelPage.page.played = [];
      document.getElementById('log').textContent = '';
      (0, eval)('(' + d + ')')(list);
    }, [bad, inPage(notes)], drop.toString());
    // bad.rcp first (name order), then notes.rcp.
    await until(page, () => kavelPage.page.played.length === 2 && kavelPage.page.lastRun.messages > 10);
    const listed = await page.evaluate(() => [...document.querySelectorAll('#songs li')].map((li) =>
      ({ text: li.textContent, bad: li.classList.contains('bad'), playing: li.classList.contains('playing') })));
    assert.deepEqual(listed, [{ text: 'bad.rcpnot an RCP song file', bad: true, playing: false },
      { text: 'notes.rcp', bad: false, playing: true }]);
    // The bad one again, the last of the list: it stays on screen, cleared.
    await page.evaluate(() => { kavelPage.stopRun(); kavelPage.page.songs.reverse(); kavelPage.play(1); });
    await until(page, () => kavelPage.page.lastRun.status === 1);
    const r = await page.evaluate(() => ({
      lit: kavelPage.canvasPixels().some((v, i) => i % 4 !== 3 && v !== 0),
      downloads: ['export-mid', 'export-wav'].map((id) => document.getElementById(id).disabled),
      notice: document.getElementById('notice').textContent,
      log: document.getElementById('log').textContent,
      title: document.title,
    }));
    assert.ok(!r.lit, 'the screen of the song before stays');
    assert.deepEqual(r.downloads, [true, true]);
    assert.equal(r.notice, 'bad.rcp: not an RCP song file');
    assert.equal(r.title, 'KAVEL');
    assert.ok(!/kavel: kavel:/.test(r.log) && /kavel: bad\.rcp: not an RCP song file/.test(r.log), r.log);
  });

test('a SoundFont that does not load gives the page\'s own back, and the songs still sound', async (page) => {
  const song = songOf(portsPath);
  const r = await page.evaluate(async (s, d) => {
    await kavelPage.startAudio();
    document.getElementById('log').textContent = '';
    kavelPage.page.songs = [];
    (0, eval)('(' + d + ')')([{ name: 'broken.sf2', bytes: [82, 73, 70, 70, 0, 0, 0, 0] }]);
    while (!document.getElementById('log').textContent) await new Promise((resolve) => requestAnimationFrame(resolve));
    await kavelPage.page.synthReady;
    const wav = await kavelPage.renderWav({ name: s.name, bytes: new Uint8Array(s.bytes) });
    return { log: document.getElementById('log').textContent, name: kavelPage.page.soundfontName, wav: Array.from(wav) };
  }, inPage(song), drop.toString());
  assert.equal(r.log, 'kavel: broken.sf2: not a SoundFont the synthesizer can load; the page\'s own SoundFont plays');
  assert.equal(r.name, 'TimGM6mb.sf2');
  const d = renderDifference(r.wav, runNative(portsPath, ['--render=run.wav'], ['run.wav']).files['run.wav']);
  assert.ok(d.worst <= 12, 'samples differ by up to ' + d.worst);
});

test('the WAV file is made off the page\'s thread: the playing song runs on and loses no message', async (page) => {
  await page.evaluate(() => kavelPage.startAudio());
  const r = await page.evaluate(async (live, other) => {
    const synth = await kavelPage.startAudio();
    const post = synth.port.postMessage.bind(synth.port);
    let sent = 0;
    synth.port.postMessage = (m, ...rest) => {
      if (m.type === 'midi') sent += m.messages.length;
      return post(m, ...rest);
    };
    kavelPage.page.songs = [{ name: live.name, bytes: new Uint8Array(live.bytes) }];
    const playing = kavelPage.snapshotAt(500);
    const run = await kavelPage.play(0, ['--until=6000']);
    await playing;
    // The steps of the WAV file: the program in the worker, the samples, the
    // file in the worker; the key reads of the live run at each.
    const events = kavelPage.page.events;
    const from = events.length;
    const lines = [];
    const reads = [];
    const wav = await kavelPage.renderWav({ name: other.name, bytes: new Uint8Array(other.bytes) }, (l) => {
      lines.push(l);
      reads.push(run.keyReads);
    });
    reads.push(run.keyReads);
    // The render's own two jobs: the last two the worker was given.
    const id = (e) => Number(e.split(' ').pop());
    const last = Math.max(...events.slice(from).map(id));
    const steps = events.slice(from).filter((e) => id(e) >= last - 1);
    await run.exit;
    synth.port.postMessage = post;
    return { steps, reads, messages: run.messages, sent, lines, wavBytes: wav.length };
  }, inPage(songOf(demoPath)), inPage(songOf(demoPath)));
  assert.deepEqual(r.steps.map((e) => e.replace(/ \d+$/, '')), ['worker running', 'worker done', 'worker done'], 'steps');
  assert.ok(r.reads[r.reads.length - 1] > r.reads[0], 'the live run stood still: ' + r.reads.join(' '));
  assert.equal(r.messages, nativeCapture(demoPath, ['--until=6000']).length, 'messages of the live run');
  assert.equal(r.sent, r.messages, 'messages that reached the synthesizer');
  assert.deepEqual([r.lines[0], r.lines[r.lines.length - 1]], ['playing the song', 'writing the file']);
  assert.ok(r.lines.includes('rendering 0 %') && r.lines.some((l) => /^rendering [1-9]\d* %$/.test(l)), r.lines.join(', '));
  assert.ok(r.wavBytes > 44 + 60 * 44100 * 4);
});

test('the picture waits for its sound: the pacing lead and the output\'s latency', async (page) => {
  await page.evaluate(() => kavelPage.startAudio());
  const r = await page.evaluate(async (s) => {
    const audio = kavelPage.page.audio;
    // An output 300 ms late, as a Bluetooth headset may be.
    Object.defineProperty(audio, 'outputLatency', { configurable: true, get: () => 0.3 });
    kavelPage.page.shownLagUs = [];
    kavelPage.page.songs = [{ name: s.name, bytes: new Uint8Array(s.bytes) }];
    const run = await kavelPage.play(0, ['--until=4000']);
    const held = [];
    const watch = () => {
      if (run.ready) held.push(run.pictures.length ? run.keyReadUs - run.pictures[0].us : 0);
      if (run.status === undefined) requestAnimationFrame(watch);
    };
    watch();
    await run.exit;
    delete audio.outputLatency;
    const lags = kavelPage.page.shownLagUs;
    kavelPage.page.shownLagUs = null;
    return { lags, held: Math.max(...held) };
  }, inPage(songOf(demoPath)));
  // The first picture at once (the start-up screen); every other one once
  // the sound of its moment has left the output.
  assert.ok(r.lags.length > 3, 'pictures: ' + r.lags.length);
  const early = r.lags.slice(1).filter((l) => l < 0);
  assert.deepEqual(early, [], 'pictures shown before their sound');
  // Pictures of the last 300 ms and more wait in line.
  assert.ok(r.held >= 300000, 'the pictures held reach back ' + r.held + ' us');
});

// The screen text a live run writes at ms, after the page pressed a key (by
// press(), in the page) at its first key read from 300 ms on.
async function screenAfter(page, song, press, ms) {
  return page.evaluate(async (s, p, at) => {
    kavelPage.page.songs = [{ name: s.name, bytes: new Uint8Array(s.bytes) }];
    const shot = kavelPage.snapshotAt(300);
    const run = await kavelPage.play(0, ['--screen-text=' + at + ':run.txt', '--until=' + (at + 100)]);
    await shot;
    (0, eval)('(' + p + ')')();
    await run.exit;
    run.module.FS.ignorePermissions = true;
    return new TextDecoder().decode(run.module.FS.readFile('run.txt')).split('\n');
  }, inPage(song), String(press), ms);
}

test('the controls and the keys to touch drive the program as its keys do', async (page) => {
  await page.evaluate(() => kavelPage.startAudio());
  const song = songOf(demoPath);
  const key = (k) => `() => document.getElementById('screen').dispatchEvent(new KeyboardEvent('keydown', { key: '${k}', bubbles: true }))`;
  const click = (selector) => `() => document.querySelector('${selector}').click()`;
  // The title line says the song stopped; the song memo page with its key
  // functions fills the left of the screen.
  const cases = [
    { what: 'stop', key: key('s'), control: click('#play-pause'), rows: [0, 1], columns: [0, 14], shows: 'Stop' },
    { what: 'song memo', key: key('d'), control: click('#touch [data-key="d"]'), rows: [2, 25], columns: [0, 30] },
  ];
  for (const c of cases) {
    const part = (lines) => lines.slice(...c.rows).map((l) => [...l].slice(...c.columns).join(''));
    const byKey = part(await screenAfter(page, song, c.key, 1500));
    const byControl = part(await screenAfter(page, song, c.control, 1500));
    const untouched = part(await screenAfter(page, song, () => {}, 1500));
    assert.deepEqual(byControl, byKey, c.what);
    assert.notDeepEqual(byKey, untouched, c.what + ': the key changed nothing');
    if (c.shows) assert.ok(byKey.join('').includes(c.shows), c.what + ': ' + byKey.join('|'));
  }
});

test('the volume control sets the live sound\'s level, down to silence', async (page) => {
  await page.evaluate(async (s) => {
    await kavelPage.startAudio();
    const audio = kavelPage.page.audio;
    window.level = audio.createAnalyser();
    kavelPage.page.gain.connect(window.level);
    kavelPage.page.songs = [{ name: s.name, bytes: new Uint8Array(s.bytes) }];
    await kavelPage.play(0);
  }, inPage(songOf(demoPath)));
  // The loudest sample of the analyser's last block.
  const loud = () => {
    const samples = new Float32Array(window.level.fftSize);
    window.level.getFloatTimeDomainData(samples);
    return samples.reduce((m, v) => Math.max(m, Math.abs(v)), 0);
  };
  await until(page, `(${loud})() > 0.01`);
  await page.evaluate(() => {
    const volume = document.getElementById('volume');
    volume.value = 0;
    volume.dispatchEvent(new Event('input'));
  });
  await until(page, `(${loud})() === 0`);
  await page.evaluate(() => {
    const volume = document.getElementById('volume');
    volume.value = 80;
    volume.dispatchEvent(new Event('input'));
    kavelPage.page.gain.disconnect(window.level);
    kavelPage.stopRun();
  });
});

test('every control and key to touch gives the program the key it stands for', async (page) => {
  await page.evaluate(() => kavelPage.startAudio());
  const r = await page.evaluate(async (s) => {
    kavelPage.page.songs = [{ name: s.name, bytes: new Uint8Array(s.bytes) }];
    const shot = kavelPage.snapshotAt(300);
    const run = await kavelPage.play(0);
    await shot;
    // What goes into the program: the key's name, its digit, shift, control.
    const m = run.module;
    const toUtf8 = m.stringToUTF8;
    let key = m._kavel_key;
    let name = '';
    let got = [];
    m.stringToUTF8 = (text, ...rest) => { name = text; return toUtf8(text, ...rest); };
    // The first call of an export binds it anew: the spy stays in front.
    const spy = (digit, shift, ctrl) => { got.push([name, shift, ctrl]); return key(digit, shift, ctrl); };
    Object.defineProperty(m, '_kavel_key', { configurable: true, get: () => spy, set: (f) => { key = f; } });
    const pairs = [];
    for (const button of document.querySelectorAll('#controls [data-key], #touch [data-key]')) {
      got = [];
      button.click();
      const byControl = got;
      got = [];
      const k = button.dataset.key;
      document.getElementById('screen').dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true,
        shiftKey: Boolean(button.dataset.shift), code: /^[0-9]$/.test(k) ? 'Digit' + k : '' }));
      pairs.push({ label: button.textContent, byControl, byKey: got });
    }
    m.stringToUTF8 = toUtf8;
    Object.defineProperty(m, '_kavel_key', { configurable: true, writable: true, value: key });
    kavelPage.stopRun();
    await run.exit;
    return pairs;
  }, inPage(songOf(demoPath)));
  assert.ok(r.length >= 30, 'controls: ' + r.length);
  // Each a key of the keyboard's own names (KeyboardEvent.key), as a key press gives it.
  const named = ['Tab', 'Escape', 'ArrowUp', 'ArrowDown'];
  for (const p of r) {
    assert.equal(p.byControl.length, 1, p.label);
    assert.deepEqual(p.byControl, p.byKey, p.label);
    assert.ok(p.byControl[0][0].length === 1 || named.includes(p.byControl[0][0]), p.label + ': ' + p.byControl[0][0]);
  }
  // The three controls of the main loop's keys.
  assert.deepEqual(r.slice(0, 3).map((p) => p.byControl[0][0]), ['s', 'a', 'p']);
});

test('previous, next and end move through the list as ESC then Y and ESC with shift do', async (page) => {
  await page.evaluate(() => kavelPage.startAudio());
  // The demo under three names: a minute each, none ends by itself meanwhile.
  const songs = ['texts.rcp', 'tempo.rcp', 'notes.rcp'].map((name) => ({ ...songOf(demoPath), name }));
  await page.evaluate((list) => {
    kavelPage.page.songs = [];
    kavelPage.page.played = [];
    kavelPage.takeSongs(list.map((s) => ({ name: s.name, bytes: new Uint8Array(s.bytes) })));
  }, songs.map(inPage));
  const playing = (name) => until(page, (n) => kavelPage.page.run && kavelPage.page.run.song.name === n &&
    kavelPage.page.run.keyReads > 0, name);
  await playing('notes.rcp');
  const disabled = () => page.evaluate(() => ['previous', 'next'].map((id) => document.getElementById(id).disabled));
  assert.deepEqual(await disabled(), [true, false]);
  await page.click('#next');
  await playing('tempo.rcp');
  await page.click('#next');
  await playing('texts.rcp');
  assert.deepEqual(await disabled(), [false, true]);
  await page.click('#previous');
  await playing('tempo.rcp');
  await page.click('#end-list');
  await until(page, () => kavelPage.page.run === null && kavelPage.page.lastRun.status !== undefined);
  const r = await page.evaluate(() => ({ played: kavelPage.page.played, focus: document.activeElement.id }));
  assert.deepEqual(r.played, ['notes.rcp', 'tempo.rcp', 'texts.rcp', 'tempo.rcp']);
  assert.equal(r.focus, 'screen');
});

// As a new visitor picks songs: the file picker itself, on the first visit
// (the screen still hidden behind the welcome), then a bad file, then the
// first song again.
test('songs chosen in the file picker play, the keys go to the screen, one listed plays again', async (page, env) => {
  const tab = await newTab(env.browser, env.server, { viewport: { width: 1280, height: 800 } });
  const p = tab.page;
  const pick = async (file) => {
    const [chooser] = await Promise.all([p.waitForFileChooser(), p.click('label.file')]);
    await chooser.accept([file]);
  };
  const over = (count) => until(p, (n) => kavelPage.page.run === null && kavelPage.page.played.length >= n &&
    kavelPage.page.lastRun.status !== undefined, count);
  const badPath = '/tmp/kavel-page-bad/bad.rcp';
  fs.mkdirSync(path.dirname(badPath), { recursive: true });
  fs.writeFileSync(badPath, Buffer.from([1, 2, 3]));
  try {
    await pick(path.join(root, 'fuzz/corpus/texts.rcp'));
    await until(p, () => kavelPage.page.run && kavelPage.page.run.song.name === 'texts.rcp' &&
      kavelPage.page.run.keyReads > 0 && !document.getElementById('screen').hidden);
    assert.equal(await p.evaluate(() => document.activeElement.id), 'screen');
    await over(1);
    // Its last picture stays on the screen.
    assert.ok(await p.evaluate(() => kavelPage.canvasPixels().some((v, i) => i % 4 !== 3 && v)), 'a blank screen');
    await pick(badPath);
    await over(2);
    await pick(path.join(root, 'fuzz/corpus/texts.rcp'));
    // The song listed first plays to its end; the bad one after it is not run again.
    await over(3);
    const r = await p.evaluate(() => ({ played: kavelPage.page.played, focus: document.activeElement.id,
      rows: [...document.querySelectorAll('#songs li')].map((li) => li.className),
      log: document.getElementById('log').textContent }));
    assert.deepEqual(r.played, ['texts.rcp', 'bad.rcp', 'texts.rcp']);
    assert.deepEqual(r.rows, ['playing', 'bad']);
    assert.equal(r.log.split('bad.rcp: not an RCP song file').length - 1, 1, r.log);
    assert.equal(r.focus, 'screen');
  } finally {
    await tab.close();
  }
});

test('the lines of a song reach the log as the desktop says them, while it plays', async (page) => {
  const file = path.join(root, 'fuzz/corpus/controls.g36');
  const native = runNative(file, ['--until=1000'], []);
  const expected = native.stderr.trimEnd().split('\n');
  assert.match(expected[0], /^kavel: controls\.g36: SETUP\.GSD: control file not found, not sent$/);
  const said = await page.evaluate(async (s) => {
    document.getElementById('log').textContent = '';
    kavelPage.page.songs = [];
    const run = await kavelPage.takeSongs([{ name: s.name, bytes: new Uint8Array(s.bytes) }]);
    await kavelPage.snapshotAt(100);
    const lines = document.getElementById('log').textContent.split('\n');
    const playing = kavelPage.page.run === run;
    kavelPage.stopRun();
    await run.exit;
    return { lines, playing };
  }, inPage(songOf(file)));
  assert.ok(said.playing);
  assert.deepEqual(said.lines, expected);
});

test('the screen is sharp at any display scale: whole device pixels, smooth only below one', async (page) => {
  await page.evaluate(async (s) => {
    kavelPage.page.songs = [{ name: s.name, bytes: new Uint8Array(s.bytes) }];
    const shot = kavelPage.snapshotAt(1000);
    const run = await kavelPage.play(0);
    await shot;
    kavelPage.stopRun();
    await run.exit;
    // Nothing more to say: the log keeps its height.
    document.getElementById('log').textContent = '';
  }, inPage(songOf(demoPath)));
  // [CSS width, height, device scale]; the last too small for the screen.
  const cases = [[1280, 800, 1], [1280, 800, 1.25], [1000, 760, 0.94], [1600, 1100, 2], [1500, 1200, 1.25],
    [500, 700, 1]];
  for (const [width, height, scale] of cases) {
    await page.setViewport({ width, height, deviceScaleFactor: scale });
    // An emulated display scale comes without the event a real one sends.
    await page.evaluate(() => kavelPage.scaleScreen());
    await until(page, (d) => Math.abs(window.devicePixelRatio - d) < 1e-6 && kavelPage.page.scaledFor === devicePixelRatio &&
      Math.abs(document.getElementById('screen').getBoundingClientRect().width * d -
        640 * kavelPage.page.scale) < 0.01, scale);
    const r = await page.evaluate(() => {
      const box = document.getElementById('screen').getBoundingClientRect();
      const stage = document.getElementById('stage');
      return { scale: kavelPage.page.scale, smooth: document.getElementById('screen').classList.contains('smooth'),
        stage: [stage.clientWidth * devicePixelRatio, stage.clientHeight * devicePixelRatio],
        box: { x: box.x, y: box.y, width: box.width, height: box.height }, canvas: Array.from(kavelPage.canvasPixels()) };
    });
    const what = `${width}x${height} at ${scale}`;
    const fits = (k) => 640 * k <= r.stage[0] + 1e-6 && 480 * k <= r.stage[1] + 1e-6;
    if (!fits(1)) {
      assert.ok(r.smooth && r.scale < 1, what + ': ' + r.scale);
      continue;
    }
    // The largest whole scale that fits.
    const pixels = r.scale;
    assert.ok(Number.isInteger(pixels) && fits(pixels) && !fits(pixels + 1), what + ": scale " + pixels + " in " + r.stage);
    assert.ok(!r.smooth, what + ': smoothed');
    // Each pixel of the screen is pixels x pixels device pixels of its colour
    // (the whole tab: a clip would be rounded to CSS pixels). At a display
    // scale that is no whole number the browser may blend the screen's
    // outermost device pixels with the page around it; inside, none is off.
    const png = pngPixels(Buffer.from(await page.screenshot()));
    const left = Math.round(r.box.x * scale);
    const top = Math.round(r.box.y * scale);
    let wrong = 0;
    for (let y = 1; y < 480 * pixels - 1; ++y) {
      for (let x = 1; x < 640 * pixels - 1; ++x) {
        const from = (Math.floor(y / pixels) * 640 + Math.floor(x / pixels)) * 4;
        const at = ((top + y) * png.width + left + x) * 3;
        for (let c = 0; c < 3; ++c) if (Math.abs(png.rgb[at + c] - r.canvas[from + c]) > 2) { wrong++; break; }
      }
    }
    assert.equal(wrong, 0, what + ': device pixels off the screen\'s');
  }
  await page.setViewport({ width: 1280, height: 800, deviceScaleFactor: 1 });
});

test('full screen from its button and from F11, the screen scaled to it', async (page) => {
  await page.evaluate(async (s) => {
    kavelPage.page.songs = [{ name: s.name, bytes: new Uint8Array(s.bytes) }];
    const shot = kavelPage.snapshotAt(500);
    await kavelPage.play(0);
    await shot;
  }, inPage(songOf(demoPath)));
  await page.click('#fullscreen');
  await until(page, () => document.fullscreenElement && document.fullscreenElement.id === 'stage' &&
    kavelPage.page.scale === Math.floor(Math.min(screen.width / 640, screen.height / 480) * devicePixelRatio));
  await page.keyboard.press('F11');
  await until(page, () => document.fullscreenElement === null);
  await page.focus('#screen');
  await page.keyboard.press('F11');
  await until(page, () => document.fullscreenElement && document.fullscreenElement.id === 'stage');
  await page.keyboard.press('F11');
  await until(page, () => document.fullscreenElement === null);
  await page.evaluate(() => kavelPage.stopRun());
});

// The tests below open tabs of their own, each in a fresh browser context
// (its own caches and service workers).

test('a first visit says what the page is and plays the demo from its button, the time running', async (page, env) => {
  const tab = await newTab(env.browser, env.server);
  try {
    const first = await tab.page.evaluate(() => ({
      welcome: !document.getElementById('welcome').hidden, screen: !document.getElementById('screen').hidden,
      demo: document.getElementById('demo').textContent, keys: document.getElementById('keys').textContent,
    }));
    assert.deepEqual([first.welcome, first.screen, first.demo], [true, false, 'Play the demo']);
    assert.ok(/stop \/ resume the song/.test(first.keys), 'the keys are not listed');
    await tab.page.click('#demo');
    await until(tab.page, () => kavelPage.page.lastRun && kavelPage.page.lastRun.messages > 10 &&
      document.getElementById('time').textContent !== '0:00');
    const r = await tab.page.evaluate(() => ({
      listed: [...document.querySelectorAll('#songs li.playing')].map((li) => li.textContent),
      length: document.getElementById('length').textContent,
      position: document.getElementById('position').value,
      lit: kavelPage.canvasPixels().some((v, i) => i % 4 !== 3 && v !== 0),
      welcome: !document.getElementById('welcome').hidden,
    }));
    assert.deepEqual(r.listed, ['demo.rcp']);
    assert.equal(r.length, '1:01');
    assert.ok(r.position > 0 && r.position < 0.5, 'position ' + r.position);
    assert.ok(r.lit && !r.welcome);
    assert.deepEqual(tab.failed, [], 'requests that failed');
  } finally {
    await tab.close();
  }
});

test('at a narrow width the list folds away behind its button and the keys to touch show', async (page, env) => {
  const shown = (tab) => tab.evaluate(() => ['side', 'touch', 'songs-toggle'].map((id) =>
    getComputedStyle(document.getElementById(id)).display !== 'none'));
  const wide = await newTab(env.browser, env.server, { viewport: { width: 1280, height: 800 } });
  try {
    assert.deepEqual(await shown(wide.page), [true, false, false]);
  } finally {
    await wide.close();
  }
  const phone = await newTab(env.browser, env.server, { viewport: { width: 390, height: 760, deviceScaleFactor: 2 } });
  try {
    assert.deepEqual(await shown(phone.page), [false, true, true]);
    await phone.page.click('#songs-toggle');
    assert.deepEqual(await shown(phone.page), [true, true, true]);
    // A song chosen in it: the list folds away again.
    await phone.page.evaluate((s) => kavelPage.takeSongs([{ name: s.name, bytes: new Uint8Array(s.bytes) }]),
      inPage(songOf(demoPath)));
    await phone.page.click('#songs li');
    assert.deepEqual(await shown(phone.page), [false, true, true]);
    await phone.page.evaluate(() => kavelPage.stopRun());
  } finally {
    await phone.close();
  }
});

test('?song= plays a song of the page\'s own site and refuses another\'s', async (page, env) => {
  const own = await newTab(env.browser, env.server, { query: '?song=demo.rcp' });
  try {
    await until(own.page, () => kavelPage.page.lastRun && kavelPage.page.lastRun.messages > 10);
    assert.equal(await own.page.evaluate(() => kavelPage.page.lastRun.song.name), 'demo.rcp');
  } finally {
    await own.close();
  }
  const other = await newTab(env.browser, env.server, { query: '?song=http://example.com/x.rcp' });
  try {
    await until(other.page, () => document.getElementById('log').textContent !== '');
    const r = await other.page.evaluate(() => ({ log: document.getElementById('log').textContent, run: kavelPage.page.lastRun }));
    assert.equal(r.log, 'kavel: http://example.com/x.rcp: the page plays songs of its own site only (or drop the file on it)');
    assert.equal(r.run, null);
  } finally {
    await other.close();
  }
});

test('while the SoundFont loads the screen shows with its progress; the next visit takes it from the cache',
  async (page, env) => {
    const context = await env.browser.createBrowserContext();
    try {
      const held = [];
      const hold = async (tab) => {
        await tab.setRequestInterception(true);
        tab.on('request', (r) => (/\.sf2$/.test(r.url()) ? held.push(r) : r.continue()));
      };
      const first = await context.newPage();
      await hold(first);
      await first.goto(`http://127.0.0.1:${env.server.address().port}/index.html`);
      await until(first, () => window.kavelPage);
      await first.click('#demo');
      // The program's screen while the SoundFont has not come.
      await until(first, () => kavelPage.page.lastRun && !kavelPage.page.lastRun.ready &&
        kavelPage.canvasPixels().some((v, i) => i % 4 !== 3 && v !== 0) &&
        /^Loading the SoundFont/.test(document.getElementById('notice').textContent));
      assert.equal(held.length, 1);
      held[0].continue();
      await until(first, () => kavelPage.page.lastRun.ready && kavelPage.page.lastRun.messages > 10 &&
        !/SoundFont/.test(document.getElementById('notice').textContent));
      await first.close();
      const second = await context.newPage();
      await hold(second);
      await second.goto(`http://127.0.0.1:${env.server.address().port}/index.html`);
      await until(second, () => window.kavelPage);
      await second.click('#demo');
      await until(second, () => kavelPage.page.lastRun && kavelPage.page.lastRun.ready);
      assert.equal(held.length, 1, 'the SoundFont was fetched again');
      await second.close();
    } finally {
      await context.close();
    }
  });

test('the page can be installed: its manifest, its icon and its service worker', async (page) => {
  await until(page, async () => (await navigator.serviceWorker.ready).active.state === 'activated');
  const cdp = await page.createCDPSession();
  try {
    const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
    assert.deepEqual(installabilityErrors, []);
    const manifest = await cdp.send('Page.getAppManifest');
    assert.deepEqual(manifest.errors, []);
  } finally {
    await cdp.detach();
  }
});

test('a second visit without a network plays the demo', async (page, env) => {
  const server = await serve();
  const context = await env.browser.createBrowserContext();
  try {
    const first = await newTab(env.browser, server, { context });
    await until(first.page, async () => {
      const worker = await navigator.serviceWorker.ready;
      return worker.active && worker.active.state === 'activated' && (await caches.match('TimGM6mb.sf2')) !== undefined &&
        (await caches.match('kavel.wasm')) !== undefined;
    });
    await first.page.close();
    // No server any more.
    const port = server.address().port;
    server.closeAllConnections();
    await new Promise((resolve) => server.close(resolve));
    const tab = await context.newPage();
    await tab.goto(`http://127.0.0.1:${port}/index.html`);
    await until(tab, () => window.kavelPage);
    await tab.click('#demo');
    await until(tab, () => kavelPage.page.lastRun && kavelPage.page.lastRun.ready && kavelPage.page.lastRun.messages > 10);
  } finally {
    await context.close();
    if (server.listening) server.close();
  }
});

test('opened from disk, the page says to serve it and plays nothing', async (page, env) => {
  const context = await env.browser.createBrowserContext();
  try {
    const tab = await context.newPage();
    await tab.goto('file://' + path.join(pageDir, 'index.html'));
    await until(tab, () => window.kavelPage);
    const r = await tab.evaluate(() => ({ notice: document.getElementById('notice').textContent,
      demo: document.getElementById('demo').disabled, playing: document.querySelectorAll('#songs li.playing').length }));
    assert.match(r.notice, /serve it \(tools\/setup\.sh web\)/);
    assert.deepEqual([r.demo, r.playing], [true, 0]);
  } finally {
    await context.close();
  }
});

// Web MIDI ports that record what they are sent, for the page's Web MIDI path.
function fakeMidi() {
  window.fakeMidiSent = { 'fake-out': [], 'fake-b': [] };
  const port = (id, name) => ({
    id, name, type: 'output', state: 'connected',
    send(bytes, timestamp) { window.fakeMidiSent[id].push([Array.from(bytes), timestamp]); },
    clear() {},
  });
  const outputs = new Map([['fake-out', port('fake-out', 'Fake port')], ['fake-b', port('fake-b', 'Fake port B')]]);
  navigator.requestMIDIAccess = async (options) => {
    if (!options || !options.sysex) throw new Error('exclusives were not asked for');
    return { outputs, inputs: new Map(), sysexEnabled: true, onstatechange: null };
  };
}

const env = await openPage({ beforeScripts: fakeMidi });
let failed = 0;
let ran = 0;
const only = process.argv[2];
for (const t of tests) {
  if (only && !t.name.includes(only)) continue;
  ran++;
  const started = Date.now();
  try {
    await t.fn(env.page, env);
    console.log(`ok   ${t.name} (${Date.now() - started} ms)`);
  } catch (e) {
    failed++;
    console.log(`FAIL ${t.name}: ${e.message}`);
  }
}
await env.close();
console.log(failed ? `${failed} of ${ran} page tests failed` : `all ${ran} page tests passed`);
process.exit(failed ? 1 : 0);
