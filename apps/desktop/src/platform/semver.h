// Semantic versions (major.minor.patch, optional pre-release and build
// parts) and their precedence: the one parser for the manifest's version and
// the update feed's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace tolvane::platform {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;    // pre-release identifiers
  std::vector<std::string> build;  // build metadata identifiers

  std::string to_string() const;
};

// Strict parse of the whole text (no leading "v", no surrounding spaces).
Result<SemVer> parse_semver(std::string_view text);

// Precedence: major, minor, patch numerically; a version without a
// pre-release above one with it, pre-release identifiers compared
// numerically or lexically; then the build metadata identifier by
// identifier, as a last key. Negative, zero or positive.
int compare(const SemVer& a, const SemVer& b);

inline bool operator<(const SemVer& a, const SemVer& b) { return compare(a, b) < 0; }
inline bool operator==(const SemVer& a, const SemVer& b) { return compare(a, b) == 0; }

}  // namespace tolvane::platform
