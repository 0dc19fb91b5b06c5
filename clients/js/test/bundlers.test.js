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
import { readFile, rm } from 'node:fs/promises';
import { join } from 'node:path';

import { findChromium, runPage } from './headless.js';
import { BUNDLERS } from './pins.js';
import { checkReport, run, scratchProject } from './scratch.js';

// Parcel's source-map reader fails with @lezer/lr 1.4.14 ("Undefined dialect json")
const OVERRIDES = { '@lezer/lr': '1.4.13' };
const TIMEOUT_MS = 60_000;
const SOURCES = ['build.js', 'run.js', 'main.js', 'main-url.js', 'main-parcel.js', 'node-main.js', 'node-main.cjs',
  'index.html', 'parcel.html'];

/** The scratch project: the bundlers (installed once), the packed package
 * (installed every run), the page's sources and the vector file. */
async function bundlerProject() {
  const dir = await scratchProject('project', {
    devDependencies: BUNDLERS, overrides: OVERRIDES, files: SOURCES.map((f) => [`bundlers/${f}`, f]),
  });
  await rm(join(dir, 'dist'), { recursive: true, force: true });
  return dir;
}

const BROWSER_BUNDLES = ['webpack', 'vite', 'esbuild-esm', 'esbuild-iife', 'rollup', 'parcel'];

test('the packed package in webpack, Vite, esbuild, Rollup and Parcel bundles, in Chromium, and in Node', { timeout: 600_000 }, async (t) => {
  const chromium = findChromium();
  assert.ok(chromium, 'needs Chromium (Debian: apt-get install chromium); KDAUTH_CHROMIUM may name it');
  const PROJECT = await bundlerProject();
  const build = (name) => run(process.execPath, ['build.js', name], { cwd: PROJECT, maxBuffer: 1 << 26 });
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
