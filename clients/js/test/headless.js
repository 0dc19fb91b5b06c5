// Runs a page in headless Chromium: a server on 127.0.0.1 (a free port)
// serves a folder read-only and takes the report that the page POSTs to
// /result (runPage), or only takes the report, from a page that another
// server serves (openPage: a dev server's). Shared by the browser test, the
// bundler test and the framework tests.
import { spawn, execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, normalize, sep, extname } from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8', '.json': 'application/json', '.wasm': 'application/wasm',
};

/** The browser: KDAUTH_CHROMIUM, else chromium or chromium-browser on PATH, else null. */
export function findChromium() {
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

/** Serves `root` (no node_modules; nothing when null), every file with the
 * extra `headers`, and resolves `result` with the report that the page posts
 * to /result (from any origin). */
function serve(root, headers) {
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
        res.writeHead(204, { 'access-control-allow-origin': '*' }).end();
        deliver(body);
      });
      return;
    }
    const file = root && normalize(join(root, path));
    if (!root || req.method !== 'GET' || !file.startsWith(root) || file.includes(`${sep}node_modules${sep}`)) {
      res.writeHead(404).end();
      return;
    }
    try {
      const data = await readFile(file);
      res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream', ...headers });
      res.end(data);
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({ server, result, port: server.address().port }));
  });
}

/** Stops the browser and the helpers it started (one process group). */
async function stop(browser) {
  if (!browser || !browser.pid || browser.exitCode !== null || browser.signalCode !== null) return;
  const gone = new Promise((resolve) => browser.once('exit', resolve));
  const kill = (signal) => {
    try {
      process.kill(-browser.pid, signal);
    } catch {
      // already gone
    }
  };
  kill('SIGTERM');
  const killer = setTimeout(() => kill('SIGKILL'), 5000);
  await gone;
  clearTimeout(killer);
}

/** Opens `page` (a path under `root`) in headless Chromium and gives the
 * parsed report it posted. Throws with the browser's last output when no
 * report came within `timeoutMs`. `headers` go with every file served. */
export async function runPage(chromium, root, page, timeoutMs, headers = {}) {
  return browse(chromium, normalize(root), headers, (port) => `http://127.0.0.1:${port}/${page}`, timeoutMs);
}

/** Opens the address that `url(report)` gives in headless Chromium, where
 * `report` is the address that the page posts its report to, and gives the
 * parsed report. Throws as runPage. */
export async function openPage(chromium, url, timeoutMs) {
  return browse(chromium, null, {}, (port) => url(`http://127.0.0.1:${port}/result`), timeoutMs);
}

async function browse(chromium, root, headers, address, timeoutMs) {
  const { server, result, port } = await serve(root, headers);
  const page = address(port);
  const profile = await mkdtemp(join(tmpdir(), 'kdauth-chromium-'));
  let browser;
  let timer;
  try {
    // --no-sandbox only as root (as CI runs), where Chromium's sandbox cannot start
    const sandbox = process.getuid?.() === 0 ? ['--no-sandbox'] : [];
    browser = spawn(chromium, [
      '--headless', ...sandbox, '--disable-gpu', '--disable-dev-shm-usage', '--no-first-run',
      '--no-default-browser-check', '--disable-extensions', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`, page,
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
      timer = setTimeout(() => resolve('timed out'), timeoutMs);
    });
    const body = await Promise.race([result, exited, timeout]);
    if (!body.startsWith('{')) throw new Error(`no report from ${page}: Chromium ${body}\n${stderr}`);
    return JSON.parse(body);
  } finally {
    clearTimeout(timer);
    await stop(browser);
    server.close();
    await rm(profile, { recursive: true, force: true });
  }
}
