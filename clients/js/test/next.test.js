// The packed package in a Next.js app (App Router) from the npm registry
// (pinned), built and served as in production: `next build`, `next start`.
// A Server Component and a route handler run every vector on the server, a
// client component in headless Chromium. The app's next.config.mjs holds the
// one line that Next.js needs; a Server Component that imports the package's
// file by its path, which that line does not cover, gets the error that
// names it.
//
//   node --test test/next.test.js      (KDAUTH_CHROMIUM names the browser)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { rm } from 'node:fs/promises';
import { join } from 'node:path';

import { findChromium, openPage } from './headless.js';
import { NEXT } from './pins.js';
import { VECTORS, checkReport, env, freePort, run, scratchProject, startServer } from './scratch.js';

const TOOLS = NEXT;
const TIMEOUT_MS = 60_000;
const RECIPE = "add serverExternalPackages: ['@tarnwave/kdauth'] to next.config";

const FILES = ['next.config.mjs', 'report.js', 'app'].map((f) => [`frameworks/next/${f}`, f])
  .concat([['kdauth-vectors.json', 'public/kdauth-vectors.json']]);

/** The text of React's rendering of a string: its five escapes undone. */
function unescapeHtml(text) {
  const named = { amp: '&', lt: '<', gt: '>', quot: '"' };
  return text.replace(/&(amp|lt|gt|quot|#x27|#39);/g, (_, e) => named[e] ?? "'");
}

/** The report that a Server Component rendered into the page at `url`. */
async function rendered(url) {
  const html = await (await fetch(url)).text();
  const pre = /<pre id="report">([^<]*)<\/pre>/.exec(html);
  assert.ok(pre, `no report in ${url}:\n${html.slice(0, 2000)}`);
  return JSON.parse(unescapeHtml(pre[1]));
}

test('the packed package in Next.js: Server Component, route handler and client component (next build, next start)',
  { timeout: 600_000 }, async (t) => {
    const chromium = findChromium();
    assert.ok(chromium, 'needs Chromium (Debian: apt-get install chromium); KDAUTH_CHROMIUM may name it');
    const { count } = VECTORS;
    const dir = await scratchProject('next', { devDependencies: TOOLS, files: FILES });
    const next = join(dir, 'node_modules', 'next', 'dist', 'bin', 'next');
    await rm(join(dir, '.next'), { recursive: true, force: true });
    await run(process.execPath, [next, 'build'], { cwd: dir, env, maxBuffer: 1 << 26 }).catch((e) => {
      assert.fail(`next build failed:\n${e.stdout}${e.stderr}`);
    });
    const port = await freePort();
    const server = await startServer(process.execPath, [next, 'start', '-H', '127.0.0.1', '-p', String(port)],
      { cwd: dir, ready: /Ready in|started server on/ });
    const site = `http://127.0.0.1:${port}`;
    try {
      await t.test('Server Component', async () => {
        checkReport(await rendered(`${site}/`), count, 'Server Component');
      });
      await t.test('route handler', async () => {
        checkReport(await (await fetch(`${site}/api/vectors`)).json(), count, 'route handler');
      });
      await t.test('the package bundled into the server: the error names the line', async (st) => {
        const { error } = await rendered(`${site}/bundled`);
        assert.match(error ?? '', /\/_next\/static\/media\/kdauth\.[^ ]*\.wasm/);
        assert.ok(error.includes(RECIPE), error);
        st.diagnostic(error.split('\n')[0]);
      });
      await t.test('client component', async () => {
        const report = await openPage(chromium, (to) => `${site}/client?report=${encodeURIComponent(to)}`, TIMEOUT_MS);
        checkReport(report, count, 'client component');
      });
    } finally {
      await server.stop();
    }
  });
