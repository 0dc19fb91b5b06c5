# Reproducible: the shipping library (preset `default`) built from two copies
# of the tree, in two folders of different names and lengths, is the same
# file byte for byte. Checked as the preset builds it, and once more with
# debug information (-g), as the NDK's toolchain file compiles by default.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need_packages cmake ninja-build g++ git binutils

work=$(mktemp -d "${TMPDIR:-/tmp}/kdauth-repro.XXXXXX")
trap 'rm -rf "$work"' EXIT
lib=libbrindel-tarnwave-auth-session.so
dirs=("$work/a" "$work/second-checkout/kdauth")
for d in "${dirs[@]}"; do
  mkdir -p "$d"
  # the files of the working tree that git knows of, uncommitted changes included
  git ls-files -z --cached --others --exclude-standard |
    tar -c --null --ignore-failed-read -T - 2>/dev/null | tar -x -C "$d"
done

# build_in DIR BUILD_DIR [cmake -D...]: the library of preset `default`.
# yyjson's source archive is downloaded once, into the download cache that
# every build tree shares (KDAUTH_DOWNLOAD_CACHE); each tree unpacks its own.
build_in() {
  local d=$1 b=$2; shift 2
  local log="$work/$(basename "$d")-$(basename "$b").log"
  if ! (cd "$d" && cmake --preset default -B "$b" "$@" &&
        cmake --build "$b" -j "$KDAUTH_JOBS" --target kdauth) >"$log" 2>&1; then
    cat "$log"; echo "repro: the build in $d/$b failed" >&2; return 1
  fi
}

status=0
for variant in default default-g; do
  flags=()
  [ "$variant" = default-g ] && flags=(-DCMAKE_C_FLAGS=-g -DCMAKE_CXX_FLAGS=-g)
  for d in "${dirs[@]}"; do build_in "$d" "build/$variant" "${flags[@]}"; done
  a=${dirs[0]}/build/$variant/$lib b=${dirs[1]}/build/$variant/$lib
  if cmp "$a" "$b"; then
    echo "repro: $variant: $lib is the same file from both folders (sha256 $(sha256sum <"$a" | cut -c1-16)...)"
  else
    echo "repro: $variant: $lib differs between $a and $b" >&2
    readelf -n "$a" "$b" | grep -i 'build id' >&2 || true
    status=1
  fi
done
exit $status
