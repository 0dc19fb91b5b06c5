/*
 * new_bytes_test: the glue's new_bytes (every byte[] the glue returns is made
 * by it) against a JNIEnv of this file's own, which records the calls, so
 * that sizes no Java array holds can be tried without allocating them:
 *
 *  - up to INT32_MAX bytes: one NewByteArray of that length, no exception;
 *  - more (a result over 2 GiB): NULL with KdauthException NOT_BUILT pending
 *    and no array of that length asked for, never NULL with nothing pending
 *    (a method documented as non-null would return null);
 *  - NewByteArray failing: NULL with the JVM's OutOfMemoryError, nothing else.
 *
 * Exits 0 when every case passes.
 */
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>

#include "../kdauth_jni.c"

static struct {
  int fail_arrays;  /* NewByteArray fails with OutOfMemoryError */
  const char *pending;
  jsize length;      /* of the first NewByteArray */
  int n_arrays;
  int code;         /* of the KdauthException made, 0 for none */
  int thrown;
} rec;

static jbyte fake_array, fake_object;

static jbyteArray JNICALL fake_new_byte_array(JNIEnv *env, jsize len)
{
  (void)env;
  if (rec.n_arrays == 0) rec.length = len;
  rec.n_arrays++;
  if (rec.fail_arrays) {
    rec.pending = "OutOfMemoryError";
    return NULL;
  }
  return (jbyteArray)(void *)&fake_array;
}

/* records nothing and reads nothing: the sizes tried exceed the buffer */
static void JNICALL fake_set_byte_array_region(JNIEnv *env, jbyteArray a, jsize start, jsize len, const jbyte *buf)
{
  (void)env;
  (void)a;
  (void)start;
  (void)len;
  (void)buf;
}

static jboolean JNICALL fake_exception_check(JNIEnv *env)
{
  (void)env;
  return rec.pending != NULL ? JNI_TRUE : JNI_FALSE;
}

static jobject JNICALL fake_new_object(JNIEnv *env, jclass cls, jmethodID init, ...)
{
  va_list ap;
  (void)env;
  (void)cls;
  (void)init;
  va_start(ap, init);
  rec.code = va_arg(ap, jint);
  va_end(ap);
  return (jobject)(void *)&fake_object;
}

static jint JNICALL fake_throw(JNIEnv *env, jthrowable t)
{
  (void)env;
  if (t == (jthrowable)(void *)&fake_object) rec.pending = "KdauthException";
  rec.thrown++;
  return 0;
}

static void JNICALL fake_delete_local_ref(JNIEnv *env, jobject o)
{
  (void)env;
  (void)o;
}

int main(void)
{
  static const char bytes[16] = "0123456789abcdef";
  const jsize not_built_len = (jsize)strlen(k_not_built);
  /* pending: the exception new_bytes leaves, NULL for none; length: of the
   * one NewByteArray call (the KdauthException's message, for a refusal) */
  const struct {
    const char *what;
    size_t n;
    int fail_arrays;
    const char *pending;
    jsize length;
  } cases[] = {
    {"0 bytes", 0, 0, NULL, 0},
    {"16 bytes", 16, 0, NULL, 16},
    {"INT32_MAX bytes", (size_t)INT32_MAX, 0, NULL, INT32_MAX},
    {"INT32_MAX + 1 bytes", (size_t)INT32_MAX + 1, 0, "KdauthException", not_built_len},
#if SIZE_MAX > UINT32_MAX
    {"4 GiB + 16 bytes", ((size_t)1 << 32) + 16, 0, "KdauthException", not_built_len},
#endif
    {"SIZE_MAX bytes", SIZE_MAX, 0, "KdauthException", not_built_len},
    {"16 bytes, the JVM out of memory", 16, 1, "OutOfMemoryError", 16},
  };
  struct JNINativeInterface_ fns;
  JNIEnv env = &fns;
  size_t i;
  int failed = 0;

  memset(&fns, 0, sizeof fns);
  fns.NewByteArray = fake_new_byte_array;
  fns.SetByteArrayRegion = fake_set_byte_array_region;
  fns.ExceptionCheck = fake_exception_check;
  fns.NewObject = fake_new_object;
  fns.Throw = fake_throw;
  fns.DeleteLocalRef = fake_delete_local_ref;

  for (i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    jbyteArray a;
    int ok;
    memset(&rec, 0, sizeof rec);
    rec.fail_arrays = cases[i].fail_arrays;
    a = new_bytes(&env, bytes, cases[i].n);
    if (cases[i].pending == NULL) {
      ok = a != NULL && rec.pending == NULL && rec.thrown == 0;
    } else {
      /* NULL, and then always with an exception pending */
      ok = a == NULL && rec.pending != NULL && strcmp(rec.pending, cases[i].pending) == 0;
      if (strcmp(cases[i].pending, "KdauthException") == 0) {
        ok = ok && rec.code == CODE_NOT_BUILT && rec.thrown == 1;
      } else {
        ok = ok && rec.thrown == 0;
      }
    }
    ok = ok && rec.n_arrays == 1 && rec.length == cases[i].length;
    printf("new_bytes test: %s: %s\n", cases[i].what, ok ? "ok" : "FAIL");
    if (!ok) {
      printf("  returned %s, pending %s, %d arrays (first %ld), KdauthException code %d, %d thrown\n",
             a != NULL ? "an array" : "NULL", rec.pending ? rec.pending : "nothing", rec.n_arrays,
             (long)rec.length, rec.code, rec.thrown);
      failed++;
    }
  }
  if (failed) {
    printf("new_bytes test: %d cases failed\n", failed);
    return 1;
  }
  printf("new_bytes test: %u cases passed\n", (unsigned)(sizeof cases / sizeof cases[0]));
  return 0;
}
