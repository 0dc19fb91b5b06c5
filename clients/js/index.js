// @tarnwave/kdauth: the session token library compiled to WebAssembly.
//
// The bundled kdauth.wasm is the library's own C code (the same source as the
// native shared library), so every answer here is byte for byte the native
// library's. The module imports nothing: it runs in Node 18+ and in browsers
// with no WASI host. Claims are decoded WITHOUT signature verification: use
// the session policy for UI decisions only; the server stays the authority.
//
// Text arguments are strings (sent as UTF-8) or Uint8Array (sent as they
// are); null or undefined is the C library's NULL. Every result of the
// library is copied out and released before the method returns, and the
// bytes it and the arguments occupied in the module's memory are zeroed
// first (the login request holds a password).

const WASM_URL = new URL('./kdauth.wasm', import.meta.url);

const EXPORTS = [
  'kdauth_version', 'kdauth_abi_version', 'kdauth_last_error', 'kdauth_free',
  'kdauth_is_valid_guid', 'kdauth_parse_jwt_claims_json', 'kdauth_extract_token',
  'kdauth_build_cookie_value', 'kdauth_build_login_request_json', 'kdauth_build_web_login_url',
  'kdauth_session_policy_json', 'kdauth_selftest', 'kdauth_wasm_alloc', 'kdauth_wasm_free',
];

/** A call of the library returned no result. `message` is the library's
 * fixed text ("malformed jwt", "invalid auth_base_url", ...), or "" when a
 * document could not be built or written (out of memory). */
export class KdauthError extends Error {
  constructor(message, exportName) {
    super(message);
    this.name = 'KdauthError';
    /** The C export that refused, e.g. "kdauth_build_cookie_value". */
    this.export = exportName;
  }
}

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

/** Checks one text argument; returns its byte size bound (0 for NULL). A C
 * string ends at its first NUL, so a text holding one is refused rather than
 * silently cut short; so is a string with a lone surrogate, which has no
 * UTF-8 form (an encoder would put U+FFFD in its place). */
function textSize(value, method, name) {
  if (value === null || value === undefined) return 0;
  if (typeof value === 'string') {
    if (value.includes('\0')) throw new TypeError(`kdauth.${method}: ${name} holds a NUL character`);
    if (!wellFormed(value)) throw new TypeError(`kdauth.${method}: ${name} holds a lone surrogate (no UTF-8 form)`);
    return 3 * value.length + 1;
  }
  if (value instanceof Uint8Array) {
    if (value.includes(0)) throw new TypeError(`kdauth.${method}: ${name} holds a NUL byte`);
    return value.length + 1;
  }
  throw new TypeError(`kdauth.${method}: ${name} must be a string, a Uint8Array, null or undefined`);
}

class Kdauth {
  #x;
  #memory;
  #u8;

  constructor(exports) {
    this.#x = exports;
    this.#memory = exports.memory;
    this.#u8 = new Uint8Array(this.#memory.buffer);
  }

  /** The memory's bytes; a new view once the module has grown its memory. */
  #bytes() {
    if (this.#u8.buffer !== this.#memory.buffer) this.#u8 = new Uint8Array(this.#memory.buffer);
    return this.#u8;
  }

