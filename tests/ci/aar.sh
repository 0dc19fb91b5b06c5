# The Android archive kdauth-<version>.aar and its Java package
# com.tarnwave.kdauth (clients/android):
#
#  1. The Linux build: client.jni runs the package on the host JVM under
#     -Xcheck:jni (every vector through the typed API and the text forms,
#     refusals and codes, threads, UTF-8, the password wiped).
#  2. The Android builds of every ABI against the stand-in NDK of the android
#     stage (tests/ci/android.sh), with their checks; each has the JNI glue
#     beside the kdauth library.
#  3. The same test against the Android-linked files of every ABI, under the
#     android stage's shims of libc.so/libdl.so/libm.so, in a JVM of that
#     ABI: the host's for x86_64, Debian's Java runtime of the architecture
#     for the others (tests/android/fetch_jre.cmake; x86 natively, the ARM
#     ones under qemu-user); the JVM's memory map shows that it loaded those
#     files and no others; and its wipe check
#     (clients/android/test/wipe_preload.c: no block that free() releases
#     holds the password); and the load test
#     (clients/android/test/KdauthLoadTest.java: a class or constructor that
#     JNI_OnLoad looks up removed gives one Java error, no CheckJNI report).
#  4. The AAR and its native symbols made twice (the same bytes:
#     reproducible), checked for the layout, the Prefab metadata against the
#     schema, stripped libraries in stored 16 KB-aligned .so entries, the
#     licence with yyjson's notice in classes.jar, the POM's licence, and the
#     symbols archive beside it holding the unstripped libraries of the same
#     build IDs (clients/android/check_aar.py), and by zipalign (-c -P 16 -v 4
#     where it has -P, else Debian's -c -p -v 4 and -c -v 16384).
#  5. The Java code for Android (the AAR's classes.jar and the JNA client)
#     refers to no platform member that Android 9 lacks
#     (clients/android/check_java_api.py).
#  6. Kotlin (Debian's kotlinc) compiles clients/android/examples/Example.kt
#     against classes.jar and refuses NullableMisuse.kt: it reads the
#     nullability annotations.
#  7. The JVM benchmark (clients/android/bench/KdauthJvmBench.java) on the
#     Linux build: the typed call, its text form, JNA, org.json and Gson with
#     a hand-written policy, and the C call alone
#     (clients/android/bench/policy_call.c), each checked equal first, printed
#     side by side; no time is asserted.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/android.sh"   # its functions and packages; moves to the root

# llvm: llvm-strip, which make_aar.py strips the packed libraries with
# libandroid-json-java and libgoogle-gson-java: org.json and Gson for the benchmark
need_packages openjdk-17-jdk-headless libjna-java zipalign kotlin llvm libandroid-json-java libgoogle-gson-java

fail() { echo "aar: $*" >&2; exit 1; }

# --- 1. the Linux build --------------------------------------------------------
preset_build ci
preset_test ci -R '^client\.jni'


# --- 2. the Android builds of every ABI ---------------------------------------------
make_standin_ndk
for abi in "${abis[@]}"; do
  android_build "$abi"
  [ -f "build/android-$abi/clients/android/libkdauth-jni.so" ] || fail "android-$abi built no libkdauth-jni.so"
done

