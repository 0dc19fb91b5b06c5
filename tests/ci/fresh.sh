# A fresh Debian 12 root (debootstrap): the README's install line and command 1, then the android and wasm stages, each in a root of its own.
#
# What a new machine does with the project, with nothing that an earlier run
# installed. Debian 12 (bookworm, minbase) is debootstrapped from the mirror
# that this machine's apt configuration names and kept as build/fresh/base.tar
# (a later run reuses it for a day, if made from the same mirror, suite and
# debootstrap). Each step below gets a root of its own unpacked from it, with
# this machine's apt configuration, CA certificates (the bundle, and the local
# ones that update-ca-certificates adds back when ca-certificates is
# installed), DNS settings and npm settings copied in, and a clone of the
# checkout's HEAD at /src/kdauth with ../shared/android beside it. There, as
# root through chroot, with the environment of a new login (PATH, HOME, CI, the
# machine's CA and proxy variables) and no standard input:
#
#   readme    the README's install line, then its command 1 (both read from
#             HEAD's README.md: the `apt-get update && apt-get install` line of
#             the sh block before "Then, from the checkout", and the line after
#             the `# 1.` comment of the block after it)
#   android   bash tests/run-all.sh android
#   wasm      bash tests/run-all.sh wasm
#
#   KDAUTH_FRESH_STAGES="asan gradle"  runs these stages instead of android and
#                                      wasm, each in a root of its own
#   KDAUTH_FRESH_KEEP=1                leaves the roots (unmounted) in
#                                      build/fresh for a look
#
# A root's /dev is a tmpfs of its own with the usual nodes (null, zero,
# random, urandom, full, tty, a new devpts instance), its /proc and /sys new
# mounts without submounts: nothing of the machine's own /dev is reachable
# from a root, even one left mounted by a run that was killed. Every exit,
# failures and signals included, ends the processes running in the roots,
# unmounts everything under them, and only then deletes them (rm
# --one-file-system; a root that is still mounted is left alone). A run first
# removes the roots that a killed run left behind.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

fail() { echo "fresh: FAILED: $*" >&2; exit 1; }
say() { echo "fresh: $*"; }
[ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap, mount, chroot)"
need_packages debootstrap git

work=$KDAUTH_ROOT/build/fresh
suite=bookworm
variant=minbase
read -r -a stages <<<"${KDAUTH_FRESH_STAGES:-android wasm}"
shared=$KDAUTH_ROOT/../shared
readme_root=readme
roots=()
timings=()
mkdir -p "$work"
work=$(cd "$work" && pwd -P)

# mounts_under DIR: the mount points at or under DIR, deepest first
mounts_under() {
  awk -v d="$1" '{ m = $5; gsub(/\\040/, " ", m); gsub(/\\134/, "\\", m)
                   if (m == d || index(m, d "/") == 1) print m }' /proc/self/mountinfo | sort -r
}

# end_processes_in DIR: ends the processes whose root folder is DIR (started
# there by chroot from this script), TERM first, KILL after 5 s
end_processes_in() {
  local d=$1 p r i pids
  for i in 1 2 3 4 5 6 7 8 9 10; do
    pids=()
    for p in /proc/[0-9]*; do
      r=$(readlink "$p/root" 2>/dev/null) || continue
      [ "$r" = "$d" ] && pids+=("${p#/proc/}")
    done
    [ ${#pids[@]} -eq 0 ] && return 0
    if [ "$i" -le 5 ]; then
      [ "$i" -eq 1 ] && say "ending ${#pids[@]} processes still running in $d"
      kill -TERM "${pids[@]}" 2>/dev/null || true
    else
      kill -KILL "${pids[@]}" 2>/dev/null || true
    fi
    sleep 1
  done
  echo "fresh: processes still running in $d" >&2
  return 1
}

# remove_root DIR: ends what runs in a root of build/fresh, unmounts all under
# it, then deletes it (KDAUTH_FRESH_KEEP=1: keeps it, unmounted)
remove_root() {
  local d=$1 m
  case $d in
    "$work"/root-*) ;;
    *) echo "fresh: refusing to remove '$d' (not a root of $work)" >&2; return 1 ;;
  esac
  [ -e "$d" ] || return 0
  end_processes_in "$d" || true
  while IFS= read -r m; do
    [ -n "$m" ] || continue
    umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true
  done < <(mounts_under "$d")
  if [ -n "$(mounts_under "$d")" ]; then
    echo "fresh: still mounted under $d, so it is not deleted:" >&2
    mounts_under "$d" >&2
    return 1
  fi
  [ "${KDAUTH_FRESH_KEEP:-}" = 1 ] && { say "kept $d (unmounted)"; return 0; }
  rm -rf --one-file-system "$d"
}

