// Owning holders for GLib, GObject and WebKit references: each drops the
// reference it holds when it goes, so no path can leak one or drop it twice.
// Adopt a reference the caller owns (a "new" or "ref" result, a transfer-full
// return); take one more with the ref() helpers.
#pragma once

#include <glib-object.h>

#include <memory>

namespace tolvane::platform::glib {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct GFreeDeleter {
  void operator()(gpointer memory) const { g_free(memory); }
};
struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct GBytesUnref {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
struct GVariantUnref {
  void operator()(GVariant* variant) const { g_variant_unref(variant); }
};

// Any GObject type (GtkCssProvider, WebKitSettings, JSCValue, ...).
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
// Text and memory from g_malloc (g_uri_parse_scheme, jsc_value_to_json, ...).
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

// A new reference to an object someone else owns.
template <class T>
GObjectPtr<T> ref_object(T* object) {
  return GObjectPtr<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

// Fills a GError** and owns what was put there: call(..., error.out()).
class GErrorSlot {
 public:
  GError** out() { return &error_; }
  explicit operator bool() const { return error_ != nullptr; }
  const char* message() const { return error_ ? error_->message : ""; }
  ~GErrorSlot() {
    if (error_) g_error_free(error_);
  }
  GErrorSlot() = default;
  GErrorSlot(const GErrorSlot&) = delete;
  GErrorSlot& operator=(const GErrorSlot&) = delete;

 private:
  GError* error_ = nullptr;
};

}  // namespace tolvane::platform::glib
