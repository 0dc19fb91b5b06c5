// The package in Node: the module's imports and exports, every vector of the
// vector file, the conversion of `now`, argument checks, the parsed
// documents, the error type, the other ways to load, and results released.
//
//   node --test test/node.test.js      (in the staged package: <build>/js)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { relative } from 'node:path';
import { fileURLToPath } from 'node:url';

import { load, KdauthError } from '../index.js';
import { checkVectors } from './vectors.js';

// the library's version, as the vector file records it
const VERSION = JSON.parse(await readFile(new URL('./kdauth-vectors.json', import.meta.url), 'utf8')).library.version;

const WASM = new URL('../kdauth.wasm', import.meta.url);
const GUID = '11111111-2222-3333-4444-555555555555';
const NOW = 1700000000;

function b64url(text) {
  return Buffer.from(text, 'utf8').toString('base64url');
}
function token(payload) {
  return `eyJhbGciOiJub25lIn0.${b64url(JSON.stringify(payload))}.c2ln`;
}

test('the module imports nothing and exports the library, two marshalling helpers and its memory', async () => {
  const module = await WebAssembly.compile(await readFile(WASM));
  assert.deepEqual(WebAssembly.Module.imports(module), []);
  assert.deepEqual(WebAssembly.Module.exports(module).map((e) => `${e.kind} ${e.name}`).sort(), [
    'function _initialize', 'function kdauth_abi_version', 'function kdauth_build_cookie_value',
    'function kdauth_build_login_request_json', 'function kdauth_build_web_login_url',
    'function kdauth_extract_token', 'function kdauth_free', 'function kdauth_is_valid_guid',
    'function kdauth_last_error', 'function kdauth_parse_jwt_claims_json',
    'function kdauth_selftest', 'function kdauth_session_policy_json', 'function kdauth_version',
    'function kdauth_wasm_alloc', 'function kdauth_wasm_free', 'function kdauth_wasm_strlen',
    'memory memory',
  ]);
});

test('strlen of the module at every alignment and length around its 16-byte steps', async () => {
  const { instance } = await WebAssembly.instantiate(await readFile(WASM), {});
  const x = instance.exports;
  x._initialize();
  const block = x.kdauth_wasm_alloc(256) >>> 0;
  const mem = new Uint8Array(x.memory.buffer);
  const wrong = [];
  for (let start = 0; start < 32; start++) {
    for (let len = 0; len < 80; len++) {
      mem.fill(0x41, block, block + 256);
      mem.fill(0xff, block + start, block + start + len); // bytes above 0x7f are no NUL either
      mem[block + start + len] = 0;
      const got = x.kdauth_wasm_strlen(block + start);
      if (got !== len) wrong.push(`start ${start} length ${len}: ${got}`);
    }
  }
  assert.deepEqual(wrong, []);
  // a text that ends in the last byte of the memory
  const end = mem.length - 1;
  mem.fill(0x42, end - 40, end);
  mem[end] = 0;
  assert.equal(x.kdauth_wasm_strlen(end - 40), 40);
  assert.equal(x.kdauth_wasm_strlen(end), 0);
});

