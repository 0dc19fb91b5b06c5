// The packed package in Deno and Bun, both from their npm packages (pinned;
// each ships its binary in a package of its own for the platform), in a
// scratch project whose node_modules they read: every vector, as in Node
// (bundlers/node-main.js). Deno runs it with --allow-read, the one flag it
// needs (to read kdauth.wasm), and without it says to pass that flag.
// Where a runtime's binary does not run on this machine the test says so
// and skips it.
//
//   node --test test/runtimes.test.js
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';

import { RUNTIMES as RUNTIMES_PINNED } from './pins.js';
import { VECTORS, checkReport, env, run, scratchProject } from './scratch.js';

const TOOLS = RUNTIMES_PINNED;

const RUNTIMES = {
  // --no-lock: no deno.lock in the project; the package comes from node_modules
  deno: { run: ['run', '--no-lock', '--allow-read'], bare: ['run', '--no-lock'] },
  // --no-install: the package comes from node_modules, never fetched
  bun: { run: ['--no-install'] },
};

test('the packed package in Deno and Bun (from npm)', { timeout: 600_000 }, async (t) => {
  const dir = await scratchProject('runtimes', { devDependencies: TOOLS, files: [['bundlers/node-main.js', 'main.js']] });
  const vectors = join(dir, 'kdauth-vectors.json');
  for (const [name, how] of Object.entries(RUNTIMES)) {
    await t.test(name, async (st) => {
      const binary = join(dir, 'node_modules', '.bin', name);
      let version;
      try {
        version = (await run(binary, ['--version'], { cwd: dir, env })).stdout.trim().split('\n')[0];
      } catch (e) {
        const reason = `${name} ${TOOLS[name]} from npm does not run here: ${(e.stderr || e.message).trim().split('\n')[0]}`;
        console.log(`skipped: ${reason}`);
        st.skip(reason);
        return;
      }
      st.diagnostic(version);
      const { stdout } = await run(binary, [...how.run, 'main.js', vectors], { cwd: dir, env, maxBuffer: 1 << 26 })
        .catch((e) => assert.fail(`${name} failed:\n${e.stdout}${e.stderr}`));
      checkReport(JSON.parse(stdout), VECTORS.count, name);
      if (how.bare) {
        // without the flag: refused, and the message says which flag
        const bare = await run(binary, [...how.bare, 'main.js', vectors], { cwd: dir, env }).then(
          () => assert.fail(`${name} read kdauth.wasm without ${how.run.at(-1)}`), (e) => `${e.stdout}${e.stderr}`);
        assert.match(bare, /kdauth\.wasm/);
        assert.ok(bare.includes(how.run.at(-1)), bare);
      }
    });
  }
});
