/*
 * kdauth-consumer: links the installed library and checks that the header
 * and the library it finds at run time belong together and work.
 * Prints "kdauth-consumer: ok" and exits 0 when they do.
 */
#include <stdio.h>
#include <string.h>

#include <kdauth.h>

int main(void) {
    int failures = 0;

    if (strcmp(kdauth_version(), KDAUTH_VERSION_STRING) != 0 ||
        kdauth_abi_version() != KDAUTH_ABI_VERSION) {
        fprintf(stderr, "header %s/%d, library %s/%d\n", KDAUTH_VERSION_STRING,
                KDAUTH_ABI_VERSION, kdauth_version(), kdauth_abi_version());
        failures++;
    }
    if (kdauth_selftest() != 0) {
        fputs("self-test failed\n", stderr);
        failures++;
    }

    char *policy = kdauth_session_policy_json(NULL, 0, NULL, NULL);
    if (!policy || strncmp(policy, "{\"mode\":\"guest\",", 16) != 0) {
        fprintf(stderr, "guest policy: %s\n", policy ? policy : "NULL");
        failures++;
    }
    kdauth_free(policy);

    char *url = kdauth_build_web_login_url("https://auth.example/", "app://done");
    if (!url || strcmp(url, "https://auth.example/login?redirect=app%3A%2F%2Fdone") != 0) {
        fprintf(stderr, "login url: %s\n", url ? url : "NULL");
        failures++;
    }
    kdauth_free(url);

    if (failures) return 1;
    printf("kdauth-consumer: ok (kdauth %s)\n", kdauth_version());
    return 0;
}