test('hostile sizes inside the 32-bit module: refused as out of memory, and the next call works', async () => {
  const { instance } = await WebAssembly.instantiate(await readFile(WASM), {});
  const x = instance.exports;
  x._initialize();
  const mem = () => new Uint8Array(x.memory.buffer);
  const block = (n) => {
    const p = x.kdauth_wasm_alloc(n) >>> 0;
    assert.ok(p, `a block of ${n} bytes`);
    return p;
  };
  const text = (s) => {
    const b = new TextEncoder().encode(`${s}\0`);
    const p = block(b.length);
    mem().set(b, p);
    return p;
  };
  // a prefix and n letters; with two dots the letters are also a token's shape
  const huge = (n, prefix = 'https://', dots = false) => {
    const head = new TextEncoder().encode(prefix);
    const p = block(head.length + n + 1);
    const m = mem();
    m.set(head, p);
    m.fill(0x61, p + head.length, p + head.length + n);
    if (dots) m[p + 1000] = m[p + 2000] = 0x2e;
    m[p + head.length + n] = 0;
    return p;
  };
  const lastError = () => {
    const p = x.kdauth_last_error() >>> 0;
    return new TextDecoder().decode(mem().subarray(p, p + x.kdauth_wasm_strlen(p)));
  };
  const now = BigInt(NOW);
  const jwt = text(token({ sub: GUID, email: 'u@x', exp: NOW + 60 }));
  const [email, pw, base] = [text('a@b'), text('pw'), text('https://auth.example')];
  const policyOf = (t, h) => {
    const r = x.kdauth_session_policy_json(t, now, 0, h) >>> 0;
    const out = r && new TextDecoder().decode(mem().subarray(r, r + x.kdauth_wasm_strlen(r)));
    x.kdauth_free(r);
    return out;
  };
  const policy = (h) => policyOf(jwt, h);
  const MB = 1_000_000;
  // well inside the bound: a 1 MB hub base gives four 1 MB URLs
  assert.ok(JSON.parse(policy(huge(MB))).searchApiURL.length > MB);
  for (const earlier of [0, 1000 * MB]) {
    if (earlier) block(earlier); // a large earlier block moves the texts up
    const big = huge(300 * MB);
    const cookie = huge(300 * MB, 'qd_token=', true);
    const bigToken = cookie + 9;
    const calls = {
      'session policy, hub base': () => x.kdauth_session_policy_json(jwt, now, 0, big),
      'session policy, dist base': () => x.kdauth_session_policy_json(jwt, now, big, 0),
      claims: () => x.kdauth_parse_jwt_claims_json(bigToken, now),
      'login request, base': () => x.kdauth_build_login_request_json(big, email, pw),
      'login request, password': () => x.kdauth_build_login_request_json(base, email, big + 8),
      'web login URL, base': () => x.kdauth_build_web_login_url(big, 0),
      'web login URL, redirect': () => x.kdauth_build_web_login_url(base, big),
      'cookie value': () => x.kdauth_build_cookie_value(bigToken),
      'extract token': () => x.kdauth_extract_token(cookie),
    };
    for (const [name, call] of Object.entries(calls)) {
      assert.equal(call(), 0, `${name} after ${earlier} bytes`);
    }
    // a token too large for the claims is one the policy cannot take: guest,
    // with or without bases (the bound is on the URLs it writes)
    for (const h of [0, base]) {
      assert.equal(JSON.parse(policyOf(bigToken, h)).mode, 'guest', `policy of a 300 MB token after ${earlier} bytes`);
      assert.equal(lastError(), '');
    }
    assert.equal(x.kdauth_session_policy_json(jwt, now, 0, big), 0);
    assert.equal(lastError(), '');
    x.kdauth_wasm_free(big);
    x.kdauth_wasm_free(cookie);
    assert.equal(JSON.parse(policy(0)).mode, 'signed_in');
  }
});

test('every vector of the vector file', async () => {
  const file = JSON.parse(await readFile(new URL('./kdauth-vectors.json', import.meta.url), 'utf8'));
  const kd = await load();
  const report = checkVectors(kd, file, KdauthError);
  assert.deepEqual(report.failures.slice(0, 20), []);
  assert.equal(report.count, file.count);
  assert.ok(report.checked >= report.count - report.skipped);
  if (report.skipped) {
    console.log(`skipped ${report.skipped} vectors that depend on the default bases: the module's are`,
      report.bases, 'the file\'s', file.defaultBases);
  }
});

test('now: numbers are truncated toward zero, BigInts taken as they are, the rest refused', async () => {
  const kd = await load();
  const jwt = token({ sub: GUID, exp: 5 });
  const expired = (now) => kd.parseClaims(jwt, now).isExpired;
  for (const [now, want] of [[5, true], [5n, true], [5.9, true], [4.9, false], [4n, false],
    [-0, false], [-1.7, false], [2 ** 53, true], [2n ** 63n - 1n, true], [-(2 ** 63), false],
    [-(2n ** 63n), false]]) {
    assert.equal(expired(now), want, `now ${now}`);
  }
  for (const now of [NaN, Infinity, -Infinity, 2 ** 63, 2n ** 63n, -(2n ** 63n) - 1n]) {
    assert.throws(() => kd.parseClaimsText(jwt, now), RangeError, `now ${now}`);
    assert.throws(() => kd.sessionPolicy(jwt, now), RangeError, `now ${now}`);
  }
  // a forgotten time must not count as "never expires"
  for (const now of [undefined, null, '1700000000', new Date(NOW * 1000)]) {
    assert.throws(() => kd.parseClaimsText(jwt, now), TypeError, `now ${now}`);
    assert.throws(() => kd.sessionPolicyText(jwt, now), TypeError, `now ${now}`);
  }
});

