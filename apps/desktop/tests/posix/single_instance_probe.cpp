// A launch of its own for the single-instance tests:
//   single_instance_probe <runtime folder> <identifier> [arguments...]
// Exit code 0 when it handed its arguments over, 3 when it found itself the
// first instance, 1 on an error.
#include <cstdio>

#include "platform/posix/single_instance.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  tolvane::platform::SingleInstance guard(argv[2], nullptr, nullptr, std::filesystem::path(argv[1]));
  switch (guard.acquire(tolvane::platform::launch_arguments(), tolvane::platform::working_folder())) {
    case tolvane::platform::SingleInstance::Outcome::HandedOver: return 0;
    case tolvane::platform::SingleInstance::Outcome::Primary: return 3;
    case tolvane::platform::SingleInstance::Outcome::Error:
      std::fprintf(stderr, "%s\n", guard.error().c_str());
      return 1;
  }
  return 1;
}
