/* The human report: what a support engineer reads, safe to paste. */
#include "inspect.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Width of the report's label column. */
#define LABEL "%-10s"
/* Pretty-printing stops indenting below this depth, and stops after this many bytes. */
#define MAX_PRETTY_DEPTH 64
/* Tested only on entry to `jval`, so the text can pass the cap by whatever was written since the
   last test. Unsigned, as the %u in `print_json_value` needs. */
#define MAX_PRETTY_BYTES (1u << 20)
/* The input shown around a token, each way. */
#define WINDOW 256

/* Gives an empty string without colour, so the macros below can go to any %s with no test at the
   call. */
static const char *paint(const char *sgr) { return g_colour ? sgr : ""; }
#define BOLD paint("\033[1m")
#define GREEN paint("\033[32m")
#define YELLOW paint("\033[33m")
#define RED paint("\033[31m")
#define PLAIN paint("\033[0m")

/* The padding applies to the name alone; the escape codes stand outside it and do not upset the
   column. An empty name gives ten spaces, which `print_report` uses for a continuation line. */
static void label(const char *name) { fprintf(g_out, "%s" LABEL "%s", BOLD, name, PLAIN); }

/*---- the line a token was found on ----*/

/* The secret values of the last line shown: its tokens come one after another. */
static struct {
    /* Borrowed from the line and compared by address, not by content. */
    const char *s;
    size_t n;
    struct spans sp;
} line_cache;

/* Frees only the spans, since the text belongs to the line. Needed when lines go away: another
   line of equal length at a reused address would otherwise match the cache and be redacted with
   the wrong spans. Calling it twice is harmless, as the struct is zeroed. */
void reset_line_cache(void) {
    free(line_cache.sp.v);
    memset(&line_cache, 0, sizeof line_cache);
}

/* The line the token was found on, redacted whole before it is cut to a
 * window around the token: the token as shown (whole only with
 * --show-token), every other token-sized run as its ends, secret values as
 * their length. With `escape`, for the terminal; else the data, for JSON. */
char *line_as_shown(const struct found *f, int escape) {
    const struct line *l = f->l;
    /* The spans are found over the whole line, not the window, so a secret value that begins left
       of the window is still known inside it. */
    if (line_cache.s != l->s || line_cache.n != l->n) {
        line_cache.s = l->s, line_cache.n = l->n;
        find_secret_values(l->s, l->n, &line_cache.sp, (l->via & (VIA_PERCENT1 | VIA_PERCENT2)) != 0);
    }
    struct buf b = {0};
    /* The test keeps the unsigned subtraction from wrapping: a token at byte 1000 is shown from
       around byte 744, one at byte 100 from the start and without dots. */
    size_t from = f->line_at > WINDOW ? char_floor(l->s, l->n, f->line_at - WINDOW) : 0;
    /* Needs line_end <= n. For a token joined over several lines, `scan_line` sets line_end to the
       line's length, so nothing follows the token here. */
    size_t to = l->n - f->line_end > WINDOW ? char_floor(l->s, l->n, f->line_end + WINDOW) : l->n;
    if (from > 0) buf_str(&b, "...");
    redact_append(&b, l->s, from, f->line_at, &line_cache.sp, escape);
    /* Taken from the token, not from the line, so a token joined over lines appears with its real
       last characters. */
    add_token_text(&b, f->token, f->len, escape);
    redact_append(&b, l->s, f->line_end, to, &line_cache.sp, escape);
    if (to < l->n) buf_str(&b, "...");
    /* The caller owns the string in both cases; an empty buffer has no memory of its own, hence
       the copy of "". */
    return b.p ? b.p : dup_s("");
}

