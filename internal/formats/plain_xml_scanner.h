// A tokenizer for the plain shape that generated XML parts nearly always have (a worksheet's
// millions of cells above all): an optional UTF-8 XML declaration, elements, attributes in
// quotes, and character data with the five predefined entities. It calls a handler's
// start(localName, attributes), end(localName) and text(piece) members as the expat set-up
// in xlsx.cpp does (attributes as a null-ended array of name and value C strings, names
// with any prefix), so one handler serves both.
// It gives the handler only what it has checked to be well-formed and to mean what expat
// would report; at anything else (comments, CDATA, a DOCTYPE, other entities, carriage
// returns, non-ASCII bytes, a tag over 64 KiB, any error) it stops and calls the document
// irregular, and the caller reads it again with expat, which decides.
// Thread-safety: one scanner per document and thread.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace corvalith::formats {

template <class Handler>
class PlainXmlScanner {
 public:
  explicit PlainXmlScanner(Handler& handler) : handler_(handler) {}

  // Scans the next piece of the document; false once it is irregular (later calls do nothing).
  bool feed(std::string_view piece) {
    if (irregular_) return false;
    // A token cut by the last piece's end is finished from the start of this one, a little
    // at a time, so the piece itself is not copied.
    size_t taken = 0;
    while (!carry_.empty()) {
      if (taken == piece.size()) return true;
      size_t more = std::min(piece.size() - taken, std::max<size_t>(256, carry_.size()));
      carry_.append(piece.substr(taken, more));
      taken += more;
      const char* done = scan(carry_.data(), carry_.data() + carry_.size());
      if (!done) return irregular_ = true, false;
      size_t left = carry_.size() - static_cast<size_t>(done - carry_.data());
      if (left <= more) {
        taken -= left;  // what is left lies in this piece: scanned from there
        carry_.clear();
        break;
      }
      carry_.erase(0, static_cast<size_t>(done - carry_.data()));
      // An unfinished token this long is left to expat.
      if (carry_.size() > kMaxCarry) return irregular_ = true, false;
    }
    const char* end = piece.data() + piece.size();
    const char* done = scan(piece.data() + taken, end);
    if (!done) return irregular_ = true, false;
    carry_.assign(done, end);
    return true;
  }

  // Whether the whole document was regular and complete (its root element closed).
  bool finish() { return !irregular_ && carry_.empty() && rootClosed_; }

 private:
  static constexpr size_t kMaxCarry = 64 * 1024;

