// @tarnwave/kdauth: the session token library compiled to WebAssembly.
//
// The bundled kdauth.wasm is the library's own C code (the same source as the
// native shared library), so every answer here is byte for byte the native
// library's. The module imports nothing: it runs in Node 20.19+ and in browsers
// with no WASI host. Claims are decoded WITHOUT signature verification: use
// the session policy for UI decisions only; the server stays the authority.
//
// Text arguments are strings (sent as UTF-8) or Uint8Array (sent as they
// are); null or undefined is the C library's NULL. Every result of the
// library is copied out and released (kdauth_free zeroes it) before the
// method returns, and the bytes the arguments occupied in the module's memory
// are zeroed too (the login request holds a password; tokens are credentials).

const EXPORTS = [
  'kdauth_version', 'kdauth_abi_version', 'kdauth_last_error', 'kdauth_free',
  'kdauth_is_valid_guid', 'kdauth_parse_jwt_claims_json', 'kdauth_extract_token',
  'kdauth_build_cookie_value', 'kdauth_build_login_request_json', 'kdauth_build_web_login_url',
  'kdauth_session_policy_json', 'kdauth_selftest', 'kdauth_wasm_alloc', 'kdauth_wasm_free',
  'kdauth_wasm_strlen',
];

/** The largest text argument, in bytes of UTF-8: a longer one throws
 * RangeError before anything is copied into the module. */
export const MAX_TEXT_BYTES = 64 * 1024 * 1024;

// The library's fixed refusal texts and the codes of KdauthError for them.
const CODES = {
  // contract:begin codes (generated from contract/kdauth.json by contract/generate.py)
  'malformed jwt': 'malformed_jwt',
  'invalid jwt base64url payload': 'invalid_payload',
  'jwt payload is not json object': 'not_object',
  'invalid jwt': 'invalid_jwt',
  'invalid auth_base_url': 'invalid_base_url',
  'invalid email': 'invalid_email',
  'empty password': 'empty_password',
  // contract:end codes
};

/** A call of the library gave no result. `code` says why, stably:
 * 'malformed_jwt', 'invalid_payload', 'not_object', 'invalid_jwt',
 * 'invalid_base_url', 'invalid_email', 'empty_password' (the library's
 * refusals, whose fixed text is the message), 'out_of_memory' ("kdauth: out
 * of memory"), 'invalid_utf8' (a text given as bytes that are not UTF-8),
 * 'unknown' (a last-error text that is none of the library's fixed texts,
 * kept as the message). */
export class KdauthError extends Error {
  constructor(message, { code, method, export: exportName } = {}) {
    super(message);
    this.name = 'KdauthError';
    /** Why, e.g. "invalid_jwt". */
    this.code = code;
    /** The method that was called, e.g. "sessionPolicy". */
    this.method = method;
    /** The C export that refused, e.g. "kdauth_build_cookie_value". */
    this.export = exportName;
  }
}

const outOfMemory = (method, exportName) =>
  new KdauthError('kdauth: out of memory', { code: 'out_of_memory', method, export: exportName });

const encoder = new TextEncoder();
const decoder = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });
const INT64_MIN = -(2n ** 63n);
const INT64_MAX = 2n ** 63n - 1n;
const TWO_63 = 2 ** 63;
// In a `u` pattern a surrogate pair is one code point: only lone ones match.
const LONE_SURROGATE = /\p{Surrogate}/u;

function wellFormed(s) {
  return typeof s.isWellFormed === 'function' ? s.isWellFormed() : !LONE_SURROGATE.test(s);
}

/** The UTF-8 length of a well-formed string: one byte per unit below 0x80,
 * two below 0x800, two per unit of a surrogate pair, three otherwise. */
function utf8Length(s) {
  let n = s.length;
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    if (c >= 0x80) n += c < 0x800 || (c >= 0xd800 && c <= 0xdfff) ? 1 : 2;
  }
  return n;
}

/** Epoch seconds as the int64_t the export takes: a BigInt in range, or a
 * finite number truncated toward zero. */
