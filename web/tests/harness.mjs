// What the page's tests and figures share: a static server for the built
// page, Debian's Chromium driven by puppeteer-core (never a downloaded
// browser), the desktop build to compare with, and a PNG reader.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
// Relative paths are the caller's: the desktop build runs in a folder of its own.
export const pageDir = path.resolve(process.env.KAVEL_PAGE_DIR || path.join(root, 'build-web/page'));
export const nativeKavel = path.resolve(process.env.KAVEL_BINARY || path.join(root, 'build/kavel'));
export const chromium = process.env.KAVEL_CHROMIUM || '/usr/bin/chromium';
// The program built for node (the page's build makes it beside the page).
export const nodeKavel = path.resolve(process.env.KAVEL_NODE_PROGRAM || path.join(path.dirname(pageDir), 'kavel.js'));

const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
  '.sf2': 'application/octet-stream', '.txt': 'text/plain', '.svg': 'image/svg+xml',
  '.webmanifest': 'application/manifest+json' };

// The built page on 127.0.0.1, on a free port.
export function serve(dir = pageDir) {
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    const file = path.join(dir, path.normalize(name));
    if (!file.startsWith(dir) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

export function launch() {
  return puppeteer.launch({
    executablePath: chromium,
    headless: true,
    args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required', '--disable-gpu',
      '--disable-background-timer-throttling', '--disable-renderer-backgrounding'],
  });
}

// A tab of the page, in a browser context of its own unless one is given
// (each context has its own caches and service workers): failed lists every
// request the page made that did not succeed.
export async function newTab(browser, server, { beforeScripts, query = '', context, viewport } = {}) {
  const ctx = context || (await browser.createBrowserContext());
  const page = await ctx.newPage();
  if (viewport) await page.setViewport(viewport);
  const failed = [];
  page.on('pageerror', (e) => console.log('page error: ' + e.message));
  page.on('console', (m) => { if (m.type() === 'error') console.log('page console: ' + m.text()); });
  page.on('response', (r) => { if (r.status() >= 400) failed.push(r.status() + ' ' + r.url()); });
  page.on('requestfailed', (r) => failed.push('failed ' + r.url()));
  if (beforeScripts) await page.evaluateOnNewDocument(beforeScripts);
  await page.goto(`http://127.0.0.1:${server.address().port}/index.html${query}`);
  await page.waitForFunction(() => window.kavelPage !== undefined);
  return { page, context: ctx, failed, close: () => (context ? page.close() : ctx.close()) };
}

export async function openPage({ beforeScripts } = {}) {
  const server = await serve();
  const browser = await launch();
  const { page } = await newTab(browser, server, { beforeScripts, context: browser.defaultBrowserContext() });
  const close = async () => { await browser.close(); server.close(); };
  return { page, browser, server, close };
}

// The desktop build, offline, in a folder of its own: its status and the
// files it wrote.
export function runNative(songPath, args, outputs) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kavel-native-'));
  const song = path.join(dir, path.basename(songPath));
  fs.copyFileSync(songPath, song);
  const started = process.hrtime.bigint();
  const r = spawnSync(nativeKavel, ['--offline', ...args, path.basename(song)], { cwd: dir, encoding: 'buffer' });
  const ms = Number(process.hrtime.bigint() - started) / 1e6;
  const files = {};
  for (const f of outputs) {
    const p = path.join(dir, f);
    if (fs.existsSync(p)) files[f] = fs.readFileSync(p);
  }
  fs.rmSync(dir, { recursive: true, force: true });
  return { status: r.status, stdout: r.stdout.toString(), stderr: r.stderr.toString(), files, ms };
}

// The RGB pixels of an 8-bit RGB or RGBA PNG (any filter), as one Buffer.
export function pngPixels(bytes) {
  let at = 8;
  let width = 0;
  let height = 0;
  let channels = 3;
  const idat = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const data = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') { width = data.readUInt32BE(0); height = data.readUInt32BE(4); channels = data[9] === 6 ? 4 : 3; }
    if (type === 'IDAT') idat.push(data);
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const n = channels;
  const stride = width * n;
  const out = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const row = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= n ? out[y * stride + x - n] : 0;
      const b = y > 0 ? out[(y - 1) * stride + x] : 0;
      const c = x >= n && y > 0 ? out[(y - 1) * stride + x - n] : 0;
      let p = 0;
      if (filter === 1) p = a;
      else if (filter === 2) p = b;
      else if (filter === 3) p = (a + b) >> 1;
      else if (filter === 4) {
        const q = a + b - c;
        const pa = Math.abs(q - a), pb = Math.abs(q - b), pc = Math.abs(q - c);
        p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[y * stride + x] = (row[x] + p) & 0xFF;
    }
  }
  if (n === 3) return { width, height, rgb: out };
  const rgb = Buffer.alloc(width * height * 3);
  for (let i = 0; i < width * height; ++i) out.copy(rgb, i * 3, i * 4, i * 4 + 3);
  return { width, height, rgb };
}

// The 16-bit samples of a WAV file's data.
export function wavSamples(bytes) {
  const b = Buffer.from(bytes);
  return new Int16Array(b.buffer.slice(b.byteOffset + 44, b.byteOffset + b.length));
}
