#include "platform/gio/desktop.h"

#include <gio/gio.h>

#include <memory>

#include "platform/gio/dbus_limit.h"
#include "platform/gio/glib_error.h"

namespace penrik::platform::gio {

namespace {

struct GObjectFree {
  void operator()(gpointer p) const { g_object_unref(p); }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectFree>;

struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
using GChars = std::unique_ptr<gchar, GFree>;

GPtr<GFile> file_for(const std::string& path) {
  return GPtr<GFile>(g_file_new_for_path(path.c_str()));
}

std::string uri_of(GFile* file) {
  GChars uri(g_file_get_uri(file));
  return uri ? std::string(uri.get()) : std::string();
}

}  // namespace

std::string file_uri(const std::string& path) {
  return uri_of(file_for(path).get());
}

Result<void> move_to_trash(const std::string& path) {
  GError* error = nullptr;
  if (!g_file_trash(file_for(path).get(), nullptr, &error)) return Error{take_error_text(error)};
  return {};
}

Result<void> open_default_uri(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    return Error{take_error_text(error)};
  }
  return {};
}

Result<void> open_default_path(const std::string& path) {
  return open_default_uri(file_uri(path));
}

Result<void> reveal_in_file_manager(const std::string& path) {
  auto file = file_for(path);
  const std::string uri = uri_of(file.get());
  GError* error = nullptr;
  GPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (bus) {
    // The URI travels as one element of a string array: no quoting is involved, so
    // any character of the path arrives as it is. A file manager that hangs holds the
    // call no longer than the limit; the parent folder is opened instead.
    const gchar* uris[] = {uri.c_str(), nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, kDbusLimitMs, nullptr, &error);
    if (reply != nullptr) {
      g_variant_unref(reply);
      return {};
    }
  }
  if (error != nullptr) g_error_free(error);
  // No file manager answered: open the folder that holds the item instead.
  GPtr<GFile> parent(g_file_get_parent(file.get()));
  return open_default_uri(parent ? uri_of(parent.get()) : uri);
}

}  // namespace penrik::platform::gio
