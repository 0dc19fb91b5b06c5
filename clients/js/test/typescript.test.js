// The packed package's declarations under each of TypeScript's module
// settings that a project uses (TypeScript and Node's declarations from the
// npm registry, pinned, in a scratch project): `bundler` (with the
// kdauth.wasm subpath, as the esbuild recipe imports it), `node16` in an ES
// module and in a CommonJS project, `nodenext` and `node10`. Each compiles
// test/typed.js's program strictly; the node16 and nodenext ones are also
// emitted and run in Node through every vector (the CommonJS one through
// require(), the package's CommonJS entry).
//
//   node --test test/typescript.test.js
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, readFile, rm, writeFile } from 'node:fs/promises';
import { join } from 'node:path';

import { TYPESCRIPT } from './pins.js';
import { VECTORS, checkReport, env, run, scratchProject } from './scratch.js';
import { TYPED, typedVectors } from './typed.js';

const TOOLS = TYPESCRIPT;

// Every vector through the package, in a program that tsc emits for Node;
// the vector check comes as CommonJS or as an ES module, to suit.
const RUN = (checker) => `import { readFileSync } from 'node:fs';
import { load, KdauthError } from '@tarnwave/kdauth';
import { checkVectors } from '${checker}';

async function main(): Promise<void> {
  const kd = await load();
  const file: unknown = JSON.parse(readFileSync(process.argv[2] ?? '', 'utf8'));
  console.log(JSON.stringify({ ...checkVectors(kd, file, KdauthError), frame: [kd.version(), kd.abiVersion(), kd.selftest()] }));
}
void main();
`;
const CHECKER_TYPES = `export function checkVectors(kd: unknown, file: unknown, error: unknown):
  { count: number; checked: number; skipped: number; failures: unknown[] };
`;

// The esbuild recipe (README: Bundlers): the file loader's address of kdauth.wasm.
const WASM_URL = `import { load } from '@tarnwave/kdauth';
import wasmUrl from '@tarnwave/kdauth/kdauth.wasm';
export async function fromUrl(): Promise<string> {
  const url: string = wasmUrl;
  const compiled: WebAssembly.Module = await WebAssembly.compile(new Uint8Array(8));
  await load(compiled);
  return (await load(url)).version();
}
`;

// name, package type, compiler options, whether it is emitted and run
const CASES = [
  ['bundler', 'module', { module: 'esnext', moduleResolution: 'bundler', lib: ['es2022', 'dom'], types: [] }, false],
  ['node16, ES module', 'module', { module: 'node16', moduleResolution: 'node16' }, true],
  ['node16, CommonJS', 'commonjs', { module: 'node16', moduleResolution: 'node16' }, true],
  ['nodenext', 'module', { module: 'nodenext', moduleResolution: 'nodenext' }, true],
  ['node10', 'commonjs', { module: 'commonjs', moduleResolution: 'node10' }, false],
];

test("the packed package's declarations under TypeScript's module settings", { timeout: 600_000 }, async (t) => {
  const dir = await scratchProject('typescript', { devDependencies: TOOLS });
  const tsc = join(dir, 'node_modules', 'typescript', 'bin', 'tsc');
  const vectorsJs = await readFile(join(dir, 'vectors.js'), 'utf8');
  const names = [...vectorsJs.matchAll(/^export function (\w+)/gm)].map((m) => m[1]);
  const vectorsTs = await typedVectors();
  for (const [name, type, options, emitted] of CASES) {
    await t.test(name, async () => {
      const folder = join(dir, name.toLowerCase().replace(/[^a-z0-9]+/g, '-'));
      await rm(folder, { recursive: true, force: true });
      await mkdir(folder);
      const cjs = type === 'commonjs';
      await writeFile(join(folder, 'package.json'), JSON.stringify({ private: true, type }));
      await writeFile(join(folder, 'typed.ts'), TYPED);
      await writeFile(join(folder, 'vectors.ts'), vectorsTs);
      const files = ['typed.ts', 'vectors.ts'];
      if (name === 'bundler') {
        await writeFile(join(folder, 'wasm-url.ts'), WASM_URL);
        files.push('wasm-url.ts');
      }
      if (emitted) {
        // the vector check beside the program, in the module system of its folder
        const checker = cjs ? 'checker.cjs' : 'checker.mjs';
        await writeFile(join(folder, checker), cjs
          ? `'use strict';\n${vectorsJs.replace(/^export function /gm, 'function ')}\nmodule.exports = { ${names.join(', ')} };\n`
          : vectorsJs);
        await writeFile(join(folder, cjs ? 'checker.d.cts' : 'checker.d.mts'), CHECKER_TYPES);
        await writeFile(join(folder, 'run.ts'), RUN(`./${checker}`));
        files.push('run.ts');
      }
      await writeFile(join(folder, 'tsconfig.json'), JSON.stringify({
        compilerOptions: {
          strict: true, target: 'es2022', lib: ['es2022'], types: ['node'], skipLibCheck: false,
          exactOptionalPropertyTypes: true, noEmit: !emitted, ...(emitted ? { outDir: 'out', rootDir: '.' } : {}), ...options,
        },
        files,
      }, null, 1));
      await run(process.execPath, [tsc, '-p', 'tsconfig.json'], { cwd: folder, env }).catch((e) => {
        assert.fail(`the declarations fail to compile (${name}):\n${e.stdout}${e.stderr}`);
      });
      if (emitted) {
        const checker = cjs ? 'checker.cjs' : 'checker.mjs';
        await writeFile(join(folder, 'out', checker), await readFile(join(folder, checker)));
        const program = join(folder, 'out', 'run.js');
        if (cjs) assert.match(await readFile(program, 'utf8'), /require\("@tarnwave\/kdauth"\)/);
        const { stdout } = await run(process.execPath, [program, join(dir, 'kdauth-vectors.json')], { cwd: folder, env, maxBuffer: 1 << 26 });
        checkReport(JSON.parse(stdout), VECTORS.count, name);
      }
    });
  }
});
