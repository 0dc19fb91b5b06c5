// The packed package in Jest from the npm registry (pinned), in a scratch
// project: Jest as it comes, CommonJS with no configuration (require() of
// the package: its CommonJS entry), and with ES modules as Jest documents
// them (node --experimental-vm-modules: import of the package). Each runs
// every vector.
//
//   node --test test/jest.test.js
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';

import { JEST } from './pins.js';
import { env, run, scratchProject } from './scratch.js';

const TOOLS = JEST;

/** vectors.js as CommonJS, for Jest's CommonJS side (which cannot require()
 * an ES module): its exports are functions. */
async function vectorsCjs(dir) {
  const esm = await readFile(join(dir, 'vectors.js'), 'utf8');
  const names = [...esm.matchAll(/^export function (\w+)/gm)].map((m) => m[1]);
  assert.ok(names.includes('checkVectors'));
  await writeFile(join(dir, 'cjs', 'vectors.cjs'),
    `'use strict';\n${esm.replace(/^export function /gm, 'function ')}\nmodule.exports = { ${names.join(', ')} };\n`);
}

test('the packed package in Jest: CommonJS as it comes, and ES modules', { timeout: 600_000 }, async (t) => {
  const dir = await scratchProject('jest', {
    devDependencies: TOOLS,
    files: [['frameworks/jest/cjs', 'cjs'], ['frameworks/jest/esm', 'esm'], ['frameworks/every-vector.js', 'every-vector.js']],
  });
  await vectorsCjs(dir);
  const jest = join(dir, 'node_modules', 'jest', 'bin', 'jest.js');
  const cases = [['CommonJS, no configuration', 'cjs', []], ['ES modules', 'esm', ['--experimental-vm-modules']]];
  for (const [name, folder, flags] of cases) {
    await t.test(name, async (st) => {
      const out = await run(process.execPath, [...flags, jest, '--ci', '--cacheDirectory', join(dir, '.jest-cache')],
        { cwd: join(dir, folder), env, maxBuffer: 1 << 26 }).catch((e) => assert.fail(`jest failed:\n${e.stdout}${e.stderr}`));
      // Jest prints its summary to stderr
      const summary = /^Tests:.*$/m.exec(out.stderr);
      assert.match(summary?.[0] ?? '', /1 passed, 1 total/, out.stderr);
      st.diagnostic(summary[0]);
    });
  }
});