/* "percent-encoded twice (decoded), e-mail quoting" */
void transport_text(unsigned via, char *out, size_t cap) {
    /* Leaves "" when no decoding took place, which `print_where` tests before it prints. Needs cap
       of at least 1. */
    out[0] = '\0';
    size_t k = 0;
    /* snprintf returns the length it wanted, not what fitted, so k can go past cap; the k < cap
       tests below keep cap - k from wrapping. */
    if (via & VIA_QP) k += (size_t)snprintf(out + k, cap - k, "%squoted-printable (decoded)", k ? ", " : "");
    if (k < cap && via & VIA_PERCENT1) k += (size_t)snprintf(out + k, cap - k, "%spercent-encoded (decoded)", k ? ", " : "");
    if (k < cap && via & VIA_PERCENT2) snprintf(out + k, cap - k, "%spercent-encoded twice (decoded twice)", k ? ", " : "");
}

/* "line 3 of 12", "HAR entry 2 of 4 (GET https://..., 200), request header Cookie" */
const char *report_where(const struct found *f, char *out, size_t cap) {
    const struct line *l = f->l;
    /* A HAR entry wins over a line number. Input of a single line gives "", and the caller then
       leaves the place out. */
    if (l->entry) snprintf(out, cap, "HAR %s, %s", l->entry, l->part ? l->part : "");
    else if (f->lines_in > 1) snprintf(out, cap, "line %zu of %zu", l->number, f->lines_in);
    else out[0] = '\0';
    return out;
}

/* Writes a JSON value for the human report: indented down to
 * MAX_PRETTY_DEPTH, minified below it, strings escaped and cut, and nothing
 * past MAX_PRETTY_BYTES. Returns 0 once the byte cap is reached. */
struct jout {
    struct buf b;
    /* `pretty` is 0 for library results, which stay on one line; `cut` tells `print_json_value` to
       add its note. */
    int pretty, cut;
    const char *indent; /* what starts a continuation line */
};

static void j_newline(struct jout *o, size_t depth) {
    buf_str(&o->b, "\n");
    buf_str(&o->b, o->indent);
    for (size_t i = 0; i < depth; i++) buf_str(&o->b, "  ");
}

/* Writes keys as well as string values, quotes included. */
static void jstr(struct jout *o, const char *s, size_t n) {
    /* as yyjson writes it, then escaped for the terminal and cut */
    yyjson_mut_doc *d = yyjson_mut_doc_new(NULL);
    /* yyjson refuses to write invalid UTF-8, so the bytes are cleaned first. */
    char *clean = utf8_clean(s, n);
    yyjson_mut_doc_set_root(d, yyjson_mut_strcpy(d, clean));
    size_t len = 0;
    char *w = yyjson_mut_write(d, 0, &len);
    /* The length is that of the written form, with quotes and escapes: a, newline, b counts as 6
       bytes. A cut string loses its closing quote and ends in the count of bytes left out. */
    size_t show = !g_full && len > CUT_AT ? char_floor(w ? w : "", len, CUT_AT) : len;
    if (w) esc_text(&o->b, w, show, 0);
    if (w && show < len) buf_fmt(&o->b, "... (%zu more bytes; --full)", len - show);
    free(w);
    free(clean);
    yyjson_mut_doc_free(d);
}

/* Recurses one level per container, and the depth limit bounds that recursion. A 0 passes straight
   up through the callers, so open brackets stay unclosed after a cut. */
