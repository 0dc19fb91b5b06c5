/* The library's verdict on a token, and what is shown beside it: the
 * decoded segments (for display only), the times and the warnings. Nothing
 * decoded here takes part in a verdict. */
#include "inspect.h"

#include "../contract/kdauth_contract.h" /* the library's last-error texts */

#include <stdlib.h>
#include <string.h>

/* Fills a report in stages that build on each other. inspect() asks the library for claims and a
   policy, notes the first bad byte, decodes header and payload for display and collects warnings.
   word_verdict() then turns the library's answers into text, reasons and an exit status, and
   best_reading() repeats that wording for a repaired token when the given one was refused and
   holds a bad byte. The stages share one struct report, which must start zeroed: counters, flags
   and pointers are tested without being set first. free_report() releases what the report owns. */
const char not_verified[] =
    "nothing was verified: the signature is never checked, anyone can make a token like "
    "this one; only the server that receives it can tell whether it is genuine";

#define COOKIE_LIMIT 4096
#define HEADER_LIMIT 8192

/*---- the segments, decoded for display ----*/

/* Asks the library what it would make of `seg` as a payload: a JSON object,
 * another JSON text or bytes, not base64url, or not token characters (or
 * nothing it says: a text this inspector does not know, or no memory). The
 * header and signature are never decoded by the library itself, so this is
 * how the header gets the library's own reading. */
static enum seg_state probe_segment(const char *seg, size_t n) {
    /* Two bytes in front and two behind make n + 4; alloc_n adds the byte for the NUL that the
       last memcpy brings along. */
    char *probe = alloc_n(n + 4);
    probe[0] = 'x', probe[1] = '.';
    memcpy(probe + 2, seg, n);
    memcpy(probe + 2 + n, ".x", 3);
    /* The time passed is 0 because just the presence of claims matters here, not what they say
       about expiry. */
    char *claims = kdauth_parse_jwt_claims_json(probe, 0);
    const char *err = kdauth_last_error();
    /* Claims are tested before the error text, so a text is compared only when this parse failed.
       SEG_NOT_READ collects each text that matches none of the three known ones. */
    enum seg_state st = claims ? SEG_OBJECT
                       : !strcmp(err, KDAUTH_TEXT_NOT_OBJECT) ? SEG_NOT_OBJECT
                       : !strcmp(err, KDAUTH_TEXT_INVALID_PAYLOAD) ? SEG_NOT_BASE64
                       : !strcmp(err, KDAUTH_TEXT_MALFORMED_JWT) ? SEG_BAD_CHARS
                       : SEG_NOT_READ;
    kdauth_free(claims);
    free(probe);
    return st;
}

/* base64url without padding, leftover bits ignored; only called on segments
 * the library decoded. */
static char *b64url_decode(const char *s, size_t n, size_t *out_len) {
    while (n > 0 && s[n - 1] == '=') n--;
    /* Four characters give three bytes, so n bytes are more than enough, and alloc_n's extra byte
       takes the terminator. */
    char *out = alloc_n(n);
    uint32_t acc = 0;
    int bits = 0;
    size_t o = 0;
    for (size_t i = 0; i < n; i++) {
        int c = (unsigned char)s[i], v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '-') v = 62;
        else if (c == '_') v = 63;
        else continue;
        /* Only the low bits of acc still count, so older bits may fall off the top. For "eyJ" the
           values are 30, 50 and 9: after two of them acc is 1970 with 12 bits, and 1970 >> 4 gives
           123, `{`. The third makes 10 bits and yields 34, a double quote; the 2 bits left over
           are dropped. */
        acc = acc << 6 | (uint32_t)v;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out[o++] = (char)(acc >> bits & 0xFF);
        }
    }
    /* The terminator is not counted in *out_len. Decoded bytes may hold zeros themselves, so
       callers must go by the length. */
    out[o] = '\0';
    *out_len = o;
    return out;
}

