// The web benchmark (scripts/web --bench), from the folder scripts/web built:
//
//   node bench.mjs BUILD_WEB_FOLDER
//
// The frame step's work per picture over the whole show on the simulated
// clock (tests/web/show_frames.cpp --bench), natively on each fill path this
// machine runs and in WebAssembly under node (the scalar build and the SIMD128
// build), one after the other in one run; then the page in headless Chromium
// served from 127.0.0.1: the time from navigation to the first frame and the
// frames shown per second. Prints tables; asserts nothing.
import { execFileSync, spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { serve } from './serve.mjs';

const out = path.resolve(process.argv[2] || 'build-web');
const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const native = path.join(root, 'build');
const data = path.join(native, 'data');
const program = path.join(native, 'tests/web/tulm-web-frames');

const run = (cmd, args) => {
  const r = spawnSync(cmd, args, { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`${cmd} ${args.join(' ')}: ${r.stderr}`);
  const [pathName, count, mean, median] = r.stdout.trim().split(' ');
  return { pathName, count: Number(count), mean: Number(mean), median: Number(median) };
};

const rows = [];
for (const p of execFileSync(program, ['--paths'], { encoding: 'utf8' }).trim().split('\n'))
  rows.push(['native ' + p, run(program, ['--path', p, '--bench', data])]);
for (const [name, dir] of [['WebAssembly scalar (node)', 'scalar'], ['WebAssembly SIMD128 (node)', 'simd']])
  rows.push([name, run('node', ['--no-experimental-fetch', path.join(out, dir, 'tests/web/tulm-web-frames.js'), '--bench', data])]);
const best = rows.filter(([n]) => n.startsWith('native')).at(-1)[1];
console.log('frame step per picture over the whole show (microseconds)');
console.log('| build and fill path | pictures | mean | median | median against native best |');
console.log('|---|---|---|---|---|');
for (const [name, r] of rows)
  console.log(`| ${name} | ${r.count} | ${r.mean.toFixed(0)} | ${r.median.toFixed(0)} | ${(r.median / best.median).toFixed(2)}x |`);

// The site's size.
console.log('\nthe site (bytes)');
console.log('| file | raw | gzip -9 |');
console.log('|---|---|---|');
let raw = 0, gz = 0;
const site = path.join(out, 'site');
for (const f of fs.readdirSync(site).sort()) {
  const b = fs.readFileSync(path.join(site, f));
  const z = zlib.gzipSync(b, { level: 9 }).length;
  raw += b.length;
  gz += z;
  console.log(`| ${f} | ${b.length} | ${z} |`);
}
console.log(`| all | ${raw} | ${gz} (${(gz / 1048576).toFixed(2)} MiB) |`);

// The page in headless Chromium.
const require = createRequire(path.join(out, 'node', 'package.json'));
const puppeteer = (await import(pathToFileURL(require.resolve('puppeteer-core')))).default;
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'tulm-web-bench-'));
const server = await serve(site, 0);
let browser = null;
try {
  browser = await puppeteer.launch({
    executablePath: '/usr/bin/chromium', headless: true, userDataDir: path.join(scratch, 'profile'),
    env: { ...process.env, TMPDIR: scratch },
    args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--autoplay-policy=no-user-gesture-required'],
  });
  const page = await browser.newPage();
  await page.setViewport({ width: 640, height: 480 });
  const frames = () => page.evaluate(() => (window.Module && Module.calledRun ? Module._web_frame_count() : 0));
  const t0 = Date.now();
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  while ((await frames()) === 0 && Date.now() - t0 < 60000) await new Promise((r) => setTimeout(r, 10));
  const first = Date.now() - t0;
  const f0 = await frames(), s0 = Date.now();
  await new Promise((r) => setTimeout(r, 5000));
  const rate = ((await frames()) - f0) / ((Date.now() - s0) / 1000);
  console.log(`\nheadless Chromium: first frame ${first} ms after navigation (fresh profile), ${rate.toFixed(1)} frames a second`);
} finally {
  if (browser) await browser.close();
  server.close();
  fs.rmSync(scratch, { recursive: true, force: true });
}