static int jval(struct jout *o, yyjson_val *v, size_t depth) {
    if (o->b.n > MAX_PRETTY_BYTES) {
        o->cut = 1;
        return 0;
    }
    if (yyjson_is_str(v)) {
        jstr(o, yyjson_get_str(v), yyjson_get_len(v));
    } else if (yyjson_is_raw(v)) {
        /* Numbers read with YYJSON_READ_NUMBER_AS_RAW arrive here and keep their digits as
           written: a 25-digit integer is not rounded. */
        esc_text(&o->b, yyjson_get_raw(v), yyjson_get_len(v), 0);
    } else if (yyjson_is_ctn(v) && depth >= MAX_PRETTY_DEPTH) {
        /* too deep to indent: minified, and cut like a long value */
        size_t len = 0;
        /* The root is depth 0, so this takes containers at depth 64; strings and numbers at that
           depth still go through their own branches above. */
        char *w = yyjson_val_write(v, 0, &len);
        size_t show = w && !g_full && len > CUT_AT ? char_floor(w, len, CUT_AT) : len;
        if (w) esc_text(&o->b, w, show, 0);
        if (w && show < len) buf_fmt(&o->b, "... (%zu more bytes; --full)", len - show);
        free(w);
    } else if (yyjson_is_arr(v) || yyjson_is_obj(v)) {
        int obj = yyjson_is_obj(v);
        size_t n = yyjson_get_len(v), i = 0;
        buf_str(&o->b, obj ? "{" : "[");
        if (obj) {
            yyjson_val *k, *val;
            yyjson_obj_iter it = yyjson_obj_iter_with(v);
            while ((k = yyjson_obj_iter_next(&it))) {
                val = yyjson_obj_iter_get_val(k);
                if (o->pretty) j_newline(o, depth + 1);
                jstr(o, yyjson_get_str(k), yyjson_get_len(k));
                buf_str(&o->b, o->pretty ? ": " : ":");
                if (!jval(o, val, depth + 1)) return 0;
                /* `i` counts the members done, so the comma follows each one but the last: with n
                   = 2, after the first only. */
                if (++i < n) buf_str(&o->b, ",");
            }
        } else {
            yyjson_val *e;
            yyjson_arr_iter it = yyjson_arr_iter_with(v);
            while ((e = yyjson_arr_iter_next(&it))) {
                if (o->pretty) j_newline(o, depth + 1);
                if (!jval(o, e, depth + 1)) return 0;
                if (++i < n) buf_str(&o->b, ",");
            }
        }
        /* An empty container skips this and prints as {} or [] on one line. */
        if (o->pretty && n) j_newline(o, depth);
        buf_str(&o->b, obj ? "}" : "]");
    } else {
        size_t len = 0;
        char *w = yyjson_val_write(v, 0, &len);
        /* true, false and null are plain ASCII, so they need no escaping. */
        if (w) buf_add(&o->b, w, len);
        free(w);
    }
    return 1;
}

/* Prints a JSON value (indented or minified) and a line end. */
static void print_json_value(yyjson_val *v, int pretty) {
    struct jout o;
    memset(&o, 0, sizeof o);
    o.pretty = pretty;
    /* Ten spaces, the width of LABEL, so continuation lines start under the value. */
    o.indent = "          ";
    jval(&o, v, 0);
    if (o.b.p) fputs(o.b.p, g_out);
    if (o.cut) fprintf(g_out, " ... (cut after %u bytes; --json holds it all)", MAX_PRETTY_BYTES);
    fputc('\n', g_out);
    free(o.b.p);
}

/* Prints a decoded segment under its label: indented JSON, or the bytes. */
static void print_segment(const struct segment *sg) {
    label(sg->name);
    if (sg->state == SEG_NOT_BASE64 || sg->state == SEG_BAD_CHARS || sg->state == SEG_NOT_READ) {
        fprintf(g_out, "(%s)\n", seg_problem(sg->state));
        return;
    }
    /* Only a remark: the content still follows, as JSON when it was parsed, else as quoted bytes. */
    if (sg->state == SEG_NOT_OBJECT) fprintf(g_out, "(not a JSON object) ");
    if (!sg->doc) {
        fputc('"', g_out);
        put_cut(g_out, sg->bytes, sg->len);
        fputs("\"\n", g_out);
        return;
    }
    print_json_value(yyjson_doc_get_root(sg->doc), 1);
}

