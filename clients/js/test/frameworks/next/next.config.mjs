// The one line that Next.js needs (README: Frameworks and test runners): its
// server loads the package from node_modules, beside its kdauth.wasm, instead
// of bundling it (which gives kdauth.wasm a path of the site, /_next/static/...).
export default { serverExternalPackages: ['@tarnwave/kdauth'] };