test('text arguments: strings as UTF-8, bytes as they are, no NUL, no lone surrogate', async () => {
  const kd = await load();
  const url = 'https://auth.example/login?redirect=';
  assert.equal(kd.buildWebLoginUrl('https://auth.example', 'é😀'), `${url}%C3%A9%F0%9F%98%80`);
  assert.equal(kd.buildWebLoginUrl('https://auth.example', new Uint8Array([0xff, 0x41])), `${url}%FFA`);
  assert.equal(kd.buildWebLoginUrl(new TextEncoder().encode('https://auth.example/')), `${url.slice(0, -10)}`);
  for (const bad of ['a\0b', '\ud800', 'x\udc00', new Uint8Array([0x61, 0])]) {
    assert.throws(() => kd.buildWebLoginUrl('https://auth.example', bad), TypeError);
    assert.throws(() => kd.buildLoginRequestText('https://auth.example', 'a@b', bad), TypeError);
  }
  for (const bad of [42, {}, ['a'], true]) {
    assert.throws(() => kd.buildCookieValue(bad), TypeError);
    assert.throws(() => kd.isValidGuid(bad), TypeError);
    assert.throws(() => kd.sessionPolicyText(null, NOW, { hubBaseUrl: bad }), TypeError);
  }
  assert.throws(() => kd.sessionPolicyText(null, NOW, 'https://dist.example'), TypeError);
  // null and undefined are the C library's NULL
  assert.equal(kd.isValidGuid(undefined), false);
  assert.equal(kd.extractToken(null), null);
  assert.equal(kd.buildWebLoginUrl('https://auth.example', undefined), 'https://auth.example/login');
  // a string that is not UTF-8 as bytes gives no document
  assert.throws(() => kd.buildLoginRequestText('https://a.example', 'a@b', new Uint8Array([0xff])),
    { name: 'KdauthError', code: 'invalid_utf8', method: 'buildLoginRequestText',
      message: 'kdauth: password is not UTF-8 (given as bytes)' });
});

test('parsed documents and the refusals', async () => {
  const kd = await load();
  const jwt = token({ sub: GUID, email: 'zoë@example.com', exp: NOW + 60, permissions: ['admin', 7] });
  assert.deepEqual(kd.parseClaims(jwt, BigInt(NOW)), {
    sub: GUID, email: 'zoë@example.com', iss: '', exp: NOW + 60, iat: 0, isExpired: false,
    isAdmin: true, hasValidGuid: true, permissions: ['admin'],
  });
  const policy = kd.sessionPolicy(jwt, NOW, { distBaseUrl: 'https://dist.example/' });
  assert.equal(policy.mode, 'signed_in');
  assert.equal(policy.userFeedBaseURL, `https://dist.example/music/${GUID}`);
  assert.match(policy.playlistsApiURL, /^https:\/\/[^/]+\/playlists\/api\?format=json$/);
  assert.equal(kd.sessionPolicy(jwt, NOW + 60).mode, 'guest');
  assert.equal(kd.sessionPolicy('not a token', NOW, null).mode, 'guest');
  const login = kd.buildLoginRequest('https://auth.example/', 'zoë@example.com', 'p"w');
  assert.deepEqual(login, {
    method: 'POST', url: 'https://auth.example/api/login', contentType: 'application/json',
    body: '{"email":"zoë@example.com","password":"p\\"w"}',
  });
  assert.deepEqual(JSON.parse(login.body), { email: 'zoë@example.com', password: 'p"w' });

  // a token whose claims could pass the module's 64 MiB bound: out of memory
  // for the claims; for the policy a token it cannot take, so guest (below)
  const vast = `a.${'b'.repeat(5_000_000)}.c`;
  const refusals = [
    [() => kd.parseClaims('a.b', NOW), 'malformed jwt', 'malformed_jwt', 'parseClaims'],
    [() => kd.parseClaimsText('a.====.c', NOW), 'invalid jwt base64url payload', 'invalid_payload', 'parseClaimsText'],
    [() => kd.parseClaims('a.bnVsbA.c', NOW), 'jwt payload is not json object', 'not_object', 'parseClaims'],
    [() => kd.buildCookieValue('a.b.c.d'), 'invalid jwt', 'invalid_jwt', 'buildCookieValue'],
    [() => kd.buildLoginRequest('ftp://x', 'a@b', 'p'), 'invalid auth_base_url', 'invalid_base_url', 'buildLoginRequest'],
    [() => kd.buildLoginRequestText('https://a', 'ab', 'p'), 'invalid email', 'invalid_email', 'buildLoginRequestText'],
    [() => kd.buildLoginRequestText('https://a', 'a@b', ''), 'empty password', 'empty_password', 'buildLoginRequestText'],
    [() => kd.buildWebLoginUrl('http://a'), 'invalid auth_base_url', 'invalid_base_url', 'buildWebLoginUrl'],
    [() => kd.parseClaims(vast, NOW), 'kdauth: out of memory', 'out_of_memory', 'parseClaims'],
  ];
  for (const [call, message, code, method] of refusals) {
    assert.throws(call, (e) => {
      assert.ok(e instanceof KdauthError && e instanceof Error);
      assert.deepEqual([e.name, e.message, e.code, e.method], ['KdauthError', message, code, method]);
      assert.match(e.export, /^kdauth_[a-z_]+$/);
      return true;
    });
  }
  // a signed-in token on either side of the claims' bound (4 MiB of token):
  // read inside it; beyond it out of memory for the claims, guest for the policy
  const padded = (n) => token({ sub: GUID, exp: NOW + 60, pad: 'p'.repeat(n) });
  const [inside, beyond] = [padded(3_100_000), padded(3_200_000)];
  assert.ok(inside.length < 4 * 1024 * 1024 - 64 && beyond.length > 4 * 1024 * 1024);
  assert.equal(kd.parseClaims(inside, NOW).hasValidGuid, true);
  assert.equal(kd.sessionPolicy(inside, NOW).mode, 'signed_in');
  assert.throws(() => kd.parseClaimsText(beyond, NOW), { code: 'out_of_memory' });
  const guest = kd.sessionPolicyText(null, NOW);
  for (const t of [beyond, vast]) {
    assert.equal(kd.sessionPolicyText(t, NOW, { hubBaseUrl: 'https://hub.example' }), guest);
    assert.equal(kd.sessionPolicy(t, NOW).mode, 'guest');
  }
  // a later success is not blamed on an earlier refusal
  assert.equal(kd.buildWebLoginUrl('https://auth.example'), 'https://auth.example/login');
});