  static bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  static bool nameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':'; }
  static bool nameChar(char c) { return nameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }
  static std::string_view localOf(std::string_view name) {
    size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
  }

  // Scans [p, end): returns where an unfinished token begins (end when none), nullptr when
  // the document is irregular.
  const char* scan(const char* p, const char* end) {
    while (p < end) {
      const char* next = *p == '<' ? markup(p, end) : characters(p, end);
      if (!next) return nullptr;
      if (next == p) return p;  // a tag or entity that goes on in the next piece
      p = next;
    }
    return p;
  }

  // Character data up to the next '<'. Outside the root only whitespace is allowed (and, at
  // the very start, a byte order mark).
  const char* characters(const char* p, const char* end) {
    const char* stop = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p)));
    if (!stop) stop = end;
    if (names_.empty()) {
      if (atStart_ && !bomSeen_ && static_cast<unsigned char>(*p) == 0xEF) {
        if (end - p < 3) return p;
        if (std::memcmp(p, "\xEF\xBB\xBF", 3) != 0) return nullptr;
        bomSeen_ = true;  // the declaration may still follow
        return p + 3;
      }
      for (; p < stop; ++p)
        if (!space(*p)) return nullptr;
      atStart_ = false;
      return stop;
    }
    const char* run = p;
    for (const char* q = p; q < stop; ++q) {
      unsigned char c = static_cast<unsigned char>(*q);
      // ']' is refused for the "]]>" that character data must not hold.
      if ((c >= 0x20 && c < 0x7F && c != '&' && c != ']') || c == '\t' || c == '\n') continue;
      if (c != '&') return nullptr;
      if (q > run) handler_.text(std::string_view(run, static_cast<size_t>(q - run)));
      const char* semi = static_cast<const char*>(std::memchr(q, ';', static_cast<size_t>(stop - q)));
      if (!semi) return stop == end && end - q < 8 ? q : nullptr;
      std::string_view entity(q + 1, static_cast<size_t>(semi - q - 1));
      char shown = entity == "lt"     ? '<'
                   : entity == "gt"   ? '>'
                   : entity == "amp"  ? '&'
                   : entity == "quot" ? '"'
                   : entity == "apos" ? '\''
                                      : '\0';
      if (!shown) return nullptr;
      handler_.text(std::string_view(&shown, 1));
      q = semi;
      run = semi + 1;
    }
    if (stop > run) handler_.text(std::string_view(run, static_cast<size_t>(stop - run)));
    return stop;
  }

  // A name at p; its end, or p when there is none.
  static const char* name(const char* p, const char* end) {
    if (p == end || !nameStart(*p)) return p;
    ++p;
    while (p < end && nameChar(*p)) ++p;
    return p;
  }

  static const char* skipSpace(const char* p, const char* end) {
    while (p < end && space(*p)) ++p;
    return p;
  }

  // The markup at p ('<'): its end; p when it is not complete in [p, end); nullptr when
  // irregular.
  const char* markup(const char* p, const char* end) {
    if (end - p < 2) return p;
    if (p[1] == '/') return endTag(p, end);
    if (p[1] == '?') return declaration(p, end);
    if (p[1] == '!') return nullptr;
    return startTag(p, end);
  }

  const char* endTag(const char* p, const char* end) {
    const char* nameEnd = name(p + 2, end);
    if (nameEnd == end) return p;
    if (nameEnd == p + 2 || names_.empty()) return nullptr;
    const char* close = skipSpace(nameEnd, end);
    if (close == end) return p;
    if (*close != '>') return nullptr;
    std::string_view qualified(p + 2, static_cast<size_t>(nameEnd - p - 2));
    size_t top = starts_.back();
    if (std::string_view(names_).substr(top) != qualified) return nullptr;
    names_.resize(top);
    starts_.pop_back();
    handler_.end(localOf(qualified));
    if (names_.empty()) rootClosed_ = true;
    return close + 1;
  }

  // Only the XML declaration, at the very start, for UTF-8 (or no encoding named).
  const char* declaration(const char* p, const char* end) {
    if (!atStart_) return nullptr;
    const char* close = nullptr;
    for (const char* q = p + 2; q + 1 < end; ++q)
      if (q[0] == '?' && q[1] == '>') {
        close = q;
        break;
      }
    if (!close) return end - p > 256 ? nullptr : p;
    std::string_view text(p + 2, static_cast<size_t>(close - p - 2));
    if (!text.starts_with("xml") || text.size() < 4 || !space(text[3])) return nullptr;
    text.remove_prefix(3);
    // Pseudo-attributes in their fixed order: version, then optional encoding and standalone.
    auto pseudo = [&text](std::string_view key, auto accept) {
      std::string_view rest = text;
      size_t i = 0;
      while (i < rest.size() && space(rest[i])) ++i;
      if (i == 0 || !rest.substr(i).starts_with(key)) return false;
      i += key.size();
      while (i < rest.size() && space(rest[i])) ++i;
      if (i == rest.size() || rest[i] != '=') return false;
      ++i;
      while (i < rest.size() && space(rest[i])) ++i;
      if (i == rest.size() || (rest[i] != '"' && rest[i] != '\'')) return false;
      size_t quote = rest.find(rest[i], i + 1);
      if (quote == std::string_view::npos || !accept(rest.substr(i + 1, quote - i - 1))) return false;
      text = rest.substr(quote + 1);
      return true;
    };
    if (!pseudo("version", [](std::string_view v) { return v == "1.0"; })) return nullptr;
    pseudo("encoding", [](std::string_view v) {
      return v.size() == 5 && (v[0] | 0x20) == 'u' && (v[1] | 0x20) == 't' && (v[2] | 0x20) == 'f' && v[3] == '-' &&
             v[4] == '8';
    });
    pseudo("standalone", [](std::string_view v) { return v == "yes" || v == "no"; });
    for (char c : text)
      if (!space(c)) return nullptr;
    atStart_ = false;
    return close + 2;
  }

  const char* startTag(const char* p, const char* end) {
    if (rootClosed_) return nullptr;
    const char* nameEnd = name(p + 1, end);
    if (nameEnd == end) return p;
    if (nameEnd == p + 1) return nullptr;
    attributes_.clear();
    values_.clear();
    const char* q = nameEnd;
    bool empty = false;
    for (;;) {
      const char* after = skipSpace(q, end);
      if (after == end) return p;
      if (*after == '>') {
        q = after + 1;
        break;
      }
      if (*after == '/') {
        if (after + 1 == end) return p;
        if (after[1] != '>') return nullptr;
        empty = true;
        q = after + 2;
        break;
      }
      if (after == q) return nullptr;  // attributes are set apart by white space
      const char* keyEnd = name(after, end);
      if (keyEnd == end) return p;
      if (keyEnd == after) return nullptr;
      const char* equals = skipSpace(keyEnd, end);
      if (equals == end) return p;
      if (*equals != '=') return nullptr;
      const char* quote = skipSpace(equals + 1, end);
      if (quote == end) return p;
      if (*quote != '"' && *quote != '\'') return nullptr;
      const char* value = quote + 1;
      const char* v = value;
      for (; v < end && *v != *quote; ++v) {
        unsigned char c = static_cast<unsigned char>(*v);
        // Entities, white space other than the space (normalized by XML) and non-ASCII
        // bytes are left to expat.
        if (c < 0x20 || c >= 0x7F || c == '<' || c == '&') return nullptr;
      }
      if (v == end) return p;
      std::string_view key(after, static_cast<size_t>(keyEnd - after));
      for (size_t i = 0; i < attributes_.size(); i += 2)
        if (std::string_view(values_).substr(attributes_[i], attributes_[i + 1] - attributes_[i] - 1) == key)
          return nullptr;  // the same attribute twice
      attributes_.push_back(values_.size());
      values_.append(key);
      values_.push_back('\0');
      attributes_.push_back(values_.size());
      values_.append(value, static_cast<size_t>(v - value));
      values_.push_back('\0');
      q = v + 1;
    }
    pointers_.clear();
    for (size_t offset : attributes_) pointers_.push_back(values_.data() + offset);
    pointers_.push_back(nullptr);
    std::string_view qualified(p + 1, static_cast<size_t>(nameEnd - p - 1));
    atStart_ = false;
    handler_.start(localOf(qualified), pointers_.data());
    if (empty) {
      handler_.end(localOf(qualified));
      if (names_.empty()) rootClosed_ = true;
    } else {
      starts_.push_back(names_.size());
      names_.append(qualified);
    }
    return q;
  }

  Handler& handler_;
  std::string carry_;
  bool irregular_ = false;
  bool atStart_ = true;
  bool bomSeen_ = false;
  bool rootClosed_ = false;
  std::string names_;           // the open elements' names, one after another
  std::vector<size_t> starts_;  // where each begins in names_
  std::vector<size_t> attributes_;
  std::string values_;
  std::vector<const char*> pointers_;
};

}  // namespace corvalith::formats
