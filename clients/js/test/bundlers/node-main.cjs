// Node, CommonJS: require() of the package.
const { readFileSync } = require('node:fs');
const { load, KdauthError } = require('@tarnwave/kdauth');

Promise.all([load(), import('./vectors.js')]).then(([kd, { checkVectors }]) => {
  const file = JSON.parse(readFileSync(process.argv[2], 'utf8'));
  console.log(JSON.stringify({ ...checkVectors(kd, file, KdauthError), frame: [kd.version(), kd.abiVersion(), kd.selftest()] }));
});
