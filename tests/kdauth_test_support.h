// Shared helpers of the GoogleTest programs: owning results, the last-error
// sentinels and a small reader for flat JSON objects of strings. The expected
// texts themselves come from kdauth_expected.h, written from the documented
// formats so that the tests never take an expectation from the library.
#ifndef KDAUTH_TEST_SUPPORT_H
#define KDAUTH_TEST_SUPPORT_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "kdauth.h"
#include "kdauth_expected.h"

namespace kdtest {

/** Names a parameterised test after its row's `name`. */
struct RowName {
  template <typename Row>
  std::string operator()(const testing::TestParamInfo<Row> &row) const {
    return row.param.name;
  }
};

/** Takes ownership of a library result: copies it out and releases it. */
inline std::optional<std::string> take(char *p) {
  if (p == nullptr) return std::nullopt;
  std::string s(p);
  kdauth_free(p);
  return s;
}

inline std::string last_error() { return kdauth_last_error(); }

/** Leaves "invalid jwt" in the calling thread's last-error buffer. */
inline void prime_last_error() {
  char *r = kdauth_build_cookie_value(nullptr);
  if (r != nullptr) kdauth_free(r);
}

/** Empties the calling thread's last-error buffer. */
inline void clear_last_error() {
  char *r = kdauth_build_cookie_value("a.b.c");
  if (r != nullptr) kdauth_free(r);
}

/**
 Reads a JSON object whose members are all strings (the login request
 document and its body). Strict enough for round trips: no trailing data,
 escapes decoded, \u surrogate pairs joined into UTF-8. Returns nothing on any
 syntax error or on a member that is not a string.
 */
class FlatJson {
 public:
  static std::optional<std::map<std::string, std::string>> parse(std::string_view text) {
    FlatJson p(text);
    std::map<std::string, std::string> members;
    p.ws();
    if (!p.eat('{')) return std::nullopt;
    p.ws();
    if (p.eat('}')) return p.at_end() ? std::optional(members) : std::nullopt;
    for (;;) {
      std::string key, value;
      p.ws();
      if (!p.string(key)) return std::nullopt;
      p.ws();
      if (!p.eat(':')) return std::nullopt;
      p.ws();
      if (!p.string(value)) return std::nullopt;
      members.emplace(key, value);
      p.ws();
      if (p.eat(',')) continue;
      if (p.eat('}')) break;
      return std::nullopt;
    }
    p.ws();
    if (!p.at_end()) return std::nullopt;
    return members;
  }

 private:
  explicit FlatJson(std::string_view t) : t_(t) {}
  bool at_end() const { return i_ == t_.size(); }
  bool eat(char c) {
    if (i_ < t_.size() && t_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  void ws() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r'))
      ++i_;
  }
  bool hex4(uint32_t &v) {
    if (i_ + 4 > t_.size()) return false;
    v = 0;
    for (int k = 0; k < 4; ++k) {
      char c = t_[i_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<uint32_t>(c - 'A' + 10);
      else return false;
    }
    return true;
  }
  static void utf8(std::string &out, uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  bool string(std::string &out) {
    if (!eat('"')) return false;
    while (i_ < t_.size()) {
      unsigned char c = static_cast<unsigned char>(t_[i_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;  // raw control bytes are not JSON
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (i_ >= t_.size()) return false;
      char e = t_[i_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t cp;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00) {
            uint32_t lo;
            if (!eat('\\') || !eat('u') || !hex4(lo) || lo < 0xDC00 || lo > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          } else if (cp >= 0xDC00 && cp < 0xE000) {
            return false;
          }
          utf8(out, cp);
          break;
        }
        default: return false;
      }
    }
    return false;
  }

  std::string_view t_;
  size_t i_ = 0;
};

}  // namespace kdtest


// Table rows print as their name. Without this GoogleTest prints a row's raw
// bytes, padding included, which memcheck reports as uninitialised reads.
// Every row type lives in its test file's unnamed namespace, where ADL finds
// this operator.
namespace {
template <class Row, class = decltype(std::declval<const Row &>().name)>
std::ostream &operator<<(std::ostream &os, const Row &row) {
  return os << row.name;
}
}  // namespace

#endif  // KDAUTH_TEST_SUPPORT_H