/* The deepest nesting of a JSON text (strings skipped). */
static size_t json_depth(const char *s, size_t n) {
    /* Brackets are counted without matching their kinds, as the bytes need not be valid JSON.
       {"a":[1,"]"]} gives 2: the bracket inside the string is passed over. */
    size_t d = 0, max = 0;
    int in_str = 0;
    for (size_t i = 0; i < n; i++) {
        char c = s[i];
        if (in_str) {
            /* Stepping over the byte after a backslash keeps an escaped quote from ending the
               string early. */
            if (c == '\\') i++;
            else if (c == '"') in_str = 0;
        } else if (c == '"') {
            in_str = 1;
        } else if (c == '[' || c == '{') {
            if (++d > max) max = d;
        } else if ((c == ']' || c == '}') && d) {
            /* The test of d in the condition above keeps a stray closing bracket from wrapping the
               unsigned depth around to a huge value. */
            d--;
        }
    }
    return max;
}


/* Fills bytes, doc and depth only when the library could decode the segment; otherwise they keep
   the zeros of the report. Even then doc can be NULL, when the bytes are not JSON, so readers must
   test it apart from state. */
static void decode_segment(struct segment *sg, const char *seg, size_t n) {
    sg->state = probe_segment(seg, n);
    if (sg->state == SEG_OBJECT || sg->state == SEG_NOT_OBJECT) {
        sg->bytes = b64url_decode(seg, n, &sg->len);
        /* Numbers stay raw text, so that warnings can quote them as written. segment_warnings()
           also depends on this flag: it recognises a number by yyjson_is_raw(). */
        sg->doc = yyjson_read(sg->bytes, sg->len, YYJSON_READ_NUMBER_AS_RAW);
        sg->depth = json_depth(sg->bytes, sg->len);
    }
}

static void free_segment(struct segment *sg) {
    free(sg->bytes);
    yyjson_doc_free(sg->doc);
}

/* Returns NULL for SEG_OBJECT, the state without a problem, so the result must be tested before it
   is printed. */
const char *seg_problem(enum seg_state st) {
    switch (st) {
    case SEG_NOT_OBJECT: return "not a JSON object";
    case SEG_NOT_BASE64: return "not decodable as base64url";
    case SEG_BAD_CHARS: return "empty, or holds characters a token cannot";
    case SEG_NOT_READ: return "not read: the library gave no answer this inspector knows";
    default: return NULL;
    }
}


/*---- members given twice: sorted once, so that it stays linear ----*/

struct member {
    /* Points into the yyjson document and is not owned. The length beside it is what bounds the
       name, since a JSON name may hold a NUL. */
    const char *k;
    size_t n, index;
};

/* Orders by the common prefix, then by length, then by position in the object. The last step
   matters because qsort does not promise to keep equal elements in order: with it, the earliest of
   several equal names leads its run, which first_members() relies on. */
static int member_cmp(const void *a, const void *b) {
    const struct member *x = a, *y = b;
    WORK(1);
    size_t n = x->n < y->n ? x->n : y->n;
    int c = memcmp(x->k, y->k, n);
    if (c) return c;
    if (x->n != y->n) return x->n < y->n ? -1 : 1;
    return x->index < y->index ? -1 : x->index > y->index;
}

/* For each member of an object, the index of the first member with its
 * name (the one the library uses). */
static size_t *first_members(yyjson_val *obj, size_t *count) {
    size_t n = yyjson_obj_size(obj);
    *count = n;
    /* An empty object gives NULL with a count of 0, which is not a failure; the caller must not
       index the result then. */
    if (!n) return NULL;
    struct member *m = malloc(n * sizeof *m);
    size_t *first = malloc(n * sizeof *first);
    /* Both arrays are used without another test below, so die_oom() must not return. */
    if (!m || !first) die_oom();
    size_t i = 0;
    yyjson_val *k;
    yyjson_obj_iter it = yyjson_obj_iter_with(obj);
    while ((k = yyjson_obj_iter_next(&it)) && i < n) {
        m[i].k = yyjson_get_str(k), m[i].n = yyjson_get_len(k), m[i].index = i;
        i++;
    }
    qsort(m, n, sizeof *m, member_cmp);
    /* Each pass handles one run [a, b) of equal names. For names a, b, a at positions 0, 1, 2 the
       sorted order is a0, a2, b1, and the result becomes 0, 1, 0: the third member points back to
       the first. */
    for (size_t a = 0; a < n;) {
        size_t b = a + 1;
        while (b < n && m[b].n == m[a].n && !memcmp(m[b].k, m[a].k, m[a].n)) b++;
        WORK(b - a);
        for (size_t c = a; c < b; c++) first[m[c].index] = m[a].index;
        a = b;
    }
    free(m);
    /* The caller owns this array; segment_warnings() stores it in the report and free_report()
       frees it. */
    return first;
}

