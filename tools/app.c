/* Would the app find it? The app finds a token with the library's
 * kdauth_extract_token, and everything said here about that search is
 * learnt from the library on small probes: the cookie name from
 * kdauth_build_cookie_value, the other keys among its suffixes, their order,
 * the bytes a standalone key may follow and the bytes that end a value. */
#include "inspect.h"

#include "../contract/kdauth_contract.h" /* the keys the library is known to take */

#include <stdlib.h>
#include <string.h>

#define MAX_KEYS 8
static const char probe_token[] = "eyJ.eyJ.sig";
static struct {
    int learnt;
    char keys[MAX_KEYS][48]; /* in the order the app looks for them */
    size_t nkeys;
    unsigned char boundary[MAX_KEYS][256]; /* a standalone key counts after this byte */
    int anywhere[MAX_KEYS];                /* ... or after any byte */
    unsigned char ends[256];               /* a value ends at this byte */
    unsigned char alphabet[256];           /* a token may hold this byte */
} app;

/* Whether kdauth_extract_token(text) gives exactly `want`. */
int lib_finds(const char *text, const char *want, size_t n) {
    char *got = kdauth_extract_token(text);
    int same = got && strlen(got) == n && !memcmp(got, want, n);
    kdauth_free(got);
    return same;
}

static int lib_finds3(const char *a, const char *b, const char *c, const char *want, size_t n) {
    struct buf t = {0};
    buf_str(&t, a);
    buf_str(&t, b);
    buf_str(&t, c);
    int r = lib_finds(t.p, want, n);
    buf_free(&t);
    return r;
}

static int probe_key(const char *k) {
    struct buf t = {0};
    buf_str(&t, k);
    buf_str(&t, "=");
    buf_str(&t, probe_token);
    int r = lib_finds(t.p, probe_token, strlen(probe_token));
    buf_free(&t);
    return r;
}

static int key_index(const char *k);

void app_learn(void) {
    if (app.learnt) return;
    app.learnt = 1;
    char *cookie = kdauth_build_cookie_value(probe_token);
    const char *eq = cookie ? strchr(cookie, '=') : NULL;
    if (eq && (size_t)(eq - cookie) < sizeof app.keys[0] && probe_key("")) eq = NULL; /* never: a key has a name */
    if (eq && (size_t)(eq - cookie) < sizeof app.keys[0]) {
        size_t n = (size_t)(eq - cookie);
        /* the cookie name, and each of its suffixes the search also takes on its own */
        for (size_t i = 0; i < n && app.nkeys < MAX_KEYS; i++) {
            char k[48];
            memcpy(k, cookie + i, n - i);
            k[n - i] = '\0';
            if (probe_key(k)) snprintf(app.keys[app.nkeys++], sizeof app.keys[0], "%s", k);
        }
    }
    kdauth_free(cookie);
    /* and the keys the library is known to take, each only if it does */
    static const char *const known[] = {
#define KEY(k) k,
        KDAUTH_CONTRACT_EXTRACTION_KEYS(KEY)
#undef KEY
    };
    for (size_t i = 0; i < sizeof known / sizeof known[0] && app.nkeys < MAX_KEYS; i++) {
        char k[48];
        size_t n = strlen(known[i]);
        if (n < 2 || n > sizeof k || known[i][n - 1] != '=') continue;
        memcpy(k, known[i], n - 1);
        k[n - 1] = '\0';
        if (key_index(k) < 0 && probe_key(k)) snprintf(app.keys[app.nkeys++], sizeof app.keys[0], "%s", k);
    }
    /* their order: which value wins when both are there */
    for (size_t i = 0; i < app.nkeys; i++)
        for (size_t j = i + 1; j < app.nkeys; j++) {
            struct buf t = {0};
            buf_fmt(&t, "%s=eyJ.eyJ.first&%s=eyJ.eyJ.later", app.keys[i], app.keys[j]);
            int j_first = lib_finds(t.p, "eyJ.eyJ.later", 13);
            buf_free(&t);
            if (j_first) {
                char tmp[48];
                memcpy(tmp, app.keys[i], sizeof tmp);
                memcpy(app.keys[i], app.keys[j], sizeof tmp);
                memcpy(app.keys[j], tmp, sizeof tmp);
            }
        }
    for (size_t i = 0; i < app.nkeys; i++) {
        int all = 1;
        for (int c = 1; c < 256; c++) {
            char pre[3] = {'#', (char)c, 0};
            /* a probe text of its own: no other key in it */
            app.boundary[i][c] = (unsigned char)lib_finds3(pre, app.keys[i], "=eyJ.eyJ.sig", probe_token, 11);
            all &= app.boundary[i][c] || c == '#';
        }
        app.anywhere[i] = all;
    }
    if (app.nkeys) {
        for (int c = 1; c < 256; c++) {
            char post[3] = {(char)c, 'x', 0};
            struct buf t = {0};
            buf_fmt(&t, "%s=", app.keys[0]);
            app.ends[c] = (unsigned char)lib_finds3(t.p, probe_token, post, probe_token, strlen(probe_token));
            buf_free(&t);
        }
    }
    app.ends[0] = 1;
    for (int c = 1; c < 256; c++) {
        char t[12] = "eyJ.eyJ.sxg";
        t[9] = (char)c;
        char *v = kdauth_build_cookie_value(t);
        app.alphabet[c] = v != NULL;
        kdauth_free(v);
    }
}

