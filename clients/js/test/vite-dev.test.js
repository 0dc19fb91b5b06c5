// The packed package in Vite's dev server (`vite`, not `vite build`, which
// the bundler test covers), Vite 7 and 8 from the npm registry (pinned), each
// in a scratch project: a page and its Worker run every vector in headless
// Chromium. Vite 8 needs no setting; Vite 7 needs the one line of
// frameworks/vite/vite.config.js, and without it the package's error names it.
//
//   node --test test/vite-dev.test.js      (KDAUTH_CHROMIUM names the browser)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';

import { findChromium, openPage } from './headless.js';
import { VITE_DEV } from './pins.js';
import { VECTORS, checkReport, freePort, scratchProject, startServer } from './scratch.js';

const VITE = VITE_DEV;
const TIMEOUT_MS = 60_000;
const RECIPE = "add optimizeDeps: { exclude: ['@tarnwave/kdauth'] } to the Vite config";

const FILES = [
  ['frameworks/vite/index.html', 'index.html'], ['frameworks/vite/main.js', 'main.js'], ['bundlers/run.js', 'run.js'],
  ['frameworks/vite/vite.config.js', 'vite.config.js'], ['frameworks/vite/vite.plain.config.js', 'vite.plain.config.js'],
];

/** The page's report from the dev server of `dir` with `config`. */
async function devReport(chromium, dir, config) {
  const port = await freePort();
  // --force: the package is installed afresh every run, so pre-bundle it again
  const server = await startServer(process.execPath, [join('node_modules', 'vite', 'bin', 'vite.js'), '--config', config,
    '--host', '127.0.0.1', '--port', String(port), '--strictPort', '--force', '--clearScreen', 'false'],
  { cwd: dir, ready: /ready in|Local:/ });
  try {
    return await openPage(chromium, (report) => `http://127.0.0.1:${port}/?report=${encodeURIComponent(report)}`, TIMEOUT_MS);
  } catch (e) {
    e.message += `\nVite:\n${server.output()}`;
    throw e;
  } finally {
    await server.stop();
  }
}

test("the packed package in Vite's dev server, page and Worker, in Chromium", { timeout: 600_000 }, async (t) => {
  const chromium = findChromium();
  assert.ok(chromium, 'needs Chromium (Debian: apt-get install chromium); KDAUTH_CHROMIUM may name it');
  const { count } = VECTORS;
  for (const [major, version] of Object.entries(VITE)) {
    await t.test(`Vite ${major}`, async (st) => {
      const dir = await scratchProject(`vite${major}-dev`, { devDependencies: { vite: version }, files: FILES });
      const needsLine = Number(major) < 8;
      const plain = await devReport(chromium, dir, 'vite.plain.config.js');
      if (needsLine) {
        // the pre-bundled copy looks for kdauth.wasm beside itself; the error says what to do
        for (const where of ['page', 'worker']) {
          assert.match(plain[where].error ?? '', /\/\.vite\/deps\/kdauth\.wasm/, `Vite ${major} ${where}, no setting`);
          assert.ok(plain[where].error.includes(RECIPE), `Vite ${major} ${where}, no setting: ${plain[where].error}`);
        }
        st.diagnostic(`no setting: ${plain.page.error.split('\n')[0]}`);
        const { page, worker } = await devReport(chromium, dir, 'vite.config.js');
        checkReport(page, count, `Vite ${major} page, optimizeDeps.exclude`);
        checkReport(worker, count, `Vite ${major} worker, optimizeDeps.exclude`);
      } else {
        checkReport(plain.page, count, `Vite ${major} page, no setting`);
        checkReport(plain.worker, count, `Vite ${major} worker, no setting`);
      }
    });
  }
});
