// The one line that Vite before 8 needs in its dev server (README: Frameworks
// and test runners): the package is served as it is, beside its kdauth.wasm,
// instead of pre-bundled into node_modules/.vite/deps without it.
export default { optimizeDeps: { exclude: ['@tarnwave/kdauth'] } };
