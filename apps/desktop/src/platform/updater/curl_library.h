// libcurl, loaded the first time the updater needs it rather than by the
// dynamic loader at start: libcurl and the two dozen libraries it pulls in
// (TLS, SSH, LDAP, SASL, RTMP) are used only for an update check, and loading
// them at start cost every launch a few milliseconds.
#pragma once

#include <curl/curl.h>

#include <string>

namespace tolvane::platform::updater {

// The libcurl functions the updater calls, resolved from the system's libcurl.
struct CurlLibrary {
  CURLcode (*global_init)(long flags);
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL* handle);
  CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...);
  CURLcode (*easy_perform)(CURL* handle);
  CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...);
  const char* (*easy_strerror)(CURLcode code);
  curl_slist* (*slist_append)(curl_slist* list, const char* text);
  void (*slist_free_all)(curl_slist* list);
  CURLU* (*url)();
  void (*url_cleanup)(CURLU* handle);
  CURLUcode (*url_set)(CURLU* handle, CURLUPart part, const char* content, unsigned int flags);
  CURLUcode (*url_get)(const CURLU* handle, CURLUPart part, char** content, unsigned int flags);
  void (*free)(void* p);
};

// Loads libcurl once (thread-safe; later calls return the same answer) and runs
// its global initialisation. nullptr when it cannot be loaded; `error` then says why.
const CurlLibrary* curl_library(std::string* error = nullptr);

}  // namespace tolvane::platform::updater
