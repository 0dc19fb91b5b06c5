#!/usr/bin/env bash
# Builds the `coverage` preset (gcc --coverage -O0) in build/coverage, runs the
# whole test suite and reports line and branch coverage of src/kdauth.cpp:
# with gcovr when it is installed (also writes build/coverage/coverage.html),
# else with plain gcov (annotated source in build/coverage/gcov/).
#
#   bash tests/coverage.sh
#
# Exits non-zero only when the build or a test fails; the figures are a
# report, not a threshold.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/ci/lib.sh"

bdir=build/coverage
preset_build coverage
find "$bdir" -name '*.gcda' -delete
preset_test coverage

echo "== coverage of src/kdauth.cpp"
if command -v gcovr >/dev/null 2>&1; then
  gcovr --root . --filter 'src/kdauth\.cpp$' --object-directory "$bdir" \
        --exclude-unreachable-branches --print-summary \
        --html-details "$bdir/coverage.html" --txt - "$bdir"
  gcovr --root . --filter 'src/kdauth\.cpp$' --object-directory "$bdir" \
        --exclude-unreachable-branches --branches --txt - "$bdir"
  echo "details: $bdir/coverage.html"
else
  gcda=$(find "$bdir" -path '*CMakeFiles/kdauth.dir/*' -name 'kdauth.cpp.gcda' | head -n 1)
  if [ -z "$gcda" ]; then
    echo "no coverage data for src/kdauth.cpp under $bdir" >&2
    exit 1
  fi
  mkdir -p "$bdir/gcov"
  gcda=$(cd "$(dirname "$gcda")" && pwd)/$(basename "$gcda")
  (cd "$bdir/gcov" && gcov --branch-probabilities --branch-counts "$gcda" >gcov.log 2>&1) ||
    { cat "$bdir/gcov/gcov.log"; exit 1; }
  # gcov prints one block per file; keep the one of the library's source
  awk '/^File .*src\/kdauth\.cpp/ {p = 1; print; next} /^File / {p = 0} p && NF' \
      "$bdir/gcov/gcov.log"
  echo "annotated source: $bdir/gcov/kdauth.cpp.gcov"
fi