/* Prints a library result (a JSON text) with its strings cut. */
static void print_lib_json(const char *text) {
    /* Raw numbers again, so the library's digits are shown unchanged. Text that does not parse is
       printed as it is, cut. */
    yyjson_doc *d = yyjson_read(text, strlen(text), YYJSON_READ_NUMBER_AS_RAW);
    if (d) print_json_value(yyjson_doc_get_root(d), 0);
    else put_cut(g_out, text, strlen(text)), fputc('\n', g_out);
    yyjson_doc_free(d);
}


static void print_where(const struct source *src, const struct report *r, size_t index, size_t count, size_t nsrc,
                        size_t srci) {
    /* NULL for a source without a token, hence the test of `f` before each use below. */
    const struct found *f = r->f;
    char where[400], via[120];
    label("input");
    if (r->is_sample) {
        fprintf(g_out, "%sbuilt-in sample token%s (--sample)\n", YELLOW, PLAIN);
        return;
    }
    fputs(src->label, g_out);
    if (nsrc > 1) fprintf(g_out, " (%zu of %zu)", srci + 1, nsrc);
    /* Index 0 is the app's token because `inspect_sources` puts it first and takes the source's
       exit status from it. */
    if (count > 1 && index == 0) fprintf(g_out, ", the app's token (1 of %zu)", count);
    if (count > 1 && index > 0)
        fprintf(g_out, ", other JWT in the paste (%zu of %zu; it does not decide the exit status)", index + 1, count);
    if (f && *report_where(f, where, sizeof where)) fprintf(g_out, ", %s", where);
    if (f) fprintf(g_out, " (%s)", f->l->entry ? (f->l->issued ? "issued by the server" : "sent by the client") : f->kind);
    if (f) transport_text(f->l->via, via, sizeof via);
    if (f && *via) fprintf(g_out, "; %s", via);
    /* The field counts joins, so two joins make three lines. */
    if (f && f->joined_lines) fprintf(g_out, "; joined %d lines", f->joined_lines + 1);
    if (f && f->joined_spaces) fprintf(g_out, "; dropped white space inside the token");
    if (f && *f->stripped) fprintf(g_out, "; stripped %s", f->stripped);
    if (f && *f->key) {
        fputs("; the value of ", g_out);
        put_safe(g_out, f->key);
        fputc('=', g_out);
    }
    if (f && *f->also) fprintf(g_out, "; also %s %s", f->l->entry ? "in" : "on line", f->also);
    fputc('\n', g_out);
    /* Skipped for a bare token in one line of plain text, where the token line already says it
       all. */
    if (f && (f->lines_in > 1 || *f->key || *f->stripped || f->joined_lines || strcmp(f->kind, "text") || f->l->via)) {
        char *shown = line_as_shown(f, 0);
        label("as found");
        put_cut(g_out, shown, strlen(shown));
        fputc('\n', g_out);
        /* With --show-token this text holds the whole token, so it is overwritten before it is
           freed. */
        wipe(shown, strlen(shown));
        free(shown);
    }
    if (f && f->app_applies) {
        label("app");
        if (f->app_finds) fprintf(g_out, "%sfinds it%s (kdauth_extract_token on this text gives this token)\n", GREEN, PLAIN);
        else fprintf(g_out, "%sfound by the inspector, not by the app%s: %s\n", YELLOW, PLAIN, f->app_why);
    }
}

/* Ends without a newline, so callers can add to the line. The count is of the full token even when
   only its ends are shown. */
static void token_text(const char *t, size_t n, const char *fp) {
    struct buf b = {0};
    add_token_text(&b, t, n, 1);
    fputs(b.p ? b.p : "", g_out);
    buf_free(&b);
    fprintf(g_out, " (%zu characters, SHA-256 %s...%s)", n, fp, g_show_token ? "" : "; --show-token prints it");
}

