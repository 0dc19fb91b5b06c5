// The package's bench: the session policy of a typical token through the
// package, next to jose's decodeJwt and jwt-decode each with a hand-written
// policy (bench/cases.js), in Node and, with --chromium, in headless
// Chromium, all in one run; the wasm export called directly; and with
// --native, the native library's kdauth_session_policy_json, a round of it
// in each turn of the Node rounds. Prints the module's size, the median time
// per call and the ratios. A measurement, not a test: nothing is asserted.
//
//   (cd bench && npm install)     jose and jwt-decode, for the bench only
//   node bench/bench.mjs [--native <native-policy program>] [--chromium]
import { execFileSync } from 'node:child_process';
import { cpSync, readFileSync, rmSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';

import { load } from '../index.js';
import { agree, cases, rawPolicy, timeAll, RAW, TOKEN, NOW, DIST, HUB } from './cases.js';

const here = (path) => fileURLToPath(new URL(path, import.meta.url));
let deps;
try {
  deps = { decodeJwt: (await import('jose')).decodeJwt, jwtDecode: (await import('jwt-decode')).jwtDecode };
} catch (e) {
  console.error(`bench: needs jose and jwt-decode: run npm install in ${here('.')} (${e.message})`);
  process.exit(1);
}
const arg = (name) => process.argv.indexOf(name);

const kd = await load();

const bytes = readFileSync(here('../kdauth.wasm'));
const { instance } = await WebAssembly.instantiate(bytes, {});
instance.exports._initialize();
agree(cases(kd, deps));

// the native library, a round per turn: its program times one round of
// calls, sized from a first short run to take about as long as the others'
const NATIVE = 'kdauth_session_policy_json (native library)';
const outside = {};
if (arg('--native') > 0) {
  const program = process.argv[arg('--native') + 1];
  const nativeRound = (iterations) => Number(execFileSync(program,
    [TOKEN, String(NOW), DIST, HUB, '1', String(iterations)], { encoding: 'utf8' }).trim());
  const perCall = nativeRound(20_000);
  outside[NATIVE] = (ms) => nativeRound(Math.max(1000, Math.round((ms * 1e6) / perCall)));
}
const node = timeAll({ ...cases(kd, deps), [RAW]: rawPolicy(instance.exports) }, { outside });
const native = node[NATIVE];
delete node[NATIVE];

let browser;
if (arg('--chromium') > 0) {
  const { findChromium, runPage } = await import('../test/headless.js');
  const chromium = findChromium();
  if (!chromium) {
    console.error('bench: --chromium needs Chromium (KDAUTH_CHROMIUM may name it)');
    process.exit(1);
  }
  // the decoders' browser builds, served beside the page
  rmSync(here('deps'), { recursive: true, force: true });
  cpSync(here('node_modules/jose/dist/webapi'), here('deps/jose'), { recursive: true });
  cpSync(here('node_modules/jwt-decode/build/esm'), here('deps/jwt-decode'), { recursive: true });
  browser = await runPage(chromium, here('..'), 'bench/page.html', 180_000);
  if (browser.error) throw new Error(`the bench page failed: ${browser.error}`);
}

const ns = (v) => (v === undefined ? '' : `${v.toFixed(0)} ns`);
const row = (label, a, b = '') => console.log(`  ${label.padEnd(44)} ${String(a).padStart(10)} ${String(b).padStart(10)}`);
const ratio = (a, b) => (a && b ? `${(a / b).toFixed(2)}x` : '');
console.log(`kdauth.wasm: ${bytes.length} bytes, ${gzipSync(bytes, { level: 9 }).length} bytes gzip -9`);
console.log(`token: ${TOKEN.length} characters; policy: ${kd.sessionPolicyText(TOKEN, NOW, { distBaseUrl: DIST, hubBaseUrl: HUB }).length} bytes`);
console.log(`Node ${process.version}${browser ? `; ${browser.userAgent.match(/(HeadlessChrome|Chrome)\/[\d.]+/)?.[0]}` : ''}: median per call, one run`);
row('', 'Node', browser ? 'Chromium' : '');
for (const name of Object.keys(node)) row(name, ns(node[name]), ns(browser?.times[name]));
if (native !== undefined) row(NATIVE, ns(native));
const policy = 'kdauth sessionPolicy (parsed object)';
const jose = 'jose decodeJwt + hand-written policy';
const jwtDecode = 'jwt-decode + hand-written policy';
console.log('ratios (above 1: kdauth is faster):');
row('jose + policy / kdauth sessionPolicy', ratio(node[jose], node[policy]), ratio(browser?.times[jose], browser?.times[policy]));
row('jwt-decode + policy / kdauth sessionPolicy', ratio(node[jwtDecode], node[policy]),
  ratio(browser?.times[jwtDecode], browser?.times[policy]));
if (native !== undefined) {
  row('sessionPolicyText / native', ratio(node['kdauth sessionPolicyText'], native));
  row('wasm export / native', ratio(node[RAW], native));
}
