/* The input as lines to search. What a transport did to the text is undone
 * here and recorded, so that the report can say so: the values of a HAR
 * file (its JSON escapes undone), quoted-printable (=3D, soft line breaks),
 * e-mail quoting ("> " and "> > " before wrapped lines) and percent-encoding
 * (once or twice; the decoded copy is searched beside the line as pasted). */
#include "inspect.h"

#include <stdlib.h>
#include <string.h>

static char *own(struct lines *ls, char *p) {
    ls->owned = grow(ls->owned, &ls->capowned, ls->nowned + 1, sizeof *ls->owned);
    ls->owned[ls->nowned++] = p;
    return p;
}

static struct line *add_line(struct lines *ls, const char *s, size_t n, size_t number) {
    ls->v = grow(ls->v, &ls->cap, ls->n + 1, sizeof *ls->v);
    struct line *l = &ls->v[ls->n++];
    memset(l, 0, sizeof *l);
    l->s = l->raw = s;
    l->n = l->raw_n = n;
    l->number = number;
    return l;
}

static int hexval(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/* Percent-decodes the n bytes at s; NULL when nothing in it is encoded. */
static char *percent_decoded(const char *s, size_t n, size_t *out_n) {
    char *d = NULL;
    size_t o = 0;
    for (size_t i = 0; i < n; i++) {
        WORK(1);
        if (s[i] == '%' && i + 2 < n + 0 && hexval((unsigned char)s[i + 1]) >= 0 && hexval((unsigned char)s[i + 2]) >= 0) {
            if (!d) {
                d = alloc_n(n);
                memcpy(d, s, i);
                o = i;
            }
            d[o++] = (char)(hexval((unsigned char)s[i + 1]) * 16 + hexval((unsigned char)s[i + 2]));
            i += 2;
        } else if (d) {
            d[o++] = s[i];
        }
    }
    if (!d) return NULL;
    d[o] = '\0';
    *out_n = o;
    return d;
}

/* Whether the text is quoted-printable: it says so, or it holds "=3D" (a
 * key=value in quoted-printable) beside a soft line break. */
static int looks_qp(const char *s, size_t n) {
    if (contains_ci(s, n, "content-transfer-encoding: quoted-printable")) return 1;
    int eq3d = 0, soft = 0;
    for (size_t i = 0; i + 2 < n && !(eq3d && soft); i++) {
        WORK(1);
        if (s[i] != '=') continue;
        if (s[i + 1] == '3' && (s[i + 2] == 'D' || s[i + 2] == 'd')) eq3d = 1;
        if (s[i + 1] == '\n' || (s[i + 1] == '\r' && s[i + 2] == '\n')) soft = 1;
    }
    return eq3d && soft;
}

/* Undoes quoted-printable; `starts[k]` is the input line on which output line k begins. */
static char *qp_decoded(const char *s, size_t n, size_t *out_n) {
    char *d = alloc_n(n);
    size_t o = 0;
    for (size_t i = 0; i < n; i++) {
        WORK(1);
        if (s[i] == '=' && i + 1 < n && s[i + 1] == '\n') {
            i += 1;
            continue;
        }
        if (s[i] == '=' && i + 2 < n && s[i + 1] == '\r' && s[i + 2] == '\n') {
            i += 2;
            continue;
        }
        if (s[i] == '=' && i + 2 < n && hexval((unsigned char)s[i + 1]) >= 0 && hexval((unsigned char)s[i + 2]) >= 0) {
            d[o++] = (char)(hexval((unsigned char)s[i + 1]) * 16 + hexval((unsigned char)s[i + 2]));
            i += 2;
            continue;
        }
        d[o++] = s[i];
    }
    d[o] = '\0';
    *out_n = o;
    return d;
}

/* The e-mail quoting at the start of a line: ">", "> > ", ">>" and the spaces after. */
static size_t quoting(const char *s, size_t n) {
    size_t i = 0, q = 0;
    while (i < n && (s[i] == '>' || (s[i] == ' ' && q))) {
        if (s[i] == '>') q = i + 1;
        i++;
    }
    if (!q) return 0;
    while (q < n && s[q] == ' ') q++;
    return q;
}

/* Adds the lines of a text: e-mail quoting taken off the front, and a
 * percent-decoded copy (and a twice-decoded one) after each line that has
 * percent-encoding in it. */
static void split(struct lines *ls, const char *text, size_t len, unsigned via, const size_t *numbers) {
    size_t number = 1;
    for (const char *p = text, *end = text + len; p < end || (p == text && len == 0);) {
        const char *e = memchr(p, '\n', (size_t)(end - p));
        if (!e) e = end;
        size_t n = (size_t)(e - p);
        if (n && p[n - 1] == '\r') n--;
        size_t q = quoting(p, n);
        struct line *l = add_line(ls, p + q, n - q, numbers ? numbers[number - 1] : number);
        l->raw = p, l->raw_n = n;
        l->quote = q;
        l->via = via | (q ? VIA_QUOTING : 0);
        size_t lnum = l->number;
        unsigned lvia = l->via; /* l moves when the array grows */
        size_t dn;
        char *d = percent_decoded(p + q, n - q, &dn);
        if (d) {
            struct line *c = add_line(ls, own(ls, d), dn, lnum);
            c->raw = p, c->raw_n = n;
            c->via = lvia | VIA_PERCENT1;
            size_t d2n;
            char *d2 = percent_decoded(d, dn, &d2n);
            if (d2 && memchr(d, '%', dn)) {
                struct line *c2 = add_line(ls, own(ls, d2), d2n, lnum);
                c2->raw = p, c2->raw_n = n;
                c2->via = lvia | VIA_PERCENT2;
            } else {
                free(d2);
            }
        }
        number++;
        if (e >= end) break;
        p = e + 1;
    }
}

/*---- HAR ----*/

static const char *har_str(yyjson_val *o, const char *k) {
    yyjson_val *v = yyjson_obj_get(o, k);
    return yyjson_is_str(v) ? yyjson_get_str(v) : NULL;
}

static void har_value(struct lines *ls, const char *entry, size_t no, const char *part, const char *name,
                      const char *value, int issued) {
    struct buf b = {0};
    if (name) buf_str(&b, name), buf_str(&b, ": ");
    buf_str(&b, value);
    struct line *l = add_line(ls, own(ls, b.p ? b.p : dup_s("")), b.n, 1);
    l->via = VIA_HAR;
    l->entry = entry;
    l->part = part;
    l->entry_no = no;
    l->issued = issued;
    /* a value may still be percent-encoded (a URL) */
    size_t dn;
    char *d = percent_decoded(l->s, l->n, &dn);
    if (d) {
        struct line c = *l; /* l moves when the array grows */
        struct line *cl = add_line(ls, own(ls, d), dn, 1);
        *cl = c;
        cl->s = d, cl->n = dn;
        cl->via |= VIA_PERCENT1;
        size_t d2n;
        char *d2 = percent_decoded(d, dn, &d2n);
        if (d2) {
            struct line *c2 = add_line(ls, own(ls, d2), d2n, 1);
            *c2 = c;
            c2->s = d2, c2->n = d2n;
            c2->via |= VIA_PERCENT2;
        }
    }
}

static void har_headers(struct lines *ls, const char *entry, size_t no, yyjson_val *hs, const char *side, int issued) {
    size_t i, max;
    yyjson_val *h;
    yyjson_arr_foreach(hs, i, max, h) {
        const char *name = har_str(h, "name"), *value = har_str(h, "value");
        if (!name || !value) continue;
        struct buf p = {0};
        buf_fmt(&p, "%s header ", side);
        struct buf nm = {0};
        size_t nl = strlen(name);
        redact_append(&nm, name, 0, nl > 40 ? char_floor(name, nl, 40) : nl, NULL, 1);
        buf_add(&p, nm.p ? nm.p : "", nm.n);
        buf_free(&nm);
        har_value(ls, entry, no, own(ls, p.p), name, value, issued);
    }
}

/* A HAR file: one line per value that may hold a token, each knowing its entry. */
static int har_lines(struct lines *ls, const char *text, size_t len) {
    size_t a = 0;
    while (a < len && is_space((unsigned char)text[a])) a++;
    if (a >= len || text[a] != '{' || !contains_ci(text, len < 4096 ? len : 4096, "\"log\"")) return 0;
    yyjson_doc *doc = yyjson_read(text, len, 0);
    yyjson_val *entries = yyjson_obj_get(yyjson_obj_get(yyjson_doc_get_root(doc), "log"), "entries");
    if (!yyjson_is_arr(entries)) {
        yyjson_doc_free(doc);
        return 0;
    }
    ls->har = 1;
    ls->har_entries = yyjson_arr_size(entries);
    size_t i, max;
    yyjson_val *e;
    yyjson_arr_foreach(entries, i, max, e) {
        yyjson_val *rq = yyjson_obj_get(e, "request"), *rs = yyjson_obj_get(e, "response");
        const char *method = har_str(rq, "method"), *url = har_str(rq, "url");
        yyjson_val *status = yyjson_obj_get(rs, "status");
        struct buf eb = {0}, ub = {0};
        if (url) {
            struct spans sp = {0};
            find_secret_values(url, strlen(url), &sp, 0);
            redact_append(&ub, url, 0, strlen(url), &sp, 1);
            free(sp.v);
        }
        buf_fmt(&eb, "entry %zu of %zu (", i + 1, max);
        struct buf m = {0};
        if (method) esc_text(&m, method, strlen(method) > 16 ? 16 : strlen(method), 0);
        buf_str(&eb, m.p ? m.p : "?");
        buf_free(&m);
        buf_str(&eb, " ");
        buf_add(&eb, ub.p ? ub.p : "?", ub.p ? (ub.n > 120 ? char_floor(ub.p, ub.n, 120) : ub.n) : 1);
        if (ub.n > 120) buf_str(&eb, "...");
        buf_free(&ub);
        if (yyjson_is_int(status)) buf_fmt(&eb, ", %lld)", (long long)yyjson_get_sint(status));
        else buf_str(&eb, ")");
        const char *entry = own(ls, eb.p);
        if (url) har_value(ls, entry, i + 1, "request URL", NULL, url, 0);
        har_headers(ls, entry, i + 1, yyjson_obj_get(rq, "headers"), "request", 0);
        har_headers(ls, entry, i + 1, yyjson_obj_get(rs, "headers"), "response", 1);
        const char *post = har_str(yyjson_obj_get(rq, "postData"), "text");
        if (post) har_value(ls, entry, i + 1, "request body", NULL, post, 0);
        const char *body = har_str(yyjson_obj_get(rs, "content"), "text");
        if (body) har_value(ls, entry, i + 1, "response body", NULL, body, 1);
        const char *redirect = har_str(rs, "redirectURL");
        if (redirect && *redirect) har_value(ls, entry, i + 1, "response redirect", NULL, redirect, 1);
    }
    yyjson_doc_free(doc); /* every value was copied */
    return 1;
}

void make_lines(const char *text, size_t len, struct lines *ls) {
    memset(ls, 0, sizeof *ls);
    if (len >= 3 && !memcmp(text, "\xEF\xBB\xBF", 3)) text += 3, len -= 3, ls->bom = 1;
    size_t nl = 1;
    for (size_t i = 0; i < len; i++) nl += text[i] == '\n';
    if (len && text[len - 1] == '\n') nl--;
    ls->physical = nl;
    if (har_lines(ls, text, len)) return;
    if (looks_qp(text, len)) {
        /* the line each decoded line starts on */
        size_t dn;
        char *d = own(ls, qp_decoded(text, len, &dn));
        size_t outl = 1;
        for (size_t i = 0; i < dn; i++) outl += d[i] == '\n';
        size_t *numbers = calloc(outl + 1, sizeof *numbers);
        if (!numbers) die_oom();
        size_t k = 0, phys = 1;
        numbers[k++] = 1;
        for (size_t i = 0; i < len; i++) {
            if (text[i] != '\n') continue;
            phys++;
            int soft = (i > 0 && text[i - 1] == '=') || (i > 1 && text[i - 1] == '\r' && text[i - 2] == '=');
            if (!soft && k < outl) numbers[k++] = phys;
        }
        while (k <= outl) numbers[k++] = phys;
        split(ls, d, dn, VIA_QP, numbers);
        free(numbers);
        return;
    }
    split(ls, text, len, 0, NULL);
}

void free_lines(struct lines *ls) {
    for (size_t i = 0; i < ls->nowned; i++) free(ls->owned[i]);
    free(ls->owned);
    free(ls->v);
    memset(ls, 0, sizeof *ls);
}
