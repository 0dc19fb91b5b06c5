/* Linked first into the arm64 test programs that load the Android-linked
 * library under glibc (tests/ci/android.sh).
 *
 * Code built for Android arm64 reads its stack-protector guard from bionic's
 * TLS slot 5, at TPIDR_EL0 + 40. Under glibc that address is in the first
 * static TLS block, which belongs to the executable: this array, first in
 * the executable's TLS block and 16-byte aligned, covers TPIDR_EL0 + 16 to
 * + 64, so the guard is a constant that nothing writes while a guarded
 * function runs. (On x86_64, %fs:40 is the guard slot in both C libraries.) */
/* initialised, so that it lands in .tdata, which comes before any .tbss */
_Alignas(16) _Thread_local unsigned char kdauth_bionic_tls_slots[48] = {1};
