# The npm package in web projects and the frameworks and test runners people use.
# The `wasm` preset, then ctest -L bundlers: the packed tarball installed into
# scratch projects beside webpack 5, Vite, esbuild, Rollup and Parcel from the
# npm registry (pinned in clients/js/test/pins.js), a page bundled by each run in
# headless Chromium, in the page and in a Web Worker, through every vector; Node:
# import, require and an esbuild CommonJS bundle; and the frameworks: Vite's dev
# servers, Next.js, Jest, Vitest, TypeScript's module resolutions, Deno and Bun.
# The tools stay in build/wasm/bundlers, so only a first run downloads them.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need_packages clang lld wasi-libc libclang-rt-14-dev-wasm32 chromium cmake ninja-build
need_node bundlers

# the Node that need_node put first on PATH, also where an earlier configure found another
preset_build wasm "-DKDAUTH_NODE=$(command -v node)"
preset_test wasm -L bundlers
