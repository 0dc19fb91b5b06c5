// Vitest as it comes (no configuration): import of the package.
import { readFileSync } from 'node:fs';
import { expect, test } from 'vitest';
import { load, KdauthError } from '@tarnwave/kdauth';
import { checkVectors } from './vectors.js';

test('every vector through import of @tarnwave/kdauth', async () => {
  const kd = await load();
  const file = JSON.parse(readFileSync(new URL('./kdauth-vectors.json', import.meta.url), 'utf8'));
  const report = checkVectors(kd, file, KdauthError);
  expect(report.failures.slice(0, 10)).toEqual([]);
  expect(report.count).toBe(file.count);
  expect([kd.version(), kd.abiVersion(), kd.selftest()]).toEqual([file.library.version, 1, 0]);
  expect(() => kd.buildCookieValue('a.b')).toThrow(KdauthError);
});
