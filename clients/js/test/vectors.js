// Checks every vector of vectors/kdauth-vectors.json through the package's
// public methods. Shared by the Node test and the browser page, so it uses
// nothing but the language (no node: modules, no DOM).
//
// How a vector maps onto the package (vectors/README.md has the format):
//  - text arguments: a string as it is, {"hex"} as a Uint8Array, null as null;
//    int64 arguments: a number as it is, {"int64"} as a BigInt;
//  - a null result of a text export other than kdauth_extract_token: the
//    method throws KdauthError whose message is the vector's lastError,
//    whose code is the same for the same lastError, method the method called
//    and export the vector's fn; an empty lastError (only ever from arguments
//    given as bytes that are not UTF-8) is code 'invalid_utf8', with a message;
//  - a {"hex"} result (bytes that are not UTF-8, only from arguments given as
//    bytes): the method throws TypeError, since a string cannot carry them;
//  - kdauth_is_valid_guid's 0 / -1: true / false;
//  - the three documents are also checked parsed (parseClaims, sessionPolicy,
//    buildLoginRequest) against JSON.parse of the expected text.

export function hexBytes(hex) {
  const out = new Uint8Array(hex.length / 2);
  for (let i = 0; i < out.length; i++) out[i] = parseInt(hex.slice(2 * i, 2 * i + 2), 16);
  return out;
}

/** An argument of the file as the package takes it: {"hex"} as a
 * Uint8Array, {"int64"} as a BigInt, anything else as it is. */
export function arg(value) {
  if (value === null || typeof value !== 'object') return value;
  return 'hex' in value ? hexBytes(value.hex) : BigInt(value.int64);
}

/** Runs `call`; gives {value} or {error}. */
function attempt(call) {
  try {
    return { value: call() };
  } catch (error) {
    return { error };
  }
}

const bases = (d, h) => ({ distBaseUrl: d, hubBaseUrl: h });

const DOCUMENTS = {
  kdauth_parse_jwt_claims_json: (kd, a) => kd.parseClaims(a[0], a[1]),
  kdauth_session_policy_json: (kd, a) => kd.sessionPolicy(a[0], a[1], bases(a[2], a[3])),
  kdauth_build_login_request_json: (kd, a) => kd.buildLoginRequest(a[0], a[1], a[2]),
};

// The code of KdauthError for each lastError seen: one code per text (the
// Node test pins which); an empty lastError is 'invalid_utf8'.
const codeOf = new Map([['', 'invalid_utf8']]);
function sameCode(lastError, code) {
  if (typeof code !== 'string' || !/^[a-z]+(_[a-z0-9]+)+$/.test(code)) return false;
  if (!codeOf.has(lastError)) codeOf.set(lastError, code);
  return codeOf.get(lastError) === code;
}

// the method each of CALLS calls
const METHODS = {
  kdauth_parse_jwt_claims_json: 'parseClaimsText', kdauth_session_policy_json: 'sessionPolicyText',
  kdauth_build_cookie_value: 'buildCookieValue', kdauth_build_login_request_json: 'buildLoginRequestText',
  kdauth_build_web_login_url: 'buildWebLoginUrl',
};

const CALLS = {
  kdauth_version: (kd) => kd.version(),
  kdauth_abi_version: (kd) => kd.abiVersion(),
  kdauth_selftest: (kd) => kd.selftest(),
  kdauth_is_valid_guid: (kd, a) => kd.isValidGuid(a[0]),
  kdauth_parse_jwt_claims_json: (kd, a) => kd.parseClaimsText(a[0], a[1]),
  kdauth_session_policy_json: (kd, a) => kd.sessionPolicyText(a[0], a[1], bases(a[2], a[3])),
  kdauth_extract_token: (kd, a) => kd.extractToken(a[0]),
  kdauth_build_cookie_value: (kd, a) => kd.buildCookieValue(a[0]),
  kdauth_build_login_request_json: (kd, a) => kd.buildLoginRequestText(a[0], a[1], a[2]),
  kdauth_build_web_login_url: (kd, a) => kd.buildWebLoginUrl(a[0], a[1]),
};

