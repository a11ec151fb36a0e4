// The page's tests, in Debian's Chromium (headless), against the desktop
// build: node web/tests/page.test.mjs [part of a test's name], after both
// builds (build/ and build-web/). Exits 1 when any test fails.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { openPage, pngPixels, root, runNative, wavSamples } from './harness.mjs';

const demoPath = path.join(root, 'examples/demo.rcp');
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

test('the page\'s synthesizer renders the song as --render does, within a few LSB', async (page) => {
  const song = songOf(demoPath);
  const wav = await page.evaluate(async (s) =>
    Array.from(await kavelPage.renderWav({ name: s.name, bytes: new Uint8Array(s.bytes) })), inPage(song));
  const native = runNative(demoPath, ['--render=run.wav'], ['run.wav']);
  const a = wavSamples(Buffer.from(wav));
  const b = wavSamples(native.files['run.wav']);
  assert.equal(a.length, b.length, 'length');
  let worst = 0;
  let loudest = 0;
  let close = 0;
  for (let i = 0; i < a.length; ++i) {
    const d = Math.abs(a[i] - b[i]);
    worst = Math.max(worst, d);
    if (d <= 2) close++;
    loudest = Math.max(loudest, Math.abs(b[i]));
  }
  assert.ok(loudest > 1000, 'the render is silent');
  // FluidSynth 2.3.0 in the page, float to 16 bits by rounding; the desktop's
  // FluidSynth 2.3.1 dithers its 16 bits: a sample or two of a thousand
  // apart by more than 2, none by more than 12.
  assert.ok(close / a.length >= 0.998, (a.length - close) + ' samples differ by more than 2');
  assert.ok(worst <= 12, 'samples differ by up to ' + worst);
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
  // Ahead of the sound by about the lead (50 ms) and the longest sleep; a
  // machine that stalls the page may make one late, not many.
  const late = leads.filter((l) => l < 0).length;
  assert.ok(late <= leads.length / 100, late + ' of ' + leads.length + ' messages came after their time');
  const median = leads[leads.length >> 1];
  assert.ok(median > 0 && median <= 100000, 'median lead ' + median + ' us');
  assert.ok(leads[leads.length - 1] <= 250000, 'a message came ' + leads[leads.length - 1] + ' us early');
  // The song's 4 s of virtual time take 4 s of wall time (and the start's 0.15 s).
  assert.ok(r.ms >= 4000 && r.ms < 8000, 'wall time ' + r.ms + ' ms');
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

test('Web MIDI gets every byte in order with its own timestamp', async (page) => {
  const song = songOf(demoPath);
  const r = await page.evaluate(async (s) => {
    await kavelPage.listMidiPorts();
    kavelPage.page.output = 'fake-out';
    kavelPage.page.songs = [{ name: s.name, bytes: new Uint8Array(s.bytes) }];
    const run = await kavelPage.play(0, ['--until=3000']);
    const status = await run.exit;
    kavelPage.page.output = 'synth';
    return { status, sent: window.fakeMidiSent, origin: run.originMs };
  }, inPage(song));
  assert.equal(r.status, 0);
  const native = runNative(demoPath, ['--until=3000', '--capture=run.capture'], ['run.capture']);
  const lines = native.files['run.capture'].toString().trim().split('\n').map((l) => l.split(' '));
  // Every message, the machine's silencing at the end included, in order; the
  // timestamp is the start and the message's own time.
  assert.equal(r.sent.length, lines.length, 'messages');
  lines.forEach((l, i) => {
    const [bytes, timestamp] = r.sent[i];
    assert.deepEqual(bytes, l.slice(2).map((h) => parseInt(h, 16)), 'message ' + i);
    assert.ok(Math.abs(timestamp - (r.origin + Number(l[0]) / 1000)) < 1e-6, 'timestamp of message ' + i);
  });
});

test('a song dropped on the page plays', async (page) => {
  await page.evaluate(() => kavelPage.startAudio());
  const song = songOf(path.join(root, 'fuzz/corpus/notes.rcp'));
  const r = await page.evaluate(async (s) => {
    kavelPage.page.songs = [];
    const data = new DataTransfer();
    data.items.add(new File([new Uint8Array(s.bytes)], s.name));
    document.getElementById('stage').dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true }));
    const until = performance.now() + 5000;
    const mine = () => kavelPage.page.lastRun && kavelPage.page.lastRun.song.name === s.name;
    while (performance.now() < until && !(mine() && kavelPage.page.lastRun.messages > 10)) {
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    const run = kavelPage.page.lastRun;
    const lit = kavelPage.canvasPixels().some((v, i) => i % 4 !== 3 && v !== 0);
    const result = { name: run && run.song.name, messages: run ? run.messages : 0, listed: document.querySelectorAll('#songs li').length, lit };
    kavelPage.stopRun();
    return result;
  }, inPage(song));
  assert.equal(r.name, 'notes.rcp');
  assert.equal(r.listed, 1);
  assert.ok(r.messages > 10, 'messages: ' + r.messages);
  assert.ok(r.lit, 'the canvas is black');
});

