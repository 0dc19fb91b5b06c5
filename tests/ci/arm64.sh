# arm64 Linux: cross-built with Debian's aarch64-linux-gnu toolchain (GoogleTest
# built for arm64 from /usr/src/googletest), the ABI check of the arm64 file,
# and every test under qemu-user, so the portable token scan (no SSE2) runs on
# the arm64 instruction set. Tests labelled `host-only` (the build machine's
# JVM or Python drives them, or they configure a project anew) are left out
# and listed.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need_packages "${suite_packages[@]}" g++-aarch64-linux-gnu qemu-user googletest
preset_build arm64

lib=build/arm64/libbrindel-tarnwave-auth-session.so
machine=$(readelf -h "$lib" | sed -n 's/^ *Machine: *//p')
[ "$machine" = AArch64 ] || { echo "arm64: $lib is built for '$machine'" >&2; exit 1; }
qemu-aarch64 -L /usr/aarch64-linux-gnu build/arm64/tools/kdauth-inspect --version >/dev/null

echo "arm64: left out (label host-only):"
ctest --test-dir build/arm64 -N -L host-only | sed -n 's/^ *Test *#[0-9]*: /  /p'
preset_test arm64
