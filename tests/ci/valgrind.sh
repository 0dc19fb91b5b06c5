# The test suite of a `dev` build under valgrind memcheck: zero errors and
# zero definite or indirect leaks. Each test executable of the build tree runs
# once under valgrind with all of its tests (one gtest filter), which is far
# cheaper than one valgrind start per test. Left out: the allocation-failure
# test (it replaces malloc itself), tests labelled `novalgrind`, and tests
# that are not executables of this build (scripts, the JVM).
#
#   bash tests/ci/valgrind.sh            build dev, then run
#   KDAUTH_VALGRIND_BUILD=build/x bash tests/ci/valgrind.sh   an existing build
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need_packages "${suite_packages[@]}" valgrind

bdir=${KDAUTH_VALGRIND_BUILD:-}
if [ -z "$bdir" ]; then
  preset_build dev
  bdir=build/dev
fi
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
logdir="$bdir/valgrind"
rm -rf "$logdir"
mkdir -p "$logdir"

ctest --test-dir "$bdir" --show-only=json-v1 >"$logdir/tests.json"

python3 "$KDAUTH_ROOT/tests/ci/valgrind_run.py" "$bdir" "$logdir" "$KDAUTH_JOBS"