cleanup() {
  local d
  for d in "${roots[@]}"; do
    remove_root "$d" || echo "fresh: could not remove $d: unmount it before deleting it" >&2
  done
}
trap cleanup EXIT
trap 'echo "fresh: interrupted" >&2; exit 130' INT TERM HUP

# apt_mirror: the mirror that this machine's apt configuration names for
# bookworm's main component (one-line sources.list entries or deb822 .sources)
apt_mirror() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk -v s="$suite" '
      $1 == "deb" && !done {
        i = 2
        if ($i ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
        if ($(i + 1) != s) next
        for (j = i + 2; j <= NF; j++) if ($j == "main") { print $i; done = 1; next }
      }' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v s="$suite" '
      function has(list, w,   n, a, k) { n = split(list, a, /[ \t]+/)
                                         for (k = 1; k <= n; k++) if (a[k] == w) return 1
                                         return 0 }
      function flush(   u) {
        if (!done && has(f["types"], "deb") && has(f["suites"], s) && has(f["components"], "main") &&
            tolower(f["enabled"]) != "no") { split(f["uris"], u, /[ \t]+/); print u[1]; done = 1 }
        split("", f)
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      /^[^ \t][^:]*:/ { key = tolower(substr($0, 1, index($0, ":") - 1)); v = substr($0, index($0, ":") + 1)
                        gsub(/^[ \t]+|[ \t]+$/, "", v); f[key] = v; next }
      /^[ \t]/ { v = $0; gsub(/^[ \t]+|[ \t]+$/, "", v); f[key] = f[key] " " v }
      END { flush() }' "$f"
  done
}

# The README's install line and command 1, from HEAD's README.md
readme_install_line() {
  local line in_sh=0 then=0 found=()
  while IFS= read -r line; do
    if [[ $line == *"Then, from the checkout"* ]]; then then=1; break; fi
    if [[ $line =~ ^\`\`\`(sh|bash)[[:space:]]*$ ]]; then in_sh=1; continue; fi
    if [[ $line =~ ^\`\`\` ]]; then in_sh=0; continue; fi
    if [ $in_sh = 1 ] && [[ $line =~ ^[[:space:]]*(sudo[[:space:]]+)?apt-get[[:space:]]+update[[:space:]]*\&\&[[:space:]]*(sudo[[:space:]]+)?apt-get[[:space:]]+install[[:space:]] ]]; then
      found+=("$line")
    fi
  done <"$1"
  [ $then = 1 ] || fail "README.md has no line with \"Then, from the checkout\""
  [ ${#found[@]} -eq 1 ] ||
    fail "README.md: expected one 'apt-get update && apt-get install ...' line in the sh blocks before \"Then, from the checkout\", found ${#found[@]}"
  line=${found[0]}
  line=${line#"${line%%[![:space:]]*}"}
  # as root there is no sudo to ask
  line=${line//sudo /}
  printf '%s\n' "$line"
}
readme_command_1() {
  local line state=before cmd=""
  while IFS= read -r line; do
    case $state in
      before) if [[ $line == *"Then, from the checkout"* ]]; then state=block; fi ;;
      block) if [[ $line =~ ^\`\`\`(sh|bash)[[:space:]]*$ ]]; then state=in; fi ;;
      in)
        if [[ $line =~ ^\`\`\` ]]; then break; fi
        if [[ $line =~ ^#[[:space:]]*1\. ]]; then state=comment; fi ;;
      comment)
        if [[ $line =~ ^\`\`\` ]] || [[ $line =~ ^[[:space:]]*$ ]]; then break; fi
        if [[ $line =~ ^[[:space:]]*# ]]; then continue; fi
        cmd=$line
        if [[ $cmd == *\\ ]]; then cmd=${cmd%\\}; state=more; else break; fi ;;
      more)
        cmd+=" $line"
        if [[ $cmd == *\\ ]]; then cmd=${cmd%\\}; else break; fi ;;
    esac
  done <"$1"
  [ -n "$cmd" ] ||
    fail "README.md: no command after the '# 1.' comment in the sh block after \"Then, from the checkout\""
  printf '%s\n' "$cmd"
}

head=$(git -C "$KDAUTH_ROOT" rev-parse HEAD)
readme=$work/README.md
git -C "$KDAUTH_ROOT" show "$head:README.md" >"$readme"
install_line=$(readme_install_line "$readme")
command_1=$(readme_command_1 "$readme")
say "checkout HEAD $(git -C "$KDAUTH_ROOT" log -1 --format='%h %s' "$head")"
[ -z "$(git -C "$KDAUTH_ROOT" status --porcelain --untracked-files=no)" ] ||
  say "(the work tree has uncommitted changes: the roots get HEAD without them)"
say "README install line: $install_line"
say "README command 1:    $command_1"
say "stages, each alone in a root: ${stages[*]}"
for st in "${stages[@]}"; do
  [ -f "$KDAUTH_ROOT/tests/ci/$st.sh" ] || fail "no stage '$st' (tests/ci/$st.sh)"
  [ "$st" != fresh ] || fail "the fresh stage does not run itself in a root"
done
[ -f /etc/ssl/certs/ca-certificates.crt ] || fail "this machine has no /etc/ssl/certs/ca-certificates.crt to copy"

# roots that a killed run left behind
for d in "$work"/root-*; do
  [ -e "$d" ] || continue
  say "removing $d, left by an earlier run"
  KDAUTH_FRESH_KEEP='' remove_root "$d" || fail "could not remove $d"
done
avail=$(df -Pk "$work" | awk 'NR == 2 { print int($4 / 1048576) }')
[ "$avail" -ge 8 ] || fail "$work: ${avail} GB free; a root needs up to about 5 GB"

# --- the base root -----------------------------------------------------------
mirror=$(apt_mirror | head -n 1 | sed 's:/*$::') || true
[ -n "$mirror" ] || fail "no mirror for '$suite main' in /etc/apt/sources.list or /etc/apt/sources.list.d/"
base=$work/base.tar
key=$(printf '%s\n' "$(debootstrap --version)" "$mirror" "$suite" "$variant" "$(dpkg --print-architecture)" |
      sha256sum | cut -c1-16)
if [ -f "$base" ] && [ "$(cat "$base.key" 2>/dev/null)" = "$key" ] && [ -n "$(find "$base" -mmin -1440)" ]; then
  say "base root: reusing $base (same inputs, made $(date -r "$base" '+%F %T'))"
  timings+=("base root: reused")
else
  start=$SECONDS
  rm -f "$base" "$base.key"
  d=$work/root-base
  roots+=("$d")
  say "base root: debootstrap --variant=$variant $suite from the machine's mirror ($work/debootstrap.log)"
  debootstrap --variant="$variant" "$suite" "$d" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -n 30 "$work/debootstrap.log" >&2; fail "debootstrap (log: $work/debootstrap.log)"; }
  tar -C "$d" --numeric-owner -cpf "$base.tmp" .
  mv "$base.tmp" "$base"
  echo "$key" >"$base.key"
  remove_root "$d"
  timings+=("base root (debootstrap, tar): $((SECONDS - start)) s")
  say "base root: made in $((SECONDS - start)) s"
fi

# copy_machine_settings ROOT: apt's configuration (and the keyrings it names),
# the CA certificates, DNS and hosts, npm's settings
copy_machine_settings() {
  local d=$1 f k g reg def
  rm -f "$d/etc/apt/sources.list"
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources /etc/apt/trusted.gpg; do
    [ -f "$f" ] && cp -L "$f" "$d$f"
  done
  for f in apt.conf.d preferences.d trusted.gpg.d auth.conf.d keyrings; do
    if [ -d "/etc/apt/$f" ]; then
      mkdir -p "$d/etc/apt/$f"
      cp -aL "/etc/apt/$f/." "$d/etc/apt/$f/"
    fi
  done
  for k in $(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
             sed -n 's/.*[Ss]igned-[Bb]y[:=][[:space:]]*\(\/[^] ]*\).*/\1/p' | sort -u); do
    if [ -f "$k" ] && [ ! -e "$d$k" ]; then mkdir -p "$d$(dirname "$k")"; cp -L "$k" "$d$k"; fi
  done
  mkdir -p "$d/etc/ssl/certs" "$d/usr/local/share/ca-certificates"
  cp -L /etc/ssl/certs/ca-certificates.crt "$d/etc/ssl/certs/"
  [ -d /usr/local/share/ca-certificates ] && cp -aL /usr/local/share/ca-certificates/. "$d/usr/local/share/ca-certificates/"
  for f in /etc/resolv.conf /etc/hosts; do
    rm -f "$d$f"
    [ -e "$f" ] && cp -L "$f" "$d$f"
  done
  if command -v npm >/dev/null; then
    f=$(npm config get userconfig 2>/dev/null) || f=
    [ -f "$f" ] && cp -L "$f" "$d/root/.npmrc"
    # Debian's npm reads /etc/npmrc
    g=$(npm config get globalconfig 2>/dev/null) || g=
    [ -f "$g" ] && cp -L "$g" "$d/etc/npmrc"
    reg=$(npm config get registry 2>/dev/null) || reg=
    def=$(npm config get registry --userconfig=/dev/null --globalconfig=/dev/null 2>/dev/null) || def=
    if [ -n "$reg" ] && [ "$reg" != "$def" ] && ! grep -qs '^registry' "$d/etc/npmrc" "$d/root/.npmrc"; then
      echo "registry=$reg" >>"$d/etc/npmrc"
    fi
  fi
  # no package starts a daemon in a root
  printf '#!/bin/sh\nexit 101\n' >"$d/usr/sbin/policy-rc.d"
  chmod 755 "$d/usr/sbin/policy-rc.d"
}

# mount_root ROOT: /proc, /sys (no submounts) and a /dev of its own
mount_root() {
  local d=$1
  mount -t proc proc "$d/proc"
  mount -t sysfs sysfs "$d/sys"
  mount --make-rslave "$d/sys"
  mount -t tmpfs -o mode=755 kdauth-fresh-dev "$d/dev"
  mount --make-rslave "$d/dev"
  mknod -m 666 "$d/dev/null" c 1 3
  mknod -m 666 "$d/dev/zero" c 1 5
  mknod -m 666 "$d/dev/full" c 1 7
  mknod -m 666 "$d/dev/random" c 1 8
  mknod -m 666 "$d/dev/urandom" c 1 9
  mknod -m 666 "$d/dev/tty" c 5 0
  ln -s /proc/self/fd "$d/dev/fd"
  ln -s /proc/self/fd/0 "$d/dev/stdin"
  ln -s /proc/self/fd/1 "$d/dev/stdout"
  ln -s /proc/self/fd/2 "$d/dev/stderr"
  mkdir -m 1777 "$d/dev/shm"
  mkdir "$d/dev/pts"
  if mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$d/dev/pts" 2>/dev/null; then
    ln -s pts/ptmx "$d/dev/ptmx"
  fi
}

# make_root NAME: build/fresh/root-NAME from the base, set up as above, with
# the clone at /src/kdauth and shared/android at /src/shared/android
make_root() {
  local d=$work/root-$1
  roots+=("$d")
  mkdir "$d"
  tar -C "$d" --numeric-owner -xpf "$base"
  copy_machine_settings "$d"
  mkdir -p "$d/src/shared"
  git clone --quiet --no-checkout "$KDAUTH_ROOT" "$d/src/kdauth"
  git -C "$d/src/kdauth" checkout --quiet --detach "$head"
  if [ -d "$shared/android" ]; then
    cp -a "$shared/android" "$d/src/shared/"
  else
    say "($shared/android is missing: the android stage will say so)"
  fi
  mount_root "$d"
}

# in_root NAME WHAT COMMAND: runs COMMAND (bash -c, in /src/kdauth) in the
# root; its output goes to build/fresh/NAME.log and, each line marked
# [NAME], to the console
in_root() {
  local name=$1 what=$2 cmd=$3 d=$work/root-$1 start=$SECONDS rc v envs
  envs=(PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "TERM=${TERM:-dumb}")
  for v in CI KDAUTH_JOBS http_proxy https_proxy no_proxy HTTP_PROXY HTTPS_PROXY NO_PROXY \
           SSL_CERT_FILE SSL_CERT_DIR NODE_EXTRA_CA_CERTS CURL_CA_BUNDLE GIT_SSL_CAINFO REQUESTS_CA_BUNDLE \
           $(compgen -e | grep '^npm_config_' || true); do
    [ -n "${!v+x}" ] && envs+=("$v=${!v}")
  done
  say "[$name] $what"
  say "[$name] \$ $cmd"
  rm -f "$work/$name.rc"
  ( set +e
    chroot "$d" /usr/bin/env -i "${envs[@]}" /bin/bash -c "cd /src/kdauth && $cmd" </dev/null 2>&1
    echo $? >"$work/$name.rc" ) | tee -a "$work/$name.log" | sed -u "s/^/[$name] /" &
  wait $! || true
  rc=$(cat "$work/$name.rc" 2>/dev/null) || rc=1
  rm -f "$work/$name.rc"
  timings+=("$name: $what: $((SECONDS - start)) s")
  if [ "$rc" -ne 0 ]; then
    fail "[$name] $what: '$cmd' exited $rc after $((SECONDS - start)) s (log: $work/$name.log)"
  fi
  say "[$name] $what: done in $((SECONDS - start)) s"
}

# --- the README's two steps, then each stage alone ------------------------------------
rm -f "$work"/*.log
make_root "$readme_root"
in_root "$readme_root" "the README's install line" "$install_line"
in_root "$readme_root" "the README's command 1" "$command_1"
remove_root "$work/root-$readme_root"
for st in "${stages[@]}"; do
  make_root "$st"
  in_root "$st" "the $st stage alone" "bash tests/run-all.sh $st"
  remove_root "$work/root-$st"
done
say "times:"
printf '  %s\n' "${timings[@]}"
say "the README's install line and command 1 and the stages ${stages[*]} passed, each in a fresh Debian 12 root"