# --- 3. the Java package on every ABI's Android-linked files ----------------------
# A JVM of each ABI: the JDK's own for x86_64; for the others Debian's Java
# runtime of that architecture (tests/android/fetch_jre.cmake), x86's
# natively, the ARM ones' under qemu-user (run_on), which also starts the
# child JVMs of the load test (kdauth.jvm.launcher).
classes=build/ci/clients/android
stub=$work/load-test-stub
java -cp "$classes/classes:$classes/test-classes" com.tarnwave.kdauth.KdauthLoadTest --stub "$stub"
java_checks() {
  local abi=$1 deb jre java libs dir=$work/run-$1 preload launcher out vars cls shm tmp
  deb=$(deb_arch_of "$abi")
  run_dir "$abi"
  if [ "$deb" = amd64 ]; then
    java=java libs=$dir preload=$PWD/$classes/wipe_preload.so
  else
    jre=$work/jre-$deb
    cmake -DDEST="$jre" -DARCH="$deb" -P tests/android/fetch_jre.cmake || fail "no Java runtime for $abi"
    java=$jre/usr/lib/jvm/java-17-openjdk-$deb/bin/java
    libs=$dir:$(echo "$jre"/lib/*-linux-gnu*)
    preload=$work/wipe_preload-$abi.so
    "$(linux_triple_of "$abi")-gcc" -std=c11 -O2 -Wall -Wextra -Werror -shared -fPIC \
      clients/android/test/wipe_preload.c -o "$preload"
  fi
  launcher=$(qemu_of "$abi")
  vars="LD_LIBRARY_PATH=$libs"
  cls=$classes shm="" tmp=()
  if is_32bit "$abi" && [ -n "$launcher" ]; then
    # a 32-bit program under qemu-user reads directories through the 64-bit
    # kernel, whose ext4 gives directory offsets that overflow its readdir
    # (EOVERFLOW): the class folders and the temporary files on tmpfs
    shm=$(mktemp -d /dev/shm/kdauth-aar-XXXXXX)
    cp -r "$classes/classes" "$classes/test-classes" "$shm/"
    cls=$shm tmp=("-Djava.io.tmpdir=$shm")
  fi
  echo "== $abi: the Java package on the Android-linked libraries ($(run_on "$abi" "$vars" "$java" -version 2>&1 | head -n 1)${launcher:+, under ${launcher%% *}})"
  out=$(run_on "$abi" "$vars" "$java" -Xcheck:jni -Djava.library.path="$dir" -Dkdauth.libdir="$dir" \
          -cp "$cls/classes:$cls/test-classes" com.tarnwave.kdauth.KdauthJniTest vectors/kdauth-vectors.json 2>&1) \
    || { echo "$out"; fail "$abi: the Java test failed on the Android-linked files"; }
  echo "$out"
  grep -q 'WARNING\|FATAL ERROR' <<<"$out" && fail "$abi: CheckJNI reported on the Android-linked files"
  grep -q 'jni test: [0-9]* checks passed' <<<"$out" || fail "$abi: the Java test did not pass"
  # the wipe check: free() interposed ahead of the shim's jump to glibc
  out=$(run_on "$abi" "$vars,LD_PRELOAD=$preload" "$java" -Xcheck:jni -Djava.library.path="$dir" \
          -cp "$cls/classes:$cls/test-classes" com.tarnwave.kdauth.KdauthJniTest --wipe 2>&1) \
    || { echo "$out"; fail "$abi: the wipe check failed on the Android-linked files"; }
  echo "$out"
  grep -q 'wipe check: [1-9][0-9]* freed blocks, 0 held the password' <<<"$out" \
    || fail "$abi: a block that the Android-linked files released held the password"
  # JNI_OnLoad of the Android-linked glue with a class or constructor missing
  # (under qemu-user the JVM cannot run its spawn helper, an ARM program:
  # it starts the children itself)
  out=$(run_on "$abi" "$vars" "$java" -Djava.library.path="$dir" -Dkdauth.stub.dir="$stub" "${tmp[@]}" \
          "-Dkdauth.jvm.launcher=$launcher" ${launcher:+-Djdk.lang.Process.launchMechanism=FORK} \
          -cp "$cls/classes:$cls/test-classes" com.tarnwave.kdauth.KdauthLoadTest "$cls/classes" 2>&1) \
    || { echo "$out"; [ -z "$shm" ] || rm -rf "$shm"; fail "$abi: the load test failed on the Android-linked files"; }
  [ -z "$shm" ] || rm -rf "$shm"
  echo "$out" | tail -n 1
  grep -q 'onload test: [0-9]* cases passed' <<<"$out" || fail "$abi: the load test did not pass"
}
for abi in "${abis[@]}"; do
  java_checks "$abi"
done

# --- 4. the AAR --------------------------------------------------------------------
ndk_major=$(sed -n 's/^Pkg\.Revision *= *\([0-9]*\)\..*/\1/p' "$ndk/source.properties")
make_aar() {
  local out=$1
  shift
  local builds=() abi
  for abi in "${abis[@]}"; do builds+=("$abi=build/android-$abi"); done
  python3 clients/android/make_aar.py --ndk-home "$ndk" --out "$out" "$@" "${builds[@]}"
}
rm -rf build/aar build/aar-again
aar=$(make_aar build/aar --maven build/aar/maven)
again=$(make_aar build/aar-again)
ver=${aar##*/kdauth-}
ver=${ver%.aar}
syms=build/aar/kdauth-$ver-native-symbols.zip
maven=build/aar/maven/com/tarnwave/kdauth/$ver
cmp "$aar" "$again" || fail "two runs made different archives"
cmp "$syms" "build/aar-again/${syms##*/}" || fail "two runs made different native-symbols archives"
cmp "$aar" "$maven/kdauth-$ver.aar" || fail "the local Maven folder lacks the AAR"
cmp "$syms" "$maven/${syms##*/}" || fail "the local Maven folder lacks the native symbols"
echo "the AAR is reproducible: $(sha256sum <"$aar" | cut -c1-16)..., $(stat -c %s "$aar") bytes;" \
     "its native symbols too: $(stat -c %s "$syms") bytes"
[ -f "$yyjson_src/LICENSE" ] || fail "no LICENSE in the yyjson source tree '$yyjson_src'"
python3 clients/android/check_aar.py "$aar" "$ndk_major" readelf --yyjson-license "$yyjson_src/LICENSE" \
  --pom "$maven/kdauth-$ver.pom"
# The SDK's zipalign checks 16 KB pages with -P 16; Debian's is older and
# knows only -p (4 KB pages): then every stored entry (only the .so files
# are stored) is checked at 16384 bytes instead, which is the same test.
log=build/aar/zipalign.log
if zipalign -c -P 16 -v 4 "$aar" >"$log" 2>&1; then
  echo "zipalign -c -P 16 -v 4: $(tail -n 1 "$log")"
elif grep -q 'unknown flag -P' "$log"; then
  echo "zipalign $(dpkg-query -W -f='${Version}' zipalign) has no -P: checking with -p -v 4 and with 16384 for every stored entry"
  zipalign -c -p -v 4 "$aar" >"$log" 2>&1 || { cat "$log"; fail "zipalign -c -p -v 4 refuses the AAR"; }
  zipalign -c -v 16384 "$aar" >"$log" 2>&1 || { cat "$log"; fail "zipalign -c -v 16384 refuses the AAR"; }
  grep -F '.so (OK)' "$log"
  echo "zipalign -c -v 16384: $(tail -n 1 "$log")"
else
  cat "$log"
  fail "zipalign -c -P 16 -v 4 refuses the AAR"
fi

# --- 5. no platform API newer than Android 9 -------------------------------------------
api=build/aar/api-check
rm -rf "$api"
mkdir -p "$api"
javac --release 11 -XDstringConcat=inline -encoding UTF-8 -cp /usr/share/java/jna.jar -d "$api" clients/java/KdauthClient.java
python3 -c 'import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read("classes.jar"))' \
  "$aar" >"$api/classes.jar"
python3 clients/android/check_java_api.py clients/android/api28-allowed.txt "$api/classes.jar" "$api"/*.class \
  || fail "Java code for Android refers to platform API that Android 9 lacks"
# --- 6. Kotlin reads the nullability annotations ---------------------------------------
kt=build/aar/kotlin
rm -rf "$kt"
kotlinc -cp "$api/classes.jar" -d "$kt/example" clients/android/examples/Example.kt >"$kt.log" 2>&1 \
  || { cat "$kt.log"; fail "the Kotlin example does not compile against classes.jar"; }
if kotlinc -cp "$api/classes.jar" -d "$kt/misuse" clients/android/examples/NullableMisuse.kt >"$kt.log" 2>&1; then
  fail "Kotlin took the policy's @Nullable e-mail for a String"
fi
grep -q 'type mismatch: inferred type is String? but String was expected' "$kt.log" \
  || { cat "$kt.log"; fail "kotlinc refused NullableMisuse.kt for another reason"; }
echo "kotlin: the example compiles against classes.jar, and a @Nullable result is String? ($(kotlinc -version 2>&1 | grep -o 'kotlinc-jvm [0-9.]*'))"
# --- 7. the JVM benchmark ----------------------------------------------------------------
bench=build/aar/jvm-bench
rm -rf "$bench"
mkdir -p "$bench"
bench_cp=$classes/classes:/usr/share/java/jna.jar:/usr/share/java/com.android.json.jar:/usr/share/java/gson.jar
javac --release 11 -encoding UTF-8 -Xlint:all -Werror -cp "$bench_cp" -d "$bench" clients/android/bench/KdauthJvmBench.java
cc -O2 -std=c11 -Wall -Wextra -Werror -Iinclude clients/android/bench/policy_call.c -o "$bench/policy_call" \
  -Lbuild/ci -lbrindel-tarnwave-auth-session "-Wl,-rpath,$PWD/build/ci"
echo "== the JVM benchmark (the Linux build: build/ci)"
java -Djava.library.path=build/ci:build/ci/clients/android -cp "$bench:$bench_cp" com.tarnwave.kdauth.KdauthJvmBench \
  "$bench/policy_call" || fail "the JVM benchmark's contenders disagree"

echo "aar: $aar built from the Android-linked files of ${abis[*]}, checked, and its Java package run on the Android-linked files of each"