function epochSeconds(now, method) {
  if (typeof now === 'bigint') {
    if (now < INT64_MIN || now > INT64_MAX) {
      throw new RangeError(`kdauth.${method}: now ${now} is outside the 64-bit range`);
    }
    return now;
  }
  if (typeof now === 'number') {
    if (!Number.isFinite(now)) throw new RangeError(`kdauth.${method}: now must be finite, not ${now}`);
    const t = Math.trunc(now);
    if (t < -TWO_63 || t >= TWO_63) {
      throw new RangeError(`kdauth.${method}: now ${now} is outside the 64-bit range`);
    }
    return BigInt(t);
  }
  throw new TypeError(`kdauth.${method}: now must be a number or a BigInt of epoch seconds, not ${typeof now}`);
}

/** Checks one text argument. A C string ends at its first NUL, so a text
 * holding one is refused rather than silently cut short; so is a string with
 * a lone surrogate, which has no UTF-8 form (an encoder would put U+FFFD in
 * its place), and a text above MAX_TEXT_BYTES. */
function checkText(value, method, name) {
  if (value === null || value === undefined) return;
  if (typeof value === 'string') {
    // at least one byte per unit, at most three
    if (value.length > MAX_TEXT_BYTES || (3 * value.length > MAX_TEXT_BYTES && utf8Length(value) > MAX_TEXT_BYTES)) {
      throw new RangeError(`kdauth.${method}: ${name} is longer than ${MAX_TEXT_BYTES} bytes of UTF-8`);
    }
    if (value.includes('\0')) throw new TypeError(`kdauth.${method}: ${name} holds a NUL character`);
    if (!wellFormed(value)) throw new TypeError(`kdauth.${method}: ${name} holds a lone surrogate (no UTF-8 form)`);
    return;
  }
  if (value instanceof Uint8Array) {
    if (value.length > MAX_TEXT_BYTES) throw new RangeError(`kdauth.${method}: ${name} is longer than ${MAX_TEXT_BYTES} bytes`);
    if (value.includes(0)) throw new TypeError(`kdauth.${method}: ${name} holds a NUL byte`);
    return;
  }
  throw new TypeError(`kdauth.${method}: ${name} must be a string, a Uint8Array, null or undefined`);
}

/** Whether `value` is bytes that are not UTF-8. */
function notUtf8(value) {
  if (!(value instanceof Uint8Array)) return false;
  try {
    decoder.decode(value);
    return false;
  } catch {
    return true;
  }
}

// Strings up to this many units are copied in by a loop while they are
// ASCII: in a browser, TextEncoder's encodeInto costs more than that loop for
// short texts (a base URL); for long ones (a token) it is the faster.
const SHORT = 64;

/** Copies the ASCII string `s` into `out`; -1 (and nothing to count on in
 * `out`) at its first unit that is not ASCII. */
function shortAscii(s, out) {
  const n = s.length;
  for (let i = 0; i < n; i++) {
    const c = s.charCodeAt(i);
    if (c > 0x7f) return -1;
    out[i] = c;
  }
  return n;
}

// The guest policy: the library's text for it never changes.
// contract:begin guest-text (generated from contract/kdauth.json by contract/generate.py)
const GUEST_TEXT = '{"mode":"guest","isSignedIn":false,"isAdmin":false,"canUseCloudLibrary":false,'
  + '"canUseWishlist":false,"canImportLocalFiles":true,"canAddCustomFeeds":true,"userId":null,'
  + '"email":null,"userFeedBaseURL":null,"playlistsApiURL":null,"worldApiURL":null,"searchApiURL":null,'
  + '"wishlistApiURL":null}';
// contract:end guest-text

/** The policy text as an object, equal to JSON.parse(text): the guest
 * policy made directly (a tenth of the time of JSON.parse), a signed-in one
 * by JSON.parse. (Reading a signed-in text by position measured no faster
 * than V8's JSON.parse beyond the noise.) */
