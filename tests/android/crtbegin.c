/* Stand-in for the NDK's crtbegin_so.o (and, built with KDAUTH_CRT_EXE, its
 * crtbegin_dynamic.o), from the same public bionic sources.
 *
 * crtbegin_so.o starts every shared library the NDK links:
 *   - __dso_handle, the handle that __cxa_atexit registrations carry;
 *   - on dlclose, __cxa_finalize(&__dso_handle) runs those registrations;
 *   - last of all, __emutls_unregister_key(): compiler-rt's emulated-TLS
 *     helper defines it when built for bionic and deletes its thread key
 *     there; otherwise this weak, empty one is taken;
 *   - the note that names the API level the file was built for.
 * crtbegin_dynamic.o starts executables; here it exists only so that CMake's
 * compiler checks can link theirs (nothing built with it runs here). */
#ifndef KDAUTH_ANDROID_API
#error "define KDAUTH_ANDROID_API"
#endif

__attribute__((visibility("hidden"))) void *__dso_handle = &__dso_handle;

#ifdef KDAUTH_CRT_EXE
extern int main(int argc, char **argv, char **envp);
extern void exit(int status) __attribute__((noreturn));
void _start(void) { exit(main(0, 0, 0)); }
#else
extern void __cxa_finalize(void *dso);

__attribute__((destructor)) static void on_dlclose(void) { __cxa_finalize(&__dso_handle); }

__attribute__((weak, visibility("hidden"))) void __emutls_unregister_key(void) {}

/* priority 0: after every other destructor of the library */
__attribute__((destructor(0))) static void on_dlclose_late(void) { __emutls_unregister_key(); }
#endif

/* .note.android.ident: name "Android", type 1, the API level */
__attribute__((section(".note.android.ident"), aligned(4), used)) static const struct {
  int namesz, descsz, type;
  char name[8];
  int api;
} android_ident = {8, 4, 1, "Android", KDAUTH_ANDROID_API};
