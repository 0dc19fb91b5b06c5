/* --json: one object for every run, whatever the input held:
 *   {"input": {...}, "library": {...}, "tokens": [the app's first, ...],
 *    "verdict": {... of the token that decides the exit status},
 *    "policy": {...}, "exitStatus": N, "verified": false, "note": "..."}
 * The manual page documents every member. */
#include "inspect.h"

#include <stdlib.h>
#include <string.h>

/* The limit is compared with each segment's depth in print_json: 64 levels still print indented,
   and 65 in one header or payload make the whole output minified. */
#define MAX_PRETTY_DEPTH 64

/* yyjson string from untrusted bytes: invalid UTF-8 becomes U+FFFD. */
static yyjson_mut_val *mstr(yyjson_mut_doc *d, const char *s) {
    /* NULL becomes JSON null, so callers can pass optional texts such as claims_error without a
       test of their own. */
    if (!s) return yyjson_mut_null(d);
    char *c = utf8_clean(s, strlen(s));
    /* strcpy puts a copy into d, which is why the cleaned text can be freed at once. It also lets
       callers hand in stack buffers and texts they free before d is written. */
    yyjson_mut_val *v = yyjson_mut_strcpy(d, c);
    free(c);
    return v;
}

/* Builds one entry of "times". relative may be NULL, as it is for "now", and raw is the payload's
   own value for the claim, or NULL where there is none to fall back on. */
static yyjson_mut_val *time_obj(yyjson_mut_doc *d, int64_t t, const char *relative, yyjson_val *raw) {
    char iso[64];
    yyjson_mut_val *o = yyjson_mut_obj(d);
    utc_text(t, 1, iso, sizeof iso);
    /* When t is INT64_MIN and the payload's number was kept as raw text, epoch repeats that text
       as the token has it. In every other case, also when raw is NULL or an ordinary number, t
       itself is written. */
    if (t == INT64_MIN && raw && yyjson_is_raw(raw)) yyjson_mut_obj_add_val(d, o, "epoch", yyjson_val_mut_copy(d, raw));
    else yyjson_mut_obj_add_sint(d, o, "epoch", t);
    yyjson_mut_obj_add_strcpy(d, o, "utc", iso);
    yyjson_mut_obj_add_val(d, o, "relative", relative ? mstr(d, relative) : yyjson_mut_null(d));
    return o;
}

/* A decoded segment: each member once, with the library's (the first)
 * value; the others are named in the warnings. */
static yyjson_mut_val *segment_json(yyjson_mut_doc *d, const struct segment *sg) {
    yyjson_val *root = yyjson_doc_get_root(sg->doc);
    /* Without a parsed document the segment appears as its decoded bytes in a string, or as null
       if there are none. A root that is not an object, such as an array, is copied whole, since
       the duplicate check below concerns members only. */
    if (!root) return sg->bytes ? mstr(d, sg->bytes) : yyjson_mut_null(d);
    if (!yyjson_is_obj(root)) return yyjson_val_mut_copy(d, root);
    yyjson_mut_val *o = yyjson_mut_obj(d);
    yyjson_val *k;
    size_t i = 0;
    yyjson_obj_iter it = yyjson_obj_iter_with(root);
    while ((k = yyjson_obj_iter_next(&it))) {
        /* first_of[i] is the index at which the name of member i first occurred. For the names a,
           b, a it holds 0, 1, 0: members 0 and 1 match their own index and stay, member 2 does not
           and is dropped. Without the table, or past its end, a member is kept. */
        int first = !sg->first_of || i >= sg->nmembers || sg->first_of[i] == i;
        /* Counted before the skip, because i must follow the position in the object and not the
           number of members kept. */
        i++;
        if (!first) continue;
        yyjson_mut_obj_add(o, yyjson_val_mut_copy(d, k), yyjson_val_mut_copy(d, yyjson_obj_iter_get_val(k)));
    }
    return o;
}

