// Type declarations of @tarnwave/kdauth/kdauth.wasm, the module file itself:
// for bundlers whose file loader makes an import of a file its address
// (esbuild's --loader:.wasm=file, webpack's type: 'asset/resource'), so that
//   import wasmUrl from '@tarnwave/kdauth/kdauth.wasm';
//   const kd = await load(wasmUrl);
// type-checks. Without such a loader the file is no module to import.

/** The address of kdauth.wasm that the bundler emitted: give it to load(). */
declare const url: string;
export default url;
