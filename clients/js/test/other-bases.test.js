// The vector check against a module whose default bases are not the vector
// file's (KDAUTH_OTHER_BASES_WASM, built beside kdauth.wasm from the same
// code for this test only; KDAUTH_OTHER_DIST_BASE_URL and
// KDAUTH_OTHER_HUB_BASE_URL are its bases): the check must find those bases,
// skip every vector marked usesDefaultBases and nothing else, and every other
// vector must pass, so none of them depends on the bases unmarked.
//
//   node --test test/other-bases.test.js      (ctest -R js.other-bases sets all three)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';

import { load, KdauthError } from '../index.js';
import { checkVectors } from './vectors.js';

test('a module with other default bases: exactly the vectors on the defaults skipped, the rest passed', async () => {
  const { KDAUTH_OTHER_BASES_WASM: wasm, KDAUTH_OTHER_DIST_BASE_URL: dist, KDAUTH_OTHER_HUB_BASE_URL: hub } = process.env;
  assert.ok(wasm && dist && hub, 'KDAUTH_OTHER_BASES_WASM, KDAUTH_OTHER_DIST_BASE_URL and KDAUTH_OTHER_HUB_BASE_URL must be set');
  const file = JSON.parse(await readFile(new URL('./kdauth-vectors.json', import.meta.url), 'utf8'));
  assert.notDeepEqual({ distBaseUrl: dist, hubBaseUrl: hub }, file.defaultBases);
  const kd = await load(await readFile(wasm));
  const report = checkVectors(kd, file, KdauthError);
  assert.deepEqual(report.bases, { distBaseUrl: dist, hubBaseUrl: hub });
  assert.deepEqual(report.failures.slice(0, 20), []);
  const marked = file.vectors.filter((v) => v.usesDefaultBases).length;
  assert.ok(marked > 0, 'no vector of the file is marked usesDefaultBases');
  assert.equal(report.skipped, marked);
  assert.ok(report.checked >= report.count - marked);
});