static yyjson_mut_val *verdict_json(yyjson_mut_doc *d, const struct verdict *v, int sample) {
    yyjson_mut_val *vd = yyjson_mut_obj(d);
    yyjson_mut_obj_add_bool(d, vd, "signedIn", v->signed_in);
    yyjson_mut_obj_add_bool(d, vd, "admin", v->admin);
    yyjson_mut_val *rs = yyjson_mut_arr(d);
    /* The array borrows the reason strings, so the verdict must stay alive until print_json has
       written d. The text below is copied. */
    for (int i = 0; i < v->nreasons; i++) yyjson_mut_arr_add_str(d, rs, v->reasons[i]);
    yyjson_mut_obj_add_val(d, vd, "reasons", rs);
    yyjson_mut_obj_add_val(d, vd, "text", mstr(d, v->text));
    yyjson_mut_obj_add_bool(d, vd, "builtInSample", sample);
    /* This is the status of this one verdict; the top-level exitStatus is the value passed to
       print_json. */
    yyjson_mut_obj_add_int(d, vd, "exitStatus", v->status);
    return vd;
}

/* Shared by the token as found and by the best reading, so both show the same members. The caller
   may add more to the returned object. */
static yyjson_mut_val *token_json(yyjson_mut_doc *d, const char *t, size_t n, const char *fp) {
    yyjson_mut_val *o = yyjson_mut_obj(d);
    char red[48];
    token_ends(t, n, red, sizeof red);
    yyjson_mut_obj_add_val(d, o, "redacted", mstr(d, red));
    /* The length counts the token's original bytes. It can differ from the length of "text", where
       each invalid UTF-8 sequence has been replaced. */
    yyjson_mut_obj_add_uint(d, o, "length", n);
    yyjson_mut_obj_add_strcpy(d, o, "sha256_8", fp);
    /* The full token appears only with this setting; otherwise the output has the shortened form,
       the length and the fingerprint. */
    if (g_show_token) {
        char *c = utf8_clean(t, n);
        yyjson_mut_obj_add_val(d, o, "text", yyjson_mut_strcpy(d, c));
        free(c);
    }
    return o;
}

/* Needs r->f to be set, which print_json checks before the call. index is the report's place
   within its source, so with several sources each one's first report gets the role "app". */
