// The app's own JNI library: C++ that uses the C++ runtime (operator new) and
// calls kdauth, as an app's native code would.
#include <kdauth.h>

extern "C" __attribute__((visibility("default"))) int app_jni_version_length() {
  int *n = new int(0);
  for (const char *v = kdauth_version(); *v; ++v) ++*n;
  int result = *n;
  delete n;
  return result;
}
