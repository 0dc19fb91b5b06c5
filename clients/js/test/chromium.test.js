// The package in a real browser: headless Chromium opens a page served from
// 127.0.0.1 that loads the package, fetches the bundled kdauth.wasm, checks
// every vector and posts its report back here.
//
//   node --test test/chromium.test.js    (KDAUTH_CHROMIUM names the browser)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, normalize, sep, extname } from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = fileURLToPath(new URL('..', import.meta.url));
const TIMEOUT_MS = 90_000;
const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.json': 'application/json', '.wasm': 'application/wasm',
};

function findChromium() {
  const given = process.env.KDAUTH_CHROMIUM;
  if (given && !given.endsWith('-NOTFOUND')) return given;
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch {
      // not this one
    }
  }
  return null;
}

/** Serves the package folder read-only and resolves `result` with the
 * report that the page posts to /result. */
function serve() {
  let deliver;
  const result = new Promise((resolve) => {
    deliver = resolve;
  });
  const server = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
    if (req.method === 'POST' && path === '/result') {
      let body = '';
      req.setEncoding('utf8');
      req.on('data', (chunk) => {
        body += chunk;
      });
      req.on('end', () => {
        res.writeHead(204).end();
        deliver(body);
      });
      return;
    }
    const file = normalize(join(ROOT, path));
    if (req.method !== 'GET' || !file.startsWith(ROOT) || file.includes(`${sep}node_modules${sep}`)) {
      res.writeHead(404).end();
      return;
    }
    try {
      const data = await readFile(file);
      res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
      res.end(data);
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({ server, result, port: server.address().port }));
  });
}

test('every vector in headless Chromium', { timeout: TIMEOUT_MS + 15_000 }, async (t) => {
  const chromium = findChromium();
  assert.ok(chromium, 'needs Chromium (Debian: apt-get install chromium); KDAUTH_CHROMIUM may name it');
  const { server, result, port } = await serve();
  const profile = await mkdtemp(join(tmpdir(), 'kdauth-chromium-'));
  let browser;
  let timer;
  try {
    const url = `http://127.0.0.1:${port}/test/browser/index.html`;
    // --no-sandbox: CI runs as root, where Chromium's sandbox cannot start
    browser = spawn(chromium, [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', '--no-first-run',
      '--no-default-browser-check', '--disable-extensions', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`, url,
    ], { stdio: ['ignore', 'ignore', 'pipe'], detached: true });
    let stderr = '';
    browser.stderr.on('data', (d) => {
      stderr = (stderr + d).slice(-4000);
    });
    const exited = new Promise((resolve) => {
      browser.on('exit', (code, signal) => resolve(`exited with ${code ?? signal}`));
      browser.on('error', (e) => resolve(`could not start: ${e.message}`));
    });
    const timeout = new Promise((resolve) => {
      timer = setTimeout(() => resolve('timed out'), TIMEOUT_MS);
    });
    const body = await Promise.race([result, exited, timeout]);
    assert.ok(body.startsWith('{'), `no report from the page: Chromium ${body}\n${stderr}`);
    const report = JSON.parse(body);
    t.diagnostic(`${report.userAgent ?? ''}: ${report.checked} checks of ${report.count} vectors`);
    assert.equal(report.error, undefined);
    assert.deepEqual(report.frame, ['1.0.0', 1, 0]);
    assert.equal(report.sameInstance, true);
    assert.deepEqual(report.failures.slice(0, 20), []);
    const file = JSON.parse(await readFile(join(ROOT, 'test', 'kdauth-vectors.json'), 'utf8'));
    assert.equal(report.count, file.count);
  } finally {
    clearTimeout(timer);
    if (browser && browser.pid && browser.exitCode === null && browser.signalCode === null) {
      // the browser and the helpers it started form one process group
      const gone = new Promise((resolve) => browser.once('exit', resolve));
      try {
        process.kill(-browser.pid, 'SIGTERM');
      } catch {
        // already gone
      }
      const killer = setTimeout(() => {
        try {
          process.kill(-browser.pid, 'SIGKILL');
        } catch {
          // already gone
        }
      }, 5000);
      await gone;
      clearTimeout(killer);
    }
    server.close();
    await rm(profile, { recursive: true, force: true });
  }
});
