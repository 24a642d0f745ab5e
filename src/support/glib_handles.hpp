// Owning handles for GLib and GObject values.
#pragma once

#include <glib-object.h>

#include <string>

#include "support/handle.hpp"

namespace tovelin {

using GCharPtr = Handle<gchar*, g_free>;
using ErrorPtr = Handle<GError*, g_error_free>;
using BytesPtr = Handle<GBytes*, g_bytes_unref>;

// Any GObject (GtkWidget, WebKitWebContext, GdkPixbuf, ...).
template <class T>
using GObjectPtr = Shared<T*, g_object_ref, g_object_unref>;

// The text of a failed call's error, or `otherwise` when it left none.
inline std::string message_of(const ErrorPtr& error, const char* otherwise) {
  return error ? std::string(error->message) : std::string(otherwise);
}

// A C text GLib handed over, as a std::string (empty for null).
inline std::string take_text(gchar* text) {
  GCharPtr owned(text);
  return owned ? std::string(owned.get()) : std::string();
}

}  // namespace tovelin
