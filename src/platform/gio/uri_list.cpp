/*
 * Turns a dropped list into paths: GLib splits the text, then each address is converted and kept
 * if its host is this machine.
 */
#include "platform/gio/uri_list.h"

#include <glib.h>

#include "lib/text.h"

namespace penrik::platform {

std::vector<std::string> paths_from_uri_list(std::string_view uri_list) {
  std::vector<std::string> out;
  // GLib needs a terminated string, which a view does not promise.
  std::string text(uri_list);
  gchar** lines = g_uri_list_extract_uris(text.c_str());  // drops comments and blanks
  for (gchar** l = lines; l != nullptr && *l != nullptr; ++l) {
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(*l, &host, nullptr);  // nothing for other schemes
    bool local = host == nullptr || g_ascii_strcasecmp(host, "localhost") == 0 ||
                 g_ascii_strcasecmp(host, g_get_host_name()) == 0;
    if (path != nullptr && local) out.push_back(text::to_valid_utf8(path));
    g_free(path);
    g_free(host);
  }
  g_strfreev(lines);
  return out;
}

}  // namespace penrik::platform
