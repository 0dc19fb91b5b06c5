// Builds one bundle of the bundler test in the scratch project:
//   node build.js <name>     (webpack, vite, esbuild-esm, esbuild-iife, rollup, parcel, esbuild-cjs)
// into dist/<name>/, with an index.html that loads it (esbuild-cjs: main.cjs
// for Node). Run in the project folder, so the bundlers resolve from there.
import { copyFile, mkdir, rename, writeFile } from 'node:fs/promises';
import { join } from 'node:path';

const name = process.argv[2];
const root = process.cwd();
const out = join(root, 'dist', name);
const page = (script, type) =>
  `<!doctype html>\n<meta charset="utf-8">\n<script ${type ? `type="${type}" ` : ''}src="${script}"></script>\n`;
// the README's recipe where a bundler does not emit the file: copy it beside the bundle
const copyWasm = () => copyFile(join(root, 'node_modules', '@tarnwave', 'kdauth', 'kdauth.wasm'), join(out, 'kdauth.wasm'));

const BUNDLES = {
  async webpack() {
    const { default: webpack } = await import('webpack');
    const stats = await new Promise((resolve, reject) => {
      webpack({ mode: 'production', context: root, entry: './main.js', target: 'web', output: { path: out, filename: 'main.js' } },
        (err, s) => (err ? reject(err) : resolve(s)));
    });
    if (stats.hasErrors()) throw new Error(stats.toString('errors-only'));
    await writeFile(join(out, 'index.html'), page('main.js'));
  },
  async vite() {
    const { build } = await import('vite');
    await build({
      root, base: './', logLevel: 'error', configFile: false,
      // the page's script is also its Worker's: no preload code that needs a document
      build: { outDir: out, emptyOutDir: true, modulePreload: { polyfill: false } },
    });
  },
  async 'esbuild-esm'() {
    const esbuild = await import('esbuild');
    await esbuild.build({ entryPoints: ['main.js'], bundle: true, format: 'esm', outdir: out, logLevel: 'error' });
    await copyWasm();
    await writeFile(join(out, 'index.html'), page('main.js', 'module'));
  },
  async 'esbuild-iife'() {
    const esbuild = await import('esbuild');
    await esbuild.build({
      entryPoints: ['main-url.js'], bundle: true, format: 'iife', outdir: out, loader: { '.wasm': 'file' }, logLevel: 'error',
    });
    await writeFile(join(out, 'index.html'), page('main-url.js'));
  },
  async rollup() {
    const { rollup } = await import('rollup');
    const { default: nodeResolve } = await import('@rollup/plugin-node-resolve');
    const bundle = await rollup({ input: 'main.js', plugins: [nodeResolve({ browser: true })], logLevel: 'silent' });
    await bundle.write({ dir: out, format: 'es', entryFileNames: 'main.js' });
    await bundle.close();
    await copyWasm();
    await writeFile(join(out, 'index.html'), page('main.js', 'module'));
  },
  async parcel() {
    const { Parcel } = await import('@parcel/core');
    const bundler = new Parcel({
      entries: join(root, 'parcel.html'), defaultConfig: '@parcel/config-default', mode: 'production',
      shouldDisableCache: true, logLevel: 'error',
      defaultTargetOptions: { distDir: out, publicUrl: './', shouldOptimize: false },
    });
    await bundler.run();
    await rename(join(out, 'parcel.html'), join(out, 'index.html'));
  },
  async 'esbuild-cjs'() {
    const esbuild = await import('esbuild');
    await esbuild.build({
      entryPoints: ['node-main.js'], bundle: true, platform: 'node', format: 'cjs', outfile: join(out, 'main.cjs'), logLevel: 'error',
    });
    await copyWasm();
  },
};

await mkdir(out, { recursive: true });
await BUNDLES[name]();
