// The vector run of the ES module framework tests (Jest with ES modules,
// Vitest), copied to the top of their scratch projects beside vectors.js and
// the vector file: `expect` is the framework's.
import { readFileSync } from 'node:fs';
import { load, KdauthError } from '@tarnwave/kdauth';
import { checkVectors } from './vectors.js';

export async function everyVector(expect) {
  const kd = await load();
  const file = JSON.parse(readFileSync(new URL('./kdauth-vectors.json', import.meta.url), 'utf8'));
  const report = checkVectors(kd, file, KdauthError);
  expect(report.failures.slice(0, 10)).toEqual([]);
  expect(report.count).toBe(file.count);
  expect([kd.version(), kd.abiVersion(), kd.selftest()]).toEqual([file.library.version, 1, 0]);
  expect(() => kd.buildCookieValue('a.b')).toThrow(KdauthError);
}
