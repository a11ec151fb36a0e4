// The page's offline runs, off its thread: `kavel --offline ARGS song` in an
// instance of its own, the files named in outputs back as bytes; and the WAV
// file made from the rendered samples. The playing song keeps the page's
// thread to itself meanwhile.
/* global createKavel */
'use strict';

importScripts('kavel.js');

async function runOffline({ id, name, bytes, args, outputs }) {
  const stdout = [];
  const stderr = [];
  let exited;
  const exit = new Promise((resolve) => { exited = resolve; });
  const module = await createKavel({
    noInitialRun: true,
    kavelHost: {},
    print: (s) => stdout.push(s),
    printErr: (s) => stderr.push(s),
    onExit: (status) => exited(status),
  });
  module.FS.writeFile(name, bytes);
  postMessage({ id, running: true });
  const started = performance.now();
  try {
    // A name that would read as an option (a DOS option begins with / or -)
    // goes in as a path.
    module.callMain(['--offline', ...args, /^[-/]/.test(name) ? './' + name : name]);
  } catch (e) {
    if (!(e && e.name === 'ExitStatus')) throw e;
  }
  const status = await exit;
  const ms = performance.now() - started;
  const files = {};
  // The files are the page's own: the modes the run gave them do not matter.
  module.FS.ignorePermissions = true;
  for (const f of outputs) {
    try { files[f] = module.FS.readFile(f); } catch (e) { /* not made */ }
  }
  return { status, stdout: stdout.join('\n'), stderr: stderr.join('\n'), files, ms };
}

// 44.1 kHz 16-bit stereo, as the desktop's --render writes it.
function wavFile(left, right, sampleRate) {
  const frames = left.length;
  const bytes = new Uint8Array(44 + frames * 4);
  const view = new DataView(bytes.buffer);
  const text = (at, s) => { for (let i = 0; i < s.length; ++i) bytes[at + i] = s.charCodeAt(i); };
  text(0, 'RIFF'); view.setUint32(4, 36 + frames * 4, true); text(8, 'WAVEfmt ');
  view.setUint32(16, 16, true); view.setUint16(20, 1, true); view.setUint16(22, 2, true);
  view.setUint32(24, sampleRate, true); view.setUint32(28, sampleRate * 4, true);
  view.setUint16(32, 4, true); view.setUint16(34, 16, true); text(36, 'data');
  view.setUint32(40, frames * 4, true);
  const s16 = (x) => Math.max(-32768, Math.min(32767, Math.round(x * 32766)));
  for (let i = 0, at = 44; i < frames; ++i, at += 4) {
    view.setInt16(at, s16(left[i]), true);
    view.setInt16(at + 2, s16(right[i]), true);
  }
  return bytes;
}

onmessage = async (e) => {
  const { id, type } = e.data;
  try {
    if (type === 'run') {
      const r = await runOffline(e.data);
      postMessage({ id, result: r }, Object.values(r.files).map((f) => f.buffer));
    } else if (type === 'wav') {
      const bytes = wavFile(e.data.left, e.data.right, e.data.sampleRate);
      postMessage({ id, result: bytes }, [bytes.buffer]);
    }
  } catch (error) {
    postMessage({ id, error: String(error && error.message ? error.message : error) });
  }
};
