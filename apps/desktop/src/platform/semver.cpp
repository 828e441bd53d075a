/*
 * Parses semantic version text into SemVer and orders two versions. parse_semver cuts off the
 * build part at the first '+', then the pre-release at the first '-' of what is left. It checks
 * the three core numbers with parse_number and the dotted identifiers with a local checker, and
 * returns the first error it meets. compare walks the core numbers, then the pre-release and build
 * identifiers through compare_identifiers, which sends all-digit pairs to compare_numeric.
 * to_string writes the parts back in the same layout.
 */
#include "platform/semver.h"

#include <algorithm>

namespace tolvane::platform {
namespace {

// True only for a non-empty run of ASCII digits, so an empty identifier never counts as numeric.
bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Always yields at least one part and keeps empty ones: "" gives [""] and "1..2" gives ["1", "",
// "2"], so callers can reject empty fields.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    auto pos = s.find(sep, start);
    if (pos == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, pos - start));
    start = pos + 1;
  }
}

Result<std::uint64_t> parse_number(std::string_view part, const char* what) {
  if (!is_digits(part)) return make_error(std::string("the ") + what + " number is not a number");
  // A lone "0" passes; "01" fails.
  if (part.size() > 1 && part[0] == '0')
    return make_error(std::string("the ") + what + " number has a leading zero");
  std::uint64_t value = 0;
  for (char c : part) {
    auto digit = static_cast<std::uint64_t>(c - '0');
    // The check runs before multiplying, so value * 10 + digit never wraps; a part above
    // 18446744073709551615 fails here.
    if (value > (UINT64_MAX - digit) / 10) return make_error(std::string("the ") + what + " number is too large");
    value = value * 10 + digit;
  }
  return value;
}

// Numeric identifiers by value (digits without leading zeros first by
// length), then the text itself so that "01" and "1" are still ordered.
int compare_numeric(std::string_view a, std::string_view b) {
  auto strip = [](std::string_view s) {
    auto nz = s.find_first_not_of('0');
    return nz == std::string_view::npos ? std::string_view{} : s.substr(nz);
  };
  auto sa = strip(a), sb = strip(b);
  if (sa.size() != sb.size()) return sa.size() < sb.size() ? -1 : 1;
  if (int c = sa.compare(sb)) return c < 0 ? -1 : 1;
  // Leading zeros survive parsing only in build metadata: "7" and "007" strip to the same digits,
  // and then the shorter text ranks lower, so "7" < "007".
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

int compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    bool na = is_digits(a[i]), nb = is_digits(b[i]);
    int c;
    if (na && nb) {
      c = compare_numeric(a[i], b[i]);
    } else if (na != nb) {
      c = na ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
    } else {
      int r = a[i].compare(b[i]);
      c = r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    if (c) return c;
  }
  // When every shared position ties, the shorter list ranks lower ("alpha" < "alpha.1"); two empty
  // lists are equal.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

}  // namespace

std::string SemVer::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  // The first identifier follows '-' or '+', later ones '.': pre {rc, 1} and build {7} on 1.2.3
  // read "1.2.3-rc.1+7".
  for (std::size_t i = 0; i < pre.size(); ++i) out += (i ? "." : "-") + pre[i];
  for (std::size_t i = 0; i < build.size(); ++i) out += (i ? "." : "+") + build[i];
  return out;
}

Result<SemVer> parse_semver(std::string_view text) {
  if (text.empty()) return make_error("empty string, expected a semver version");
  std::string_view core = text, pre, build;
  bool has_pre = false, has_build = false;
  // Cutting at '+' first keeps hyphens inside build metadata: "1.2.3-rc.1+b-5" gives build "b-5",
  // and the core "1.2.3-rc.1" then splits at its first '-' into "1.2.3" and pre "rc.1".
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    has_build = true;
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre = true;
  }
  auto numbers = split(core, '.');
  if (numbers.size() != 3) return make_error("expected major.minor.patch");
  SemVer v;
  const char* names[] = {"major", "minor", "patch"};
  std::uint64_t* slots[] = {&v.major, &v.minor, &v.patch};
  // TVN_TRY returns the first bad number's error, e.g. "1.02.3" fails with "the minor number has a
  // leading zero".
  for (int i = 0; i < 3; ++i) {
    *slots[i] = TVN_TRY(parse_number(numbers[i], names[i]));
  }
  auto identifiers = [](std::string_view part, bool numeric_zero_rule, const char* what,
                        std::vector<std::string>& out) -> Status {
    for (auto id : split(part, '.')) {
      if (id.empty()) return make_error(std::string("empty identifier in the ") + what);
      if (!std::all_of(id.begin(), id.end(), is_identifier_char))
        return make_error(std::string("invalid character in the ") + what);
      // The leading-zero rule applies to the pre-release only; build metadata such as "007" is
      // accepted.
      if (numeric_zero_rule && is_digits(id) && id.size() > 1 && id[0] == '0')
        return make_error(std::string("numeric identifier with a leading zero in the ") + what);
      out.emplace_back(id);
    }
    return ok_status();
  };
  // A trailing '-' or '+' sets its flag with an empty part, which split turns into one empty
  // identifier and the check rejects.
  if (has_pre) {
    TVN_TRY(identifiers(pre, true, "pre-release", v.pre));
  }
  if (has_build) {
    TVN_TRY(identifiers(build, false, "build metadata", v.build));
  }
  return v;
}

int compare(const SemVer& a, const SemVer& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  // A release outranks any pre-release of the same core: 1.0.0 is above 1.0.0-rc.1.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  if (int c = compare_identifiers(a.pre, b.pre)) return c;
  // Build metadata is the last key, so operator== tells 1.0.0+a and 1.0.0+b apart.
  return compare_identifiers(a.build, b.build);
}

}  // namespace tolvane::platform
