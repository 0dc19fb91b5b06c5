/*
 * kdauth_jni.c - the JNI glue of com.tarnwave.kdauth (libkdauth-jni.so).
 *
 * A library of its own beside libbrindel-tarnwave-auth-session.so, which it
 * calls through the twelve exports like any application. It exports only
 * JNI_OnLoad and the Java_... functions of com.tarnwave.kdauth.KdauthNative.
 *
 *  - Texts cross as UTF-8 byte[] both ways: never NewStringUTF or
 *    GetStringUTFChars, whose modified UTF-8 turns a supplementary character
 *    into six bytes and aborts under CheckJNI on bytes it does not expect.
 *    The Java side encodes and decodes.
 *  - A NULL result's last-error text is read in the same native call, on the
 *    thread that made the library call, and becomes a KdauthException.
 *  - Every result is copied out and released with kdauth_free here; every
 *    native copy of an argument is overwritten before it is freed (tokens
 *    and the password alike).
 *  - The typed results (Claims, SessionPolicy, LoginRequest) are read from
 *    the documents with yyjson, so the Java side needs no JSON reader.
 */
#include <jni.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "kdauth.h"
#include "yyjson.h"

/*==============================================================================
 * Classes and constructors, looked up once in JNI_OnLoad
 *============================================================================*/

static jclass g_claims, g_policy, g_login, g_exception;
static jmethodID g_claims_init, g_policy_init, g_login_init, g_exception_init;

/* KdauthException.Code values: stable, in the order of the header's list. */
enum {
  CODE_MALFORMED_JWT = 1,
  CODE_INVALID_PAYLOAD_BASE64URL = 2,
  CODE_PAYLOAD_NOT_JSON_OBJECT = 3,
  CODE_INVALID_JWT = 4,
  CODE_INVALID_AUTH_BASE_URL = 5,
  CODE_INVALID_EMAIL = 6,
  CODE_EMPTY_PASSWORD = 7,
  CODE_NOT_BUILT = 8
};

static const char *const k_messages[] = {
  NULL,
  "malformed jwt",
  "invalid jwt base64url payload",
  "jwt payload is not json object",
  "invalid jwt",
  "invalid auth_base_url",
  "invalid email",
  "empty password",
};
#define CODE_BIT(c) (1u << (c))

static const char k_not_built[] =
  "result not built: out of memory, or a text that is not valid UTF-8";

/*==============================================================================
 * Helpers (internal)
 *============================================================================*/

/* Overwrites n bytes; the empty asm keeps the compiler from dropping the
 * stores to memory that is freed right after. */
static void wipe(void *p, size_t n)
{
  if (p == NULL) return;
  memset(p, 0, n);
  __asm__ __volatile__("" : : "r"(p) : "memory");
}

static void throw_kdauth(JNIEnv *env, int code, const char *text);

/* A new byte[] holding n bytes; NULL with an exception pending on failure:
 * the JVM's OutOfMemoryError, or for more bytes than a Java array holds
 * (a result over 2 GiB) KdauthException NOT_BUILT, as for memory that the
 * glue cannot get. */
static jbyteArray new_bytes(JNIEnv *env, const char *p, size_t n)
{
  jbyteArray a;
  if (n > INT32_MAX) {
    throw_kdauth(env, CODE_NOT_BUILT, k_not_built);
    return NULL;
  }
  a = (*env)->NewByteArray(env, (jsize)n);
  if ((*env)->ExceptionCheck(env)) return NULL;
  (*env)->SetByteArrayRegion(env, a, 0, (jsize)n, (const jbyte *)p);
  if ((*env)->ExceptionCheck(env)) {
    (*env)->DeleteLocalRef(env, a);
    return NULL;
  }
  return a;
}

/* Throws KdauthException(code, text); text is one of the glue's short texts. */
static void throw_kdauth(JNIEnv *env, int code, const char *text)
{
  jbyteArray msg = new_bytes(env, text, strlen(text));
  jobject e;
  if (msg == NULL) return;
  e = (*env)->NewObject(env, g_exception, g_exception_init, (jint)code, msg);
  if ((*env)->ExceptionCheck(env)) return;
  (*env)->Throw(env, (jthrowable)e);
}

/* Throws for a NULL result, from the last error that the call just left on
 * this thread: the code of the text when it is one that this export writes
 * (`allowed`, a set of CODE_BIT), else CODE_NOT_BUILT. */