/*---- the inspection ----*/

/* The library's self-test, run once. */
int library_selftest(void) {
    static int done, result;
    if (!done) result = kdauth_selftest(), done = 1;
    return result;
}

/* Yields 0 for a missing member or one that is not an integer, so a caller cannot tell those from
   a written 0. */
static int64_t get_i64(yyjson_val *v) {
    if (yyjson_is_uint(v)) return (int64_t)yyjson_get_uint(v);
    return yyjson_get_sint(v);
}

static void warn(struct report *r, const char *code, const char *fmt, ...) {
    /* Warnings past the limit are dropped silently, so the order of the calls decides which ones
       survive. */
    if (r->nwarnings >= MAX_WARNINGS) return;
    struct buf b = {0};
    char tmp[600];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(tmp, sizeof tmp, fmt, ap);
    va_end(ap);
    /* Token content reaches the message through the arguments, so the whole formatted text is
       escaped here, after a cut to the size of tmp. */
    esc_text(&b, tmp, strlen(tmp), 0);
    r->warnings[r->nwarnings].code = code;
    /* An empty message leaves b.p NULL. The copy of "" makes each stored text a heap string, which
       free_report() can free alike; code is kept as a bare pointer and must outlive the report. */
    r->warnings[r->nwarnings].text = b.p ? b.p : dup_s("");
    r->nwarnings++;
}

/* Keeps the pointer, not a copy, so callers pass string literals. word_verdict() adds at most two
   reasons to one verdict, well within the four slots. */
static void add_reason(struct verdict *v, const char *reason) {
    if (v->nreasons < 4) v->reasons[v->nreasons++] = reason;
}

static const char *type_name(yyjson_val *v) {
    if (yyjson_is_str(v)) return "a string";
    if (yyjson_is_bool(v)) return "a boolean";
    if (yyjson_is_null(v)) return "null";
    if (yyjson_is_obj(v)) return "an object";
    if (yyjson_is_arr(v)) return "an array";
    /* Raw values land here too, which is how numbers look in the documents made by
       decode_segment(). */
    return "a number";
}

/* A JSON value quoted for a warning, as the payload writes it (cut on a character boundary). */
static void quote_value(yyjson_val *v, char *out, size_t cap) {
    size_t len = 0;
    char *w = yyjson_val_write(v, 0, &len);
    /* Callers pass 80-byte buffers: 60 bytes of value, three dots and the NUL fit with room to
       spare. */
    size_t show = w && len > 60 ? char_floor(w, len, 60) : len;
    snprintf(out, cap, "%.*s%s", (int)show, w ? w : "?", w && len > 60 ? "..." : "");
    free(w);
}

/* The first byte of a token that the library's token shape does not allow, worded. */
static void bad_bytes(struct report *r) {
    const char *t = r->token;
    for (size_t i = 0; i < r->len; i++) {
        unsigned char c = (unsigned char)t[i];
        /* Dots are let through here because this looks at single bytes; how many there are is left
           to shape_hint(). */
        if (c == '.' || app_token_byte(c)) continue;
        /* Positions count from 0: for "ab+c.d.e" bad_at is 2. When no byte is refused, r->bad
           stays empty, and shape_hint(), best_reading() and inspect() take that as their sign that
           nothing was found. */
        r->bad_at = i, r->bad_byte = c;
        if (c == '+' || c == '/')
            snprintf(r->bad, sizeof r->bad, "`%c` at byte %zu: standard base64, not base64url", c, i);
        else if (is_space(c))
            snprintf(r->bad, sizeof r->bad, "white space at byte %zu: paste the token alone", i);
        else if (c > 0x20 && c < 0x7F)
            snprintf(r->bad, sizeof r->bad, "`%c` at byte %zu is not a token character", c, i);
        else
            snprintf(r->bad, sizeof r->bad, "byte 0x%02x at byte %zu is not a token character", c, i);
        return;
    }
}

