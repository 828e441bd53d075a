// Reading the local server's output: the control line and its Control
// message, the splitting of standard-output text into lines, and the text
// helpers the output monitor uses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/utf8.h"

namespace tolvane {

// A standard-output line that begins with these 10 bytes is a control line.
inline constexpr std::string_view kControlLinePrefix = "@@tolvane ";

// A control message from the server, tagged by "type". Ready is its one
// variant.
struct Control {
  enum class Type { Ready };
  Type type = Type::Ready;
  std::uint16_t port = 0;
};

// Reads a Control message from the text after the prefix: exactly one JSON
// value between optional JSON white space, either an object with exactly one
// "type" (the string "ready") and exactly one "port" (an integer 0..65535
// without fraction or exponent), other members ignored; or the array
// ["ready", port]. Nothing on any error.
std::optional<Control> parse_control(std::string_view text);

// Whether the line is a control line (its first 10 bytes are the prefix).
bool is_control_line(std::string_view line);

// The bytes as UTF-8, each invalid sequence replaced by U+FFFD.
using platform::decode_utf8_lossy;

// The text without its trailing Unicode White_Space characters. Meant for
// UTF-8; bytes that do not form a code point end the trimming.
std::string_view trim_trailing_white_space(std::string_view text);

// Splits text into lines: a line ends at each line feed, which is removed
// with one carriage return right before it; the text after the last line feed
// is a line when it is not empty; other carriage returns stay in the line.
std::vector<std::string> split_stdout_lines(std::string_view text);

// An optional exit status as the log shows it: "Some(3)" or "None".
std::string format_exit_status(std::optional<std::int32_t> code);

}  // namespace tolvane
