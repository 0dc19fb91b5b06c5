// The package as a user gets it: `npm pack`, then an install of the tarball
// into an empty project (offline: the package has no dependencies) and an
// import by its name from there, in a fresh Node process.
//
//   node --test test/pack.test.js        (KDAUTH_NPM names npm)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { gzipSync } from 'node:zlib';

import { NAMED } from './pins.js';
import { TYPED, typedVectors } from './typed.js';

// the library's version, as the vector file records it
const VERSION = JSON.parse(await readFile(new URL('./kdauth-vectors.json', import.meta.url), 'utf8')).library.version;

const run = promisify(execFile);
const ROOT = fileURLToPath(new URL('..', import.meta.url));
const NPM = process.env.KDAUTH_NPM || 'npm';
const TYPESCRIPT = ['typescript@5.9.3', '@types/node@20.19.43'];

const APP = `
import { load, KdauthError } from '@tarnwave/kdauth';
const kd = await load();
const jwt = 'eyJhbGciOiJub25lIn0.' +
  Buffer.from(JSON.stringify({ sub: '11111111-2222-3333-4444-555555555555', exp: 2000000000 })).toString('base64url') +
  '.c2ln';
let refusal;
try { kd.buildCookieValue('a.b'); } catch (e) { refusal = e instanceof KdauthError && e.message; }
console.log(JSON.stringify({
  frame: [kd.version(), kd.abiVersion(), kd.selftest()],
  mode: kd.sessionPolicy(jwt, 1700000000n).mode,
  refusal,
}));
`;

const TSCONFIG = (lib, types) => JSON.stringify({
  compilerOptions: {
    strict: true, noEmit: true, target: 'es2022', module: 'nodenext', moduleResolution: 'nodenext',
    lib, types, skipLibCheck: false, exactOptionalPropertyTypes: true,
  },
  files: ['main.ts', 'vectors.ts'],
});

// What a page downloads: the module, compressed as a server would send it.
const MAX_WASM_GZIP = 40_000;

test(`kdauth.wasm is at most ${MAX_WASM_GZIP} bytes gzip-compressed (-9)`, async () => {
  const size = gzipSync(await readFile(join(ROOT, 'kdauth.wasm')), { level: 9 }).length;
  assert.ok(size <= MAX_WASM_GZIP, `kdauth.wasm is ${size} bytes gzip-compressed`);
});

test("the README's frameworks section names the versions that the framework tests pin", async () => {
  const readme = await readFile(join(ROOT, 'README.md'), 'utf8');
  const section = readme.slice(readme.indexOf('### Frameworks and test runners'), readme.indexOf('### Bundlers'));
  assert.deepEqual(NAMED.filter((name) => !section.replace(/\s+/g, ' ').includes(name)), []);
});

test('npm pack, install of the tarball into an empty project, import by name', { timeout: 120_000 }, async () => {
  const dir = await mkdtemp(join(tmpdir(), 'kdauth-pack-'));
  // a cache of its own: nothing is read from or left in the user's
  const env = { ...process.env, npm_config_cache: join(dir, 'npm-cache'), npm_config_update_notifier: 'false' };
  try {
    const { stdout } = await run(NPM, ['pack', '--json', '--pack-destination', dir], { cwd: ROOT, env });
    const [packed] = JSON.parse(stdout);
    assert.equal(packed.name, '@tarnwave/kdauth');
    assert.deepEqual(packed.files.map((f) => f.path).sort(),
      ['LICENSE', 'README.md', 'index.cjs', 'index.d.cts', 'index.d.ts', 'index.js', 'kdauth.wasm', 'kdauth.wasm.d.ts',
        'package.json']);

    const app = join(dir, 'app');
    await run('mkdir', [app]);
    await writeFile(join(app, 'package.json'), JSON.stringify({ name: 'app', private: true, type: 'module' }));
    await writeFile(join(app, 'main.js'), APP);
    await run(NPM, ['install', '--offline', '--no-audit', '--no-fund', join(dir, packed.filename)], { cwd: app, env });
    const manifest = JSON.parse(await readFile(join(app, 'package.json'), 'utf8'));
    assert.ok(manifest.dependencies['@tarnwave/kdauth']);
    // the licence arrives with the module: the project's, ending in the notice
    // of the yyjson compiled into it, as yyjson's own LICENSE has it
    const license = await readFile(join(app, 'node_modules', '@tarnwave', 'kdauth', 'LICENSE'), 'utf8');
    assert.equal(license, await readFile(join(ROOT, 'LICENSE'), 'utf8'));
    const yyjson = await readFile(new URL('./yyjson-LICENSE', import.meta.url), 'utf8');
    assert.ok(license.endsWith(yyjson), 'the packed LICENSE does not end in yyjson\'s notice');

    const out = await run(process.execPath, ['main.js'], { cwd: app, env });
    assert.deepEqual(JSON.parse(out.stdout), { frame: [VERSION, 1, 0], mode: 'signed_in', refusal: 'invalid jwt' });

    // TypeScript and Node's declarations come from the npm registry, pinned
    await writeFile(join(app, 'main.ts'), TYPED);
    await writeFile(join(app, 'vectors.ts'), await typedVectors());
    await run(NPM, ['install', '--no-audit', '--no-fund', '--no-save', ...TYPESCRIPT], { cwd: app, env });
    const tsc = join(app, 'node_modules', 'typescript', 'bin', 'tsc');
    for (const [name, lib, types] of [['browser', ['es2022', 'dom'], []], ['node', ['es2022'], ['node']]]) {
      await writeFile(join(app, 'tsconfig.json'), TSCONFIG(lib, types));
      await run(process.execPath, [tsc, '-p', 'tsconfig.json'], { cwd: app, env }).catch((e) => {
        assert.fail(`the declarations fail to compile in a ${name} project:\n${e.stdout}${e.stderr}`);
      });
    }
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
});