static void throw_last_error(JNIEnv *env, unsigned allowed)
{
  const char *text = kdauth_last_error();
  int c;
  for (c = CODE_MALFORMED_JWT; c <= CODE_EMPTY_PASSWORD; c++) {
    if ((allowed & CODE_BIT(c)) && strcmp(text, k_messages[c]) == 0) {
      throw_kdauth(env, c, text);
      return;
    }
  }
  throw_kdauth(env, CODE_NOT_BUILT, k_not_built);
}

/* A native, NUL-terminated copy of a byte[] argument (NULL stays NULL), in
 * the struct itself when it is short (a typical token, a base URL), else on
 * the heap. Returns 0 with an exception pending when it cannot be made. */
typedef struct {
  char *p;
  size_t n;
  char small[1024];
} arg_t;

static int arg_get(JNIEnv *env, jbyteArray a, arg_t *out)
{
  jsize n;
  out->p = NULL;
  out->n = 0;
  if (a == NULL) return 1;
  n = (*env)->GetArrayLength(env, a);
  out->p = (size_t)n < sizeof out->small ? out->small : (char *)malloc((size_t)n + 1);
  if (out->p == NULL) {
    throw_kdauth(env, CODE_NOT_BUILT, k_not_built);
    return 0;
  }
  (*env)->GetByteArrayRegion(env, a, 0, n, (jbyte *)out->p);
  if ((*env)->ExceptionCheck(env)) {
    if (out->p != out->small) free(out->p);
    out->p = NULL;
    return 0;
  }
  out->p[n] = '\0';
  out->n = (size_t)n;
  return 1;
}

static void arg_release(arg_t *a)
{
  if (a->p == NULL) return;
  wipe(a->p, a->n + 1);
  if (a->p != a->small) free(a->p);
  a->p = NULL;
}

/* The password char[] as UTF-8 (UTF-16 pairs joined; a lone surrogate, which
 * the Java side refuses first, becomes its three-byte form, which the library
 * then cannot write). Every intermediate copy is overwritten. */
static int password_get(JNIEnv *env, jcharArray a, arg_t *out)
{
  jsize n, i;
  jchar *u;
  size_t k = 0;
  out->p = NULL;
  out->n = 0;
  if (a == NULL) return 1;
  n = (*env)->GetArrayLength(env, a);
  u = (jchar *)malloc(((size_t)n + 1) * sizeof(jchar));
  out->p = (char *)malloc((size_t)n * 3 + 1);
  if (u == NULL || out->p == NULL) {
    free(u);
    free(out->p);
    out->p = NULL;
    throw_kdauth(env, CODE_NOT_BUILT, k_not_built);
    return 0;
  }
  (*env)->GetCharArrayRegion(env, a, 0, n, u);
  if ((*env)->ExceptionCheck(env)) {
    wipe(u, (size_t)n * sizeof(jchar));
    free(u);
    free(out->p);
    out->p = NULL;
    return 0;
  }
  for (i = 0; i < n; i++) {
    uint32_t c = u[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t)(u[i + 1] - 0xDC00);
      i++;
    }
    if (c < 0x80) {
      out->p[k++] = (char)c;
    } else if (c < 0x800) {
      out->p[k++] = (char)(0xC0 | (c >> 6));
      out->p[k++] = (char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out->p[k++] = (char)(0xE0 | (c >> 12));
      out->p[k++] = (char)(0x80 | ((c >> 6) & 0x3F));
      out->p[k++] = (char)(0x80 | (c & 0x3F));
    } else {
      out->p[k++] = (char)(0xF0 | (c >> 18));
      out->p[k++] = (char)(0x80 | ((c >> 12) & 0x3F));
      out->p[k++] = (char)(0x80 | ((c >> 6) & 0x3F));
      out->p[k++] = (char)(0x80 | (c & 0x3F));
    }
    c = 0;
  }
  out->p[k] = '\0';
  wipe(u, (size_t)n * sizeof(jchar));
  free(u);
  /* the buffer is wiped in full: n * 3 + 1 bytes */
  out->n = (size_t)n * 3;
  return 1;
}

/* Copies a result into a new byte[] and releases it (kdauth_free wipes it). */
static jbyteArray take_bytes(JNIEnv *env, char *r)
{
  jbyteArray a = new_bytes(env, r, strlen(r));
  kdauth_free(r);
  return a;
}

/* The members `names` of obj into vals (NULL for a member it lacks), in one
 * pass over the object: the library writes them in the order of names, so
 * the next name is tried first. */
