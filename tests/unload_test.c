/* Unloading the library while threads use it, and loading it again many
 * times:
 *
 *   1. several threads write and read their last error; all but one end;
 *   2. the library is closed while that one thread is still alive; it reads
 *      its last error once more (the text stays until the thread ends) and
 *      ends afterwards;
 *   3. 2,000 cycles of dlopen, calls, dlclose;
 *   4. a thread key can still be created, and a new thread can still use the
 *      last error and end.
 *
 * Under emulated thread-local storage each thread's last-error buffer hangs
 * on a thread key of the C library, with a destructor in the TLS runtime that
 * is linked into the library. If dlclose unmapped that code, step 2 would
 * crash at the thread's end, and a key left behind by every unloaded copy
 * would run out in step 3.
 *
 *   kdauth_unload_test LIBRARY_FILE
 *
 * The program does not link the library: it opens the file it is given, so
 * it runs against any build of it. Prints one line and exits 0 when all is
 * well; anything else is a failure.
 */
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kdauth.h"

enum { kThreads = 4, kCycles = 2000 };

typedef __typeof__(&kdauth_build_cookie_value) cookie_fn;
typedef __typeof__(&kdauth_last_error) last_error_fn;
typedef __typeof__(&kdauth_free) free_fn;

struct api {
  void *handle;
  cookie_fn build_cookie_value;
  last_error_fn last_error;
  free_fn release;
};

static const char *g_path;

static void die(const char *what, const char *detail) {
  fprintf(stderr, "unload: %s%s%s\n", what, detail ? ": " : "", detail ? detail : "");
  exit(1);
}

/* dlsym's object pointer into a function pointer without a cast between
 * the two kinds of pointer. */
static void bind(void *handle, const char *name, void *fn, size_t size) {
  void *sym = dlsym(handle, name);
  if (sym == NULL || size != sizeof sym) die("missing export", name);
  memcpy(fn, &sym, size);
}

static void open_api(struct api *api) {
  api->handle = dlopen(g_path, RTLD_NOW | RTLD_LOCAL);
  if (api->handle == NULL) die("dlopen failed", dlerror());
  bind(api->handle, "kdauth_build_cookie_value", &api->build_cookie_value,
       sizeof api->build_cookie_value);
  bind(api->handle, "kdauth_last_error", &api->last_error, sizeof api->last_error);
  bind(api->handle, "kdauth_free", &api->release, sizeof api->release);
}

static void close_api(struct api *api) {
  if (dlclose(api->handle) != 0) die("dlclose failed", dlerror());
  memset(api, 0, sizeof *api);
}

/* Writes the calling thread's last error, reads it, then empties it with a
 * successful call. */
static void touch_last_error(const struct api *api) {
  if (api->build_cookie_value(NULL) != NULL) die("a NULL token gave a cookie", NULL);
  if (strcmp(api->last_error(), "invalid jwt") != 0) die("last error", api->last_error());
  char *cookie = api->build_cookie_value("eyJhbGciOiJub25lIn0.eyJzdWIiOiJ4In0.c2ln");
  if (cookie == NULL) die("no cookie for a valid token", api->last_error());
  api->release(cookie);
  if (api->last_error()[0] != '\0') die("last error not emptied", api->last_error());
}

/* Phase 1: each worker touches its last error, says so, then waits until
 * it is allowed to end. */
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_changed = PTHREAD_COND_INITIALIZER;
static int g_touched;
static int g_may_end[kThreads];

struct worker_arg {
  const struct api *api;
  int index;
};

static void *worker(void *arg) {
  const struct worker_arg *w = arg;
  int index = w->index;
  const char *text;
  touch_last_error(w->api);
  /* leave a message to read back after the library is closed */
  if (w->api->build_cookie_value("") != NULL) die("an empty token gave a cookie", NULL);
  text = w->api->last_error();
  pthread_mutex_lock(&g_lock);
  g_touched++;
  pthread_cond_broadcast(&g_changed);
  while (!g_may_end[index]) pthread_cond_wait(&g_changed, &g_lock);
  pthread_mutex_unlock(&g_lock);
  /* no call into the library from here on; the buffer stays this thread's
   * until it ends, closed library or not */
  if (strcmp(text, "invalid jwt") != 0) die("the buffer changed", text);
  return NULL;
}

static void *touch_and_end(void *arg) {
  touch_last_error(arg);
  return NULL;
}

static void allow_to_end(int index) {
  pthread_mutex_lock(&g_lock);
  g_may_end[index] = 1;
  pthread_cond_broadcast(&g_changed);
  pthread_mutex_unlock(&g_lock);
}

static void start(pthread_t *thread, void *(*fn)(void *), void *arg) {
  if (pthread_create(thread, NULL, fn, arg) != 0) die("pthread_create failed", NULL);
}

static void join(pthread_t thread) {
  if (pthread_join(thread, NULL) != 0) die("pthread_join failed", NULL);
}

int main(int argc, char **argv) {
  struct api api;
  pthread_t threads[kThreads];
  struct worker_arg args[kThreads];
  pthread_key_t key;
  int i;

  if (argc != 2) {
    fprintf(stderr, "usage: %s LIBRARY_FILE\n", argv[0]);
    return 2;
  }
  g_path = argv[1];

  /* 1: every worker and the main thread touch their last error; all workers
   * but the last end while the library is loaded */
  open_api(&api);
  touch_last_error(&api);
  for (i = 0; i < kThreads; i++) {
    args[i].api = &api;
    args[i].index = i;
    start(&threads[i], worker, &args[i]);
  }
  pthread_mutex_lock(&g_lock);
  while (g_touched < kThreads) pthread_cond_wait(&g_changed, &g_lock);
  pthread_mutex_unlock(&g_lock);
  for (i = 0; i < kThreads - 1; i++) {
    allow_to_end(i);
    join(threads[i]);
  }

  /* 2: closed with the last worker alive; it ends afterwards */
  close_api(&api);
  allow_to_end(kThreads - 1);
  join(threads[kThreads - 1]);

  /* 3 */
  for (i = 0; i < kCycles; i++) {
    open_api(&api);
    touch_last_error(&api);
    close_api(&api);
  }

  /* 4: the C library still has thread keys to give, and the library still
   * works on a new thread that ends while it is loaded */
  if (pthread_key_create(&key, NULL) != 0) die("no thread key left after the cycles", NULL);
  pthread_key_delete(key);
  open_api(&api);
  start(&threads[0], touch_and_end, &api);
  join(threads[0]);
  close_api(&api);

  printf("unload: %d threads, closed with one alive, %d load/unload cycles: ok\n", kThreads,
         kCycles);
  return 0;
}
