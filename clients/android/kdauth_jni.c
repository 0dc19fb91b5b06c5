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
 *    the documents here, by a reader of just what the library writes, and
 *    their texts cross as one packed byte[]: the Java side needs no JSON
 *    reader.
 */
#include <jni.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "kdauth.h"
#include "kdauth_contract.h"

/*==============================================================================
 * Classes and constructors, looked up once in JNI_OnLoad
 *============================================================================*/

static jclass g_claims, g_policy, g_login, g_exception;
static jmethodID g_claims_init, g_policy_init, g_login_init, g_exception_init;

/* KdauthException.Code values (stable): one per last-error text, named by
 * the text's code in kdauth_contract.h, then NOT_BUILT and UNKNOWN. */
#define ERROR_CODE(CODE, text, code, value) CODE_##CODE = value,
enum {
  KDAUTH_CONTRACT_ERRORS(ERROR_CODE)
  CODE_NOT_BUILT = KDAUTH_CONTRACT_JAVA_NOT_BUILT,
  CODE_UNKNOWN = KDAUTH_CONTRACT_JAVA_UNKNOWN
};
#undef ERROR_CODE

/* The library's texts and their codes. */
static const struct {
  int code;
  const char *text;
} k_errors[] = {
#define ERROR_ROW(CODE, text, code, value) {value, text},
  KDAUTH_CONTRACT_ERRORS(ERROR_ROW)
#undef ERROR_ROW
};

/* `allowed` sets of the codes an export writes */
#define CODE_BIT(c) (1u << (c))
#define ERROR_BELOW_32(CODE, text, code, value) && (value) < 32
_Static_assert(1 KDAUTH_CONTRACT_ERRORS(ERROR_BELOW_32), "a text's code does not fit in an allowed set");
#undef ERROR_BELOW_32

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
  /* NULL with OutOfMemoryError pending when it cannot be made; the region
     is the whole array, which SetByteArrayRegion cannot refuse */
  a = (*env)->NewByteArray(env, (jsize)n);
  if (a == NULL) return NULL;
  (*env)->SetByteArrayRegion(env, a, 0, (jsize)n, (const jbyte *)p);
  return a;
}