static void members_of(yyjson_val *obj, const char *const *names, size_t n, yyjson_val **vals)
{
  size_t i, j, max, next = 0;
  yyjson_val *key, *val;
  for (j = 0; j < n; j++) vals[j] = NULL;
  yyjson_obj_foreach(obj, i, max, key, val) {
    const char *k = yyjson_get_str(key);
    size_t len = yyjson_get_len(key);
    for (j = 0; j < n; j++) {
      size_t at = (next + j) % n;
      if (strlen(names[at]) == len && memcmp(names[at], k, len) == 0) {
        vals[at] = val;
        next = at + 1;
        break;
      }
    }
  }
}

/* The texts of a result, packed into one byte[] that the Java side splits
 * (Text.unpack): for each text a 4-byte big-endian length, -1 for a null
 * member (or none), then its UTF-8 bytes. One array and one copy instead of
 * one array per text. The texts are vals[0..count), then the elements of the
 * array `list` (NULL: none). The native buffer is wiped before it is
 * released: the login request's body holds the password. */
static size_t pack_one(char *buf, size_t k, yyjson_val *v)
{
  size_t n = yyjson_is_str(v) ? yyjson_get_len(v) : 0;
  uint32_t len = yyjson_is_str(v) ? (uint32_t)n : UINT32_MAX;
  if (buf != NULL) {
    buf[k] = (char)(len >> 24);
    buf[k + 1] = (char)(len >> 16);
    buf[k + 2] = (char)(len >> 8);
    buf[k + 3] = (char)len;
    if (n != 0) memcpy(buf + k + 4, yyjson_get_str(v), n);
  }
  return k + 4 + n;
}

/* NULL with an exception pending when the array cannot be made. */
static jbyteArray texts_pack(JNIEnv *env, yyjson_val *const *vals, size_t count, yyjson_val *list)
{
  char small[2048];
  size_t i, max, total = 0, k = 0;
  yyjson_val *v;
  char *buf;
  jbyteArray a;
  /* every text is shorter than the document it was read from, which fits in
     memory: no sum below wraps */
  for (i = 0; i < count; i++) total = pack_one(NULL, total, vals[i]);
  yyjson_arr_foreach(list, i, max, v) total = pack_one(NULL, total, v);
  buf = total <= sizeof small ? small : (char *)malloc(total);
  if (buf == NULL) {
    throw_kdauth(env, CODE_NOT_BUILT, k_not_built);
    return NULL;
  }
  for (i = 0; i < count; i++) k = pack_one(buf, k, vals[i]);
  yyjson_arr_foreach(list, i, max, v) k = pack_one(buf, k, v);
  a = new_bytes(env, buf, total);
  wipe(buf, total);
  if (buf != small) free(buf);
  return a;
}

/* A document the library returned, read by yyjson into a buffer of the
 * glue's own (in the struct itself for a short document), so that all of it
 * can be overwritten afterwards when it holds a secret: the login request's
 * body holds the password, escaped and unescaped. Claims and policies hold
 * neither the token nor a password. */
typedef struct {
  yyjson_doc *doc;
  void *buf;
  size_t size;
  int secret;
  _Alignas(16) char small[8192];
} doc_t;

static void doc_release(doc_t *d)
{
  if (d->secret) wipe(d->buf, d->size);
  if (d->buf != d->small) free(d->buf);
}

/* Reads the result, then wipes and releases it. Returns 0 with an exception
 * pending when the document cannot be read (out of memory). */
static int read_result(JNIEnv *env, char *r, doc_t *d, int secret)
{
  size_t len = strlen(r);
  yyjson_alc alc;
  d->doc = NULL;
  d->secret = secret;
  d->size = yyjson_read_max_memory_usage(len, 0);
  d->buf = d->size <= sizeof d->small ? d->small : malloc(d->size);
  if (d->buf != NULL && yyjson_alc_pool_init(&alc, d->buf, d->size)) {
    d->doc = yyjson_read_opts(r, len, 0, &alc, NULL);
  }
  kdauth_free(r);
  if (d->doc == NULL || !yyjson_is_obj(yyjson_doc_get_root(d->doc))) {
    if (d->buf != NULL) doc_release(d);
    throw_kdauth(env, CODE_NOT_BUILT, k_not_built);
    return 0;
  }
  return 1;
}

/*==============================================================================
 * Typed results (internal)
 *============================================================================*/