static void print_token_line(const struct report *r) {
    label("token");
    if (!r->f) {
        fputs("(none)\n", g_out);
        return;
    }
    token_text(r->token, r->len, r->fingerprint);
    if (r->is_sample) fprintf(g_out, " %s(built-in sample)%s", YELLOW, PLAIN);
    fputc('\n', g_out);
    /* `print_report` leaves the bad_bytes warning out because this line tells it. */
    if (*r->bad) {
        label("bytes");
        fprintf(g_out, "%s%s; the app gets \"%s\"%s\n", RED, r->bad, r->claims ? "a token" : r->claims_error, PLAIN);
    }
}

static void print_time(const char *name, int64_t t, const char *phrase, const char *colour, yyjson_val *raw) {
    char t1[64];
    label(name);
    /* INT64_MIN stands for a number that did not fit; its original digits are printed instead of a
       date. Without a raw value, as for nbf, the ordinary line is used. */
    if (t == INT64_MIN && raw && yyjson_is_raw(raw)) {
        fprintf(g_out, "out of range (");
        put_cut(g_out, yyjson_get_raw(raw), yyjson_get_len(raw));
        fprintf(g_out, "): %s%s%s\n", colour, phrase, PLAIN);
        return;
    }
    utc_text(t, 0, t1, sizeof t1);
    fprintf(g_out, "%s (%lld): %s%s%s\n", t1, (long long)t, colour, phrase, PLAIN);
}

static void print_report(const struct source *src, const struct report *r, const struct options *o, size_t index,
                         size_t count, size_t nsrc, size_t srci) {
    char t1[64], t2[128];
    print_where(src, r, index, count, nsrc, srci);
    print_token_line(r);
    if (r->segments == 3) {
        print_segment(&r->seg[0]);
        print_segment(&r->seg[1]);
        label("signature");
        fprintf(g_out, "%zu characters, not verified\n", r->sig_len);
    }
    label("claims");
    if (r->claims) print_lib_json(r->claims);
    else if (r->f) fprintf(g_out, "(none: the library says \"%s\")\n", r->claims_error);
    else fprintf(g_out, "(none: no token)\n");

    utc_text(o->now, 0, t1, sizeof t1);
    label("now");
    fprintf(g_out, "%s (%lld%s)\n", t1, (long long)o->now, o->now_given ? ", from --now" : "");
    /* yyjson accepts NULL here and in `yyjson_obj_get`, so a payload that was not parsed just
       gives no raw value. */
    yyjson_val *p = yyjson_doc_get_root(r->seg[1].doc);
    if (r->have_claims) {
        /* The library's 0 covers both a missing exp and a literal 0. */
        if (r->exp == 0) {
            label("exp");
            fprintf(g_out, "none (0 or missing): the token never expires\n");
        } else {
            /* t2 serves exp, iat and nbf in turn, so each phrase must be printed before the next
               is made. */
            exp_phrase(r->exp, o->now, r->expired, t2, sizeof t2);
            print_time("exp", r->exp, t2, r->expired ? RED : "", yyjson_obj_get(p, "exp"));
        }
        if (r->iat == 0) {
            label("iat");
            fprintf(g_out, "none (0 or missing)\n");
        } else {
            iat_phrase(r->iat, o->now, t2, sizeof t2);
            /* Yellow marks an issue time in the future, judged only with a positive clock: iat
               2000 is yellow at now 1000, not at now 0. */
            print_time("iat", r->iat, t2, r->iat > o->now && o->now > 0 ? YELLOW : "", yyjson_obj_get(p, "iat"));
        }
    }
    /* Has its own flag and stands outside have_claims, so it can show when the library gave no
       claims. */
    if (r->has_nbf) {
        nbf_phrase(r->nbf, o->now, t2, sizeof t2);
        print_time("nbf", r->nbf, t2, r->nbf > o->now ? YELLOW : "", NULL);
    }
    label("policy");
    if (r->policy) print_lib_json(r->policy);
    else fprintf(g_out, "(none)\n");
    if (o->cookie) {
        label("cookie");
        /* Tested only for presence. The line is rebuilt from key and token so that the token is
           shortened unless --show-token is given. */
        if (r->cookie) {
            struct buf b = {0};
            buf_str(&b, app_cookie_key());
            buf_str(&b, "=");
            add_token_text(&b, r->token, r->len, 1);
            fprintf(g_out, "%s\n", b.p);
            buf_free(&b);
        } else if (r->cookie_error) {
            fprintf(g_out, "(none: the library says \"%s\")\n", r->cookie_error);
        } else {
            fprintf(g_out, "(none: no token)\n");
        }
    }
    label("verdict");
    fprintf(g_out, "%s%s", r->v.signed_in ? GREEN : YELLOW, r->v.text);
    if (r->is_sample) fprintf(g_out, " (built-in sample)");
    fprintf(g_out, "%s\n", PLAIN);
    /* A second reading of a changed token; it is printed after the verdict and leaves that verdict
       as it is. */
    if (r->best) {
        label("reading");
        token_text(r->best->token, r->best->len, r->best->fingerprint);
        fprintf(g_out, "\n");
        label("");
        fprintf(g_out, "%sthe inspector's best reading (%s), not what the app sees: %s%s\n", YELLOW, r->best->change,
                r->best->v.text, PLAIN);
    }
    for (int i = 0; i < r->nwarnings; i++) {
        if (!strcmp(r->warnings[i].code, "bad_bytes")) continue; /* on the bytes line */
        label("warning");
        fprintf(g_out, "%s%s%s\n", RED, r->warnings[i].text, PLAIN);
    }
    label("note");
    fprintf(g_out, "%s%s%s\n", YELLOW, not_verified, PLAIN);
}

