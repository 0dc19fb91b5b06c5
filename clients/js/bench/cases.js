// What the bench times, the same in Node and in the browser: the session
// policy of a typical token (the token of bench/bench_cases.cpp: a
// 7-permission session, an hour into its day) through the package, and the
// same policy from jose's decodeJwt or jwt-decode plus the hand-written
// policy below, as a web developer would write it without the package.
export const PAYLOAD = '{"sub":"3f2b8c1e-9a4d-4e7b-b6c2-5d1e8f0a7c93",'
  + '"email":"mara.lindqvist@example.com","iss":"https://auth.example.com",'
  + '"aud":"player","iat":1700000000,"exp":1700086400,'
  + '"name":"Mara Lindqvist","locale":"sv-SE","permissions":['
  + '"library:read","library:write","playlists:read","playlists:write",'
  + '"wishlist:read","wishlist:write","feeds:custom"]}';
const b64url = (s) => btoa(s).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
export const TOKEN = `eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.${b64url(PAYLOAD)}.dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk`;
export const NOW = 1700003600;
export const DIST = 'https://dist.example.com/';
export const HUB = 'https://hub.example.com';

const GUID = /^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$/;
const GUEST = {
  mode: 'guest', isSignedIn: false, isAdmin: false, canUseCloudLibrary: false, canUseWishlist: false,
  canImportLocalFiles: true, canAddCustomFeeds: true, userId: null, email: null, userFeedBaseURL: null,
  playlistsApiURL: null, worldApiURL: null, searchApiURL: null, wishlistApiURL: null,
};
const trim = (base) => base.replace(/\/+$/, '');

/** The session policy by hand from a decoder's claims (`decode` throws on a
 * bad token): guest unless the subject is a GUID and the token unexpired. */
export function handPolicy(decode, token, now, dist, hub) {
  let claims;
  try {
    claims = decode(token);
  } catch {
    return { ...GUEST };
  }
  if (claims === null || typeof claims !== 'object' || Array.isArray(claims)) return { ...GUEST };
  const sub = typeof claims.sub === 'string' ? claims.sub : '';
  const exp = typeof claims.exp === 'number' ? Math.trunc(claims.exp) : 0;
  if (!GUID.test(sub) || (now > 0 && exp > 0 && now >= exp)) return { ...GUEST };
  const email = typeof claims.email === 'string' ? claims.email.slice(0, 159) : '';
  const permissions = Array.isArray(claims.permissions) ? claims.permissions : [];
  const d = trim(dist);
  const h = trim(hub);
  return {
    mode: 'signed_in', isSignedIn: true, isAdmin: permissions.includes('admin'),
    canUseCloudLibrary: true, canUseWishlist: true, canImportLocalFiles: true, canAddCustomFeeds: true,
    userId: sub, email, userFeedBaseURL: `${d}/music/${sub}`, playlistsApiURL: `${h}/playlists/api?format=json`,
    worldApiURL: `${h}/world/api`, searchApiURL: `${h}/search/api`, wishlistApiURL: `${h}/wishlist/api/mine`,
  };
}

/** The timed calls: name -> function of no argument. Each gives the policy
 * (or its text), and the bench checks first that they all agree. */
export function cases(kd, { decodeJwt, jwtDecode }) {
  const options = { distBaseUrl: DIST, hubBaseUrl: HUB };
  return {
    'kdauth sessionPolicy (parsed object)': () => kd.sessionPolicy(TOKEN, NOW, options),
    'kdauth sessionPolicyText': () => kd.sessionPolicyText(TOKEN, NOW, options),
    'jose decodeJwt + hand-written policy': () => handPolicy(decodeJwt, TOKEN, NOW, DIST, HUB),
    'jwt-decode + hand-written policy': () => handPolicy(jwtDecode, TOKEN, NOW, DIST, HUB),
  };
}

export const RAW = 'kdauth_session_policy_json (wasm export)';

/** The export itself on the instance exports `x`, its texts copied into the
 * module once and its result decoded: the price of the package's own work
 * (checks, UTF-8 in, zeroing) is the difference to sessionPolicyText. */
export function rawPolicy(x) {
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();
  const put = (text) => {
    const b = encoder.encode(`${text}\0`);
    const p = x.kdauth_wasm_alloc(b.length);
    new Uint8Array(x.memory.buffer).set(b, p);
    return p;
  };
  const [t, d, h] = [put(TOKEN), put(DIST), put(HUB)];
  const now = BigInt(NOW);
  return () => {
    const r = x.kdauth_session_policy_json(t, now, d, h);
    const text = decoder.decode(new Uint8Array(x.memory.buffer, r, x.kdauth_wasm_strlen(r)));
    x.kdauth_free(r);
    return text;
  };
}

/** Checks that every case gives the package's policy (before timing them). */
export function agree(named) {
  const want = JSON.stringify(JSON.parse(named['kdauth sessionPolicyText']()));
  for (const [name, call] of Object.entries(named)) {
    const got = call();
    const text = JSON.stringify(typeof got === 'string' ? JSON.parse(got) : got);
    if (text !== want) throw new Error(`${name} disagrees: ${text}`);
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/** The number of calls of `call` that take about `roundMs`. */
function calibrate(call, roundMs) {
  for (let n = 64; ; n *= 4) {
    const start = performance.now();
    for (let i = 0; i < n; i++) call();
    const ms = performance.now() - start;
    if (ms >= roundMs / 4) return Math.max(1, Math.round((n * roundMs) / ms));
  }
}

/** Nanoseconds per call of one round of `n` calls. */
function round(call, n) {
  const start = performance.now();
  for (let i = 0; i < n; i++) call();
  return ((performance.now() - start) * 1e6) / n;
}

/** Median nanoseconds per call of each of `named` (name -> call), over
 * `rounds` rounds of about `roundMs` each. Every call first runs for
 * `warmMs` in three turns, so that the engine's optimising tiers have
 * compiled it (WebAssembly as well as JavaScript) before anything is timed.
 * The rounds of the calls take turns, so that a machine busy with other work
 * slows them alike. `outside` (name -> function of roundMs giving ns per call)
 * adds calls timed elsewhere, a round each turn: the native library. */
export function timeAll(named, { rounds = 9, roundMs = 40, warmMs = 300, outside = {} } = {}) {
  for (let turn = 0; turn < 3; turn++) {
    for (const call of Object.values(named)) {
      const until = performance.now() + warmMs / 3;
      while (performance.now() < until) for (let i = 0; i < 16; i++) call();
    }
  }
  const entries = Object.entries(named).map(([name, call]) => ({ name, call, n: calibrate(call, roundMs), per: [] }));
  const others = Object.entries(outside).map(([name, time]) => ({ name, time, per: [] }));
  for (let r = 0; r < rounds; r++) {
    for (const e of entries) e.per.push(round(e.call, e.n));
    for (const o of others) o.per.push(o.time(roundMs));
  }
  return Object.fromEntries([...entries, ...others].map((e) => [e.name, median(e.per)]));
}