static jboolean is_true(yyjson_val *v)
{
  return yyjson_get_bool(v) ? JNI_TRUE : JNI_FALSE;
}

static jlong int64_value(yyjson_val *v)
{
  if (yyjson_is_uint(v)) return (jlong)yyjson_get_uint(v);
  return (jlong)yyjson_get_sint(v);
}

static jobject claims_of(JNIEnv *env, char *r)
{
  /* the claims document's members, in its order */
  static const char *const names[] = {"sub", "email", "iss", "exp", "iat", "isExpired", "isAdmin",
                                      "hasValidGuid", "permissions"};
  yyjson_val *v[9];
  doc_t doc;
  jbyteArray packed;
  jobject out = NULL;
  if (!read_result(env, r, &doc, 0)) return NULL;
  members_of(yyjson_doc_get_root(doc.doc), names, 9, v);
  /* the permissions follow the three texts */
  packed = texts_pack(env, v, 3, v[8]);
  if (packed != NULL) {
    out = (*env)->NewObject(env, g_claims, g_claims_init, packed, int64_value(v[3]), int64_value(v[4]),
                            is_true(v[5]), is_true(v[6]), is_true(v[7]));
  }
  doc_release(&doc);
  return out;
}

static jobject policy_of(JNIEnv *env, char *r)
{
  /* the policy document's members, in its order: the texts are 0 and 7 to 13 */
  static const char *const names[] = {"mode", "isSignedIn", "isAdmin", "canUseCloudLibrary", "canUseWishlist",
                                      "canImportLocalFiles", "canAddCustomFeeds", "userId", "email",
                                      "userFeedBaseURL", "playlistsApiURL", "worldApiURL", "searchApiURL",
                                      "wishlistApiURL"};
  yyjson_val *v[14], *texts[8];
  doc_t doc;
  jbyteArray packed;
  jobject out = NULL;
  size_t i;
  if (!read_result(env, r, &doc, 0)) return NULL;
  members_of(yyjson_doc_get_root(doc.doc), names, 14, v);
  texts[0] = v[0];
  for (i = 1; i < 8; i++) texts[i] = v[6 + i];
  packed = texts_pack(env, texts, 8, NULL);
  if (packed != NULL) {
    out = (*env)->NewObject(env, g_policy, g_policy_init, packed, is_true(v[1]), is_true(v[2]), is_true(v[3]),
                            is_true(v[4]), is_true(v[5]), is_true(v[6]));
  }
  doc_release(&doc);
  return out;
}

static jobject login_of(JNIEnv *env, char *r)
{
  static const char *const names[] = {"method", "url", "contentType", "body"};
  yyjson_val *v[4];
  doc_t doc;
  jbyteArray packed;
  jobject out = NULL;
  if (!read_result(env, r, &doc, 1)) return NULL;
  members_of(yyjson_doc_get_root(doc.doc), names, 4, v);
  packed = texts_pack(env, v, 4, NULL);
  if (packed != NULL) out = (*env)->NewObject(env, g_login, g_login_init, packed);
  doc_release(&doc);
  return out;
}

/*==============================================================================
 * Calls shared by the text and typed forms (internal)
 *============================================================================*/

static char *call_claims(JNIEnv *env, jbyteArray jwt, jlong now)
{
  arg_t a;
  char *r;
  if (!arg_get(env, jwt, &a)) return NULL;
  r = kdauth_parse_jwt_claims_json(a.p, (int64_t)now);
  if (r == NULL) {
    throw_last_error(env, CODE_BIT(CODE_MALFORMED_JWT) | CODE_BIT(CODE_INVALID_PAYLOAD_BASE64URL) |
                              CODE_BIT(CODE_PAYLOAD_NOT_JSON_OBJECT));
  }
  arg_release(&a);
  return r;
}

static char *call_policy(JNIEnv *env, jbyteArray jwt, jlong now, jbyteArray dist, jbyteArray hub)
{
  arg_t a, d, h;
  char *r = NULL;
  if (!arg_get(env, jwt, &a)) return NULL;
  if (arg_get(env, dist, &d)) {
    if (arg_get(env, hub, &h)) {
      r = kdauth_session_policy_json(a.p, (int64_t)now, d.p, h.p);
      if (r == NULL) throw_last_error(env, 0);
      arg_release(&h);
    }
    arg_release(&d);
  }
  arg_release(&a);
  return r;
}

