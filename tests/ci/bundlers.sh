# The npm package in web projects: the `wasm` preset, then js.bundlers (ctest
# -L bundlers): the packed tarball installed into a scratch project beside
# webpack 5, Vite, esbuild, Rollup and Parcel from the npm registry (pinned in
# clients/js/test/bundlers.test.js), a page bundled by each and run in
# headless Chromium, in the page and in a Web Worker, through every vector;
# and Node: import, require and an esbuild CommonJS bundle. The bundlers stay
# in build/wasm/bundlers, so only a first run downloads them.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need_packages clang lld wasi-libc libclang-rt-14-dev-wasm32 chromium cmake ninja-build
need_node bundlers

# the Node that need_node put first on PATH, also where an earlier configure found another
preset_build wasm "-DKDAUTH_NODE=$(command -v node)"
preset_test wasm -L bundlers
