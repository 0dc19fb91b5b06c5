/* A run of the inspection: the inputs, their tokens, the library's
 * verdicts and the output, in that order. */
#include "inspect.h"

#include <stdlib.h>
#include <string.h>

int g_json, g_show_token, g_full, g_colour;
FILE *g_out;
unsigned long long g_work;

/* Says "kdauth-inspect: <message>" on stderr and, with --json, prints
 * {"error":{...}} on stdout. Returns `status`. */
static int vcomplain(int status, const char *kind, const char *fmt, va_list ap) {
    char msg[1024];
    vsnprintf(msg, sizeof msg, fmt, ap);
    fputs("kdauth-inspect: ", stderr);
    put_safe(stderr, msg);
    fputc('\n', stderr);
    if (status == EXIT_USAGE) fputs("Try 'kdauth-inspect --help' for more information.\n", stderr);
    if (g_json) {
        yyjson_mut_doc *d = yyjson_mut_doc_new(NULL);
        yyjson_mut_val *root = yyjson_mut_obj(d), *e = yyjson_mut_obj(d);
        char *clean = utf8_clean(msg, strlen(msg));
        yyjson_mut_obj_add_int(d, e, "status", status);
        yyjson_mut_obj_add_str(d, e, "kind", kind);
        yyjson_mut_obj_add_strcpy(d, e, "message", clean);
        free(clean);
        yyjson_mut_obj_add_val(d, root, "error", e);
        yyjson_mut_doc_set_root(d, root);
        char *text = yyjson_mut_write(d, YYJSON_WRITE_PRETTY_TWO_SPACES | YYJSON_WRITE_NEWLINE_AT_END, NULL);
        if (text) put_json_text(g_out, text);
        free(text);
        yyjson_mut_doc_free(d);
    }
    return status;
}

int usage_error(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int rc = vcomplain(EXIT_USAGE, "usage", fmt, ap);
    va_end(ap);
    return rc;
}

int fail(int status, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int rc = vcomplain(status, status == EXIT_UNREADABLE ? "input" : status == EXIT_NOT_TOKEN ? "no token" : "refused",
                       fmt, ap);
    va_end(ap);
    return rc;
}


/* Finds the tokens of every source, inspects each, puts the app's token of
 * each source first and prints the reports. Returns the exit status: that
 * of the app's token of each source (the highest over several TOKEN
 * arguments). */
int inspect_sources(struct source *src, size_t nsources, const struct options *o) {
    /* nothing but white space is no input */
    for (size_t i = 0; i < nsources; i++) {
        size_t k = 0;
        while (k < src[i].len && is_space((unsigned char)src[i].text[k])) k++;
        if (k == src[i].len)
            return usage_error("%s is %s: give a TOKEN, pipe a paste in, or use --sample for the built-in sample",
                               src[i].label, src[i].len ? "blank (white space only)" : "empty");
    }
    app_learn();
    int rc = 0;
    for (size_t i = 0; i < nsources; i++) {
        struct source *s = &src[i];
        make_lines(s->text, s->len, &s->ls);
        find_tokens(&s->ls, &s->fs);
        if (s->fs.skipped)
            fprintf(stderr, "kdauth-inspect: %s holds %zu more tokens; only the first %d are reported\n", s->label,
                    s->fs.skipped, MAX_TOKENS);
        size_t n = s->fs.n ? s->fs.n : 1;
        s->rs = calloc(n, sizeof *s->rs);
        if (!s->rs) die_oom();
        if (s->fs.n == 0) {
            /* no token: the library's guest verdict, and status 4 */
            inspect(&s->rs[0], o);
            free(s->rs[0].v.text);
            struct buf b = {0};
            buf_fmt(&b, "guest: no token found in %zu line%s", s->ls.physical, s->ls.physical == 1 ? "" : "s");
            s->rs[0].v.text = b.p;
            s->nrs = 1;
        } else {
            /* the app's token: the first the app's own search finds, else the first */
            size_t primary = 0;
            for (size_t k = 0; k < s->fs.n; k++)
                if (s->fs.v[k].app_applies && s->fs.v[k].app_finds) {
                    primary = k;
                    break;
                }
            size_t at = 0;
            for (size_t k = 0; k < s->fs.n; k++) {
                size_t which = k == 0 ? primary : k <= primary ? k - 1 : k;
                struct report *r = &s->rs[at++];
                r->f = &s->fs.v[which];
                r->is_sample = s->is_sample;
                r->primary = k == 0;
                inspect(r, o);
            }
            s->nrs = s->fs.n;
        }
        s->status = s->rs[0].v.status;
        if (s->status > rc) rc = s->status;
    }
    if (g_json) rc = print_json(src, nsources, o, rc);
    else print_reports(src, nsources, o);
    for (size_t i = 0; i < nsources; i++) {
        for (size_t k = 0; k < src[i].nrs; k++) free_report(&src[i].rs[k]);
        free(src[i].rs);
        free_finds(&src[i].fs);
        free_lines(&src[i].ls);
        src[i].rs = NULL;
    }
    reset_line_cache();
    return rc;
}
