# clang with emulated TLS, the thread-local model of Android below API 29,
# with the TLS runtime Android uses: compiler-rt's builtins, not libgcc's.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need_packages "${suite_packages[@]}" clang libclang-rt-14-dev
preset_build emutls

# which runtime's __emutls_get_address is linked in, by its file-local
# helpers: compiler-rt's key destructor, or libgcc's
lib=build/emutls/libbrindel-tarnwave-auth-session.so
syms=$(nm "$lib")
if ! grep -q ' t __emutls_get_address$' <<<"$syms" || ! grep -q ' emutls_key_destructor$' <<<"$syms" \
   || grep -q ' emutls_destroy$' <<<"$syms"; then
  echo "emutls: $lib does not hold compiler-rt's __emutls_get_address:" >&2
  grep -i emutls <<<"$syms" >&2 || true
  exit 1
fi
echo "emutls: __emutls_get_address from compiler-rt's builtins, local to the library"

preset_test emutls
