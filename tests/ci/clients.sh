# The Java (JNA) and Python (ctypes) clients against the shipping build: each
# loads the library by name and calls it as an application does.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need_packages "${suite_packages[@]}"
preset_build ci
preset_test ci -R '^client\.'

# A build with other default bases (doc/building.md's example): the library's unit
# tests follow the setting, and the vector checkers skip the vectors that
# depend on the defaults instead of failing on them.
other=build/ci-other-bases
cmake --preset ci -B "$other" ${CI:+--fresh} -DKDAUTH_DEFAULT_HUB_BASE_URL=https://hub.example.org \
  >"$other.configure.log" 2>&1 || { cat "$other.configure.log"; exit 1; }
cmake --build "$other" -j "$KDAUTH_JOBS"
log="$other.test.log"
ctest --test-dir "$other" -j "$KDAUTH_JOBS" -V -R '^client\.(python|java\.vectors)$|SessionPolicy|PerThreadLastError' \
  >"$log" 2>&1 || { cat "$log"; exit 1; }
grep -E 'skipped [0-9]+ vectors|tests passed' "$log"
# both checkers said what they skipped
test "$(grep -c 'skipped [0-9]* vectors that depend on the default bases' "$log")" -eq 2
