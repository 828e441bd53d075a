#include "platform/updater/curl_library.h"

#include <dlfcn.h>

#include <mutex>

namespace tolvane::platform::updater {
namespace {

struct Loaded {
  CurlLibrary library{};
  bool ok = false;
  std::string error;
};

template <typename F>
bool resolve(void* handle, const char* name, F& slot, std::string& error) {
  void* symbol = dlsym(handle, name);
  if (!symbol) {
    error = std::string("libcurl has no ") + name;
    return false;
  }
  slot = reinterpret_cast<F>(symbol);
  return true;
}

Loaded load() {
  Loaded out;
  // The soname of the libcurl the shell was built against; the handle is kept
  // for the life of the process.
  void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    out.error = std::string("libcurl could not be loaded: ") + (why ? why : "unknown error");
    return out;
  }
  CurlLibrary& l = out.library;
  bool ok = resolve(handle, "curl_global_init", l.global_init, out.error) &&
            resolve(handle, "curl_easy_init", l.easy_init, out.error) &&
            resolve(handle, "curl_easy_cleanup", l.easy_cleanup, out.error) &&
            resolve(handle, "curl_easy_setopt", l.easy_setopt, out.error) &&
            resolve(handle, "curl_easy_perform", l.easy_perform, out.error) &&
            resolve(handle, "curl_easy_getinfo", l.easy_getinfo, out.error) &&
            resolve(handle, "curl_easy_strerror", l.easy_strerror, out.error) &&
            resolve(handle, "curl_slist_append", l.slist_append, out.error) &&
            resolve(handle, "curl_slist_free_all", l.slist_free_all, out.error) &&
            resolve(handle, "curl_url", l.url, out.error) &&
            resolve(handle, "curl_url_cleanup", l.url_cleanup, out.error) &&
            resolve(handle, "curl_url_set", l.url_set, out.error) &&
            resolve(handle, "curl_url_get", l.url_get, out.error) &&
            resolve(handle, "curl_free", l.free, out.error);
  if (!ok) return out;
  if (CURLcode rc = l.global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
    out.error = std::string("libcurl could not start: ") + l.easy_strerror(rc);
    return out;
  }
  out.ok = true;
  return out;
}

}  // namespace

const CurlLibrary* curl_library(std::string* error) {
  static std::once_flag once;
  static Loaded loaded;
  std::call_once(once, [] { loaded = load(); });
  if (!loaded.ok) {
    if (error) *error = loaded.error;
    return nullptr;
  }
  return &loaded.library;
}

}  // namespace tolvane::platform::updater
