// Type declarations of @tarnwave/kdauth (written by hand; index.js is the code;
// index.d.cts, a copy of this file, declares index.cjs, its CommonJS form).

/** A text argument: a string (sent as UTF-8) or bytes (sent as they are).
 * Neither may hold a NUL; a string may not hold a lone surrogate. */
export type Text = string | Uint8Array;

/** Unix time in seconds: a BigInt in the 64-bit range, or a finite number
 * (truncated toward zero). 0 or less means that no token counts as expired. */
export type EpochSeconds = number | bigint;

/** The claims document of a token (decoded WITHOUT signature verification). */
export interface Claims {
  sub: string;
  email: string;
  iss: string;
  /** Seconds, truncated toward zero; 0 when missing; -9223372036854775808
   * when out of range. The library reads the claim as a double, so beyond
   * 2^53 it is already rounded (parseClaimsText is no more exact). */
  exp: number;
  iat: number;
  isExpired: boolean;
  isAdmin: boolean;
  hasValidGuid: boolean;
  permissions: string[];
}

export interface GuestPolicy {
  mode: 'guest';
  isSignedIn: false;
  isAdmin: false;
  canUseCloudLibrary: false;
  canUseWishlist: false;
  canImportLocalFiles: true;
  canAddCustomFeeds: true;
  userId: null;
  email: null;
  userFeedBaseURL: null;
  playlistsApiURL: null;
  worldApiURL: null;
  searchApiURL: null;
  wishlistApiURL: null;
}

export interface SignedInPolicy {
  mode: 'signed_in';
  isSignedIn: true;
  isAdmin: boolean;
  canUseCloudLibrary: true;
  canUseWishlist: true;
  canImportLocalFiles: true;
  canAddCustomFeeds: true;
  userId: string;
  /** At most 159 bytes of UTF-8, never cut inside a character. */
  email: string;
  userFeedBaseURL: string;
  playlistsApiURL: string;
  worldApiURL: string;
  searchApiURL: string;
  wishlistApiURL: string;
}

/** The session policy: decide on `mode` (or `isSignedIn`). For UI decisions
 * only; the server that receives the token stays the authority. */
export type SessionPolicy = GuestPolicy | SignedInPolicy;

export interface SessionPolicyOptions {
  /** Base of the user feed URL; null, undefined or "" selects the built-in default. */
  distBaseUrl?: Text | null | undefined;
  /** Base of the four API URLs; null, undefined or "" selects the built-in default. */
  hubBaseUrl?: Text | null | undefined;
}

/** The login request document. It holds the password in the clear: send it
 * and drop it, never log it. */
export interface LoginRequest {
  method: 'POST';
  url: string;
  contentType: 'application/json';
  /** The JSON text {"email":...,"password":...}: send it as the request body. */
  body: string;
}

/** The library, instantiated. Methods that take a token and a time throw
 * TypeError or RangeError for a bad `now`; every text argument may be null
 * or undefined (the C library's NULL) unless said otherwise, and one above
 * MAX_TEXT_BYTES of UTF-8 throws RangeError naming it. A KdauthError with
 * code 'out_of_memory' can come from any method that returns a text. */
