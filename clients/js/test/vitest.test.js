// The packed package in Vitest from the npm registry (pinned, with the Vite
// under it), in a scratch project with no configuration: every vector.
//
//   node --test test/vitest.test.js
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';

import { VITEST } from './pins.js';
import { env, run, scratchProject } from './scratch.js';

const TOOLS = VITEST;

test('the packed package in Vitest, as it comes', { timeout: 600_000 }, async (t) => {
  const dir = await scratchProject('vitest', { devDependencies: TOOLS, files: [
    ['frameworks/vitest/kdauth.test.js', 'kdauth.test.js'], ['frameworks/every-vector.js', 'every-vector.js'],
  ] });
  const vitest = join(dir, 'node_modules', 'vitest', 'vitest.mjs');
  const out = await run(process.execPath, [vitest, 'run', '--reporter', 'verbose'], { cwd: dir, env: { ...env, NO_COLOR: '1' }, maxBuffer: 1 << 26 })
    .catch((e) => assert.fail(`vitest failed:\n${e.stdout}${e.stderr}`));
  const summary = /^\s*Tests\s+.*$/m.exec(out.stdout);
  assert.match(summary?.[0] ?? '', /1 passed \(1\)/, out.stdout);
  t.diagnostic(summary[0].trim());
});