function parsePolicy(text) {
  if (text !== GUEST_TEXT) return JSON.parse(text);
  return {
    // contract:begin guest-object (generated from contract/kdauth.json by contract/generate.py)
    mode: 'guest', isSignedIn: false, isAdmin: false, canUseCloudLibrary: false, canUseWishlist: false,
    canImportLocalFiles: true, canAddCustomFeeds: true, userId: null, email: null, userFeedBaseURL: null,
    playlistsApiURL: null, worldApiURL: null, searchApiURL: null, wishlistApiURL: null,
    // contract:end guest-object
  };
}

// The exports that take texts: the export, the names of its text arguments
// (for the messages) and the call on their addresses `p` and the time `t`.
// `clear`: the last-error buffer is emptied first (#clearError); `nullable`:
// NULL is a result (null) rather than a refusal; `int`: the export returns a
// number, not a text.
const op = (fn, names, call, flags) => ({ fn, names, call, clear: false, nullable: false, int: false, ...flags });
const IS_VALID_GUID = op('kdauth_is_valid_guid', ['text'], (x, p) => x.kdauth_is_valid_guid(p[0]), { int: true });
const PARSE_CLAIMS = op('kdauth_parse_jwt_claims_json', ['token'],
  (x, p, t) => x.kdauth_parse_jwt_claims_json(p[0], t));
const SESSION_POLICY = op('kdauth_session_policy_json', ['token', 'distBaseUrl', 'hubBaseUrl'],
  (x, p, t) => x.kdauth_session_policy_json(p[0], t, p[1], p[2]));
const EXTRACT_TOKEN = op('kdauth_extract_token', ['headerOrUrl'],
  (x, p) => x.kdauth_extract_token(p[0]), { nullable: true });
const COOKIE_VALUE = op('kdauth_build_cookie_value', ['token'],
  (x, p) => x.kdauth_build_cookie_value(p[0]), { clear: true });
const LOGIN_REQUEST = op('kdauth_build_login_request_json', ['base', 'email', 'password'],
  (x, p) => x.kdauth_build_login_request_json(p[0], p[1], p[2]), { clear: true });
const WEB_LOGIN_URL = op('kdauth_build_web_login_url', ['base', 'redirect'],
  (x, p) => x.kdauth_build_web_login_url(p[0], p[1]), { clear: true });

// Arguments are copied into three slots of a scratch area that lives as long
// as the instance; a text too long for its slot gets a block of its own for
// the call. Every byte written is zeroed again before the method returns.
const SLOT = 8192;
// A call that grew the module's memory by more than this leaves it to a
// fresh instance: a WebAssembly memory never shrinks.
const RENEW_ABOVE = 4 * 1024 * 1024;

class Kdauth {
  #module;
  #x;
  #memory;
  #u8;
  #start = 0; // the memory's size when the instance was new
  #scratch = 0;
  #slots = null; // one Uint8Array view per slot, SLOT - 1 bytes (room for the NUL)
  // the current call's argument addresses, bytes used (NUL included) and own blocks
  #ptr = [0, 0, 0];
  #used = [0, 0, 0];
  #own = [0, 0, 0];

  constructor(module, exports) {
    this.#module = module;
    this.#attach(exports);
  }