export interface Kdauth {
  /** "1.0.0" */
  version(): string;
  /** 1 */
  abiVersion(): number;
  /** The built-in self-test: 0 when it passes, else 1, 3, 4 or 5. */
  selftest(): number;
  /** Whether `text` is a GUID in the 8-4-4-4-12 form. */
  isValidGuid(text: Text | null | undefined): boolean;
  /** The exact claims document text. Throws KdauthError: "malformed jwt",
   * "invalid jwt base64url payload", "jwt payload is not json object"
   * (codes 'malformed_jwt', 'invalid_payload', 'not_object'). */
  parseClaimsText(token: Text | null | undefined, now: EpochSeconds): string;
  /** The claims document, parsed; throws as parseClaimsText. */
  parseClaims(token: Text | null | undefined, now: EpochSeconds): Claims;
  /** The exact session policy text: guest for a missing, malformed or expired
   * token or a subject that is no GUID. Throws KdauthError only when the
   * document cannot be written: 'out_of_memory', or 'invalid_utf8' for a base
   * URL given as bytes that are not UTF-8. */
  sessionPolicyText(token: Text | null | undefined, now: EpochSeconds,
                    options?: SessionPolicyOptions | null): string;
  /** The session policy, parsed; throws as sessionPolicyText. */
  sessionPolicy(token: Text | null | undefined, now: EpochSeconds,
                options?: SessionPolicyOptions | null): SessionPolicy;
  /** The token after "qd_token=" or a standalone "token=" in a Cookie header
   * line or a URL, or null when there is none. */
  extractToken(headerOrUrl: Text | null | undefined): string | null;
  /** "qd_token=<token>". Throws KdauthError("invalid jwt", code 'invalid_jwt'). */
  buildCookieValue(token: Text | null | undefined): string;
  /** The exact login request document text. Throws KdauthError:
   * "invalid auth_base_url", "invalid email", "empty password" (codes
   * 'invalid_base_url', 'invalid_email', 'empty_password'), or 'invalid_utf8'
   * for a text given as bytes that are not UTF-8. */
  buildLoginRequestText(base: Text | null | undefined, email: Text | null | undefined,
                        password: Text | null | undefined): string;
  /** The login request document, parsed; throws as buildLoginRequestText. */
  buildLoginRequest(base: Text | null | undefined, email: Text | null | undefined,
                    password: Text | null | undefined): LoginRequest;
  /** "<base>/login" or "<base>/login?redirect=<percent-encoded redirect>".
   * Throws KdauthError("invalid auth_base_url", code 'invalid_base_url'). */
  buildWebLoginUrl(base: Text | null | undefined, redirect?: Text | null | undefined): string;
}

/** Why a call gave no result. */
export type KdauthErrorCode =
  | 'malformed_jwt' | 'invalid_payload' | 'not_object' | 'invalid_jwt'
  | 'invalid_base_url' | 'invalid_email' | 'empty_password'
  | 'out_of_memory' | 'invalid_utf8' | 'unknown';

/** A call of the library gave no result. */
export class KdauthError extends Error {
  readonly name: 'KdauthError';
  /** The library's fixed text for its refusals ("malformed jwt", ...),
   * "kdauth: out of memory", or what was not UTF-8; never empty. With code
   * 'unknown', the last-error text that is none of the library's fixed texts. */
  readonly message: string;
  /** Why, stably; test this rather than the message. */
  readonly code: KdauthErrorCode;
  /** The method that was called, e.g. "sessionPolicy". */
  readonly method: string;
  /** The C export that refused, e.g. "kdauth_build_cookie_value". */
  readonly export: string;
  constructor(message: string, options: { code: KdauthErrorCode; method: string; export: string });
}

/** The largest text argument: 64 MiB of UTF-8. */
export const MAX_TEXT_BYTES: number;

/** What load() reads of a fetch Response. */
export interface ResponseLike {
  readonly ok: boolean;
  readonly status: number;
  readonly url: string;
  readonly headers: { get(name: string): string | null };
  arrayBuffer(): Promise<ArrayBuffer>;
}

/** A compiled WebAssembly.Module, where the environment's types know one
 * (the DOM library, or a runtime's own declarations); never elsewhere. Only
 * an object: the DOM library's WebAssembly.Module is an empty interface,
 * which a number or a boolean would satisfy. */
export type CompiledModule = typeof globalThis extends {
  WebAssembly: { Module: abstract new (...args: any[]) => infer M };
} ? M & object : never;

/** What load() takes, or a promise of it: a URL (file: URLs are read with
 * fs, others fetched), a string (a URL, or relative: against the document
 * in a page, the script in a Worker, the working directory as a path in
 * Node), a fetch Response, the module's bytes, or a compiled module. */
export type ModuleSourceValue = URL | string | ResponseLike | ArrayBuffer | ArrayBufferView | CompiledModule;

/** Where load() finds the module: a ModuleSourceValue or a promise of one
 * (load(fetch(url))). Anything else is refused with TypeError. */
export type ModuleSource = ModuleSourceValue | PromiseLike<ModuleSourceValue>;

/** Instantiates the library; without an argument the bundled kdauth.wasm,
 * once (every such call resolves to the same object). */
export function load(source?: ModuleSource): Promise<Kdauth>;