int app_token_byte(int c) {
    app_learn();
    return app.alphabet[c & 0xFF];
}

const char *app_cookie_key(void) {
    app_learn();
    return app.nkeys ? app.keys[0] : "";
}

int app_ends_value(int c) { return app.ends[c & 0xFF]; }

int app_key_boundary(int c) {
    for (size_t i = 0; i < app.nkeys; i++)
        if (!app.anywhere[i]) return app.boundary[i][c & 0xFF];
    return 1;
}

/* A small cache of the keys asked about, so that a paste of many names
 * probes each once. */
#define KEY_CACHE 4096
static struct {
    char name[48];
    signed char answer;
} key_cache[KEY_CACHE];

int app_is_key(const char *k, size_t n) {
    if (n == 0 || n >= 48) return 0;
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; i++) h = (h ^ (unsigned char)k[i]) * 16777619u;
    size_t slot = h % KEY_CACHE;
    if (key_cache[slot].answer && strlen(key_cache[slot].name) == n && !memcmp(key_cache[slot].name, k, n))
        return key_cache[slot].answer > 0;
    char name[48];
    memcpy(name, k, n);
    name[n] = '\0';
    int r = probe_key(name);
    memcpy(key_cache[slot].name, name, n + 1);
    key_cache[slot].answer = r ? 1 : -1;
    return r;
}

static void char_name(int c, char *out, size_t cap) {
    if (c == ' ') snprintf(out, cap, "a space");
    else if (c == '\t') snprintf(out, cap, "a tab");
    else if (c > 0x20 && c < 0x7F) snprintf(out, cap, "`%c`", c);
    else snprintf(out, cap, "byte 0x%02x", c);
}

/* "`?`, `&`, `;` or a space": the bytes of `set` among the printable ones, a
 * tab and a space; with `rest`, white space is left out and `rest` ends the list. */
static void list_bytes(const unsigned char *set, const char *rest, char *out, size_t cap) {
    int hits[128], n = 0;
    for (int c = 0x09; c < 0x7F; c++)
        if ((c == '\t' || c >= 0x20) && !(rest && is_space(c)) && set[c]) hits[n++] = c;
    out[0] = '\0';
    for (int i = 0; i < n; i++) {
        char nm[16];
        size_t k = strlen(out);
        char_name(hits[i], nm, sizeof nm);
        snprintf(out + k, cap - k, "%s%s", i == 0 ? "" : i == n - 1 && !rest ? " or " : ", ", nm);
    }
    if (rest) {
        size_t k = strlen(out);
        snprintf(out + k, cap - k, "%s%s", n && *rest ? " or " : "", rest);
    }
}

/* "`qd_token=` or `token=`" */
static void list_keys(char *out, size_t cap, const char *last_word) {
    out[0] = '\0';
    for (size_t i = 0; i < app.nkeys; i++) {
        size_t k = strlen(out);
        snprintf(out + k, cap - k, "%s`%s=`", i == 0 ? "" : i + 1 == app.nkeys ? last_word : ", ", app.keys[i]);
    }
    if (!app.nkeys) snprintf(out, cap, "(the library takes no key)");
}

static int key_index(const char *k) {
    for (size_t i = 0; i < app.nkeys; i++)
        if (!strcmp(app.keys[i], k)) return (int)i;
    return -1;
}

/* Sets f->app_finds, and f->app_why when the app would not find the token,
 * each reason checked against kdauth_extract_token on a small probe. */