static yyjson_mut_val *report_json(yyjson_mut_doc *d, const struct source *src, const struct report *r,
                                   const struct options *o, size_t index, size_t srci) {
    yyjson_mut_val *root = yyjson_mut_obj(d);
    const struct found *f = r->f;
    yyjson_mut_obj_add_str(d, root, "role", index == 0 ? "app" : "other");

    yyjson_mut_val *iv = yyjson_mut_obj(d);
    yyjson_mut_obj_add_str(d, iv, "source", src->kind);
    yyjson_mut_obj_add_uint(d, iv, "argument", srci + 1);
    {
        yyjson_mut_obj_add_uint(d, iv, "line", f->l->number);
        yyjson_mut_obj_add_uint(d, iv, "lines", f->lines_in);
        yyjson_mut_obj_add_str(d, iv, "kind", f->kind);
        /* joined_lines counts the lines added to the first one, while the output gives the total:
           1 becomes 2, and 0 stays 0 for a token on a single line. */
        yyjson_mut_obj_add_int(d, iv, "joinedLines", f->joined_lines ? f->joined_lines + 1 : 0);
        char *shown = line_as_shown(f, 0);
        /* mstr has to copy the text before it is wiped and freed below. */
        yyjson_mut_obj_add_val(d, iv, "text", mstr(d, shown));
        wipe(shown, strlen(shown));
        free(shown);
        yyjson_mut_obj_add_val(d, iv, "stripped", mstr(d, f->stripped));
        yyjson_mut_obj_add_val(d, iv, "key", *f->key ? mstr(d, f->key) : yyjson_mut_null(d));
        /* via is a bit mask, so several steps can be listed for one line; the array is empty when
           nothing was undone. */
        yyjson_mut_val *tr = yyjson_mut_arr(d);
        if (f->l->via & VIA_PERCENT1) yyjson_mut_arr_add_str(d, tr, "percent-encoding");
        if (f->l->via & VIA_PERCENT2) yyjson_mut_arr_add_str(d, tr, "percent-encoding twice");
        if (f->l->via & VIA_QP) yyjson_mut_arr_add_str(d, tr, "quoted-printable");
        if (f->l->via & VIA_QUOTING) yyjson_mut_arr_add_str(d, tr, "e-mail quoting");
        if (f->log_prefixes) yyjson_mut_arr_add_str(d, tr, "log prefixes");
        yyjson_mut_obj_add_val(d, iv, "transport", tr);
        if (f->l->entry) {
            yyjson_mut_val *h = yyjson_mut_obj(d);
            yyjson_mut_obj_add_uint(d, h, "entry", f->l->entry_no);
            yyjson_mut_obj_add_val(d, h, "description", mstr(d, f->l->entry));
            yyjson_mut_obj_add_val(d, h, "part", mstr(d, f->l->part));
            yyjson_mut_obj_add_str(d, h, "direction", f->l->issued ? "issued" : "sent");
            yyjson_mut_obj_add_val(d, iv, "har", h);
        } else {
            yyjson_mut_obj_add_null(d, iv, "har");
        }
        yyjson_mut_obj_add_val(d, iv, "also", *f->also ? mstr(d, f->also) : yyjson_mut_null(d));
    }
    yyjson_mut_obj_add_val(d, root, "input", iv);

    yyjson_mut_val *app = yyjson_mut_obj(d);
    yyjson_mut_obj_add_bool(d, app, "applies", f->app_applies);
    /* app_finds counts only where the app's search applies. The reason is given in one case alone,
       applies true and finds false; otherwise "why" is null. */
    yyjson_mut_obj_add_bool(d, app, "finds", f->app_applies && f->app_finds);
    yyjson_mut_obj_add_val(d, app, "why", f->app_applies && !f->app_finds ? mstr(d, f->app_why) : yyjson_mut_null(d));
    yyjson_mut_obj_add_val(d, root, "app", app);

    yyjson_mut_val *t = token_json(d, r->token, r->len, r->fingerprint);
    if (*r->bad) {
        yyjson_mut_val *bb = yyjson_mut_obj(d);
        yyjson_mut_obj_add_uint(d, bb, "at", r->bad_at);
        yyjson_mut_obj_add_int(d, bb, "byte", r->bad_byte);
        yyjson_mut_obj_add_val(d, bb, "text", mstr(d, r->bad));
        yyjson_mut_obj_add_val(d, t, "badByte", bb);
    } else {
        yyjson_mut_obj_add_null(d, t, "badByte");
    }
    yyjson_mut_obj_add_val(d, root, "token", t);
    /* The best reading carries its own verdict, but it has no influence on the exit status:
       print_json compares r->v only. */
    if (r->best) {
        yyjson_mut_val *b = token_json(d, r->best->token, r->best->len, r->best->fingerprint);
        yyjson_mut_obj_add_val(d, b, "change", mstr(d, r->best->change));
        yyjson_mut_obj_add_val(d, b, "verdict", verdict_json(d, &r->best->v, 0));
        yyjson_mut_obj_add_bool(d, b, "whatTheAppSees", 0);
        yyjson_mut_obj_add_val(d, root, "bestReading", b);
    } else {
        yyjson_mut_obj_add_null(d, root, "bestReading");
    }

    /* seg[0] is the header and seg[1] the payload. Both are null unless the token has exactly
       three segments, and the same test governs "signature" below. */
    for (int i = 0; i < 2; i++)
        yyjson_mut_obj_add_val(d, root, i ? "payload" : "header",
                               r->segments == 3 ? segment_json(d, &r->seg[i]) : yyjson_mut_null(d));
    if (r->segments == 3) {
        yyjson_mut_val *sg = yyjson_mut_obj(d);
        yyjson_mut_obj_add_uint(d, sg, "length", r->sig_len);
        yyjson_mut_obj_add_bool(d, sg, "verified", 0);
        yyjson_mut_obj_add_val(d, root, "signature", sg);
    } else {
        yyjson_mut_obj_add_null(d, root, "signature");
    }
    yyjson_mut_obj_add_val(d, root, "claims",
                           r->claims_doc ? yyjson_val_mut_copy(d, yyjson_doc_get_root(r->claims_doc)) : yyjson_mut_null(d));
    yyjson_mut_obj_add_val(d, root, "claimsError", mstr(d, r->claims_error));
    yyjson_mut_obj_add_val(d, root, "policy",
                           r->policy_doc ? yyjson_val_mut_copy(d, yyjson_doc_get_root(r->policy_doc)) : yyjson_mut_null(d));
    /* Both cookie members are left out entirely without the option, in contrast to most others,
       which are null when empty. */
    if (o->cookie) {
        struct buf b = {0};
        /* r->cookie only tells whether there is a cookie; the text is built anew through
           add_token_text. If it is NULL, b stays empty and b.p gives null. */
        if (r->cookie) buf_str(&b, app_cookie_key()), buf_str(&b, "="), add_token_text(&b, r->token, r->len, 0);
        yyjson_mut_obj_add_val(d, root, "cookie", mstr(d, b.p));
        yyjson_mut_obj_add_val(d, root, "cookieError", mstr(d, r->cookie_error));
        buf_free(&b);
    }
    yyjson_mut_obj_add_val(d, root, "verdict", verdict_json(d, &r->v, r->is_sample));

    /* One buffer serves all three phrases in turn, which works because time_obj copies the phrase
       before the next is made. */
    char phrase[160];
    /* p is NULL when the payload was not parsed; the lookups below then give NULL and time_obj
       writes the integer. */
    yyjson_val *p = yyjson_doc_get_root(r->seg[1].doc);
    yyjson_mut_val *tm = yyjson_mut_obj(d);
    yyjson_mut_obj_add_val(d, tm, "now", time_obj(d, o->now, NULL, NULL));
    /* A value of 0 stands for an absent exp or iat and gives null. nbf has its own flag, so an nbf
       of 0 is still reported. */
    if (r->have_claims && r->exp != 0) {
        exp_phrase(r->exp, o->now, r->expired, phrase, sizeof phrase);
        yyjson_mut_obj_add_val(d, tm, "exp", time_obj(d, r->exp, phrase, yyjson_obj_get(p, "exp")));
    } else {
        yyjson_mut_obj_add_null(d, tm, "exp");
    }
    if (r->have_claims && r->iat != 0) {
        iat_phrase(r->iat, o->now, phrase, sizeof phrase);
        yyjson_mut_obj_add_val(d, tm, "iat", time_obj(d, r->iat, phrase, yyjson_obj_get(p, "iat")));
    } else {
        yyjson_mut_obj_add_null(d, tm, "iat");
    }
    if (r->has_nbf) {
        nbf_phrase(r->nbf, o->now, phrase, sizeof phrase);
        yyjson_mut_obj_add_val(d, tm, "nbf", time_obj(d, r->nbf, phrase, NULL));
    } else {
        yyjson_mut_obj_add_null(d, tm, "nbf");
    }
    yyjson_mut_obj_add_val(d, root, "times", tm);

    yyjson_mut_val *w = yyjson_mut_arr(d);
    for (int i = 0; i < r->nwarnings; i++) {
        yyjson_mut_val *wo = yyjson_mut_obj(d);
        yyjson_mut_obj_add_str(d, wo, "code", r->warnings[i].code);
        yyjson_mut_obj_add_val(d, wo, "text", mstr(d, r->warnings[i].text));
        yyjson_mut_arr_append(w, wo);
    }
    yyjson_mut_obj_add_val(d, root, "warnings", w);
    return root;
}

