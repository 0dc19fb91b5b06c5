// Jest as it comes (CommonJS, no configuration): require() of the package.
const { readFileSync } = require('node:fs');
const { join } = require('node:path');
const { load, KdauthError } = require('@tarnwave/kdauth');
const { checkVectors } = require('./vectors.cjs');

test('every vector through require("@tarnwave/kdauth")', async () => {
  const pending = load();
  expect(pending).toBeInstanceOf(Promise);
  const kd = await pending;
  expect(await load()).toBe(kd);
  const file = JSON.parse(readFileSync(join(__dirname, '..', 'kdauth-vectors.json'), 'utf8'));
  const report = checkVectors(kd, file, KdauthError);
  expect(report.failures.slice(0, 10)).toEqual([]);
  expect(report.count).toBe(file.count);
  expect([kd.version(), kd.abiVersion(), kd.selftest()]).toEqual([file.library.version, 1, 0]);
  expect(() => kd.buildCookieValue('a.b')).toThrow(KdauthError);
});