test('a last-error text the library is not known to write is code unknown, its text kept', async () => {
  // the module's claims export stood in for by one that writes such a text and returns NULL
  const module = await WebAssembly.compile(await readFile(WASM));
  const instantiate = WebAssembly.instantiate;
  WebAssembly.instantiate = async (m, imports) => {
    const { exports: real } = await instantiate(m, imports);
    const exports = { ...real };
    exports.kdauth_parse_jwt_claims_json = () => {
      const at = real.kdauth_last_error() >>> 0;
      new Uint8Array(real.memory.buffer).set(new TextEncoder().encode('a text no release writes\0'), at);
      return 0;
    };
    return { exports };
  };
  let kd;
  try {
    kd = await load(module);
  } finally {
    WebAssembly.instantiate = instantiate;
  }
  assert.throws(() => kd.parseClaims('a.b.c', NOW), { name: 'KdauthError', code: 'unknown', message: 'a text no release writes' });
});

test('load: once for the bundled module, or from a URL, a path, a response, bytes or a compiled module', async () => {
  const a = await load();
  assert.equal(await load(), a);
  const bytes = await readFile(WASM);
  const module = await WebAssembly.compile(bytes);
  const wasmType = { headers: { 'content-type': 'application/wasm' } };
  for (const source of [WASM, WASM.href, bytes, new Uint8Array(bytes).buffer, module,
    new Response(bytes, wasmType), new Response(bytes)]) {
    const kd = await load(source);
    assert.notEqual(kd, a);
    assert.deepEqual([kd.version(), kd.abiVersion(), kd.selftest()], [VERSION, 1, 0]);
  }
  // a promise of a response; a path, relative to the working directory
  for (const source of [Promise.resolve(new Response(bytes)), relative(process.cwd(), fileURLToPath(WASM)), fileURLToPath(WASM)]) {
    assert.equal((await load(source)).version(), VERSION);
  }
  // a page in place of the module (a server's fallback for any path)
  const page = new Response('<!doctype html><p>app', { headers: { 'content-type': 'text/html' } });
  await assert.rejects(load(Promise.resolve(page)),
    { message: "kdauth: the response is not a WebAssembly module (it starts with '<!do')" });
  await assert.rejects(load(new Uint8Array([0, 0x61, 0x73])),
    { message: "kdauth: the buffer given is not a WebAssembly module (it starts with '\\x00as')" });
  for (const bad of [42, true, null, {}, Promise.resolve(7)]) await assert.rejects(load(bad), TypeError);
  await assert.rejects(load(new Response('gone', { status: 404 })), /HTTP 404/);
  await assert.rejects(load(new URL('./missing.wasm', import.meta.url)), { code: 'ENOENT' });
});

