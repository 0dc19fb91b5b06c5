// The inspector's input handling on arbitrary pastes: finding tokens, undoing transports, the
// app's rule, the verdicts and both outputs. Two properties hold for every input and every mode:
//   nothing secret leaves: no 24 characters in a row of a run of token characters in the input
//     appear in what the output shows of the input (the input and app lines, the line as found,
//     the token's ends; in --json the same members);
//   nothing unescaped: the output is valid UTF-8 with no control byte but the line feed and no
//     code point of the hidden table, and --json is JSON.
extern "C" {
#include "inspect.h"
}

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

bool seg_char(unsigned char c) { return is_seg(c) != 0; }

[[noreturn]] void violated(const char *what, const std::string &detail, const std::string &out) {
    fprintf(stderr, "inspect_fuzzer: %s: %s\n--- output\n%s\n", what, detail.c_str(), out.substr(0, 4000).c_str());
    abort();
}

void check_escaped(const std::string &out) {
    const auto *s = reinterpret_cast<const unsigned char *>(out.data());
    size_t n = out.size();
    for (size_t i = 0; i < n;) {
        if ((s[i] >= 0x20 && s[i] < 0x7F) || s[i] == '\n') {
            i++;
            continue;
        }
        uint32_t cp = 0;
        size_t k = utf8_len(s + i, n - i, &cp);
        if (k == 0) violated("invalid UTF-8 in the output", "at byte " + std::to_string(i), out);
        if (cp < 0x20 || is_hidden(cp))
            violated("a hidden code point in the output", "U+" + std::to_string(cp) + " at byte " + std::to_string(i), out);
        i += k;
    }
}

/* The runs of 24 or more token characters in the input: what must never show. */
std::vector<std::string> secret_runs(const std::string &in) {
    std::vector<std::string> runs;
    for (size_t i = 0; i < in.size();) {
        if (!seg_char(static_cast<unsigned char>(in[i]))) {
            i++;
            continue;
        }
        size_t j = i;
        while (j < in.size() && seg_char(static_cast<unsigned char>(in[j]))) j++;
        if (j - i >= 24) runs.push_back(in.substr(i, j - i));
        i = j;
    }
    return runs;
}

void check_no_leak(const std::vector<std::string> &runs, const std::string &shown, const std::string &out) {
    if (runs.empty() || shown.size() < 24) return;
    std::unordered_set<std::string_view> grams;
    std::string_view sv(shown);
    for (size_t i = 0; i + 24 <= sv.size(); i++) grams.insert(sv.substr(i, 24));
    for (const auto &r : runs) {
        std::string_view rv(r);
        for (size_t i = 0; i + 24 <= rv.size(); i++)
            if (grams.count(rv.substr(i, 24))) violated("a secret run in the output", r.substr(i, 24), out);
    }
}

/* The report's lines that show the input (the decoded header and payload, the library's
 * documents and texts worded from them are not the input). */
std::string input_lines(const std::string &out) {
    static const char *const labels[] = {"summary", "input", "as found", "app", "token", "bytes", "reading", "cookie"};
    std::string shown;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(at, end - at);
        for (const char *l : labels) {
            size_t n = strlen(l);
            if (line.compare(0, n, l) == 0 && line.size() > n && line[n] == ' ') {
                if (!strcmp(l, "summary")) break; /* it quotes verdicts */
                shown += line;
                shown += '\n';
                break;
            }
        }
        at = end + 1;
    }
    return shown;
}

void add_str(std::string &shown, yyjson_val *v) {
    if (yyjson_is_str(v)) shown.append(yyjson_get_str(v), yyjson_get_len(v)), shown += '\n';
}

/* The same members of --json; the document must be JSON. */
std::string input_members(const std::string &out) {
    yyjson_doc *doc = yyjson_read(out.data(), out.size(), 0);
    if (!doc) violated("--json is not JSON", "", out);
    std::string shown;
    yyjson_val *toks = yyjson_obj_get(yyjson_doc_get_root(doc), "tokens");
    if (!yyjson_is_arr(toks) || yyjson_obj_get(yyjson_doc_get_root(doc), "exitStatus") == nullptr)
        violated("--json without tokens or exitStatus", "", out);
    size_t i, max;
    yyjson_val *t;
    yyjson_arr_foreach(toks, i, max, t) {
        yyjson_val *in = yyjson_obj_get(t, "input");
        for (const char *k : {"text", "key", "kind", "stripped", "also"}) add_str(shown, yyjson_obj_get(in, k));
        yyjson_val *har = yyjson_obj_get(in, "har");
        add_str(shown, yyjson_obj_get(har, "description"));
        add_str(shown, yyjson_obj_get(har, "part"));
        add_str(shown, yyjson_obj_get(yyjson_obj_get(t, "app"), "why"));
        add_str(shown, yyjson_obj_get(yyjson_obj_get(t, "token"), "redacted"));
        add_str(shown, yyjson_obj_get(yyjson_obj_get(t, "bestReading"), "redacted"));
        add_str(shown, yyjson_obj_get(t, "cookie"));
    }
    yyjson_doc_free(doc);
    return shown;
}

std::string run_once(const std::string &in, int json, int full, int cookie) {
    char *buf = nullptr;
    size_t len = 0;
    g_out = open_memstream(&buf, &len);
    if (!g_out) abort();
    g_json = json, g_full = full, g_show_token = 0, g_colour = 0;
    struct source src;
    memset(&src, 0, sizeof src);
    src.label = "standard input";
    src.kind = "stdin";
    src.text = dup_n(in.data(), in.size());
    src.len = in.size();
    struct options o;
    memset(&o, 0, sizeof o);
    o.now = 1766400000;
    o.now_given = 1;
    o.cookie = cookie;
    inspect_sources(&src, 1, &o);
    free(src.text);
    fclose(g_out);
    g_out = nullptr;
    std::string out(buf, len);
    free(buf);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 65536) return 0;
    std::string in(reinterpret_cast<const char *>(data), size);
    for (char &c : in)
        if (c == '\0') c = '\n'; /* the tool refuses a NUL byte before it looks */
    bool blank = true;
    for (char c : in) blank &= is_space(static_cast<unsigned char>(c)) != 0;
    if (blank) return 0; /* a usage error */
    std::vector<std::string> runs = secret_runs(in);
    static const int modes[][3] = {{0, 0, 0}, {0, 1, 1}, {1, 0, 0}, {1, 1, 1}};
    for (const auto &m : modes) {
        std::string out = run_once(in, m[0], m[1], m[2]);
        check_escaped(out);
        check_no_leak(runs, m[0] ? input_members(out) : input_lines(out), out);
    }
    return 0;
}
