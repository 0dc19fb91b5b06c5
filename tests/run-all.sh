#!/usr/bin/env bash
# Builds and tests every configuration, one stage after the other. Each stage
# is a script tests/ci/STAGE.sh that installs what it needs and runs alone
# from any folder; the list below is the one place that orders them, and the
# run fails when it and the scripts (or the stage table of doc/testing.md) disagree.
#
#   bash tests/run-all.sh            every stage
#   bash tests/run-all.sh asan fuzz  only the named stages
#   bash tests/run-all.sh --list     the stages, with the first line of each script
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/ci/lib.sh"

all_stages=(deps shipping repro compat asan tsan emutls arm64 android gradle aar valgrind alloc fuzz coverage bench clients install wasm bundlers docs fresh)

# The list, the scripts and the table of doc/testing.md name the same stages.
scripts=$(cd tests/ci && ls -- *.sh | sed 's/\.sh$//' | grep -vx lib | sort)
listed=$(printf '%s\n' "${all_stages[@]}" | sort)
if [ "$scripts" != "$listed" ]; then
  echo "tests/run-all.sh: all_stages and the scripts in tests/ci/ differ (< listed, > script):" >&2
  diff <(echo "$listed") <(echo "$scripts") | grep '^[<>]' >&2
  exit 2
fi
# doc/testing.md's table: the rows between "| Stage |" and the first line that is not a row
documented=$(sed -n '/^| Stage |/,/^[^|]/p' doc/testing.md | sed -n 's/^| \(`[^|]*\) |.*/\1/p' \
             | grep -o '`[a-z0-9-]*`' | tr -d '`' | sort)
if [ "$documented" != "$listed" ]; then
  echo "tests/run-all.sh: doc/testing.md's stage table and all_stages differ (< listed, > doc/testing.md):" >&2
  diff <(echo "$listed") <(echo "$documented") | grep '^[<>]' >&2
  exit 2
fi

if [ "${1:-}" = --list ]; then
  # each script's first sentence (its leading comment up to the first full stop), wrapped
  for st in "${all_stages[@]}"; do
    sed -n '/^#/!q; s/^# \{0,1\}//p' "tests/ci/$st.sh" | tr '\n' ' ' |
      sed 's/:[[:space:]]*1[.][[:space:]].*/./; s/\([.]\)[[:space:]].*/\1/; s/[[:space:]]*$//' | fold -s -w 88 |
      awk -v st="$st" '{ sub(/[[:space:]]+$/, ""); printf "%-10s %s\n", NR == 1 ? st : "", $0 }'
  done
  exit 0
fi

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
