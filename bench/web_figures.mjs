// The page's figures, in headless Chromium beside the desktop build:
//   the offline speed of the demo (capture and export) in the page against
//     build/kavel, best of five each;
//   the time a picture's present costs (onto the canvas, once its sound is
//     heard), over a paced run;
//   the lead of each message's due time over the audio clock when it was
//     handed over (p50, p99, max), during a paced minute of the demo.
// After both builds: node bench/web_figures.mjs [seconds of the paced run, 60]
import fs from 'node:fs';
import path from 'node:path';
import { openPage, root, runNative } from '../web/tests/harness.mjs';

const seconds = Number(process.argv[2] || 60);
const demoPath = path.join(root, 'examples/demo.rcp');
const demo = { name: 'demo.rcp', bytes: [...fs.readFileSync(demoPath)] };
const args = ['--capture=run.capture', '--export=run.mid'];
const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];

const native = [];
for (let i = 0; i < 5; ++i) native.push(runNative(demoPath, args, []).ms);

const { page, close } = await openPage();
const web = await page.evaluate(async (s, a) => {
  const times = [];
  for (let i = 0; i < 5; ++i) times.push((await kavelPage.runOffline({ name: s.name, bytes: new Uint8Array(s.bytes) }, a, [])).ms);
  return times;
}, demo, args);
console.log(`offline demo (capture + export): page ${Math.min(...web).toFixed(0)} ms, ` +
  `desktop ${Math.min(...native).toFixed(0)} ms (whole process), ratio ${(Math.min(...web) / Math.min(...native)).toFixed(2)}`);

const paced = await page.evaluate(async (s, ms) => {
  await kavelPage.startAudio();
  kavelPage.page.presentMs = [];
  kavelPage.page.shownLagUs = [];
  kavelPage.page.songs = [{ name: s.name, bytes: new Uint8Array(s.bytes) }];
  const run = await kavelPage.play(0, ['--until=' + ms]);
  await run.exit;
  const audio = kavelPage.page.audio;
  return { leads: run.leads, present: kavelPage.page.presentMs, ms: run.ms, lags: kavelPage.page.shownLagUs.slice(1),
    latencyMs: ((audio.outputLatency || 0) + (audio.baseLatency || 0)) * 1000 };
}, demo, seconds * 1000);
await close();

const present = paced.present.slice().sort((x, y) => x - y);
console.log(`present of a frame: p50 ${quantile(present, 0.5).toFixed(2)} ms, p99 ${quantile(present, 0.99).toFixed(2)} ms, ` +
  `max ${present[present.length - 1].toFixed(2)} ms over ${present.length} frames that changed`);
const leads = paced.leads.slice().sort((x, y) => x - y).map((us) => us / 1000);
console.log(`lead over the audio clock, ${seconds} s paced (${leads.length} messages, ${(paced.ms / 1000).toFixed(2)} s of wall time): ` +
  `min ${leads[0].toFixed(1)} ms, p50 ${quantile(leads, 0.5).toFixed(1)} ms, p99 ${quantile(leads, 0.99).toFixed(1)} ms, ` +
  `max ${leads[leads.length - 1].toFixed(1)} ms`);
const lags = paced.lags.slice().sort((x, y) => x - y).map((us) => us / 1000);
console.log(`picture after its sound (output latency + base latency ${paced.latencyMs.toFixed(1)} ms held back too): ` +
  `min ${lags[0].toFixed(1)} ms, p50 ${quantile(lags, 0.5).toFixed(1)} ms, p99 ${quantile(lags, 0.99).toFixed(1)} ms, ` +
  `max ${lags[lags.length - 1].toFixed(1)} ms over ${lags.length} pictures`);