/* "3 tokens in standard input: qd_token= on line 12 (the app's): signed in as ...; ..." */
static void print_summary(const struct source *src) {
    struct buf b = {0};
    buf_fmt(&b, "%zu tokens in %s: ", src->nrs, src->label);
    for (size_t i = 0; i < src->nrs; i++) {
        const struct report *r = &src->rs[i];
        /* Never NULL here: the summary is printed only for more than one report, and a source
           without tokens has exactly one. */
        const struct found *f = r->f;
        if (i) buf_str(&b, "; ");
        if (*f->key) buf_str(&b, f->key), buf_str(&b, "= ");
        if (f->l->entry) buf_fmt(&b, "in entry %zu", f->l->entry_no);
        else buf_fmt(&b, "on line %zu", f->l->number);
        if (i == 0) buf_str(&b, " (the app's)");
        buf_str(&b, ": ");
        buf_str(&b, r->v.text);
    }
    label("summary");
    struct buf e = {0};
    /* The whole text is escaped at once, since keys and labels in it can come from the input. */
    esc_text(&e, b.p, b.n, 0);
    fputs(e.p ? e.p : "", g_out);
    fputc('\n', g_out);
    buf_free(&e);
    buf_free(&b);
}

void print_reports(struct source *src, size_t nsrc, const struct options *o) {
    /* A failure is reported at the top but does not stop the reports. */
    int selftest = library_selftest();
    label("library");
    fprintf(g_out, "%s (ABI %d), %s", kdauth_version(), kdauth_abi_version(), selftest == 0 ? "self-test passed" : "");
    if (selftest) fprintf(g_out, "%sSELF-TEST FAILED (%d): its verdicts cannot be trusted%s", RED, selftest, PLAIN);
    fputc('\n', g_out);
    /* Spans all sources, so a blank line separates any two reports and none precedes the first. */
    int first = 1;
    for (size_t s = 0; s < nsrc; s++) {
        if (src[s].nrs > 1) print_summary(&src[s]);
        for (size_t i = 0; i < src[s].nrs; i++) {
            if (!first) fputc('\n', g_out);
            first = 0;
            print_report(&src[s], &src[s].rs[i], o, i, src[s].nrs, nsrc, s);
        }
        reset_line_cache();
    }
}
