// The hand-written declarations used as a TypeScript user would (strict),
// for the TypeScript checks of the pack test and of the framework matrix: a
// program over the whole interface, with what must not compile marked, and
// every document of the vector file as a typed constant. No top-level await:
// the same program compiles as a CommonJS module.
import { readFile } from 'node:fs/promises';

/** A program over the whole interface (it exports one async function). */
export const TYPED = `
import { load, KdauthError, MAX_TEXT_BYTES } from '@tarnwave/kdauth';
import type { Claims, Kdauth, KdauthErrorCode, LoginRequest, SessionPolicy } from '@tarnwave/kdauth';
export async function typed(): Promise<void> {
  const kd: Kdauth = await load();
  const policy: SessionPolicy = kd.sessionPolicy(null, 1700000000n, { hubBaseUrl: 'https://hub.example' });
  if (policy.mode === 'signed_in') {
    const id: string = policy.userId;
    const admin: boolean = policy.isAdmin;
    void id, admin;
  } else {
    const none: null = policy.userId;
    const no: false = policy.isSignedIn;
    void none, no;
  }
  const claims: Claims = kd.parseClaims(new Uint8Array([0x61, 0x2e, 0x62, 0x2e, 0x63]), Date.now() / 1000);
  const exp: number = claims.exp;
  const login: LoginRequest = kd.buildLoginRequest('https://auth.example', 'a@b', 'pw');
  const body: string = login.body;
  const found: string | null = kd.extractToken(undefined);
  const texts: string[] = [kd.version(), kd.parseClaimsText('a.b.c', 1n), kd.sessionPolicyText('t', 0),
    kd.buildCookieValue('a.b.c'), kd.buildLoginRequestText(null, null, null), kd.buildWebLoginUrl('https://a'),
    kd.buildWebLoginUrl('https://a', null)];
  const numbers: number[] = [kd.abiVersion(), kd.selftest()];
  const yes: boolean = kd.isValidGuid('x');
  try {
    kd.buildCookieValue('x');
  } catch (e) {
    if (e instanceof KdauthError) {
      const m: string = e.message;
      const where: string = e.export;
      const called: string = e.method;
      const code: KdauthErrorCode = e.code;
      if (code === 'out_of_memory' || code === 'invalid_utf8') void called;
      void m, where;
    }
  }
  await load(new URL('file:///kdauth.wasm'));
  await load(new Uint8Array(8));
  await load('./kdauth.wasm');
  await load(Promise.resolve(new Response(new Uint8Array(8))));
  // exactOptionalPropertyTypes: an option may be given as undefined
  const env: { HUB?: string } = {};
  kd.sessionPolicyText(null, 0, { hubBaseUrl: env.HUB, distBaseUrl: undefined });
  kd.buildWebLoginUrl('https://a', env.HUB);
  const cap: number = MAX_TEXT_BYTES;
  void cap;
  // @ts-expect-error the time is required
  kd.parseClaims('a.b.c');
  // @ts-expect-error a number is no text
  kd.buildCookieValue(42);
  // @ts-expect-error the options are an object
  kd.sessionPolicy(null, 0, 'https://dist.example');
  void exp, body, found, texts, numbers, yes;
  // @ts-expect-error a number is no module source
  await load(42);
  // @ts-expect-error nor is a boolean
  await load(true);
  // @ts-expect-error nor is null (undefined is: the bundled module)
  await load(null);
  await load(undefined);
  await load(Promise.resolve(new Uint8Array(8)));
}
`;

// Every claims and policy document of the vector file as a typed constant:
// a member that the declarations lack, or one they have that a document
// lacks, fails the strict compile (object literals allow no excess members).
export async function typedVectors() {
  const file = JSON.parse(await readFile(new URL('./kdauth-vectors.json', import.meta.url), 'utf8'));
  const documents = (fn) => file.vectors
    .filter((v) => v.fn === fn && typeof v.result === 'string')
    .map((v) => `  ${JSON.stringify(JSON.parse(v.result))},`).join('\n');
  return `import type { Claims, SessionPolicy } from '@tarnwave/kdauth';
export const claims: Claims[] = [
${documents('kdauth_parse_jwt_claims_json')}
];
export const policies: SessionPolicy[] = [
${documents('kdauth_session_policy_json')}
];
`;
}