static char *call_login(JNIEnv *env, jbyteArray base, jbyteArray email, jcharArray password)
{
  arg_t b, e, p;
  char *r = NULL;
  if (!arg_get(env, base, &b)) return NULL;
  if (arg_get(env, email, &e)) {
    if (password_get(env, password, &p)) {
      r = kdauth_build_login_request_json(b.p, e.p, p.p);
      if (r == NULL) {
        throw_last_error(env, CODE_BIT(CODE_INVALID_AUTH_BASE_URL) | CODE_BIT(CODE_INVALID_EMAIL) |
                                  CODE_BIT(CODE_EMPTY_PASSWORD));
      }
      arg_release(&p);
    }
    arg_release(&e);
  }
  arg_release(&b);
  return r;
}

/* An export that takes one text and returns one. With `allowed` (a set of
 * CODE_BIT) a NULL result throws from the last error; with 0 it is null. */
static jbyteArray call_text(JNIEnv *env, jbyteArray text, char *(*fn)(const char *), unsigned allowed)
{
  arg_t a;
  char *r;
  if (!arg_get(env, text, &a)) return NULL;
  r = fn(a.p);
  if (r == NULL && allowed != 0) throw_last_error(env, allowed);
  arg_release(&a);
  return r == NULL ? NULL : take_bytes(env, r);
}

/*==============================================================================
 * com.tarnwave.kdauth.KdauthNative (Public)
 *============================================================================*/

JNIEXPORT jbyteArray JNICALL Java_com_tarnwave_kdauth_KdauthNative_version(JNIEnv *env, jclass cls)
{
  const char *v = kdauth_version();
  (void)cls;
  return new_bytes(env, v, strlen(v));
}

JNIEXPORT jint JNICALL Java_com_tarnwave_kdauth_KdauthNative_abiVersion(JNIEnv *env, jclass cls)
{
  (void)env;
  (void)cls;
  return kdauth_abi_version();
}

JNIEXPORT jint JNICALL Java_com_tarnwave_kdauth_KdauthNative_selftest(JNIEnv *env, jclass cls)
{
  (void)env;
  (void)cls;
  return kdauth_selftest();
}

