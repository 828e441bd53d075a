// The main window and its event handler.
#pragma once

#include <memory>

#include "platform/app.h"

namespace tolvane {

inline constexpr const char* kMainWindowLabel = "main";

// The web-view window labelled "main", or nothing. Safe from any thread.
std::shared_ptr<platform::Window> main_window(const platform::AppHandle& app);

// Unminimizes, shows and focuses the main window, in that order, ignoring
// each step's error; does nothing without a main window. Safe from any thread.
void show_main_window(const platform::AppHandle& app);

// Window events: a close request is prevented and the window hidden.
void on_window_event(platform::Window& window, platform::WindowEvent& event);

}  // namespace tolvane
