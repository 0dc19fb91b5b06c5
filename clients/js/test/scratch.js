// Scratch projects of the bundler and framework tests: each a folder under
// KDAUTH_BUNDLER_DIR (default: ../bundlers beside the staged package) whose
// tools come from the npm registry at pinned versions and stay installed
// between runs, all through one npm cache there, so that only a first run
// downloads; the package itself is packed and installed afresh every run.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { cp, mkdir, readFile, rm, writeFile } from 'node:fs/promises';
import { createServer } from 'node:net';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

export const run = promisify(execFile);
export const ROOT = fileURLToPath(new URL('..', import.meta.url));
export const DIR = resolve(process.env.KDAUTH_BUNDLER_DIR || join(ROOT, '..', 'bundlers'));
const NPM = process.env.KDAUTH_NPM || 'npm';

// the library's version, as the vector file records it
export const VECTORS = JSON.parse(await readFile(join(ROOT, 'test', 'kdauth-vectors.json'), 'utf8'));
export const VERSION = VECTORS.library.version;

/** The environment of the tools: npm's cache in DIR, no update checks, no
 * telemetry. */
export const env = {
  ...process.env, npm_config_cache: join(DIR, 'npm-cache'), npm_config_update_notifier: 'false',
  NEXT_TELEMETRY_DISABLED: '1', DENO_NO_UPDATE_CHECK: '1', DENO_DIR: join(DIR, 'deno-dir'),
};

export const npm = (args, cwd) => run(NPM, [...args, '--no-audit', '--no-fund'], { cwd, env, maxBuffer: 1 << 26 });

/** The scratch project DIR/`name`, ready: its package.json (`type`, the
 * pinned `devDependencies` and `overrides`), installed (from the cache where
 * it can), the packed package installed afresh, the vector file and the
 * vector check (vectors.js) at its top, and `files` copied in: [from, to]
 * pairs, `from` under test/, `to` under the project (folders whole).
 * Gives the project's folder. */
export async function scratchProject(name, { devDependencies, overrides, type = 'module', files = [] }) {
  const dir = join(DIR, name);
  await mkdir(dir, { recursive: true });
  const { stdout } = await npm(['pack', '--json', '--pack-destination', dir], ROOT);
  const tarball = join(dir, JSON.parse(stdout)[0].filename);
  await writeFile(join(dir, 'package.json'),
    JSON.stringify({ name: `kdauth-${name}`, private: true, type, devDependencies, overrides }, null, 1));
  await npm(['install', '--prefer-offline'], dir);
  // a fresh copy of the package every run: the tarball's name stays the same
  await rm(join(dir, 'node_modules', '@tarnwave'), { recursive: true, force: true });
  await npm(['install', '--no-save', '--offline', tarball], dir);
  await cp(join(ROOT, 'test', 'vectors.js'), join(dir, 'vectors.js'));
  await cp(join(ROOT, 'test', 'kdauth-vectors.json'), join(dir, 'kdauth-vectors.json'));
  for (const [from, to] of files) {
    await rm(join(dir, to), { recursive: true, force: true });
    await cp(join(ROOT, 'test', from), join(dir, to), { recursive: true });
  }
  return dir;
}

/** Checks a report of vectors.js's checkVectors (with `frame`: version, ABI
 * number, self-test) that ran `count` vectors. */
export function checkReport(report, count, where) {
  assert.equal(report.error, undefined, `${where}: ${report.error}`);
  assert.deepEqual(report.frame, [VERSION, 1, 0], where);
  assert.deepEqual(report.failures.slice(0, 10), [], where);
  assert.equal(report.count, count, where);
}

/** A port on 127.0.0.1 that was free a moment ago, for a server that must
 * be told its port. */
export function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

/** Starts a server (`command` with `args` in `cwd`, its own process group)
 * and waits until its output matches `ready`, at most `timeoutMs`. Gives
 * { output() (the last of what it printed), stop() }. */
export async function startServer(command, args, { cwd, ready, timeoutMs = 60_000 }) {
  const child = spawn(command, args, { cwd, env, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
  let output = '';
  const gone = new Promise((resolveGone) => child.once('exit', (code, signal) => resolveGone(code ?? signal)));
  const stop = async () => {
    if (child.exitCode !== null || child.signalCode !== null) return;
    try {
      process.kill(-child.pid, 'SIGTERM');
    } catch {
      // already gone
    }
    const killer = setTimeout(() => {
      try {
        process.kill(-child.pid, 'SIGKILL');
      } catch {
        // gone by now
      }
    }, 5000);
    await gone;
    clearTimeout(killer);
  };
  const started = new Promise((resolveStarted, reject) => {
    const timer = setTimeout(() => reject(new Error(`${command} ${args.join(' ')}: not ready after ${timeoutMs} ms:\n${output}`)), timeoutMs);
    const take = (d) => {
      output = (output + d).slice(-20000);
      if (ready.test(output)) {
        clearTimeout(timer);
        resolveStarted();
      }
    };
    child.stdout.on('data', take);
    child.stderr.on('data', take);
    gone.then((code) => {
      clearTimeout(timer);
      reject(new Error(`${command} ${args.join(' ')} exited with ${code}:\n${output}`));
    });
  });
  try {
    await started;
  } catch (e) {
    await stop();
    throw e;
  }
  return { output: () => output, stop };
}
