/*
 * Builds in memory what the shell starts from: the settings, the table of permitted plugin calls
 * and the embedded page files. build_app_context is where these meet: it takes fresh results from
 * the other two functions and sets them beside default package details and the caller's file list.
 * Nothing is cached, so each call builds its settings and table anew.
 */
#include "config/app_config.h"

namespace penrik::config {

// Starts from the defaults in Config's member initialisers and fills in only plugins, so a change
// to the window or the content policy belongs in the header.
Config build_config() {
  Config c;
  c.plugins = Json::object();
  // The two entries differ in shape: desktop is an object holding a list of bare schemes, while
  // mobile is an array whose one object pairs a scheme list with an appLink flag.
  c.plugins["deep-link"] = {
      {"desktop", {{"schemes", Json::array({std::string(kDeepLinkScheme)})}}},
      // The phone sign-in's redirect scheme: the reversed form of its client id.
      {"mobile",
       Json::array({{{"appLink", false},
                     {"scheme", Json::array({"com.googleusercontent.apps.penrik-ios-client"})}}})}};
  c.plugins["fs"] = {{"requireLiteralLeadingDot", false}};
  c.plugins["updater"] = {{"endpoints", Json::array({"https://updates.penrik.app/latest.json"})},
                          {"pubkey",
                           "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRDA3MkM5RjNENDFGRjQ"
                           "yNgpSV1FtOUIvVTg4bHkw"
                           "RkZmYmxPblp1M01Gc0lpOHU1UEV5eG1YbVQ2ZE9veWZrTnFBY3lUZVpVawo="},
                          {"windows", {{"installMode", "passive"}}}};
  return c;
}

// Flattens the area lists into keys such as "plugin:http|fetch", each holding a list of grants. An
// operation left out of its area gets no key.
PermissionTable build_permission_table() {
  struct Area {
    const char* name;
    std::vector<const char*> ops;
  };
  const std::vector<Area> areas = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", "version", "shell_version"}},
      {"clipboard-manager", {"read_image", "read_text", "write_text"}},
      {"deep-link", {"get_current"}},
      {"dialog", {"message", "open", "save"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"fs", {"read_text_file", "write_text_file"}},
      {"global-shortcut", {"is_registered", "register", "unregister"}},
      {"http", {"fetch", "fetch_cancel", "fetch_cancel_body", "fetch_read_body", "fetch_send"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"process", {"restart"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
        "set_title", "set_tooltip", "set_visible"}},
      {"updater", {"check", "download_and_install"}},
      {"webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name",
        "available_monitors",
        "close",
        "current_monitor",
        "cursor_position",
        "destroy",
        "get_all_windows",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "scale_factor",
        "scene_identifier",
        "set_focus",
        "set_fullscreen",
        "show",
        "theme",
        "title",
        "unminimize"}},
  };
  PermissionTable table;
  for (const auto& area : areas) {
    for (const char* op : area.ops) {
      // A new Grant per operation starts from the defaults, local origin and the main window, so
      // the scope set for http can't carry over to the next area.
      Grant g;
      // Every plain or secure web address, and nothing else.
      if (std::string_view(area.name) == "http") g.url_scope = {"http://**", "https://**"};
      // Appends instead of replacing, so an operation listed twice would hold two grants.
      table[std::string("plugin:") + area.name + "|" + op].push_back(std::move(g));
    }
  }
  // Granted twice, with the same effect.
  table["plugin:window|is_fullscreen"].push_back(Grant{});
  return table;
}

// The context keeps the span, not a copy, so the array behind files and the bytes its entries view
// must outlive it.
AppContext build_app_context(std::span<const PageFile> files) {
  return AppContext{build_config(), PackageInfo{}, build_permission_table(), files};
}

}  // namespace penrik::config