  /** The NUL-terminated text at `ptr`, or undefined when it is not UTF-8. */
  #text(ptr) {
    const mem = this.#bytes();
    const end = mem.indexOf(0, ptr);
    try {
      return decoder.decode(mem.subarray(ptr, end));
    } catch {
      return undefined;
    }
  }

  /** Copies a char * result out, zeroes and releases it; NULL gives null. */
  #take(ptr, method) {
    if (!ptr) return null;
    const text = this.#text(ptr);
    const mem = this.#bytes();
    mem.fill(0, ptr, mem.indexOf(0, ptr));
    this.#x.kdauth_free(ptr);
    if (text === undefined) {
      throw new TypeError(`kdauth.${method}: the result is not UTF-8 (an argument given as bytes was not)`);
    }
    return text;
  }

  /** Copies the text arguments into one block of the module's memory, calls
   * `fn` with their addresses (0 for NULL), then zeroes and frees the block. */
  #withTexts(method, names, values, fn) {
    let total = 0;
    for (let i = 0; i < values.length; i++) total += textSize(values[i], method, names[i]);
    if (total === 0) return fn(0, 0, 0);
    const block = this.#x.kdauth_wasm_alloc(total);
    if (!block) throw new KdauthError('', 'kdauth_wasm_alloc');
    let used = 0;
    try {
      const mem = this.#bytes();
      const ptrs = [0, 0, 0];
      let at = block;
      for (let i = 0; i < values.length; i++) {
        const v = values[i];
        if (v === null || v === undefined) continue;
        ptrs[i] = at;
        let n;
        if (typeof v === 'string') {
          n = encoder.encodeInto(v, mem.subarray(at, at + 3 * v.length)).written;
        } else {
          mem.set(v, at);
          n = v.length;
        }
        mem[at + n] = 0;
        at += n + 1;
      }
      used = at - block;
      return fn(ptrs[0], ptrs[1], ptrs[2]);
    } finally {
      this.#bytes().fill(0, block, block + used);
      this.#x.kdauth_wasm_free(block);
    }
  }

  /** The last-error text, read right after a call. */
  #lastError() {
    return this.#text(this.#x.kdauth_last_error()) ?? '';
  }

  /** Empties the last-error buffer. The three exports that can return NULL
   * for lack of memory without writing it get an empty buffer first, so that
   * an old message is never taken for theirs. (The module runs on one thread
   * and its buffer never moves.) */
  #clearError() {
    this.#bytes()[this.#x.kdauth_last_error()] = 0;
  }

  /** Calls an export that returns a document or text; NULL throws KdauthError
   * with the last error. */
  #required(exportName, method, names, values, call, clear) {
    return this.#withTexts(method, names, values, (a, b, c) => {
      if (clear) this.#clearError();
      const ptr = call(a, b, c);
      if (!ptr) throw new KdauthError(this.#lastError(), exportName);
      return this.#take(ptr, method);
    });
  }

  /** The library's version text, "1.0.0". */
  version() {
    return this.#text(this.#x.kdauth_version());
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
    return this.#withTexts('isValidGuid', ['text'], [text], (p) => this.#x.kdauth_is_valid_guid(p) === 0);
  }

  /** The exact claims document text of `token` at `now`. */
  parseClaimsText(token, now) {
    const t = epochSeconds(now, 'parseClaimsText');
    return this.#required('kdauth_parse_jwt_claims_json', 'parseClaimsText', ['token'], [token],
      (p) => this.#x.kdauth_parse_jwt_claims_json(p, t), false);
  }

  /** The claims document, parsed. */
  parseClaims(token, now) {
    return JSON.parse(this.parseClaimsText(token, now));
  }

  /** The exact session policy text; guest for a missing, bad or expired token. */
  sessionPolicyText(token, now, options) {
    const t = epochSeconds(now, 'sessionPolicyText');
    if (options !== undefined && options !== null && typeof options !== 'object') {
      throw new TypeError('kdauth.sessionPolicyText: options must be an object');
    }
    const { distBaseUrl, hubBaseUrl } = options ?? {};
    return this.#required('kdauth_session_policy_json', 'sessionPolicyText',
      ['token', 'distBaseUrl', 'hubBaseUrl'], [token, distBaseUrl, hubBaseUrl],
      (p, d, h) => this.#x.kdauth_session_policy_json(p, t, d, h), false);
  }

  /** The session policy document, parsed. */
  sessionPolicy(token, now, options) {
    return JSON.parse(this.sessionPolicyText(token, now, options));
  }

  /** The session token in a Cookie header line or a URL, or null. */
  extractToken(headerOrUrl) {
    return this.#withTexts('extractToken', ['headerOrUrl'], [headerOrUrl],
      (p) => this.#take(this.#x.kdauth_extract_token(p), 'extractToken'));
  }

  /** The session cookie value "qd_token=<token>". */
  buildCookieValue(token) {
    return this.#required('kdauth_build_cookie_value', 'buildCookieValue', ['token'], [token],
      (p) => this.#x.kdauth_build_cookie_value(p), true);
  }

  /** The exact login request document text. It holds the password. */
  buildLoginRequestText(base, email, password) {
    return this.#required('kdauth_build_login_request_json', 'buildLoginRequestText',
      ['base', 'email', 'password'], [base, email, password],
      (b, e, p) => this.#x.kdauth_build_login_request_json(b, e, p), true);
  }

  /** The login request document, parsed ("body" stays a JSON text). */
  buildLoginRequest(base, email, password) {
    return JSON.parse(this.buildLoginRequestText(base, email, password));
  }

  /** The browser login URL, with the redirect (optional) percent-encoded. */
  buildWebLoginUrl(base, redirect) {
    return this.#required('kdauth_build_web_login_url', 'buildWebLoginUrl', ['base', 'redirect'],
      [base, redirect], (b, r) => this.#x.kdauth_build_web_login_url(b, r), true);
  }
}

/** Reads the bytes behind a URL: with fs for file: URLs (Node), otherwise
 * with fetch, compiling while the response streams in where it can. */
async function compileUrl(url) {
  if (url.protocol === 'file:') {
    const { readFile } = await import('node:fs/promises');
    return WebAssembly.compile(await readFile(url));
  }
  return compileResponse(await fetch(url));
}

async function compileResponse(response) {
  if (!response.ok) throw new Error(`kdauth: could not load ${response.url}: HTTP ${response.status}`);
  const type = response.headers.get('content-type') ?? '';
  if (typeof WebAssembly.compileStreaming === 'function' && type.startsWith('application/wasm')) {
    return WebAssembly.compileStreaming(response);
  }
  return WebAssembly.compile(await response.arrayBuffer());
}

async function instantiate(source) {
  let module;
  if (source instanceof WebAssembly.Module) {
    module = source;
  } else if (source instanceof ArrayBuffer || ArrayBuffer.isView(source)) {
    module = await WebAssembly.compile(source);
  } else if (source instanceof URL || typeof source === 'string') {
    module = await compileUrl(new URL(source, import.meta.url));
  } else if (typeof source?.arrayBuffer === 'function' && typeof source?.headers?.get === 'function') {
    module = await compileResponse(source);
  } else {
    throw new TypeError('kdauth.load: source must be a URL, a Response, bytes or a WebAssembly.Module');
  }
  const { exports } = await WebAssembly.instantiate(module, {});
  for (const name of EXPORTS) {
    if (typeof exports[name] !== 'function') throw new Error(`kdauth: the module lacks ${name}`);
  }
  // a WASI reactor: _initialize runs once, before any other export
  exports._initialize();
  return new Kdauth(exports);
}

let bundled;

/** Instantiates the library. Without an argument, the bundled kdauth.wasm,
 * once: every such call gives the same object. `source` may name the module
 * instead (a URL, a fetch Response, its bytes or a compiled module), for
 * bundlers that move the .wasm file elsewhere. */
export function load(source) {
  if (source !== undefined) return instantiate(source);
  if (!bundled) {
    bundled = instantiate(WASM_URL);
    bundled.catch(() => {
      bundled = undefined;
    });
  }
  return bundled;
}