/** A URL as Next.js's bundles make one for a file they emit: URL's prototype,
 * but a path of the site in place of an address (no protocol). */
function siteUrl(path) {
  const url = Object.create(URL.prototype);
  for (const [key, value] of Object.entries({ href: path, pathname: path, protocol: '', origin: '', toString: () => path })) {
    Object.defineProperty(url, key, { value });
  }
  return url;
}

test('load: where a bundler put the module out of reach, the message says what to do', async () => {
  // Next.js's server bundle: no document to resolve the path against
  await assert.rejects(load(siteUrl('/_next/static/media/kdauth.0a1b2c.wasm')), {
    message: 'kdauth: Next.js bundled the package for its server and gave kdauth.wasm the address '
      + '/_next/static/media/kdauth.0a1b2c.wasm, a path of the site that the server cannot read: add '
      + "serverExternalPackages: ['@tarnwave/kdauth'] to next.config (the server then loads the package from node_modules)",
  });
  await assert.rejects(load(siteUrl('/assets/kdauth.wasm')),
    { message: /^kdauth: the bundle gave kdauth\.wasm the relative address \/assets\/kdauth\.wasm, .* pass load\(\) its file path/ });
  // Vite's dev server: its pre-bundled copy asks for kdauth.wasm beside itself and gets the app's page
  const deps = 'http://127.0.0.1:5173/node_modules/.vite/deps/kdauth.wasm';
  const recipe = ": Vite's dev server pre-bundled the package away from its kdauth.wasm: "
    + "add optimizeDeps: { exclude: ['@tarnwave/kdauth'] } to the Vite config";
  const served = (body, status = 200) => ({
    ok: status === 200, status, url: deps, headers: new Headers({ 'content-type': 'text/html' }),
    arrayBuffer: async () => new TextEncoder().encode(body).buffer,
  });
  await assert.rejects(load(served('<!doctype html>')),
    { message: `kdauth: ${deps} is not a WebAssembly module (it starts with '<!do')${recipe}` });
  await assert.rejects(load(served('', 404)), { message: `kdauth: could not load ${deps}: HTTP 404${recipe}` });
});

test('the CommonJS entry (require): the same API and answers, load() asynchronous', async () => {
  const require = createRequire(import.meta.url);
  const cjs = require('@tarnwave/kdauth');
  const esm = await import('@tarnwave/kdauth');
  assert.equal(require.resolve('@tarnwave/kdauth'), fileURLToPath(new URL('../index.cjs', import.meta.url)));
  assert.deepEqual(Object.keys(cjs).sort(), Object.keys(esm).sort());
  assert.equal(cjs.MAX_TEXT_BYTES, esm.MAX_TEXT_BYTES);
  const pending = cjs.load();
  assert.ok(pending instanceof Promise);
  const kd = await pending;
  assert.equal(await cjs.load(), kd);
  assert.notEqual(kd, await esm.load());
  const file = JSON.parse(await readFile(new URL('./kdauth-vectors.json', import.meta.url), 'utf8'));
  const report = checkVectors(kd, file, cjs.KdauthError);
  assert.deepEqual(report.failures.slice(0, 20), []);
  assert.equal(report.count, file.count);
  assert.throws(() => kd.buildCookieValue('a.b'), (e) => e instanceof cjs.KdauthError && e.code === 'invalid_jwt');
  assert.equal((await cjs.load(WASM)).version(), VERSION);
});

/** Runs `call` with the module memory that the package last read caught in
 * `seen.memory`. */
async function watchingMemory(call) {
  const desc = Object.getOwnPropertyDescriptor(WebAssembly.Memory.prototype, 'buffer');
  const seen = {};
  Object.defineProperty(WebAssembly.Memory.prototype, 'buffer', {
    configurable: true,
    get() {
      seen.memory = this;
      return desc.get.call(this);
    },
  });
  try {
    return await call(seen);
  } finally {
    Object.defineProperty(WebAssembly.Memory.prototype, 'buffer', desc);
  }
}

