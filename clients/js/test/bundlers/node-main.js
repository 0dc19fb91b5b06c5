// Node, ES module or bundled to CommonJS: every vector through the package,
// the vector file named on the command line; prints the report.
import { readFileSync } from 'node:fs';
import { load, KdauthError } from '@tarnwave/kdauth';
import { checkVectors } from './vectors.js';

load().then((kd) => {
  const file = JSON.parse(readFileSync(process.argv[2], 'utf8'));
  console.log(JSON.stringify({ ...checkVectors(kd, file, KdauthError), frame: [kd.version(), kd.abiVersion(), kd.selftest()] }));
});
