// Times the central call, sessionPolicyText on a typical token (the token of
// bench/bench_cases.cpp: a 7-permission session, an hour into its day), in
// Node over kdauth.wasm and, with --native, the native library's
// kdauth_session_policy_json in the same run. Also prints the module's size
// raw and gzip-compressed. A measurement, not a test: nothing is asserted.
//
//   node bench/bench.mjs [--native <native-policy program>]
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { gzipSync } from 'node:zlib';

import { load } from '../index.js';

const HEADER = 'eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9';
const SIGNATURE = 'dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk';
const PAYLOAD = '{"sub":"3f2b8c1e-9a4d-4e7b-b6c2-5d1e8f0a7c93",'
  + '"email":"mara.lindqvist@example.com","iss":"https://auth.example.com",'
  + '"aud":"player","iat":1700000000,"exp":1700086400,'
  + '"name":"Mara Lindqvist","locale":"sv-SE","permissions":['
  + '"library:read","library:write","playlists:read","playlists:write",'
  + '"wishlist:read","wishlist:write","feeds:custom"]}';
const TOKEN = `${HEADER}.${Buffer.from(PAYLOAD).toString('base64url')}.${SIGNATURE}`;
const NOW = 1700003600;
const DIST = 'https://dist.example.com/';
const HUB = 'https://hub.example.com';
const ROUNDS = 7;
const ITERATIONS = 50_000;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const row = (label, value) => console.log(`  ${label.padEnd(46)} ${value}`);

const kd = await load();
const options = { distBaseUrl: DIST, hubBaseUrl: HUB };
const policy = kd.sessionPolicy(TOKEN, NOW, options);
if (policy.mode !== 'signed_in') throw new Error('the typical token should give a signed-in policy');

for (let i = 0; i < ITERATIONS; i++) kd.sessionPolicyText(TOKEN, NOW, options); // warm up
const wasm = [];
for (let r = 0; r < ROUNDS; r++) {
  const start = process.hrtime.bigint();
  for (let i = 0; i < ITERATIONS; i++) kd.sessionPolicyText(TOKEN, NOW, options);
  wasm.push(Number(process.hrtime.bigint() - start) / ITERATIONS);
}

// The export itself, its texts copied into the module once: the price of the
// package's own work (UTF-8 in and out, checks, zeroing) is the difference.
const bytes = readFileSync(new URL('../kdauth.wasm', import.meta.url));
const { instance } = await WebAssembly.instantiate(bytes, {});
const x = instance.exports;
x._initialize();
const put = (text) => {
  const b = new TextEncoder().encode(`${text}\0`);
  const p = x.kdauth_wasm_alloc(b.length);
  new Uint8Array(x.memory.buffer).set(b, p);
  return p;
};
const [t, d, h] = [put(TOKEN), put(DIST), put(HUB)];
const now = BigInt(NOW);
for (let i = 0; i < ITERATIONS; i++) x.kdauth_free(x.kdauth_session_policy_json(t, now, d, h));
const raw = [];
for (let r = 0; r < ROUNDS; r++) {
  const start = process.hrtime.bigint();
  for (let i = 0; i < ITERATIONS; i++) x.kdauth_free(x.kdauth_session_policy_json(t, now, d, h));
  raw.push(Number(process.hrtime.bigint() - start) / ITERATIONS);
}

console.log(`kdauth.wasm: ${bytes.length} bytes, ${gzipSync(bytes, { level: 9 }).length} bytes gzip -9`);
console.log(`token: ${TOKEN.length} characters; policy: ${kd.sessionPolicyText(TOKEN, NOW, options).length} bytes`);
console.log(`Node ${process.version}, ${ROUNDS} rounds of ${ITERATIONS} calls, median per call:`);
row('sessionPolicyText (package over kdauth.wasm)', `${median(wasm).toFixed(0)} ns`);
row('kdauth_session_policy_json (wasm export)', `${median(raw).toFixed(0)} ns`);

const at = process.argv.indexOf('--native');
if (at > 0) {
  const out = execFileSync(process.argv[at + 1],
    [TOKEN, String(NOW), DIST, HUB, String(ROUNDS), String(ITERATIONS)], { encoding: 'utf8' });
  const native = out.trim().split(/\s+/).map(Number);
  row('kdauth_session_policy_json (native library)', `${median(native).toFixed(0)} ns`);
  row('ratio package / native', (median(wasm) / median(native)).toFixed(2));
  row('ratio wasm export / native', (median(raw) / median(native)).toFixed(2));
}