/* Names, for a token the library refused as malformed, what is plain to see. */
static const char *shape_hint(struct report *r, char *buf, size_t cap) {
    const char *t = r->token;
    /* A bad byte explains more than a segment count, so it wins; bad_bytes() must have run before. */
    if (*r->bad) return r->bad;
    if (r->segments == 5) return "5 segments: an encrypted token (JWE): its payload cannot be read without the key";
    if (r->segments != 3) {
        snprintf(buf, cap, "%d segment%s, a token has 3", r->segments, r->segments == 1 ? "" : "s");
        /* This result lives in the caller's buffer while the others are literals or part of the
           report, so buf must last as long as the hint is used. */
        return buf;
    }
    /* Exactly three segments means two dots, so neither strchr() can return NULL here. */
    const char *d1 = strchr(t, '.'), *d2 = strchr(d1 + 1, '.');
    if (d1 == t) return "the header segment is empty";
    if (d2 == d1 + 1) return "the payload segment is empty";
    if (!d2[1]) return "the signature segment is empty";
    return NULL;
}

/* The verdict, worded from the library's policy and claims. */
static void word_verdict(struct verdict *v, const char *tok, const char *policy, yyjson_doc *policy_doc,
                         const char *claims, yyjson_doc *claims_doc, const char *claims_error, const char *hint,
                         const struct options *o, int64_t exp, int expired) {
    struct buf b = {0};
    /* yyjson's getters accept NULL, so a policy that is missing or could not be parsed simply
       reads as not signed in and not an administrator. */
    yyjson_val *proot = yyjson_doc_get_root(policy_doc);
    v->signed_in = yyjson_get_bool(yyjson_obj_get(proot, "isSignedIn"));
    v->admin = yyjson_get_bool(yyjson_obj_get(proot, "isAdmin"));
    v->status = EXIT_GUEST;
    /* The order of these branches is the rule: a missing policy outranks everything, a signed-in
       policy outranks the claims, and a missing token is tested before missing claims, because
       without a token there are none either. */
    if (!policy) {
        add_reason(v, "policy not written");
        buf_str(&b, "the library could not write the session policy (out of memory, or a --dist or --hub that is not "
                    "valid UTF-8)");
        v->status = EXIT_UNREADABLE;
    } else if (v->signed_in) {
        const char *uid = yyjson_get_str(yyjson_obj_get(proot, "userId"));
        const char *email = yyjson_get_str(yyjson_obj_get(proot, "email"));
        buf_str(&b, "signed in as ");
        buf_str(&b, uid ? uid : "?");
        buf_str(&b, " (");
        buf_str(&b, email && *email ? email : "no e-mail");
        buf_fmt(&b, "), %s", v->admin ? "administrator" : "not an administrator");
        v->status = EXIT_SIGNED_IN;
    } else if (!tok) {
        add_reason(v, "no token");
        buf_str(&b, "guest: no token");
        v->status = EXIT_NOT_TOKEN;
    } else if (!claims) {
        const char *e = claims_error ? claims_error : "";
        /* Holds for every refusal below except the last, where an empty error text means the
           library failed rather than judged the token, and the status becomes EXIT_UNREADABLE. */
        v->status = EXIT_NOT_TOKEN;
        if (!strcmp(e, KDAUTH_TEXT_MALFORMED_JWT)) {
            add_reason(v, "not a token");
            buf_fmt(&b, "guest: not a token (the library: \"%s\")", e);
            if (hint) buf_str(&b, ": "), buf_str(&b, hint);
        } else if (!strcmp(e, KDAUTH_TEXT_INVALID_PAYLOAD)) {
            add_reason(v, "payload not decodable");
            buf_fmt(&b, "guest: payload not decodable (the library: \"%s\")", e);
        } else if (!strcmp(e, KDAUTH_TEXT_NOT_OBJECT)) {
            add_reason(v, "not a JSON object");
            buf_fmt(&b, "guest: not a JSON object (the library: \"%s\")", e);
        } else if (*e) {
            /* a text the library is not known to write (contract/kdauth.json): kept as it is,
             * never taken for out of memory */
            add_reason(v, "unknown refusal");
            buf_fmt(&b, "guest: the library refused the token with a text this inspector does not know (\"%s\")", e);
        } else {
            add_reason(v, "claims not written");
            buf_str(&b, "guest: the library could not write the claims (out of memory)");
            v->status = EXIT_UNREADABLE;
        }
    } else {
        yyjson_val *root = yyjson_doc_get_root(claims_doc);
        int guid = yyjson_get_bool(yyjson_obj_get(root, "hasValidGuid"));
        char exp_part[128] = "";
        struct buf sub_part = {0};
        /* Expiry and a bad subject can both apply. The text then joins them, as in "guest: expired
           3 h ago; subject is not a GUID (no sub)", and the status stays EXIT_EXPIRED. */
        if (expired) {
            add_reason(v, "expired");
            exp_phrase(exp, o->now, 1, exp_part, sizeof exp_part);
            v->status = EXIT_EXPIRED;
        }
        if (!guid) {
            const char *sub = yyjson_get_str(yyjson_obj_get(root, "sub"));
            add_reason(v, "subject is not a GUID");
            if (sub && *sub) {
                size_t n = strlen(sub), show = n > 100 ? char_floor(sub, n, 100) : n;
                buf_str(&sub_part, "subject is not a GUID (sub \"");
                buf_add(&sub_part, sub, show);
                buf_str(&sub_part, show < n ? "...\")" : "\")");
            } else {
                buf_str(&sub_part, "subject is not a GUID (no sub)");
            }
        }
        /* Reached with no reason when the policy says guest but the claims show nothing against
           the token. This needs nreasons to be 0 on entry. */
        if (v->nreasons == 0) {
            add_reason(v, "unexplained");
            buf_str(&b, "guest, although the claims show an unexpired GUID subject");
        } else {
            buf_fmt(&b, "guest: %s%s", exp_part, *exp_part && sub_part.p ? "; " : "");
            if (sub_part.p) buf_str(&b, sub_part.p);
        }
        buf_free(&sub_part);
    }
    /* the verdict holds payload text: escaped once, whole, for every output */
    struct buf e = {0};
    esc_text(&e, b.p ? b.p : "", b.n, 0);
    v->text = e.p ? e.p : dup_s("");
    buf_free(&b);
}