JNIEXPORT jboolean JNICALL Java_com_tarnwave_kdauth_KdauthNative_isValidGuid(JNIEnv *env, jclass cls,
                                                                            jbyteArray guid)
{
  arg_t a;
  int r;
  (void)cls;
  if (!arg_get(env, guid, &a)) return JNI_FALSE;
  r = kdauth_is_valid_guid(a.p);
  arg_release(&a);
  return r == 0 ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jbyteArray JNICALL Java_com_tarnwave_kdauth_KdauthNative_claimsJson(JNIEnv *env, jclass cls,
                                                                             jbyteArray jwt, jlong now)
{
  char *r = call_claims(env, jwt, now);
  (void)cls;
  return r == NULL ? NULL : take_bytes(env, r);
}

JNIEXPORT jobject JNICALL Java_com_tarnwave_kdauth_KdauthNative_claims(JNIEnv *env, jclass cls,
                                                                      jbyteArray jwt, jlong now)
{
  char *r = call_claims(env, jwt, now);
  (void)cls;
  return r == NULL ? NULL : claims_of(env, r);
}

JNIEXPORT jbyteArray JNICALL Java_com_tarnwave_kdauth_KdauthNative_sessionPolicyJson(
    JNIEnv *env, jclass cls, jbyteArray jwt, jlong now, jbyteArray dist, jbyteArray hub)
{
  char *r = call_policy(env, jwt, now, dist, hub);
  (void)cls;
  return r == NULL ? NULL : take_bytes(env, r);
}

JNIEXPORT jobject JNICALL Java_com_tarnwave_kdauth_KdauthNative_sessionPolicy(
    JNIEnv *env, jclass cls, jbyteArray jwt, jlong now, jbyteArray dist, jbyteArray hub)
{
  char *r = call_policy(env, jwt, now, dist, hub);
  (void)cls;
  return r == NULL ? NULL : policy_of(env, r);
}

JNIEXPORT jbyteArray JNICALL Java_com_tarnwave_kdauth_KdauthNative_extractToken(JNIEnv *env, jclass cls,
                                                                               jbyteArray text)
{
  (void)cls;
  /* NULL: no token (or out of memory, which the header does not tell apart) */
  return call_text(env, text, kdauth_extract_token, 0);
}

JNIEXPORT jbyteArray JNICALL Java_com_tarnwave_kdauth_KdauthNative_cookieValue(JNIEnv *env, jclass cls,
                                                                              jbyteArray jwt)
{
  (void)cls;
  return call_text(env, jwt, kdauth_build_cookie_value, CODE_BIT(CODE_INVALID_JWT));
}

JNIEXPORT jbyteArray JNICALL Java_com_tarnwave_kdauth_KdauthNative_loginRequestJson(
    JNIEnv *env, jclass cls, jbyteArray base, jbyteArray email, jcharArray password)
{
  char *r = call_login(env, base, email, password);
  (void)cls;
  return r == NULL ? NULL : take_bytes(env, r);
}

JNIEXPORT jobject JNICALL Java_com_tarnwave_kdauth_KdauthNative_loginRequest(
    JNIEnv *env, jclass cls, jbyteArray base, jbyteArray email, jcharArray password)
{
  char *r = call_login(env, base, email, password);
  (void)cls;
  return r == NULL ? NULL : login_of(env, r);
}

JNIEXPORT jbyteArray JNICALL Java_com_tarnwave_kdauth_KdauthNative_webLoginUrl(JNIEnv *env, jclass cls,
                                                                              jbyteArray base,
                                                                              jbyteArray redirect)
{
  arg_t b, d;
  char *r = NULL;
  (void)cls;
  if (!arg_get(env, base, &b)) return NULL;
  if (arg_get(env, redirect, &d)) {
    r = kdauth_build_web_login_url(b.p, d.p);
    if (r == NULL) throw_last_error(env, CODE_BIT(CODE_INVALID_AUTH_BASE_URL));
    arg_release(&d);
  }
  arg_release(&b);
  return r == NULL ? NULL : take_bytes(env, r);
}

/*==============================================================================
 * Loading
 *============================================================================*/

/* A global reference to a class of the package. NULL with the exception of
 * FindClass pending (NoClassDefFoundError: a shrinker removed or renamed it). */
static jclass global_class(JNIEnv *env, const char *name)
{
  jclass local = (*env)->FindClass(env, name);
  jclass global;
  if (local == NULL) return NULL;
  global = (jclass)(*env)->NewGlobalRef(env, local);
  (*env)->DeleteLocalRef(env, local);
  return global;
}

/* A class and its constructor of that signature. 0 with an exception pending
 * (NoClassDefFoundError, NoSuchMethodError, OutOfMemoryError). */
static int class_and_constructor(JNIEnv *env, const char *name, const char *signature, jclass *cls,
                                 jmethodID *init)
{
  *cls = global_class(env, name);
  if (*cls == NULL) return 0;
  *init = (*env)->GetMethodID(env, *cls, "<init>", signature);
  return *init != NULL;
}

/* Drops the references taken so far; DeleteGlobalRef is one of the calls
 * that may be made with an exception pending. */
static void release_classes(JNIEnv *env)
{
  jclass *const all[] = {&g_claims, &g_policy, &g_login, &g_exception};
  size_t i;
  for (i = 0; i < sizeof all / sizeof all[0]; i++) {
    if (*all[i] != NULL) (*env)->DeleteGlobalRef(env, *all[i]);
    *all[i] = NULL;
  }
}

/* Looks up what the glue makes. At the first failure it returns JNI_ERR with
 * that failure's exception still pending and makes no further JNI call but
 * DeleteGlobalRef (with an exception pending, any other would be an error
 * that CheckJNI aborts on): System.loadLibrary then throws it, one Java
 * exception that names what is missing. */
JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM *vm, void *reserved)
{
  JNIEnv *env;
  (void)reserved;
  if ((*vm)->GetEnv(vm, (void **)&env, JNI_VERSION_1_6) != JNI_OK) return JNI_ERR;
  if (!class_and_constructor(env, "com/tarnwave/kdauth/Claims", "([BJJZZZ)V", &g_claims, &g_claims_init) ||
      !class_and_constructor(env, "com/tarnwave/kdauth/SessionPolicy", "([BZZZZZZ)V", &g_policy, &g_policy_init) ||
      !class_and_constructor(env, "com/tarnwave/kdauth/LoginRequest", "([B)V", &g_login, &g_login_init) ||
      !class_and_constructor(env, "com/tarnwave/kdauth/KdauthException", "(I[B)V", &g_exception,
                             &g_exception_init)) {
    release_classes(env);
    return JNI_ERR;
  }
  return JNI_VERSION_1_6;
}
