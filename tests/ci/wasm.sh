# The WebAssembly module and the npm package: the vector file regenerated from
# the native library (it must not change), the `wasm` preset (kdauth.wasm,
# run through binaryen's wasm-opt, and the package staged in build/wasm/js), the package's tests under Node, in
# headless Chromium and from a packed tarball (ctest -L js), and the bench of
# doc/web.md: module size and the session policy's time in Node and headless
# Chromium next to jose and jwt-decode with a hand-written policy and to the
# native library (printed, never compared).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# the native library (preset ci, which configures the tests) for the vectors and the bench
need_packages "${suite_packages[@]}" clang lld wasi-libc libclang-rt-14-dev-wasm32 chromium
need_node wasm

# the native library alone, for the vectors and the bench
mkdir -p build
cmake --preset ci >build/ci.configure.log 2>&1 || { cat build/ci.configure.log; exit 1; }
cmake --build --preset ci -j "$KDAUTH_JOBS" --target kdauth
LD_LIBRARY_PATH=build/ci python3 vectors/generate.py --check

# binaryen's wasm-opt from npm (pinned), kept in build/wasm-tools
npm_config_cache="$KDAUTH_ROOT/build/wasm-tools/npm-cache" npm install --prefix build/wasm-tools \
  --prefer-offline --no-audit --no-fund --no-update-notifier binaryen@132.0.0 >/dev/null
# the Node that need_node put first on PATH, also where an earlier configure found another
preset_build wasm "-DKDAUTH_WASM_OPT=$KDAUTH_ROOT/build/wasm-tools/node_modules/.bin/wasm-opt" \
  "-DKDAUTH_NODE=$(command -v node)"
preset_test wasm -LE bundlers

cc -O2 -Wall -Wextra -Werror -Iinclude clients/js/bench/native-policy.c -Lbuild/ci \
  -lbrindel-tarnwave-auth-session "-Wl,-rpath,$KDAUTH_ROOT/build/ci" -o build/wasm/native-policy
# the bench's own dev dependencies (jose, jwt-decode), pinned; kept in the
# staged bench folder and npm's cache under build/wasm between runs
(cd build/wasm/js/bench && npm_config_cache="$KDAUTH_ROOT/build/wasm/npm-cache" \
  npm install --prefer-offline --no-audit --no-fund --no-update-notifier >/dev/null)
node build/wasm/js/bench/bench.mjs --native build/wasm/native-policy --chromium