void judge_app(struct found *f) {
    app_learn();
    f->app_finds = lib_finds(f->context, f->token, f->len);
    if (f->app_finds || !f->app_applies) return;
    char *w = f->app_why, list[200], nm[16], keys[160];
    size_t cap = sizeof f->app_why;
    const char *K = f->key;
    const char *c = f->context;
    size_t clen = strlen(c);
    const char *cookie = app.nkeys ? app.keys[0] : "";
    list_keys(keys, sizeof keys, " or ");
    if (f->joined_lines || f->joined_spaces) {
        snprintf(w, cap, "the token is broken by %s: the app's value ends at white space, so it would see only a part",
                 f->joined_lines ? "line ends" : "spaces");
        return;
    }
    if (!*K) {
        snprintf(w, cap, "there is no %s in front of it: the app takes only the value of one of those keys", keys);
        return;
    }
    for (size_t i = 0; i < f->len; i++) {
        unsigned char b = (unsigned char)f->token[i];
        if (b == '.' || app_token_byte(b)) continue;
        unsigned char ends[256];
        memcpy(ends, app.ends, sizeof ends);
        char_name(b, nm, sizeof nm);
        list_bytes(ends, ends[' '] ? "white space" : "", list, sizeof list);
        snprintf(w, cap, "the value runs on into %s (byte %zu): for the app a value ends only at %s, so it takes the "
                 "%s too, and a value with it is not of token shape", nm, i, list, nm);
        return;
    }
    if (!lib_finds3(K, "=", f->token, f->token, f->len)) {
        struct buf ck = {0};
        buf_fmt(&ck, "%s=", cookie);
        int shaped = lib_finds3(ck.p, f->token, "", f->token, f->len);
        buf_free(&ck);
        if (!shaped) {
            snprintf(w, cap, "the value does not have token shape, and the app takes only a value of token shape");
            return;
        }
        for (size_t i = 0; i < app.nkeys; i++)
            if (strlen(K) == strlen(app.keys[i]) && strcmp(K, app.keys[i]) != 0) {
                size_t k = 0;
                while (K[k] && lower((unsigned char)K[k]) == lower((unsigned char)app.keys[i][k])) k++;
                if (!K[k]) {
                    snprintf(w, cap, "`%s=` is not the key `%s=`: the app matches its keys case for case", K, app.keys[i]);
                    return;
                }
            }
        for (size_t i = 0; i < app.nkeys; i++) {
            size_t kn = strlen(K), an = strlen(app.keys[i]);
            if (kn > an && !strcmp(K + kn - an, app.keys[i])) {
                snprintf(w, cap, "`%s=` is not the key `%s=`", K, app.keys[i]);
                return;
            }
        }
        list_keys(keys, sizeof keys, " nor ");
        snprintf(w, cap, "`%s=` is %s%s, the only key%s the app looks for", K, app.nkeys > 1 ? "neither " : "not ", keys,
                 app.nkeys > 1 ? "s" : "");
        return;
    }
    size_t kat = f->key_at, vat = kat + strlen(K) + 1;
    if (vat < f->tok_at && vat < clen) {
        char_name((unsigned char)c[vat], nm, sizeof nm);
        snprintf(w, cap, "the value starts with %s: the app takes a value as it stands, wrappers included", nm);
        return;
    }
    int ki = key_index(K);
    if (ki >= 0 && !app.anywhere[ki] && kat > 0 && !app.boundary[ki][(unsigned char)c[kat - 1]]) {
        char_name((unsigned char)c[kat - 1], nm, sizeof nm);
        list_bytes(app.boundary[ki], NULL, list, sizeof list);
        snprintf(w, cap, "the `%s=` after %s does not count: the app accepts it only at the start or after %s", K, nm, list);
        return;
    }
    size_t after = f->tok_at + f->len;
    if (after < clen && !app_ends_value((unsigned char)c[after])) {
        char_name((unsigned char)c[after], nm, sizeof nm);
        unsigned char ends[256];
        memcpy(ends, app.ends, sizeof ends);
        list_bytes(ends, ends[' '] ? "white space" : "", list, sizeof list);
        snprintf(w, cap, "the value runs on into %s: for the app a value ends only at %s", nm, list);
        return;
    }
    /* a key the app looks for first, with a value of token shape */
    char *got = kdauth_extract_token(c);
    if (got && ki > 0) {
        for (int i = 0; i < ki; i++) {
            struct buf kk = {0};
            buf_fmt(&kk, "%s=", app.keys[i]);
            const char *at = strstr(c, kk.p);
            int wins = at && !strncmp(at + kk.n, got, strlen(got));
            buf_free(&kk);
            if (wins) {
                snprintf(w, cap, "the app takes the `%s=` value (byte %zu) first: it wins over every `%s=`", app.keys[i],
                         (size_t)(at - c), K);
                kdauth_free(got);
                return;
            }
        }
    }
    /* only the first occurrence of a key is examined */
    if (ki >= 0) {
        struct buf kk = {0};
        buf_fmt(&kk, "%s=", K);
        const char *first = strstr(c, kk.p);
        buf_free(&kk);
        size_t at = first ? (size_t)(first - c) : kat;
        for (size_t i = 0; at < kat && i < app.nkeys; i++) {
            size_t an = strlen(app.keys[i]), kn = strlen(K);
            if (an > kn && !strcmp(app.keys[i] + an - kn, K) && at >= an - kn &&
                !memcmp(first - (an - kn), app.keys[i], an - kn)) {
                snprintf(w, cap, "the first `%s=` is the one inside the `%s=` at byte %zu: the app examines only "
                         "the first occurrence of each key", K, app.keys[i], at - (an - kn));
                kdauth_free(got);
                return;
            }
        }
        if (at < kat) {
            snprintf(w, cap, "an earlier `%s=` (byte %zu) comes first: the app examines only the first occurrence of "
                     "each key", K, at);
            kdauth_free(got);
            return;
        }
    }
    if (got) {
        char r[48], fp[9];
        token_ends(got, strlen(got), r, sizeof r);
        sha256_8(got, strlen(got), fp);
        snprintf(w, cap, "the app finds another value first (%s, SHA-256 %s)", r, fp);
    } else {
        snprintf(w, cap, "the app finds no token in this text");
    }
    kdauth_free(got);
}