test('songs dropped together are listed and play in turn', async (page) => {
  await page.evaluate(() => kavelPage.startAudio());
  const songs = ['texts.rcp', 'exclusives.rcp'].map((f) => songOf(path.join(root, 'fuzz/corpus', f)));
  const r = await page.evaluate(async (list) => {
    kavelPage.page.songs = [];
    const data = new DataTransfer();
    for (const s of list) data.items.add(new File([new Uint8Array(s.bytes)], s.name));
    document.getElementById('stage').dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true }));
    const played = [];
    const until = performance.now() + 15000;
    while (performance.now() < until && played.length < 2) {
      const run = kavelPage.page.lastRun;
      if (run && run.song.name !== played[played.length - 1] && list.some((s) => s.name === run.song.name)) played.push(run.song.name);
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    const last = kavelPage.page.lastRun;
    while (last && !last.exit && performance.now() < until) await new Promise((resolve) => setTimeout(resolve, 20));
    const status = last && last.exit ? await last.exit : -1;
    return { played, status, listed: [...document.querySelectorAll('#songs li')].map((li) => li.textContent) };
  }, songs);
  assert.deepEqual(r.listed, ['exclusives.rcp', 'texts.rcp']);
  assert.deepEqual(r.played, ['exclusives.rcp', 'texts.rcp']);
  assert.equal(r.status, 0);
});

test('the page\'s MIDI file is the desktop\'s --export', async (page) => {
  const song = songOf(demoPath);
  const mid = await page.evaluate(async (s) =>
    Array.from(await kavelPage.exportMidi({ name: s.name, bytes: new Uint8Array(s.bytes) })), inPage(song));
  const native = runNative(demoPath, ['--export=run.mid'], ['run.mid']);
  assert.ok(Buffer.from(mid).equals(native.files['run.mid']));
});

// A Web MIDI port that records what it is sent, for the page's Web MIDI path.
function fakeMidi() {
  window.fakeMidiSent = [];
  const output = {
    id: 'fake-out', name: 'Fake port', type: 'output', state: 'connected',
    send(bytes, timestamp) { window.fakeMidiSent.push([Array.from(bytes), timestamp]); },
    clear() {},
  };
  navigator.requestMIDIAccess = async (options) => {
    if (!options || !options.sysex) throw new Error('exclusives were not asked for');
    return { outputs: new Map([[output.id, output]]), inputs: new Map(), sysexEnabled: true, onstatechange: null };
  };
}

const { page, close } = await openPage({ beforeScripts: fakeMidi });
let failed = 0;
let ran = 0;
const only = process.argv[2];
for (const t of tests) {
  if (only && !t.name.includes(only)) continue;
  ran++;
  const started = Date.now();
  try {
    await t.fn(page);
    console.log(`ok   ${t.name} (${Date.now() - started} ms)`);
  } catch (e) {
    failed++;
    console.log(`FAIL ${t.name}: ${e.message}`);
  }
}
await close();
console.log(failed ? `${failed} of ${ran} page tests failed` : `all ${ran} page tests passed`);
process.exit(failed ? 1 : 0);