/* Warnings from the decoded header and payload: what a server or a person
 * trips over. None of it changes the verdict. */
static void segment_warnings(struct report *r, const struct options *o) {
    char q[80], span[64];
    for (int s = 0; s < 2; s++) {
        yyjson_val *root = yyjson_doc_get_root(r->seg[s].doc);
        /* A segment that is not an object keeps first_of NULL and nmembers 0. */
        if (!yyjson_is_obj(root)) continue;
        /* duplicate members: the first one counts for the library */
        size_t n = 0, *first = first_members(root, &n);
        r->seg[s].first_of = first;
        r->seg[s].nmembers = n;
        /* Holds the values by position, so that the value of the first duplicate is found by index
           instead of by searching the object again. */
        yyjson_val **vals = n ? malloc(n * sizeof *vals) : NULL;
        if (n && !vals) die_oom();
        size_t i = 0;
        yyjson_val *k;
        yyjson_obj_iter it = yyjson_obj_iter_with(root);
        while ((k = yyjson_obj_iter_next(&it)) && i < n) vals[i++] = yyjson_obj_iter_get_val(k);
        i = 0;
        /* The first pass used the iterator up, so the second one starts afresh. */
        it = yyjson_obj_iter_with(root);
        while ((k = yyjson_obj_iter_next(&it)) && i < n) {
            /* Fires once for each repeat, not once for each name. With {"a":1,"b":2,"a":3} it
               fires at position 2 and reports 1 as used and 3 as passed over. */
            if (first[i] != i) {
                char fq[80];
                quote_value(vals[first[i]], fq, sizeof fq);
                quote_value(vals[i], q, sizeof q);
                size_t kl = yyjson_get_len(k), show = kl > 40 ? char_floor(yyjson_get_str(k), kl, 40) : kl;
                warn(r, "duplicate_member", "the %s holds \"%.*s\" more than once: the library uses the first value, %s, not %s",
                     r->seg[s].name, (int)show, yyjson_get_str(k), fq, q);
            }
            /* Must run for every member, repeated or not, to keep i in step with the iterator. */
            i++;
        }
        free(vals);
    }
    yyjson_val *h = yyjson_doc_get_root(r->seg[0].doc), *p = yyjson_doc_get_root(r->seg[1].doc);
    if (yyjson_is_obj(h)) {
        yyjson_val *alg = yyjson_obj_get(h, "alg"), *typ = yyjson_obj_get(h, "typ");
        if (!alg) {
            warn(r, "alg_missing", "the header has no alg: a server refuses a token that does not name its algorithm");
        } else if (!yyjson_is_str(alg)) {
            quote_value(alg, q, sizeof q);
            warn(r, "alg_not_string", "the header's alg is %s (%s), not a string", type_name(alg), q);
        } else if (yyjson_get_len(alg) == 4 && starts_with_ci(yyjson_get_str(alg), "none")) {
            /* The length test together with the prefix test makes a whole match without regard to
               case: "None" counts, "none1" does not. */
            quote_value(alg, q, sizeof q);
            warn(r, "alg_none", "the header's alg is %s: the token says it is unsigned", q);
        }
        if (typ && !(yyjson_is_str(typ) && yyjson_get_len(typ) == 3 && starts_with_ci(yyjson_get_str(typ), "jwt"))) {
            quote_value(typ, q, sizeof q);
            warn(r, "typ_not_jwt", "the header's typ is %s, not \"JWT\"", q);
        }
    }
    if (!yyjson_is_obj(p)) return;
    static const char *const names[] = {"exp", "iat", "nbf"};
    static const char *const not_number[] = {"exp_not_number", "iat_not_number", "nbf_not_number"};
    static const char *const millis[] = {"exp_milliseconds", "iat_milliseconds", "nbf_milliseconds"};
    for (int i = 0; i < 3; i++) {
        yyjson_val *v = yyjson_obj_get(p, names[i]);
        if (!v) continue;
        if (!yyjson_is_raw(v)) {
            quote_value(v, q, sizeof q);
            if (i == 0) warn(r, not_number[i], "exp is %s, not a number (%s): the app treats the token as never expiring", type_name(v), q);
            else warn(r, not_number[i], "%s is %s, not a number (%s): the app ignores it", names[i], type_name(v), q);
            continue;
        }
        /* strtod() also reads fractions and exponents, which a JSON number may have. */
        double d = strtod(yyjson_get_raw(v), NULL);
        /* 1766361600000 falls in this range and is warned about; the same time in seconds,
           1766361600, does not. */
        if (d >= 946684800000.0 && d < 4102444800000.0) {
            quote_value(v, q, sizeof q);
            warn(r, millis[i], "%s is %s: past the year 3000 as seconds, but a time between 2000 and 2100 as milliseconds",
                 names[i], q);
        }
        /* The bounds lie just inside the int64_t range, so the cast below is defined; a fraction
           is cut off. Outside them has_nbf stays 0. */
        if (i == 2 && d >= -9.2e18 && d <= 9.2e18) {
            r->has_nbf = 1;
            r->nbf = (int64_t)d;
            if (o->now > 0 && r->nbf > o->now) {
                span_text(distance(r->nbf, o->now), span, sizeof span);
                warn(r, "nbf_future", "nbf lies in the future: the server will refuse this token for another %s", span);
            }
        }
    }
}