/* Throws KdauthException(code, text); text is a short text, the glue's or
 * the library's last error. */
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
 * (`allowed`, a set of CODE_BIT); NOT_BUILT for the empty text or a known
 * text of another export (one left by an earlier call: this one wrote
 * none); UNKNOWN, with the library's text as the message, for a text that
 * the glue does not know (a newer library's). */
static void throw_last_error(JNIEnv *env, unsigned allowed)
{
  const char *text = kdauth_last_error();
  size_t i;
  if (text == NULL || *text == '\0') {
    throw_kdauth(env, CODE_NOT_BUILT, k_not_built);
    return;
  }
  for (i = 0; i < sizeof k_errors / sizeof k_errors[0]; i++) {
    if (strcmp(text, k_errors[i].text) == 0) {
      int c = k_errors[i].code;
      if (allowed & CODE_BIT(c)) {
        throw_kdauth(env, c, text);
      } else {
        throw_kdauth(env, CODE_NOT_BUILT, k_not_built);
      }
      return;
    }
  }
  throw_kdauth(env, CODE_UNKNOWN, text);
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
  /* the whole array: a region that GetByteArrayRegion cannot refuse */
  (*env)->GetByteArrayRegion(env, a, 0, n, (jbyte *)out->p);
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

/*==============================================================================
 * Reading the library's documents (internal)
 *
 * The typed results are read from the documents that the library wrote:
 * one minified JSON object each, whose members are strings (UTF-8, with
 * JSON's escapes), true, false, null, integers and one array of strings (a
 * claims document's "permissions"). A reader of just that, in one pass over
 * the text and without a copy of it: the strings are decoded straight into
 * the packed array. Anything else in a document is a NOT_BUILT.
 *============================================================================*/

enum { V_NONE, V_NULL, V_FALSE, V_TRUE, V_INT, V_STR, V_ARR };

/* A member's value: V_STR the text after its opening quote and its decoded
 * length; V_ARR the text after its '[', and the number and decoded length of
 * its strings. */
typedef struct {
  int type;
  const char *at;
  size_t len, count;
  int64_t num;
} val_t;

static int hex_of(char c)
{
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/* The four hex digits at p, or -1. */
static long hex4(const char *p)
{
  long v = 0;
  int i;
  for (i = 0; i < 4; i++) {
    int h = hex_of(p[i]);
    if (h < 0) return -1;
    v = v << 4 | h;
  }
  return v;
}

/* Decodes the JSON string whose text starts at p (after its opening quote)
 * into out (NULL: only measure). Returns the decoded length and sets *end
 * after the closing quote; (size_t)-1 for a string it does not take. */
static size_t decode_string(const char *p, const char **end, char *out)
{
  size_t n = 0;
  /* most strings hold no escape: their bytes as they are, found by the C
     library's (vectorised) search */
  const char *q = strchr(p, '"');
  if (q == NULL) return (size_t)-1;
  if (memchr(p, '\\', (size_t)(q - p)) == NULL) {
    if (out != NULL) memcpy(out, p, (size_t)(q - p));
    *end = q + 1;
    return (size_t)(q - p);
  }
  for (;;) {
    unsigned char c = (unsigned char)*p++;
    uint32_t u;
    if (c == '"') break;
    if (c < 0x20) return (size_t)-1; /* the end of the text among them */
    if (c != '\\') {
      if (out) out[n] = (char)c;
      n++;
      continue;
    }
    c = (unsigned char)*p++;
    switch (c) {
    case '"': case '\\': case '/': u = c; break;
    case 'b': u = '\b'; break;
    case 'f': u = '\f'; break;
    case 'n': u = '\n'; break;
    case 'r': u = '\r'; break;
    case 't': u = '\t'; break;
    case 'u': {
      long h = hex4(p), l;
      if (h < 0) return (size_t)-1;
      p += 4;
      if (h >= 0xD800 && h <= 0xDBFF) {
        if (p[0] != '\\' || p[1] != 'u' || (l = hex4(p + 2)) < 0xDC00 || l > 0xDFFF) return (size_t)-1;
        p += 6;
        u = 0x10000 + ((uint32_t)(h - 0xD800) << 10) + (uint32_t)(l - 0xDC00);
      } else if (h >= 0xDC00 && h <= 0xDFFF) {
        return (size_t)-1;
      } else {
        u = (uint32_t)h;
      }
      break;
    }
    default:
      return (size_t)-1;
    }
    /* u as UTF-8 */
    if (u < 0x80) {
      if (out) out[n] = (char)u;
      n += 1;
    } else if (u < 0x800) {
      if (out) {
        out[n] = (char)(0xC0 | (u >> 6));
        out[n + 1] = (char)(0x80 | (u & 0x3F));
      }
      n += 2;
    } else if (u < 0x10000) {
      if (out) {
        out[n] = (char)(0xE0 | (u >> 12));
        out[n + 1] = (char)(0x80 | ((u >> 6) & 0x3F));
        out[n + 2] = (char)(0x80 | (u & 0x3F));
      }
      n += 3;
    } else {
      if (out) {
        out[n] = (char)(0xF0 | (u >> 18));
        out[n + 1] = (char)(0x80 | ((u >> 12) & 0x3F));
        out[n + 2] = (char)(0x80 | ((u >> 6) & 0x3F));
        out[n + 3] = (char)(0x80 | (u & 0x3F));
      }
      n += 4;
    }
  }
  *end = p;
  return n;
}

/* Reads the value at p into v; returns the text after it, or NULL. */
static const char *read_value(const char *p, val_t *v)
{
  static const char *const words[] = {"null", "false", "true"};
  size_t i;
  v->type = V_NONE;
  if (*p == '"') {
    v->at = p + 1;
    v->len = decode_string(p + 1, &p, NULL);
    if (v->len == (size_t)-1) return NULL;
    v->type = V_STR;
    return p;
  }
  if (*p == '[') {
    v->at = ++p;
    v->len = 0;
    v->count = 0;
    if (*p == ']') {
      v->type = V_ARR;
      return p + 1;
    }
    for (;;) {
      size_t n;
      if (*p != '"' || (n = decode_string(p + 1, &p, NULL)) == (size_t)-1) return NULL;
      v->len += n;
      v->count++;
      if (*p == ']') break;
      if (*p++ != ',') return NULL;
    }
    v->type = V_ARR;
    return p + 1;
  }
  if (*p == '-' || (*p >= '0' && *p <= '9')) {
    int neg = *p == '-';
    uint64_t u = 0;
    if (neg) p++;
    if (*p < '0' || *p > '9') return NULL;
    while (*p >= '0' && *p <= '9') {
      unsigned d = (unsigned)(*p++ - '0');
      if (u > (UINT64_MAX - d) / 10) return NULL;
      u = u * 10 + d;
    }
    if (u > (uint64_t)INT64_MAX + (neg ? 1u : 0u)) return NULL;
    v->num = !neg ? (int64_t)u : u == (uint64_t)INT64_MAX + 1u ? INT64_MIN : -(int64_t)u;
    v->type = V_INT;
    return p;
  }
  for (i = 0; i < 3; i++) {
    size_t n = strlen(words[i]);
    if (strncmp(p, words[i], n) == 0) {
      v->type = V_NULL + (int)i;
      return p + n;
    }
  }
  return NULL;
}

/* Reads the members `names` of the document r into vals (V_NONE for one it
 * lacks), in one pass: the library writes them in the order of names, so the
 * next name is tried first. Returns 0 for a text it does not take. */
static int read_members(const char *r, const char *const *names, size_t n, val_t *vals)
{
  const char *p = r;
  size_t j, next = 0;
  for (j = 0; j < n; j++) vals[j].type = V_NONE;
  if (*p++ != '{') return 0;
  if (*p == '}') return p[1] == '\0';
  for (;;) {
    const char *key = p + 1, *q;
    size_t len;
    val_t ignored, *v = &ignored;
    if (*p != '"' || (q = strchr(key, '"')) == NULL || q[1] != ':') return 0;
    len = (size_t)(q - key);
    for (j = 0; j < n; j++) {
      size_t at = (next + j) % n;
      if (strlen(names[at]) == len && memcmp(names[at], key, len) == 0) {
        v = &vals[at];
        next = at + 1;
        break;
      }
    }
    p = read_value(q + 2, v);
    if (p == NULL) return 0;
    if (*p == '}') return p[1] == '\0';
    if (*p++ != ',') return 0;
  }
}

/* The texts of a result, packed into one byte[] that the Java side splits
 * (Text.unpack): for each text a 4-byte big-endian length, -1 for a null
 * member (or none), then its UTF-8 bytes. One array and one copy instead of
 * one array per text. The texts are vals[0..count) (strings, or null for
 * any other), then the strings of the array `list` (NULL: none). The native
 * buffer is wiped before it is released: the login request's body holds the
 * password. */
static size_t pack_len(char *buf, size_t k, size_t len, int null)
{
  uint32_t v = null ? UINT32_MAX : (uint32_t)len;
  if (buf != NULL) {
    buf[k] = (char)(v >> 24);
    buf[k + 1] = (char)(v >> 16);
    buf[k + 2] = (char)(v >> 8);
    buf[k + 3] = (char)v;
  }
  return k + 4;
}

/* NULL with an exception pending when the array cannot be made. */
static jbyteArray texts_pack(JNIEnv *env, const val_t *vals, size_t count, const val_t *list)
{
  char small[2048];
  size_t i, total = 0, k = 0;
  const char *p;
  char *buf;
  jbyteArray a;
  /* every text is at most as long as the document it is read from, which
     fits in memory: no sum below wraps */
  for (i = 0; i < count; i++) total += 4 + (vals[i].type == V_STR ? vals[i].len : 0);
  if (list != NULL && list->type == V_ARR) total += 4 * list->count + list->len;
  buf = total <= sizeof small ? small : (char *)malloc(total ? total : 1);
  if (buf == NULL) {
    throw_kdauth(env, CODE_NOT_BUILT, k_not_built);
    return NULL;
  }
  for (i = 0; i < count; i++) {
    int str = vals[i].type == V_STR;
    k = pack_len(buf, k, str ? vals[i].len : 0, !str);
    if (str) k += decode_string(vals[i].at, &p, buf + k);
  }
  if (list != NULL && list->type == V_ARR) {
    p = list->at - 1;
    for (i = 0; i < list->count; i++) {
      /* p is at the '[' or ',' before the element, its '"' after it */
      const char *text = p + 2;
      size_t n = decode_string(text, &p, NULL);
      k = pack_len(buf, k, n, 0);
      k += decode_string(text, &p, buf + k);
    }
  }
  a = new_bytes(env, buf, total);
  wipe(buf, total);
  if (buf != small) free(buf);
  return a;
}

/*==============================================================================
 * Typed results (internal)
 *
 * Each document's members are kdauth_contract.h's list, and they reach the
 * constructor of the Java class as its JNI signature there says:
 *  - STRING and NULLABLE_STRING members in the packed texts, in document
 *    order (null for one that is not a string), then the strings of the
 *    STRINGS member, of which a document has at most one: the Java side
 *    takes the texts after the others as its list;
 *  - INTEGER (J) and BOOLEAN (Z) members as the arguments after the byte[],
 *    the integers first, each kind in document order; a member that is not
 *    of its type (or missing) is 0 or false.
 * A member added to the contract and the class needs nothing here.
 *
 * Each takes the library's result r and releases it (kdauth_free wipes it).
 *============================================================================*/

enum { M_STRING, M_NULLABLE_STRING, M_STRINGS, M_INTEGER, M_BOOLEAN };

typedef struct {
  const char *const *names;
  const unsigned char *types;
  size_t count, integers;
  jclass *cls;
  jmethodID *init;
} doc_t;

#define MEMBER_NAME(TYPE, name) name,
#define MEMBER_TYPE(TYPE, name) M_##TYPE,
#define MEMBER_IS_LIST(TYPE, name) +(M_##TYPE == M_STRINGS)
#define MEMBER_IS_INTEGER(TYPE, name) +(M_##TYPE == M_INTEGER)
/* the session policy's members also give the guest policy's value */
#define POLICY_NAME(TYPE, name, guest) MEMBER_NAME(TYPE, name)
#define POLICY_TYPE(TYPE, name, guest) MEMBER_TYPE(TYPE, name)
#define POLICY_IS_LIST(TYPE, name, guest) MEMBER_IS_LIST(TYPE, name)
#define POLICY_IS_INTEGER(TYPE, name, guest) MEMBER_IS_INTEGER(TYPE, name)

static const char *const k_claims_names[] = {KDAUTH_CONTRACT_CLAIMS_MEMBERS(MEMBER_NAME)};
static const unsigned char k_claims_types[] = {KDAUTH_CONTRACT_CLAIMS_MEMBERS(MEMBER_TYPE)};
static const char *const k_policy_names[] = {KDAUTH_CONTRACT_POLICY_MEMBERS(POLICY_NAME)};
static const unsigned char k_policy_types[] = {KDAUTH_CONTRACT_POLICY_MEMBERS(POLICY_TYPE)};
static const char *const k_login_names[] = {KDAUTH_CONTRACT_LOGIN_MEMBERS(MEMBER_NAME)};
static const unsigned char k_login_types[] = {KDAUTH_CONTRACT_LOGIN_MEMBERS(MEMBER_TYPE)};

_Static_assert(0 KDAUTH_CONTRACT_CLAIMS_MEMBERS(MEMBER_IS_LIST) <= 1, "the claims have more than one list of strings");
_Static_assert(0 KDAUTH_CONTRACT_POLICY_MEMBERS(POLICY_IS_LIST) <= 1, "the policy has more than one list of strings");
_Static_assert(0 KDAUTH_CONTRACT_LOGIN_MEMBERS(MEMBER_IS_LIST) <= 1, "the login request has more than one list of strings");

#define COUNT_OF(a) (sizeof(a) / sizeof((a)[0]))
#define DOC(names, types, integers, cls, init) {names, types, COUNT_OF(names), (integers), &(cls), &(init)}
static const doc_t k_claims = DOC(k_claims_names, k_claims_types, 0 KDAUTH_CONTRACT_CLAIMS_MEMBERS(MEMBER_IS_INTEGER),
                                  g_claims, g_claims_init);
static const doc_t k_policy = DOC(k_policy_names, k_policy_types, 0 KDAUTH_CONTRACT_POLICY_MEMBERS(POLICY_IS_INTEGER),
                                  g_policy, g_policy_init);
static const doc_t k_login = DOC(k_login_names, k_login_types, 0 KDAUTH_CONTRACT_LOGIN_MEMBERS(MEMBER_IS_INTEGER),
                                 g_login, g_login_init);

/* the most members of a document */
#define MAX2(a, b) ((a) > (b) ? (a) : (b))
enum { MAX_MEMBERS = MAX2(MAX2(COUNT_OF(k_claims_names), COUNT_OF(k_policy_names)), COUNT_OF(k_login_names)) };

static jboolean is_true(const val_t *v)
{
  return v->type == V_TRUE ? JNI_TRUE : JNI_FALSE;
}

static jlong int64_value(const val_t *v)
{
  return v->type == V_INT ? (jlong)v->num : 0;
}

/* The Java object of the document r; NULL with an exception pending: NOT_BUILT
 * for a document that the reader does not take, or the JVM's. */
static jobject result_of(JNIEnv *env, char *r, const doc_t *d)
{
  val_t v[MAX_MEMBERS], texts[MAX_MEMBERS];
  jvalue args[1 + MAX_MEMBERS];
  const val_t *list = NULL;
  size_t i, n_texts = 0, next_integer = 1, next_boolean = 1 + d->integers;
  jobject out = NULL;
  if (!read_members(r, d->names, d->count, v)) {
    kdauth_free(r);
    throw_kdauth(env, CODE_NOT_BUILT, k_not_built);
    return NULL;
  }
  for (i = 0; i < d->count; i++) {
    switch (d->types[i]) {
    case M_STRING:
    case M_NULLABLE_STRING:
      texts[n_texts++] = v[i];
      break;
    case M_STRINGS:
      list = &v[i];
      break;
    case M_INTEGER:
      args[next_integer++].j = int64_value(&v[i]);
      break;
    default: /* M_BOOLEAN */
      args[next_boolean++].z = is_true(&v[i]);
      break;
    }
  }
  args[0].l = texts_pack(env, texts, n_texts, list);
  if (args[0].l != NULL) out = (*env)->NewObjectA(env, *d->cls, *d->init, args);
  kdauth_free(r);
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
    throw_last_error(env, CODE_BIT(CODE_MALFORMED_JWT) | CODE_BIT(CODE_INVALID_PAYLOAD) |
                              CODE_BIT(CODE_NOT_OBJECT));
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
        throw_last_error(env, CODE_BIT(CODE_INVALID_BASE_URL) | CODE_BIT(CODE_INVALID_EMAIL) |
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
  return r == NULL ? NULL : result_of(env, r, &k_claims);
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
  return r == NULL ? NULL : result_of(env, r, &k_policy);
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
  return r == NULL ? NULL : result_of(env, r, &k_login);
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
    if (r == NULL) throw_last_error(env, CODE_BIT(CODE_INVALID_BASE_URL));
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
  if (!class_and_constructor(env, "com/tarnwave/kdauth/Claims", KDAUTH_CONTRACT_CLAIMS_JNI_SIGNATURE, &g_claims,
                             &g_claims_init) ||
      !class_and_constructor(env, "com/tarnwave/kdauth/SessionPolicy", KDAUTH_CONTRACT_POLICY_JNI_SIGNATURE, &g_policy,
                             &g_policy_init) ||
      !class_and_constructor(env, "com/tarnwave/kdauth/LoginRequest", KDAUTH_CONTRACT_LOGIN_JNI_SIGNATURE, &g_login,
                             &g_login_init) ||
      !class_and_constructor(env, "com/tarnwave/kdauth/KdauthException", "(I[B)V", &g_exception,
                             &g_exception_init)) {
    release_classes(env);
    return JNI_ERR;
  }
  return JNI_VERSION_1_6;
}
