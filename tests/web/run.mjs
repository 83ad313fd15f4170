// The web tests (scripts/web --test), from the folder scripts/web built:
//
//   node run.mjs BUILD_WEB_FOLDER
//
// 1. Frames: the whole show on the simulated clock, built to WebAssembly and
//    run under node, gives the same picture hashes as the native build, for
//    each fill path (the scalar build against the native plain path, the
//    SIMD128 build against the native SSE2 path and the native best one).
// 2. The page, served from 127.0.0.1, in Debian's headless Chromium: no page
//    errors; frames advance; the audio context runs with sound coming out;
//    the canvas equals tulm-capture's frame pixel for pixel outside the 3D
//    window, the sprite and the figure; Escape ends the show through its
//    fades and end picture and the page then offers to play it again, which
//    plays it again; where sound is blocked, the cover waits for a click.
//
// Everything the run starts (the server, the browsers) is stopped and every
// file it makes (the browsers' profiles, the reference frame) is removed,
// whatever the outcome. Prints one line per check; exits 1 on a failure.
import { execFileSync, spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { serve } from './serve.mjs';

const out = path.resolve(process.argv[2] || 'build-web');
const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const native = path.join(root, 'build');
const site = path.join(out, 'site');
const require = createRequire(path.join(out, 'node', 'package.json'));
const puppeteer = (await import(pathToFileURL(require.resolve('puppeteer-core')))).default;

let failures = 0;
function check(ok, what, detail = '') {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}${detail ? ': ' + detail : ''}`);
  if (!ok) failures += 1;
}

// Polls `fn` (async, truthy when done) until `seconds` have passed.
async function pollUntil(fn, seconds) {
  const deadline = Date.now() + seconds * 1000;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > deadline) return v;
    await new Promise((r) => setTimeout(r, 100));
  }
}

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'tulm-web-'));
const browsers = [];
let server = null;

async function cleanUp() {
  for (const b of browsers) await b.close().catch(() => {});
  if (server) server.close();
  fs.rmSync(scratch, { recursive: true, force: true });
}

try {
  // ---- 1. Frames under node against the native build ----
  const data = path.join(native, 'data');
  const frames = (args, wasm) => {
    const r = wasm
      ? spawnSync('node', ['--no-experimental-fetch', wasm, ...args, data], { encoding: 'utf8', maxBuffer: 1 << 26 })
      : spawnSync(path.join(native, 'tests/web/tulm-web-frames'), [...args, data], { encoding: 'utf8', maxBuffer: 1 << 26 });
    if (r.status !== 0) throw new Error(`tulm-web-frames ${args.join(' ')} failed: ${r.stderr}`);
    return r.stdout;
  };
  const nativePaths = execFileSync(path.join(native, 'tests/web/tulm-web-frames'), ['--paths'], { encoding: 'utf8' })
    .trim().split('\n');
  const pairs = [
    ['scalar', path.join(out, 'scalar/tests/web/tulm-web-frames.js'), 'plain'],
    ['SIMD128', path.join(out, 'simd/tests/web/tulm-web-frames.js'), 'sse2'],
    ['SIMD128', path.join(out, 'simd/tests/web/tulm-web-frames.js'), nativePaths[nativePaths.length - 1]],
  ];
  const wasmRuns = {};
  for (const [name, wasm, path_] of pairs) {
    wasmRuns[wasm] ??= frames([], wasm);
    const want = frames(['--path', path_]);
    const got = wasmRuns[wasm];
    const count = want.trim().split('\n').length;
    check(got === want && count > 3000, `WebAssembly ${name} frames equal the native ${path_} path's`,
          `${count} pictures`);
  }

  // ---- 2. The page in headless Chromium ----
  server = await serve(site, 0);
  const url = `http://127.0.0.1:${server.address().port}/`;
  const launch = async (name, autoplay) => {
    const b = await puppeteer.launch({
      executablePath: '/usr/bin/chromium',
      headless: true,
      userDataDir: path.join(scratch, name),
      // Chromium's own temporary files go with the profile.
      env: { ...process.env, TMPDIR: scratch },
      args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
             ...(autoplay ? ['--autoplay-policy=no-user-gesture-required'] : [])],
    });
    browsers.push(b);
    return b;
  };

  // Sound reaching the speakers is measured on the way: every node connected
  // to the destination is also connected to an analyser.
  const listen = () => {
    const connect = AudioNode.prototype.connect;
    AudioNode.prototype.connect = function (target, ...rest) {
      const r = connect.call(this, target, ...rest);
      if (target instanceof AudioDestinationNode) {
        const a = (window.__tulmAnalyser ??= target.context.createAnalyser());
        connect.call(this, a);
      }
      return r;
    };
  };
  const loudness = () => {
    const a = window.__tulmAnalyser;
    if (!a) return 0;
    const s = new Float32Array(a.fftSize);
    a.getFloatTimeDomainData(s);
    return s.reduce((m, v) => Math.max(m, Math.abs(v)), 0);
  };

  const browser = await launch('played', true);
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.setViewport({ width: 640, height: 480, deviceScaleFactor: 1 });
  await page.evaluateOnNewDocument(listen);
  await page.goto(url);
  const frameCount = () => page.evaluate(() => (window.Module && Module.calledRun ? Module._web_frame_count() : 0));
  const first = await pollUntil(async () => (await frameCount()) > 0, 60);
  check(first, 'the page shows its first frame');
  const f0 = await frameCount();
  await pollUntil(async () => (await frameCount()) > f0 + 70, 20);
  check((await frameCount()) > f0 + 70, 'frames advance', `${(await frameCount()) - f0} more`);
  check(await page.evaluate(() => Module.SDL2.audioContext.state) === 'running', 'the audio context runs');
  const loud = await pollUntil(() => page.evaluate(loudness).then((v) => (v > 0.001 ? v : 0)), 10);
  check(loud > 0.001, 'sound comes out', `peak ${loud.toFixed(3)}`);

  // The canvas against tulm-capture's frame at 3 s: after the fade-in, only
  // the 3D window, the sprite and the figure's place change with time.
  await pollUntil(async () => (await frameCount()) > 4 * 70, 30);
  const shot = await page.screenshot({ clip: { x: 0, y: 0, width: 640, height: 480 }, encoding: 'base64' });
  const cap = path.join(scratch, 'capture');
  execFileSync(path.join(native, 'data/tulm-capture'),
               ['--from', '3', '--to', '3.01', '--no-audio', '--no-video', '--out', cap, '--data', data],
               { stdio: 'ignore' });
  const reference = fs.readFileSync(path.join(cap, 'frame_000210.png')).toString('base64');
  const diff = await page.evaluate(async (a, b) => {
    const pixels = async (b64) => {
      const bitmap = await createImageBitmap(await (await fetch('data:image/png;base64,' + b64)).blob());
      const c = new OffscreenCanvas(bitmap.width, bitmap.height);
      const g = c.getContext('2d');
      g.drawImage(bitmap, 0, 0);
      return g.getImageData(0, 0, bitmap.width, bitmap.height);
    };
    const [x, y] = [await pixels(a), await pixels(b)];
    if (x.width !== y.width || x.height !== y.height) return { size: `${x.width}x${x.height} against ${y.width}x${y.height}` };
    const changing = [[0, 240, 514, 429], [300, 40, 349, 159], [420, 330, 519, 449]];
    let compared = 0, differ = 0, at = '';
    for (let py = 0; py < x.height; ++py) {
      for (let px = 0; px < x.width; ++px) {
        if (changing.some(([l, t, r, btm]) => px >= l && px <= r && py >= t && py <= btm)) continue;
        const i = 4 * (py * x.width + px);
        ++compared;
        if (x.data[i] !== y.data[i] || x.data[i + 1] !== y.data[i + 1] || x.data[i + 2] !== y.data[i + 2]) {
          if (!differ) at = `${px},${py}`;
          ++differ;
        }
      }
    }
    return { compared, differ, at };
  }, shot, reference);
  check(diff.compared > 200000 && diff.differ === 0, 'the canvas equals tulm-capture\'s frame outside the window, sprite and figure',
        diff.size || `${diff.differ} of ${diff.compared} pixels differ${diff.at ? ', first at ' + diff.at : ''}`);

  // Escape: the closing fades, the end picture, then the page's offer.
  await page.keyboard.press('Escape');
  const endedAt = await pollUntil(() => page.evaluate(() => document.body.dataset.state === 'ended'), 30);
  check(endedAt, 'Escape ends the show');
  check(await page.evaluate(() => !document.getElementById('ended').hidden), 'the page says the show has ended');
  const afterEnd = await frameCount();
  await page.click('#again');
  await pollUntil(async () => (await frameCount()) > afterEnd + 70, 20);
  check(await page.evaluate(() => document.body.dataset.state === 'playing') && (await frameCount()) > afterEnd + 70,
        'play again plays the show once more');
  check(errors.length === 0, 'no page errors', errors.join('; '));

  // Sound blocked until a gesture: the cover, and the show only after a click.
  const blocked = await launch('blocked', false);
  const page2 = await blocked.newPage();
  const errors2 = [];
  page2.on('pageerror', (e) => errors2.push(e.message));
  await page2.setViewport({ width: 640, height: 480, deviceScaleFactor: 1 });
  await page2.goto(url);
  const cover = await pollUntil(() => page2.evaluate(() => !document.getElementById('cover').hidden), 30);
  check(cover, 'the cover is shown when sound is blocked');
  check(await page2.evaluate(() => Module.SDL2.audioContext.state) === 'suspended' &&
        (await page2.evaluate(() => (Module.calledRun ? Module._web_frame_count() : 0))) === 0,
        'nothing plays before the click');
  await page2.click('#start');
  const playing = await pollUntil(() => page2.evaluate(() => (Module.calledRun ? Module._web_frame_count() : 0) > 70), 30);
  check(playing && (await page2.evaluate(() => Module.SDL2.audioContext.state)) === 'running',
        'a click on the cover starts the show with sound');
  check(errors2.length === 0, 'no page errors behind the cover', errors2.join('; '));
} catch (e) {
  check(false, 'the web tests ran', e.stack || String(e));
} finally {
  await cleanUp();
}
process.exit(failures ? 1 : 0);
