// The versions of the tools that the bundler and framework tests install
// from the npm registry, in one place: the package README's "Frameworks and
// test runners" names each of them (the pack test holds it to that).
export const BUNDLERS = {
  webpack: '5.114.2', vite: '8.4.5', esbuild: '0.28.2', rollup: '5.2.1', '@rollup/plugin-node-resolve': '16.1.0',
  '@parcel/core': '2.16.4', '@parcel/config-default': '2.16.4',
};
export const VITE_DEV = { 7: '7.3.8', 8: '8.4.5' };
export const NEXT = { next: '16.5.3', react: '19.3.1', 'react-dom': '19.3.1' };
export const JEST = { jest: '30.5.2' };
export const VITEST = { vitest: '4.1.12', vite: '8.4.5' };
export const TYPESCRIPT = { typescript: '5.9.3', '@types/node': '20.19.43' };
export const RUNTIMES = { deno: '2.9.6', bun: '1.5.0' };

/** How the README names each pinned tool of the matrix. */
export const NAMED = [
  `Vite ${VITE_DEV[7]}`, `${VITE_DEV[8]} dev servers`, `Next.js ${NEXT.next}`, `webpack ${BUNDLERS.webpack}`,
  `Vite ${BUNDLERS.vite}`, `esbuild ${BUNDLERS.esbuild}`, `Rollup ${BUNDLERS.rollup}`, `Parcel ${BUNDLERS['@parcel/core']}`,
  `Jest ${JEST.jest}`, `Vitest ${VITEST.vitest}`, `TypeScript ${TYPESCRIPT.typescript}`, `Deno ${RUNTIMES.deno}`,
  `Bun ${RUNTIMES.bun}`,
];
