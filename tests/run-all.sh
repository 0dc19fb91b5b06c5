#!/usr/bin/env bash
# Builds and tests every configuration: the shipping build with its ABI
# checks, the same library built twice from two folders (reproducible), the
# shared-yyjson compatibility build, the sanitizers, emulated TLS, arm64 under
# qemu-user, the Android link check and run, the Android archive (AAR) with
# its Java package, valgrind, allocation failure, fuzzing, benchmarks
# (smoke), the clients, the install, and the WebAssembly module with its npm
# package. Installs missing Debian packages first when
# run as root.
#
#   bash tests/run-all.sh            every stage
#   bash tests/run-all.sh asan fuzz  only the named stages
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/ci/lib.sh"

all_stages=(deps shipping repro compat asan tsan emutls arm64 android gradle aar valgrind alloc fuzz coverage bench clients install wasm bundlers)
stages=("$@")
[ ${#stages[@]} -eq 0 ] && stages=("${all_stages[@]}")
for st in "${stages[@]}"; do
  if [[ " ${all_stages[*]} " != *" $st "* ]]; then
    echo "unknown stage '$st'; the stages are: ${all_stages[*]}" >&2
    exit 2
  fi
done

passed=0 failed=0 failed_names=()
for st in "${stages[@]}"; do
  script="tests/ci/$st.sh"
  echo "== stage $st"
  start=$SECONDS
  if bash "$script"; then
    passed=$((passed + 1)); echo "== stage $st passed ($((SECONDS - start)) s)"
  else
    failed=$((failed + 1)); failed_names+=("$st"); echo "== stage $st FAILED ($((SECONDS - start)) s)"
    # without its packages nothing else can run
    [ "$st" = deps ] && break
  fi
done
[ $failed -gt 0 ] && echo "failed stages: ${failed_names[*]}"
echo "stages: $passed passed, $failed failed"
[ $failed -eq 0 ]
