// The update found by the last check, kept for install_update.
#pragma once

#include <mutex>
#include <optional>

#include "platform/updater/updater.h"

namespace tolvane {

struct PendingUpdate {
  std::mutex mutex;  // held only to read or replace `update`
  std::optional<platform::AvailableUpdate> update;
};

}  // namespace tolvane
