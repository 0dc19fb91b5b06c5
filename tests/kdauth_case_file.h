// A case file of tests/cases: one JSON object with "tokens" (names that the
// texts use as {NAME}) and one or more tables of rows ("rows" where there is
// one). A text is a JSON string, null for NULL, or
// {"hex":"..."} for bytes that are not UTF-8; {NAME} is replaced after the
// hex is decoded. The same files feed vectors/generate.py, so a row added
// there reaches the unit tests and the vector file at once.
#ifndef KDAUTH_CASE_FILE_H
#define KDAUTH_CASE_FILE_H

#include <yyjson.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kdtest {

class CaseFile {
 public:
  CaseFile(const char *text, size_t len) : doc_(yyjson_read(text, len, 0)) {
    yyjson_val *root = yyjson_doc_get_root(doc_);
    if (!yyjson_is_obj(root)) fail("not a case file");
    yyjson_val *key, *val;
    yyjson_obj_iter it = yyjson_obj_iter_with(yyjson_obj_get(root, "tokens"));
    while ((key = yyjson_obj_iter_next(&it)) != nullptr) {
      val = yyjson_obj_iter_get_val(key);
      if (!yyjson_is_str(val)) fail("a token that is not a string");
      tokens_.emplace_back("{" + std::string(yyjson_get_str(key)) + "}", yyjson_get_str(val));
    }
  }
  ~CaseFile() { yyjson_doc_free(doc_); }
  CaseFile(const CaseFile &) = delete;
  CaseFile &operator=(const CaseFile &) = delete;

  std::vector<yyjson_val *> rows(const char *table = "rows") const {
    std::vector<yyjson_val *> out;
    yyjson_val *row, *rows = yyjson_obj_get(yyjson_doc_get_root(doc_), table);
    if (!yyjson_is_arr(rows)) fail(table);
    yyjson_arr_iter it = yyjson_arr_iter_with(rows);
    while ((row = yyjson_arr_iter_next(&it)) != nullptr) out.push_back(row);
    return out;
  }

  /** The row's text `key`, decoded and with its token names replaced;
   * nullopt for null. */
  std::optional<std::string> text(yyjson_val *row, const char *key) const {
    yyjson_val *v = yyjson_obj_get(row, key);
    std::string s;
    if (yyjson_is_null(v)) return std::nullopt;
    if (yyjson_is_str(v)) {
      s.assign(yyjson_get_str(v), yyjson_get_len(v));
    } else if (yyjson_val *h = yyjson_obj_get(v, "hex"); yyjson_is_str(h)) {
      const std::string hex(yyjson_get_str(h), yyjson_get_len(h));
      for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        char pair[3] = {hex[i], hex[i + 1], '\0'};
        s.push_back(static_cast<char>(std::strtoul(pair, nullptr, 16)));
      }
    } else {
      fail(key);
    }
    for (const auto &[name, token] : tokens_) {
      for (size_t at = s.find(name); at != std::string::npos; at = s.find(name, at + token.size()))
        s.replace(at, name.size(), token);
    }
    return s;
  }

  /** The row's "name" in CamelCase, a name a test may carry. */
  std::string name(yyjson_val *row) const { return camel_case(text(row, "name").value()); }

  /** The row's boolean `key`. */
  bool flag(yyjson_val *row, const char *key) const {
    yyjson_val *v = yyjson_obj_get(row, key);
    if (!yyjson_is_bool(v)) fail(key);
    return yyjson_get_bool(v);
  }

  /** Every row of the file `text`'s `table` made into a Row by make(file, row). */
  template <typename Row, typename Make>
  static std::vector<Row> read(const char *text, size_t len, Make make,
                               const char *table = "rows") {
    CaseFile file(text, len);
    std::vector<Row> rows;
    for (yyjson_val *row : file.rows(table)) rows.push_back(make(file, row));
    return rows;
  }

  /** "ends-at-tab" as "EndsAtTab": a name a test may carry. */
  static std::string camel_case(const std::string &name) {
    std::string out;
    bool up = true;
    for (char c : name) {
      if (c == '-') {
        up = true;
      } else {
        out.push_back(up && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
        up = false;
      }
    }
    return out;
  }

 private:
  [[noreturn]] static void fail(const char *what) {
    std::fprintf(stderr, "case file: %s\n", what);
    std::abort();
  }

  yyjson_doc *doc_;
  std::vector<std::pair<std::string, std::string>> tokens_;
};

/** A row's text as a C string argument: NULL for nullopt. */
inline const char *arg(const std::optional<std::string> &text) {
  return text ? text->c_str() : nullptr;
}

}  // namespace kdtest

#endif
