// The package as web projects build it: `npm pack`, the tarball installed
// into a scratch project next to webpack 5, Vite, esbuild, Rollup and Parcel from
// the npm registry (pinned), a small page bundled by each, and every bundle
// run in headless Chromium, in the page and in a Web Worker, through every
// vector. Node too: the package imported, required (CommonJS) and bundled
// by esbuild to CommonJS.
//
//   node --test test/bundlers.test.js
//
// KDAUTH_BUNDLER_DIR is the scratch folder (default: ../bundlers beside the
// staged package); its node_modules and npm cache are kept between runs, so
// only the first run downloads the bundlers.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { copyFile, mkdir, readFile, rm, writeFile } from 'node:fs/promises';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { findChromium, runPage } from './headless.js';

// the library's version, as the vector file records it
const VERSION = JSON.parse(await readFile(new URL('./kdauth-vectors.json', import.meta.url), 'utf8')).library.version;

const run = promisify(execFile);
const ROOT = fileURLToPath(new URL('..', import.meta.url));
const SOURCES = join(ROOT, 'test', 'bundlers');
const DIR = resolve(process.env.KDAUTH_BUNDLER_DIR || join(ROOT, '..', 'bundlers'));
const PROJECT = join(DIR, 'project');
const NPM = process.env.KDAUTH_NPM || 'npm';
const TOOLS = {
  webpack: '5.114.2', vite: '8.4.5', esbuild: '0.28.2', rollup: '5.2.1', '@rollup/plugin-node-resolve': '16.1.0',
  '@parcel/core': '2.16.4', '@parcel/config-default': '2.16.4',
};
// Parcel's source-map reader fails with @lezer/lr 1.4.14 ("Undefined dialect json")
const OVERRIDES = { '@lezer/lr': '1.4.13' };
const TIMEOUT_MS = 60_000;

const env = { ...process.env, npm_config_cache: join(DIR, 'npm-cache'), npm_config_update_notifier: 'false' };
const npm = (args, cwd) => run(NPM, [...args, '--no-audit', '--no-fund'], { cwd, env, maxBuffer: 1 << 26 });

/** The scratch project: the bundlers (installed once), the packed package
 * (installed every run), the page's sources and the vector file. */
async function project() {
  await mkdir(DIR, { recursive: true });
  const { stdout } = await npm(['pack', '--json', '--pack-destination', DIR], ROOT);
  const tarball = join(DIR, JSON.parse(stdout)[0].filename);
  await mkdir(PROJECT, { recursive: true });
  await writeFile(join(PROJECT, 'package.json'),
    JSON.stringify({ name: 'kdauth-bundlers', private: true, type: 'module', devDependencies: TOOLS, overrides: OVERRIDES }, null, 1));
  await npm(['install', '--prefer-offline'], PROJECT);
  // a fresh copy of the package every run: the tarball's name stays the same
  await rm(join(PROJECT, 'node_modules', '@tarnwave'), { recursive: true, force: true });
  await npm(['install', '--no-save', '--offline', tarball], PROJECT);
  for (const f of ['build.js', 'run.js', 'main.js', 'main-url.js', 'main-parcel.js', 'node-main.js', 'node-main.cjs',
    'index.html', 'parcel.html']) {
    await copyFile(join(SOURCES, f), join(PROJECT, f));
  }
  await copyFile(join(ROOT, 'test', 'vectors.js'), join(PROJECT, 'vectors.js'));
  await copyFile(join(ROOT, 'test', 'kdauth-vectors.json'), join(PROJECT, 'kdauth-vectors.json'));
  await rm(join(PROJECT, 'dist'), { recursive: true, force: true });
}

const BROWSER_BUNDLES = ['webpack', 'vite', 'esbuild-esm', 'esbuild-iife', 'rollup', 'parcel'];
const build = (name) => run(process.execPath, ['build.js', name], { cwd: PROJECT, maxBuffer: 1 << 26 });

function checkReport(report, count, where) {
  assert.equal(report.error, undefined, `${where}: ${report.error}`);
  assert.deepEqual(report.frame, [VERSION, 1, 0], where);
  assert.deepEqual(report.failures.slice(0, 10), [], where);
  assert.equal(report.count, count, where);
}

test('the packed package in webpack, Vite, esbuild, Rollup and Parcel bundles, in Chromium, and in Node', { timeout: 600_000 }, async (t) => {
  const chromium = findChromium();
  assert.ok(chromium, 'needs Chromium (Debian: apt-get install chromium); KDAUTH_CHROMIUM may name it');
  await project();
  const vectors = join(PROJECT, 'kdauth-vectors.json');
  const { count } = JSON.parse(await readFile(vectors, 'utf8'));

  for (const name of BROWSER_BUNDLES) {
    await t.test(name, async () => {
      await build(name);
      const { page, worker } = await runPage(chromium, PROJECT, `dist/${name}/index.html`, TIMEOUT_MS);
      checkReport(page, count, `${name} page`);
      checkReport(worker, count, `${name} worker`);
    });
  }

  await t.test('node', async () => {
    await build('esbuild-cjs');
    const cjs = join(PROJECT, 'dist', 'esbuild-cjs', 'main.cjs');
    for (const [how, script] of [['import', 'node-main.js'], ['require', 'node-main.cjs'], ['esbuild cjs', cjs]]) {
      const { stdout } = await run(process.execPath, [script, vectors], { cwd: PROJECT, maxBuffer: 1 << 26 });
      checkReport(JSON.parse(stdout), count, `node ${how}`);
    }
  });
});