function show(outcome) {
  const e = outcome.error;
  if (e) return `${e.name}(${JSON.stringify(e.message)}${e.code ? `, ${e.code}, ${e.method}` : ''})`;
  return JSON.stringify(outcome.value, (k, v) => (typeof v === 'bigint' ? `${v}n` : v));
}

/** What the vector expects of the package: a check of an outcome. */
function expectation(vector, KdauthError) {
  const { fn, result, lastError } = vector;
  if (fn === 'kdauth_is_valid_guid') return { ok: (o) => o.value === (result === 0), want: result === 0 };
  if (result === null && fn !== 'kdauth_extract_token') {
    return {
      ok: (o) => o.error instanceof KdauthError && sameCode(lastError, o.error.code) && o.error.export === fn
        && o.error.method === METHODS[fn] && (lastError ? o.error.message === lastError : o.error.message !== ''),
      want: `KdauthError(${JSON.stringify(lastError)}, ${codeOf.get(lastError) ?? 'its code'}, ${METHODS[fn]})`,
    };
  }
  if (result !== null && typeof result === 'object') {
    return { ok: (o) => o.error instanceof TypeError, want: 'TypeError (result not UTF-8)' };
  }
  return { ok: (o) => !('error' in o) && o.value === result, want: JSON.stringify(result) };
}

/** The library's default bases, read from its answer to the file's probe
 * vector (vectors/README.md): each URL is the base followed by the text that
 * follows the file's base in the recorded answer. */
export function libraryBases(kd, file) {
  const probe = file.vectors.find((v) => v.id === 'policy/bases/null-selects-defaults');
  if (!probe) throw new Error('no probe vector policy/bases/null-selects-defaults');
  const want = JSON.parse(probe.result);
  const got = JSON.parse(CALLS[probe.fn](kd, probe.args.map(arg)));
  const base = (key, member) => {
    const rest = want[member].slice(file.defaultBases[key].length);
    return got[member].endsWith(rest) ? got[member].slice(0, got[member].length - rest.length) : got[member];
  };
  return { distBaseUrl: base('distBaseUrl', 'userFeedBaseURL'), hubBaseUrl: base('hubBaseUrl', 'playlistsApiURL') };
}

/** Checks every vector of `file` (the parsed vector file) against `kd`; a
 * build with other default bases skips the vectors that depend on them.
 * Returns {count, checked, skipped, bases, failures: [{id, want, got}]}. */
export function checkVectors(kd, file, KdauthError) {
  if (file.format !== 'kdauth-vectors' || file.formatVersion !== 1) {
    throw new Error(`not a kdauth vector file of format 1: ${file.format} ${file.formatVersion}`);
  }
  const failures = [];
  const bases = libraryBases(kd, file);
  const otherBases = bases.distBaseUrl !== file.defaultBases.distBaseUrl
    || bases.hubBaseUrl !== file.defaultBases.hubBaseUrl;
  let checked = 0;
  let skipped = 0;
  for (const vector of file.vectors) {
    if (otherBases && vector.usesDefaultBases) {
      skipped++;
      continue;
    }
    const call = CALLS[vector.fn];
    if (!call) {
      failures.push({ id: vector.id, want: 'a known export', got: vector.fn });
      continue;
    }
    const exp = expectation(vector, KdauthError);
    const args = vector.args.map(arg);
    const got = attempt(() => call(kd, args));
    checked++;
    if (!exp.ok(got)) failures.push({ id: vector.id, want: exp.want, got: show(got) });
    const parse = DOCUMENTS[vector.fn];
    if (parse && typeof vector.result === 'string') {
      checked++;
      const parsed = attempt(() => parse(kd, args));
      const expected = attempt(() => JSON.stringify(JSON.parse(vector.result)));
      const want = expected.value ?? `a JSON text, not ${JSON.stringify(vector.result)}`;
      if ('error' in parsed || JSON.stringify(parsed.value) !== want) {
        failures.push({ id: `${vector.id} (parsed)`, want, got: show(parsed) });
      }
    }
  }
  if (file.vectors.length !== file.count) {
    failures.push({ id: '(file)', want: `${file.count} vectors`, got: `${file.vectors.length}` });
  }
  return { count: file.vectors.length, checked, skipped, bases, failures };
}