  #attach(exports) {
    this.#x = exports;
    this.#memory = exports.memory;
    this.#u8 = new Uint8Array(this.#memory.buffer);
    this.#scratch = 0;
    this.#slots = null;
    this.#start = this.#memory.buffer.byteLength;
  }

  /** Trades the instance for a fresh one when a call left the memory much
   * larger than it started (the old one is dropped with all its memory). */
  #renewIfGrown() {
    // the view's length is the memory's size (no read of memory.buffer)
    if (this.#bytes().length - this.#start <= RENEW_ABOVE) return;
    const { exports } = new WebAssembly.Instance(this.#module, {});
    exports._initialize();
    this.#attach(exports);
  }

  /** The memory's bytes. Growing the memory detaches its old buffer, which
   * leaves views of it empty: then a new view is made. */
  #bytes() {
    if (this.#u8.length === 0) this.#u8 = new Uint8Array(this.#memory.buffer);
    return this.#u8;
  }

  /** The `len` bytes at `ptr` as a string, or undefined when they are not UTF-8. */
  #text(ptr, len) {
    try {
      return decoder.decode(this.#bytes().subarray(ptr, ptr + len));
    } catch {
      return undefined;
    }
  }

  /** The NUL-terminated text at the address `ptr` that an export returned. */
  #cstring(ptr) {
    const p = ptr >>> 0; // addresses are unsigned; an i32 above 2 GiB arrives negative
    return this.#text(p, this.#x.kdauth_wasm_strlen(p) >>> 0);
  }

  /** Copies a char * result out and releases it (kdauth_free zeroes the
   * whole block); NULL gives null. */
  #take(ptr, method) {
    if (!ptr) return null;
    const p = ptr >>> 0;
    const len = this.#x.kdauth_wasm_strlen(p) >>> 0;
    const text = this.#text(p, len);
    this.#x.kdauth_free(p);
    if (text === undefined) {
      throw new TypeError(`kdauth.${method}: the result is not UTF-8 (an argument given as bytes was not)`);
    }
    return text;
  }

  /** The slot views, made on first use and again after the memory grew. */
  #slotViews(method) {
    if (this.#slots && this.#slots[0].length !== 0) return this.#slots;
    if (!this.#scratch) {
      const block = this.#x.kdauth_wasm_alloc(3 * SLOT) >>> 0;
      if (!block) throw outOfMemory(method, 'kdauth_wasm_alloc');
      this.#scratch = block;
    }
    const mem = this.#bytes();
    this.#slots = [0, 1, 2].map((i) => mem.subarray(this.#scratch + i * SLOT, this.#scratch + (i + 1) * SLOT - 1));
    return this.#slots;
  }

  /** Copies text argument `i` into the module's memory (NULL for null). */
  #put(i, value, method) {
    this.#ptr[i] = 0;
    this.#used[i] = 0;
    this.#own[i] = 0;
    if (value === null || value === undefined) return;
    const at = this.#scratch + i * SLOT;
    const isString = typeof value === 'string';
    // a string of up to SLOT / 3 units always fits its slot
    const size = isString ? (3 * value.length < SLOT ? 0 : utf8Length(value) + 1) : value.length + 1;
    if (size <= SLOT) {
      let n;
      if (!isString) n = (this.#bytes().set(value, at), value.length);
      else if (value.length > SHORT) n = encoder.encodeInto(value, this.#slotViews(method)[i]).written;
      else n = shortAscii(value, this.#slotViews(method)[i]);
      if (n < 0) n = encoder.encodeInto(value, this.#slotViews(method)[i]).written;
      this.#bytes()[at + n] = 0;
      this.#ptr[i] = at;
      this.#used[i] = n + 1;
      return;
    }
    // too long for the slot: a block of its own, of the exact size
    const block = this.#x.kdauth_wasm_alloc(size) >>> 0;
    if (!block) throw outOfMemory(method, 'kdauth_wasm_alloc');
    this.#own[i] = block;
    const mem = this.#bytes();
    if (isString) encoder.encodeInto(value, mem.subarray(block, block + size - 1));
    else mem.set(value, block);
    mem[block + size - 1] = 0;
    this.#ptr[i] = block;
    this.#used[i] = size;
  }

  /** Checks the text arguments, then copies them in; #ptr holds their addresses. */
  #args(method, names, a, b, c) {
    const count = names.length;
    checkText(a, method, names[0]);
    if (count > 1) checkText(b, method, names[1]);
    if (count > 2) checkText(c, method, names[2]);
    this.#slotViews(method);
    try {
      this.#put(0, a, method);
      if (count > 1) this.#put(1, b, method);
      if (count > 2) this.#put(2, c, method);
    } catch (e) {
      this.#release();
      throw e;
    }
  }

  /** Zeroes what the arguments occupied and frees their own blocks. */
  #release() {
    const mem = this.#bytes();
    for (let i = 0; i < 3; i++) {
      if (this.#used[i]) mem.fill(0, this.#ptr[i], this.#ptr[i] + this.#used[i]);
      if (this.#own[i]) this.#x.kdauth_wasm_free(this.#own[i]);
      this.#ptr[i] = this.#used[i] = this.#own[i] = 0;
    }
  }

  /** The error for a NULL that is no result: the library's refusal, or
   * (empty last error) a text given as bytes that are not UTF-8, or out of
   * memory. */
  #refusal(o, method, args) {
    const message = this.#cstring(this.#x.kdauth_last_error()) ?? '';
    const code = CODES[message];
    if (code) return new KdauthError(message, { code, method, export: o.fn });
    // a text the library is not known to write: kept, never taken for out of memory
    if (message !== '') return new KdauthError(message, { code: 'unknown', method, export: o.fn });
    const bad = o.names.findIndex((_, i) => notUtf8(args[i]));
    if (bad >= 0) {
      return new KdauthError(`kdauth: ${o.names[bad]} is not UTF-8 (given as bytes)`,
        { code: 'invalid_utf8', method, export: o.fn });
    }
    return outOfMemory(method, o.fn);
  }

  /** Empties the last-error buffer. The three exports that can return NULL
   * for lack of memory without writing it get an empty buffer first, so that
   * an old message is never taken for theirs. (The module runs on one thread
   * and its buffer never moves.) */
  #clearError() {
    this.#bytes()[this.#x.kdauth_last_error() >>> 0] = 0;
  }

  /** Calls the export of `o` (one of the ops above) for `method` on the
   * texts a, b, c and the time `t`: checks the texts and copies them in, and
   * zeroes and releases them again however the call ends. Gives the export's
   * number, or its text result copied out; a NULL that is no result throws
   * KdauthError. */
  #call(o, method, a, b, c, t) {
    this.#args(method, o.names, a, b, c);
    try {
      if (o.clear) this.#clearError();
      const r = o.call(this.#x, this.#ptr, t);
      if (o.int) return r;
      if (!r && !o.nullable) throw this.#refusal(o, method, [a, b, c]);
      return this.#take(r, method);
    } finally {
      this.#release();
      this.#renewIfGrown();
    }
  }

  #claimsText(method, token, now) {
    return this.#call(PARSE_CLAIMS, method, token, undefined, undefined, epochSeconds(now, method));
  }

  #policyText(method, token, now, options) {
    const t = epochSeconds(now, method);
    if (options !== undefined && options !== null && typeof options !== 'object') {
      throw new TypeError(`kdauth.${method}: options must be an object`);
    }
    const { distBaseUrl, hubBaseUrl } = options ?? {};
    return this.#call(SESSION_POLICY, method, token, distBaseUrl, hubBaseUrl, t);
  }

  /** The library's version text, "1.0.0". */
  version() {
    return this.#cstring(this.#x.kdauth_version());
  }

  /** The ABI number, 1. */
  abiVersion() {
    return this.#x.kdauth_abi_version();
  }

  /** The built-in self-test: 0 when it passes, else 1, 3, 4 or 5. */
  selftest() {
    return this.#x.kdauth_selftest();
  }

  /** Whether `text` is a GUID in the 8-4-4-4-12 form. */
  isValidGuid(text) {
    return this.#call(IS_VALID_GUID, 'isValidGuid', text) === 0;
  }

  /** The exact claims document text of `token` at `now`. */
  parseClaimsText(token, now) {
    return this.#claimsText('parseClaimsText', token, now);
  }

  /** The claims document, parsed. */
  parseClaims(token, now) {
    return JSON.parse(this.#claimsText('parseClaims', token, now));
  }

  /** The exact session policy text; guest for a missing, bad or expired token. */
  sessionPolicyText(token, now, options) {
    return this.#policyText('sessionPolicyText', token, now, options);
  }

  /** The session policy document, parsed. */
  sessionPolicy(token, now, options) {
    return parsePolicy(this.#policyText('sessionPolicy', token, now, options));
  }

  /** The session token in a Cookie header line or a URL, or null. */
  extractToken(headerOrUrl) {
    return this.#call(EXTRACT_TOKEN, 'extractToken', headerOrUrl);
  }

  /** The session cookie value "qd_token=<token>". */
  buildCookieValue(token) {
    return this.#call(COOKIE_VALUE, 'buildCookieValue', token);
  }

  /** The exact login request document text. It holds the password. */
  buildLoginRequestText(base, email, password) {
    return this.#call(LOGIN_REQUEST, 'buildLoginRequestText', base, email, password);
  }

  /** The login request document, parsed ("body" stays a JSON text). */
  buildLoginRequest(base, email, password) {
    return JSON.parse(this.#call(LOGIN_REQUEST, 'buildLoginRequest', base, email, password));
  }

  /** The browser login URL, with the redirect (optional) percent-encoded. */
  buildWebLoginUrl(base, redirect) {
    return this.#call(WEB_LOGIN_URL, 'buildWebLoginUrl', base, redirect);
  }
}

const WASM_MAGIC = [0x00, 0x61, 0x73, 0x6d]; // "\0asm"

/** The first bytes of `bytes` as a short quoted text for a message. */
function opening(bytes) {
  let s = '';
  for (const b of bytes.subarray(0, 4)) {
    s += b >= 0x20 && b < 0x7f && b !== 0x27 && b !== 0x5c ? String.fromCharCode(b) : `\\x${b.toString(16).padStart(2, '0')}`;
  }
  return `'${s}'`;
}

/** What to do where a bundler or a dev server put kdauth.wasm out of the
 * package's reach, told by the address it left ('' where nothing is known). */
function recipe(href) {
  if (!href.includes('/.vite/deps/')) return '';
  return ": Vite's dev server pre-bundled the package away from its kdauth.wasm: "
    + "add optimizeDeps: { exclude: ['@tarnwave/kdauth'] } to the Vite config";
}

/** Compiles module bytes; `what` names where they came from in the message
 * when they are no WebAssembly module (an HTML page in place of the file). */
function compileBytes(source, what) {
  const bytes = source instanceof ArrayBuffer
    ? new Uint8Array(source)
    : new Uint8Array(source.buffer, source.byteOffset, source.byteLength);
  if (bytes.length < 4 || WASM_MAGIC.some((b, i) => bytes[i] !== b)) {
    throw new Error(`kdauth: ${what} is not a WebAssembly module (it starts with ${opening(bytes)})${recipe(what)}`);
  }
  return WebAssembly.compile(bytes);
}

/** Whether this is Node (or a runtime that stands in for it: Deno, Bun). */
function inNode() {
  return typeof globalThis.process?.versions?.node === 'string';
}

/** Node's fs.readFile, only when a file is read: from process.getBuiltinModule
 * where there is one (Node 20.16 and later; CommonJS test runners such as
 * Jest allow import() only behind a flag), else imported by a name held in
 * a variable, so that bundlers for the browser leave it alone. */
async function readFile(file) {
  const fsModule = 'node:fs/promises';
  const fs = typeof globalThis.process?.getBuiltinModule === 'function'
    ? globalThis.process.getBuiltinModule(fsModule)
    : await import(/* webpackIgnore: true */ /* @vite-ignore */ fsModule);
  return fs.readFile(file);
}

/** Where a relative address is resolved: the document's base in a page, the
 * script's location in a worker; undefined elsewhere (Node). */
function baseUrl() {
  if (typeof document !== 'undefined' && typeof document.baseURI === 'string') return document.baseURI;
  try {
    if (typeof location !== 'undefined' && typeof location.href === 'string') return location.href;
  } catch {
    // Deno without --location: reading location throws
  }
  return undefined;
}

/** A URL from a bundler that holds a path of the site instead of an address
 * (Next.js's /_next/static/... on its server as in its pages): resolved
 * against the document or the worker's script; outside a page nothing can
 * be, so the message says what to do instead. */
function siteUrl(href) {
  const base = baseUrl();
  if (base !== undefined) return new URL(href, base);
  if (href.startsWith('/_next/static/')) {
    throw new Error(`kdauth: Next.js bundled the package for its server and gave kdauth.wasm the address ${href}, `
      + "a path of the site that the server cannot read: add serverExternalPackages: ['@tarnwave/kdauth'] to "
      + 'next.config (the server then loads the package from node_modules)');
  }
  throw new Error(`kdauth: the bundle gave kdauth.wasm the relative address ${href}, and outside a page `
    + 'there is no document to resolve it against: pass load() its file path, a file: URL or its bytes');
}

/** Reads the bytes behind a URL or a Node path: file: URLs and paths with
 * fs, anything else with fetch, compiling while the response streams in
 * where it can. */
async function compileLocation(source) {
  let url;
  if (source instanceof URL) {
    url = source.protocol ? source : siteUrl(String(source.href));
  } else {
    const base = baseUrl();
    try {
      url = new URL(source, base);
    } catch {
      // not a URL and no document to resolve it against: a file path (Node),
      // relative to the current working directory
      if (base !== undefined) throw new TypeError(`kdauth.load: ${source} is not a URL`);
      return compileBytes(await readFile(source), source);
    }
  }
  if (url.protocol === 'file:') return compileBytes(await readFile(url), url.href);
  return compileResponse(await fetch(url), url.href);
}

async function compileResponse(response, requested) {
  const what = response.url || requested || 'the response';
  if (!response.ok) throw new Error(`kdauth: could not load ${what}: HTTP ${response.status}${recipe(what)}`);
  const type = response.headers.get('content-type') ?? '';
  if (typeof WebAssembly.compileStreaming === 'function' && type.startsWith('application/wasm')) {
    return WebAssembly.compileStreaming(response);
  }
  return compileBytes(await response.arrayBuffer(), what);
}

/** Compiles the bundled kdauth.wasm beside this file. Its URL is made here,
 * when load() first needs it, in the one form bundlers recognise (webpack,
 * Vite and Parcel emit the file and put its address in its place). Without
 * import.meta.url (index.cjs, the CommonJS form of this file, and CommonJS
 * bundles for Node such as esbuild's cjs) kdauth.wasm is read beside
 * __filename; a bundle for a page without it (esbuild's iife) must pass the
 * module to load(). */
async function compileBundled() {
  let url;
  try {
    url = new URL('./kdauth.wasm', import.meta.url);
  } catch {
    // import.meta is empty here
  }
  if (url) return compileLocation(url);
  if (typeof __filename === 'string' && inNode()) {
    const file = __filename.replace(/[^\\/]*$/, 'kdauth.wasm');
    return compileBytes(await readFile(file), file);
  }
  throw new Error('kdauth: this bundle does not say where kdauth.wasm is (it has no import.meta.url): '
    + 'pass the module to load(), e.g. load(new URL("kdauth.wasm", document.baseURI))');
}

async function instantiate(given) {
  const source = typeof given?.then === 'function' ? await given : given;
  let module;
  if (source === BUNDLED) {
    module = await compileBundled();
  } else if (source instanceof WebAssembly.Module) {
    module = source;
  } else if (source instanceof ArrayBuffer || ArrayBuffer.isView(source)) {
    module = await compileBytes(source, 'the buffer given');
  } else if (source instanceof URL || typeof source === 'string') {
    module = await compileLocation(source);
  } else if (typeof source?.arrayBuffer === 'function' && typeof source?.headers?.get === 'function') {
    module = await compileResponse(source);
  } else {
    throw new TypeError('kdauth.load: source must be a URL, a Response, bytes or a WebAssembly.Module (or a promise of one)');
  }
  const { exports } = await WebAssembly.instantiate(module, {});
  for (const name of EXPORTS) {
    if (typeof exports[name] !== 'function') throw new Error(`kdauth: the module lacks ${name}`);
  }
  // a WASI reactor: _initialize runs once, before any other export
  exports._initialize();
  return new Kdauth(module, exports);
}

let bundled;
const BUNDLED = Symbol('the bundled kdauth.wasm');

/** Instantiates the library. Without an argument, the bundled kdauth.wasm,
 * once: every such call gives the same object. `source` may name the module
 * instead (a URL, a fetch Response, its bytes or a compiled module, or a
 * promise of one of these), for bundlers that move the .wasm file elsewhere. */
export function load(source) {
  if (source !== undefined) return instantiate(source);
  if (!bundled) {
    bundled = instantiate(BUNDLED);
    bundled.catch(() => {
      bundled = undefined;
    });
  }
  return bundled;
}