/* One object; minified when a segment nests so deep that indenting it would
 * not stay linear. */
int print_json(struct source *src, size_t nsrc, const struct options *o, int status) {
    yyjson_mut_doc *d = yyjson_mut_doc_new(NULL);
    yyjson_mut_val *top = yyjson_mut_obj(d);
    int deep = 0;

    yyjson_mut_val *iv = yyjson_mut_obj(d);
    /* The kind and the HAR flag come from the first source, so nsrc must be at least 1. Line and
       skip counts are summed: sources of 3 and 5 lines give 8. */
    yyjson_mut_obj_add_str(d, iv, "source", src[0].kind);
    yyjson_mut_obj_add_uint(d, iv, "arguments", nsrc);
    size_t lines = 0, skipped = 0;
    for (size_t s = 0; s < nsrc; s++) lines += src[s].ls.physical, skipped += src[s].fs.skipped;
    yyjson_mut_obj_add_uint(d, iv, "lines", lines);
    yyjson_mut_obj_add_bool(d, iv, "har", src[0].ls.har);
    yyjson_mut_obj_add_uint(d, iv, "tokensNotReported", skipped);
    yyjson_mut_obj_add_val(d, top, "input", iv);

    int selftest = library_selftest();
    yyjson_mut_val *lib = yyjson_mut_obj(d);
    yyjson_mut_obj_add_str(d, lib, "version", kdauth_version());
    yyjson_mut_obj_add_int(d, lib, "abi", kdauth_abi_version());
    yyjson_mut_obj_add_int(d, lib, "selftest", selftest);
    yyjson_mut_obj_add_val(d, top, "library", lib);

    yyjson_mut_val *toks = yyjson_mut_arr(d);
    const struct report *decides = NULL;
    for (size_t s = 0; s < nsrc; s++) {
        for (size_t i = 0; i < src[s].nrs; i++) {
            const struct report *r = &src[s].rs[i];
            /* The highest status among the sources' first reports decides, and a tie keeps the
               earlier one: 1, 3, 3 picks the second source. This comes before the test of r->f, so
               that a source without a token can decide too. */
            if (i == 0 && (!decides || r->v.status > decides->v.status)) decides = r;
            if (!r->f) continue;
            /* Once set, deep stays set. Indentation repeats at every level, so n nested levels
               would cost about n * n spaces. */
            deep |= r->seg[0].depth > MAX_PRETTY_DEPTH || r->seg[1].depth > MAX_PRETTY_DEPTH;
            yyjson_mut_arr_append(toks, report_json(d, &src[s], r, o, i, s));
            reset_line_cache();
        }
    }
    yyjson_mut_obj_add_val(d, top, "tokens", toks);
    /* If no source has a report, "verdict" and "policy" are absent and not null. */
    if (decides) {
        yyjson_mut_obj_add_val(d, top, "verdict", verdict_json(d, &decides->v, decides->is_sample));
        yyjson_mut_obj_add_val(d, top, "policy", decides->policy_doc
                                   ? yyjson_val_mut_copy(d, yyjson_doc_get_root(decides->policy_doc)) : yyjson_mut_null(d));
    }
    yyjson_mut_obj_add_int(d, top, "exitStatus", status);
    yyjson_mut_obj_add_bool(d, top, "verified", 0);
    yyjson_mut_obj_add_str(d, top, "note", not_verified);
    yyjson_mut_doc_set_root(d, top);
    /* The sources must still be intact here, since d holds borrowed strings from them. The text is
       a separate allocation, so d can be freed before it is printed. */
    char *text = yyjson_mut_write(d, (deep ? 0 : YYJSON_WRITE_PRETTY_TWO_SPACES) | YYJSON_WRITE_NEWLINE_AT_END, NULL);
    yyjson_mut_doc_free(d);
    /* Nothing has gone to g_out yet at this point, so a failure leaves no partial JSON, and fail's
       result is returned in place of status. */
    if (!text) return fail(EXIT_UNREADABLE, "the JSON report could not be written (out of memory)");
    put_json_text(g_out, text);
    free(text);
    return status;
}