static void size_warnings(struct report *r) {
    /* The extra byte is the `=` after the key. With a key of 8 characters ck is 9, so a token of
       4087 bytes still fits and one of 4088 brings the warning. */
    size_t n = r->len, ck = strlen(app_cookie_key()) + 1;
    if (n + ck > COOKIE_LIMIT)
        warn(r, "cookie_too_long", "the token is %zu bytes: as the cookie %s= it passes the %u bytes a browser keeps of one Set-Cookie",
             n, app_cookie_key(), COOKIE_LIMIT);
    if (n + 22 > HEADER_LIMIT)
        warn(r, "header_too_long", "the token is %zu bytes: in an Authorization or Cookie header it passes the common %u-byte header limit",
             n, HEADER_LIMIT);
}

/* The inspector's best reading of a token that the app refuses: standard
 * base64 read as base64url, cut before any other byte a token cannot hold.
 * It is judged by the library too, but it is not what the app sees. None
 * when the cut leaves the last segment empty: that is no reading of the
 * token, only of its first segments, which the library refuses for it. */
static void best_reading(struct report *r, const struct options *o) {
    if (!*r->bad || r->claims) return;
    struct buf t = {0};
    int mapped = 0;
    /* A cut equal to the full length means that nothing was cut off; the tests below use it that
       way. */
    size_t cut = r->len;
    for (size_t i = 0; i < r->len; i++) {
        unsigned char c = (unsigned char)r->token[i];
        if (c == '+' || c == '/') {
            buf_add(&t, c == '+' ? "-" : "_", 1);
            mapped = 1;
        } else if (c == '.' || app_token_byte(c)) {
            buf_add(&t, (const char *)&r->token[i], 1);
        } else {
            cut = i;
            break;
        }
    }
    /* padding of standard base64 at the end of a segment */
    struct buf u = {0};
    int unpadded = 0;
    for (size_t i = 0; i < t.n; i++) {
        /* Only `=` before a dot, another `=` or the end is dropped: "ab==.c=" becomes "ab.c",
           while "a=b" stays as it is. */
        if (t.p[i] == '=' && (i + 1 == t.n || t.p[i + 1] == '.' || t.p[i + 1] == '=')) {
            unpadded = 1;
            continue;
        }
        buf_add(&u, t.p + i, 1);
    }
    buf_free(&t);
    /* A reading needs some content and a change beyond dropped padding. With "a.b." followed by a
       line end, the cut at byte 4 leaves a last dot, so no reading is made. */
    if (!u.n || (!mapped && cut == r->len) || (cut < r->len && u.p[u.n - 1] == '.')) {
        buf_free(&u);
        return;
    }
    struct reading *b = calloc(1, sizeof *b);
    if (!b) die_oom();
    /* The buffer's memory passes to the reading here, which is why u is not freed on this path;
       free_report() does it. */
    b->token = u.p, b->len = u.n;
    size_t k = 0;
    if (mapped) k += (size_t)snprintf(b->change + k, sizeof b->change - k, "`+` and `/` read as `-` and `_`");
    /* snprintf() returns the length it wanted, which may exceed the space. Testing k before each
       further write keeps sizeof b->change - k from wrapping around. */
    if (unpadded && k < sizeof b->change)
        k += (size_t)snprintf(b->change + k, sizeof b->change - k, "%spadding dropped", k ? ", " : "");
    if (cut < r->len && k < sizeof b->change)
        snprintf(b->change + k, sizeof b->change - k, "%scut before byte %zu", k ? ", " : "", cut);
    sha256_8(b->token, b->len, b->fingerprint);
    char *claims = kdauth_parse_jwt_claims_json(b->token, o->now);
    /* Copied before the policy call below, so that the text is still the one left by this parse. */
    char *claims_error = claims ? NULL : dup_s(kdauth_last_error());
    b->policy = kdauth_session_policy_json(b->token, o->now, o->dist, o->hub);
    yyjson_doc *pd = b->policy ? yyjson_read(b->policy, strlen(b->policy), 0) : NULL;
    yyjson_doc *cd = claims ? yyjson_read(claims, strlen(claims), 0) : NULL;
    yyjson_val *root = yyjson_doc_get_root(cd);
    word_verdict(&b->v, b->token, b->policy, pd, claims, cd, claims_error, NULL, o, get_i64(yyjson_obj_get(root, "exp")),
                 yyjson_get_bool(yyjson_obj_get(root, "isExpired")));
    /* The verdict holds its own text by now, so these can go; b->policy is kept for the report. */
    yyjson_doc_free(pd);
    yyjson_doc_free(cd);
    kdauth_free(claims);
    free(claims_error);
    r->best = b;
}