test('text sizes: capped at 64 MiB of UTF-8 before any copy, exact, and the memory given back after', async () => {
  const MAX = 64 * 1024 * 1024;
  await watchingMemory(async (seen) => {
    const kd = await load(await readFile(WASM));
    kd.version();
    const start = seen.memory.buffer.byteLength;
    for (const [text, name] of [['x'.repeat(MAX + 1), 'token'], ['é'.repeat(MAX / 2 + 1), 'token'],
      [new Uint8Array(MAX + 1), 'token']]) {
      assert.throws(() => kd.buildCookieValue(text), { name: 'RangeError', message: new RegExp(`buildCookieValue: ${name} is longer`) });
    }
    assert.throws(() => kd.sessionPolicy(null, NOW, { hubBaseUrl: 'é'.repeat(MAX / 2 + 1) }), /hubBaseUrl is longer/);
    assert.equal(seen.memory.buffer.byteLength, start, 'refused before anything was copied');
    // texts that three bytes a unit would put above the cap (the library's own
    // bound on a cookie value is 64 MiB of result)
    assert.equal(kd.buildCookieValue(`a.b.${'c'.repeat(MAX - 100)}`).length, MAX - 100 + 13);
    assert.equal(kd.isValidGuid('é'.repeat(MAX / 2 - 1)), false);
    // one 10 MB call: the memory is back within a few MB of its start
    assert.equal(kd.buildWebLoginUrl('https://a', 'r'.repeat(10_000_000)).length, 10_000_025);
    kd.version();
    assert.ok(seen.memory.buffer.byteLength - start < 5 * 1024 * 1024,
      `${seen.memory.buffer.byteLength - start} bytes more than at the start`);
    assert.equal(kd.sessionPolicy(token({ sub: GUID, exp: NOW + 9 }), NOW).mode, 'signed_in');
  });
});

test('every result and argument block is released: memory stops growing', async () => {
  const { kd, memory } = await watchingMemory(async (seen) => {
    const instance = await load(await readFile(WASM));
    instance.version();
    return { kd: instance, memory: seen.memory };
  });
  assert.ok(memory instanceof WebAssembly.Memory);
  const big = 'x'.repeat(20000);
  const jwt = token({ sub: GUID, email: 'u@x', exp: NOW + 60, pad: big });
  const round = () => {
    kd.sessionPolicyText(jwt, NOW, { distBaseUrl: `https://${big}`, hubBaseUrl: `https://${big}` });
    kd.parseClaimsText(jwt, NOW);
    kd.extractToken(`a=1; qd_token=${jwt}`);
    kd.buildCookieValue(jwt);
    kd.buildLoginRequestText(`https://${big}`, 'a@b', big);
    kd.buildWebLoginUrl(`https://${big}`, big);
    assert.throws(() => kd.parseClaimsText(`${big}.e.c`, NOW), KdauthError);
  };
  round();
  round();
  const size = memory.buffer.byteLength;
  // each round passes and returns well over 400 KB: 200 leaking rounds would
  // need 80 MB more
  for (let i = 0; i < 200; i++) round();
  assert.equal(memory.buffer.byteLength, size);
});

test('what the package copies in and out is zeroed again: no password or token is left in the memory', async () => {
  await watchingMemory(async (seen) => {
    const kd = await load(await readFile(WASM));
    kd.version();
    const bytes = (text) => new TextEncoder().encode(text);
    const left = (needle) => Buffer.from(seen.memory.buffer).indexOf(Buffer.from(needle));
    // short ones travel in the argument slots, long ones (over 8 KiB) in blocks of their own
    for (const pad of ['', 'p'.repeat(9000)]) {
      const password = `Pw-${pad}-7qZ!`;
      const jwt = token({ sub: GUID, email: 'u@example.com', exp: NOW + 60, pad });
      const secrets = [password, jwt];
      const calls = [
        () => kd.buildLoginRequestText('https://auth.example.com', 'u@example.com', password),
        () => kd.buildLoginRequest('https://auth.example.com', 'u@example.com', bytes(password)),
        () => assert.throws(() => kd.buildLoginRequestText('https://auth.example.com', 'no-at-sign', password), KdauthError),
        () => kd.sessionPolicy(jwt, NOW, { hubBaseUrl: 'https://hub.example.com' }),
        () => kd.parseClaimsText(bytes(jwt), NOW),
        () => kd.buildCookieValue(jwt),
        () => kd.extractToken(`a=1; qd_token=${jwt}`),
        () => kd.extractToken(`https://app.example.com/cb?qd_token=${jwt}&x=1`),
      ];
      for (const [i, call] of calls.entries()) {
        call();
        for (const secret of secrets) {
          assert.equal(left(secret), -1, `call ${i} (${pad.length}-byte pad) left ${secret === jwt ? 'the token' : 'the password'}`);
        }
      }
    }
  });
});
