/*
 * Reads the JSON control message with a SAX reader that checks its shape while parsing, and
 * supplies the text helpers the output monitor uses: control-line detection, trailing white-space
 * trimming, line splitting and exit-status formatting. ControlReader tracks the nesting depth, the
 * kind of the top-level container and the current top-level member. Each scalar event, and each
 * nested container, goes through value(), which accepts or refuses it. A false return makes
 * sax_parse stop and fail. After a successful parse, result() checks that the required parts were
 * each seen exactly once.
 */
#include "sidecar/control.h"

#include <nlohmann/json.hpp>

namespace tolvane {

namespace {

// Checks the Control message while the parser reads it, so that repeated
// members are seen (a parsed document would keep only one of them).
class ControlReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  using json = nlohmann::json;

  bool null() override { return value(Kind::Other); }
  bool boolean(bool) override { return value(Kind::Other); }
  bool number_integer(number_integer_t) override { return value(Kind::Other); }  // negative
  bool number_unsigned(number_unsigned_t v) override {
    number_ = v;
    return value(Kind::Unsigned);
  }
  bool number_float(number_float_t, const string_t&) override { return value(Kind::Other); }
  bool string(string_t& s) override {
    // Every string sets this flag, but tag() reads it only for the value just reported, so later
    // strings cannot affect an accepted tag.
    is_ready_ = s == "ready";
    return value(Kind::String);
  }
  bool binary(binary_t&) override { return value(Kind::Other); }
  bool start_object(std::size_t) override {
    // A nested container counts as one value of its member or element. An object given as "port"
    // is therefore refused, while one under an unknown member is skipped.
    if (depth_ == 0) {
      top_ = Top::Object;
    } else if (!value(Kind::Other)) {
      return false;
    }
    ++depth_;
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0) {
      top_ = Top::Array;
    } else if (!value(Kind::Other)) {
      return false;
    }
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool key(string_t& k) override {
    // Keys of nested objects select nothing. Returning false on a second "type" or "port" aborts
    // the parse, so duplicate members are refused.
    if (depth_ != 1) return true;
    if (k == "type") {
      member_ = Member::Type;
      return ++type_count_ == 1;
    }
    if (k == "port") {
      member_ = Member::Port;
      return ++port_count_ == 1;
    }
    member_ = Member::Other;
    return true;
  }
  // Returning false makes sax_parse return false rather than throw.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  std::optional<Control> result() const {
    // Each value was already checked by tag() or port() during parsing, so counting is enough
    // here. For example, {"type":"ready","port":8080,"x":[1]} passes: "x" is skipped and its inner
    // 1 is at depth 2.
    bool complete = (top_ == Top::Object && type_count_ == 1 && port_count_ == 1) ||
                    (top_ == Top::Array && elements_ == 2);
    if (!complete) return std::nullopt;
    return Control{Control::Type::Ready, port_};
  }

 private:
  enum class Kind { String, Unsigned, Other };
  enum class Top { None, Object, Array };
  enum class Member { Type, Port, Other };

  // A value inside the top-level container (or the top-level value itself).
  bool value(Kind kind) {
    // A bare scalar message such as 5 is refused here.
    if (depth_ == 0) return false;  // the message must be an object or an array
    if (depth_ > 1) return true;    // inside an ignored member
    if (top_ == Top::Array) {
      // Nested containers count as elements too, so a third element of any kind fails at once.
      std::size_t index = elements_++;
      if (index == 0) return tag(kind);
      if (index == 1) return port(kind);
      return false;
    }
    if (member_ == Member::Type) return tag(kind);
    if (member_ == Member::Port) return port(kind);
    return true;
  }
  bool tag(Kind kind) const { return kind == Kind::String && is_ready_; }
  bool port(Kind kind) {
    // 65535 passes and 65536 fails. Negative numbers and floats arrive as Kind::Other and fail as
    // well.
    if (kind != Kind::Unsigned || number_ > 65535) return false;
    port_ = static_cast<std::uint16_t>(number_);
    return true;
  }

  int depth_ = 0;
  Top top_ = Top::None;
  Member member_ = Member::Other;
  int type_count_ = 0;
  int port_count_ = 0;
  std::size_t elements_ = 0;
  bool is_ready_ = false;
  std::uint64_t number_ = 0;
  std::uint16_t port_ = 0;
};

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::optional<Control> parse_control(std::string_view text) {
  // The parser would skip a byte-order mark at the start; JSON text has none.
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
  ControlReader reader;
  try {
    // With strict set, anything after the single value other than white space makes the parse
    // fail.
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &reader, nlohmann::json::input_format_t::json,
                                   /*strict=*/true, /*ignore_comments=*/false)) {
      return std::nullopt;
    }
  } catch (const std::exception&) {
    // Any exception from the parse also yields no result.
    return std::nullopt;
  }
  return reader.result();
}

bool is_control_line(std::string_view line) {
  return line.size() >= kControlLinePrefix.size() && line.substr(0, kControlLinePrefix.size()) == kControlLinePrefix;
}

std::string_view trim_trailing_white_space(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    // The last sequence: at most three continuation bytes after its lead.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    // Bytes that are not one well-formed code point are not white space.
    auto decoded = platform::decode_utf8(text.substr(start, end - start));
    // Stray continuation bytes such as 80 80 80 80 do not decode and stop the trimming.
    if (!decoded || decoded->size() != 1 || !is_white_space((*decoded)[0])) break;
    end = start;
  }
  return text.substr(0, end);
}

std::vector<std::string> split_stdout_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    // Text after the last line feed is kept. A trailing line feed adds no empty line, because
    // start then equals size.
    if (lf == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    std::size_t end = lf;
    // Only one carriage return is removed, so "a\r\r\n" yields "a\r".
    if (end > start && text[end - 1] == '\r') --end;
    lines.emplace_back(text.substr(start, end - start));
    start = lf + 1;
  }
  return lines;
}

std::string format_exit_status(std::optional<std::int32_t> code) {
  return code ? "Some(" + std::to_string(*code) + ")" : "None";
}

}  // namespace tolvane
