// What the tests of a real web view share: the loopback HTTP server that
// records the requests a page sends it, a static file server for the app
// protocol, and a main-loop pump.
#pragma once

#include <glib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "loopback_http_server.h"
#include "platform/app_protocol.h"

namespace tolvane::test_support {

// A file of the folder for an app protocol request ("/" is the index page);
// HTML pages carry the given Content-Security-Policy.
inline platform::ProtocolResponse serve_folder(const std::filesystem::path& folder, const std::string& request,
                                               const std::string& policy) {
  std::string path = request.substr(0, request.find('?'));
  if (path == "/") path = "/index.html";
  platform::ProtocolResponse response;
  std::ifstream in(folder / path.substr(1), std::ios::binary);
  if (path.find("..") != std::string::npos || !in) {
    response.status = 404;
    response.content_type = "text/plain";
    return response;
  }
  response.body.assign(std::istreambuf_iterator<char>(in), {});
  bool html = path.ends_with(".html");
  response.content_type = html ? "text/html" : "text/javascript";
  if (html) response.headers.push_back({"Content-Security-Policy", policy});
  return response;
}

// Runs the main loop until the condition holds (or a generous guard passes).
template <class F>
bool pump_until(F done, int guard_seconds = 30) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(guard_seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace tolvane::test_support