/* Runs the library on the token and works out the verdict from its results. */
void inspect(struct report *r, const struct options *o) {
    const char *tok = r->f ? r->f->token : NULL;
    r->token = tok;
    r->len = r->f ? r->f->len : 0;
    r->selftest = library_selftest();
    if (tok) {
        r->claims = kdauth_parse_jwt_claims_json(tok, o->now);
        if (!r->claims) r->claims_error = dup_s(kdauth_last_error());
        sha256_8(tok, r->len, r->fingerprint);
        /* Has to come before shape_hint() and best_reading(), which both read r->bad. */
        bad_bytes(r);
    }
    /* Asked even when tok is NULL, because word_verdict() would otherwise report a missing policy
       instead of a missing token. */
    r->policy = kdauth_session_policy_json(tok, o->now, o->dist, o->hub);
    if (o->cookie && tok) {
        r->cookie = kdauth_build_cookie_value(tok);
        if (!r->cookie) r->cookie_error = dup_s(kdauth_last_error());
    }
    if (r->policy) r->policy_doc = yyjson_read(r->policy, strlen(r->policy), 0);

    /* segments, for display */
    if (tok) {
        r->segments = 1;
        for (const char *c = tok; *c; c++) r->segments += *c == '.';
        if (r->segments == 3) {
            /* For "ab.cde.f" the dots are at 2 and 6, so the header has 2 bytes, the payload 6 - 2
               - 1 = 3 and the signature 1. */
            const char *d1 = strchr(tok, '.'), *d2 = strchr(d1 + 1, '.');
            r->seg[0].name = "header";
            r->seg[1].name = "payload";
            decode_segment(&r->seg[0], tok, (size_t)(d1 - tok));
            decode_segment(&r->seg[1], d1 + 1, (size_t)(d2 - d1 - 1));
            r->sig_len = strlen(d2 + 1);
            if (r->sig_len == 0) warn(r, "signature_empty", "the signature segment is empty: the token is unsigned");
            segment_warnings(r, o);
        }
        /* Stands outside the segment test, so a token of any shape is measured. */
        size_warnings(r);
    }
    if (r->claims) {
        r->claims_doc = yyjson_read(r->claims, strlen(r->claims), 0);
        yyjson_val *root = yyjson_doc_get_root(r->claims_doc);
        r->have_claims = r->claims_doc != NULL;
        r->exp = get_i64(yyjson_obj_get(root, "exp"));
        r->iat = get_i64(yyjson_obj_get(root, "iat"));
        r->expired = yyjson_get_bool(yyjson_obj_get(root, "isExpired"));
    }
    char hint_buf[96];
    /* hint_buf lives in this function because the hint may point into it until word_verdict() has
       copied the words. */
    const char *hint = tok && !r->claims ? shape_hint(r, hint_buf, sizeof hint_buf) : NULL;
    word_verdict(&r->v, tok, r->policy, r->policy_doc, r->claims, r->claims_doc, r->claims_error, hint, o, r->exp,
                 r->expired);
    if (tok) best_reading(r, o);
    /* Without claims, claims_error was set right after the parse, so one of the two texts is
       there. */
    if (*r->bad) warn(r, "bad_bytes", "%s; the app gets \"%s\"", r->bad, r->claims ? "a token" : r->claims_error);
    /* A failed self-test takes success away from a signed-in verdict by raising its status to
       EXIT_GUEST; higher statuses and the wording stay as they are. */
    if (r->selftest && r->v.status < EXIT_GUEST) r->v.status = EXIT_GUEST;
}

/* Strings returned by the library go back through kdauth_free(), the inspector's own through
   free(); the two must not be mixed. r->token is left alone, as it is borrowed from r->f, and the
   struct itself stays with the caller. */
void free_report(struct report *r) {
    kdauth_free(r->claims);
    kdauth_free(r->policy);
    free(r->claims_error);
    kdauth_free(r->cookie);
    free(r->cookie_error);
    yyjson_doc_free(r->claims_doc);
    yyjson_doc_free(r->policy_doc);
    for (int i = 0; i < 2; i++) {
        free_segment(&r->seg[i]);
        free(r->seg[i].first_of);
    }
    for (int i = 0; i < r->nwarnings; i++) free(r->warnings[i].text);
    free(r->v.text);
    if (r->best) {
        free(r->best->token);
        kdauth_free(r->best->policy);
        free(r->best->v.text);
        free(r->best);
    }
}
