// The package in a real browser: headless Chromium opens a page served from
// 127.0.0.1 that loads the package, fetches the bundled kdauth.wasm, checks
// every vector and the other ways to load, and posts its report back here;
// then a page under a strict Content Security Policy, with and without
// 'wasm-unsafe-eval'.
//
//   node --test test/chromium.test.js    (KDAUTH_CHROMIUM names the browser)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { findChromium, runPage } from './headless.js';

// the library's version, as the vector file records it
const VERSION = JSON.parse(await readFile(new URL('./kdauth-vectors.json', import.meta.url), 'utf8')).library.version;

const ROOT = fileURLToPath(new URL('..', import.meta.url));
const TIMEOUT_MS = 90_000;

test('every vector in headless Chromium', { timeout: TIMEOUT_MS + 15_000 }, async (t) => {
  const chromium = findChromium();
  assert.ok(chromium, 'needs Chromium (Debian: apt-get install chromium); KDAUTH_CHROMIUM may name it');
  const report = await runPage(chromium, ROOT, 'test/browser/index.html', TIMEOUT_MS);
  t.diagnostic(`${report.userAgent ?? ''}: ${report.checked} checks of ${report.count} vectors`);
  assert.equal(report.error, undefined);
  assert.deepEqual(report.frame, [VERSION, 1, 0]);
  assert.equal(report.sameInstance, true);
  assert.deepEqual(report.failures.slice(0, 20), []);
  const file = JSON.parse(await readFile(join(ROOT, 'test', 'kdauth-vectors.json'), 'utf8'));
  assert.equal(report.count, file.count);
  assert.deepEqual(report.afterLarge, [10_000_025, VERSION, 0]);
  assert.deepEqual(report.sources, {
    promise: VERSION, relative: VERSION,
    html: `kdauth: ${report.page.replace(/[^/]*$/, 'index.html')} is not a WebAssembly module (it starts with '<!do')`,
  });
});

test("a strict Content Security Policy: the module loads with 'wasm-unsafe-eval' and only with it",
  { timeout: 2 * TIMEOUT_MS + 15_000 }, async () => {
    const chromium = findChromium();
    assert.ok(chromium, 'needs Chromium (Debian: apt-get install chromium); KDAUTH_CHROMIUM may name it');
    const csp = (script) => ({ 'content-security-policy': `default-src 'self'; script-src ${script}` });
    const allowed = await runPage(chromium, ROOT, 'test/browser/csp.html', TIMEOUT_MS, csp("'self' 'wasm-unsafe-eval'"));
    assert.deepEqual(allowed, { version: VERSION });
    const refused = await runPage(chromium, ROOT, 'test/browser/csp.html', TIMEOUT_MS, csp("'self'"));
    assert.match(refused.error ?? '', /WebAssembly/);
  });
