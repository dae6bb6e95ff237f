#pragma once
// The program's whole configuration, compiled in, and the application context the
// shell is built from.
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json.h"

namespace penrik::config {

inline constexpr std::string_view kProductName = "Penrik";
inline constexpr std::string_view kVersion = "1.12.10";
inline constexpr std::string_view kIdentifier = "com.brackenfieldco.penrik";
inline constexpr std::string_view kDeepLinkScheme = "penrik";
// The page's own origin. Local storage belongs to it: it must never change.
inline constexpr std::string_view kPageScheme = "penrik-app";
inline constexpr std::string_view kPageOrigin = "penrik-app://localhost";
inline constexpr std::string_view kAssetScheme = "penrik-asset";
inline constexpr std::string_view kDiagramScheme = "penrik-diagram";
// The HTML preview's frames: outside content under a policy of its own.
inline constexpr std::string_view kPreviewScheme = "penrik-preview";

struct WindowConfig {
  std::string label = "main";
  bool create = true;
  std::string url = "index.html";
  std::string title = "Penrik";
  int width = 1100, height = 760;
  int min_width = 720, min_height = 520;
  bool center = false;
  bool maximized = true;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = true;
  bool visible = true, focus = true, focusable = true;
  bool fullscreen = false;
  bool transparent = false;
  bool skip_taskbar = false;
  bool drag_drop_enabled = true;
  bool zoom_hotkeys_enabled = false;
  bool incognito = false;
  bool use_https_scheme = false;
};

struct PackageInfo {
  std::string name = "Penrik";
  std::string version = "1.12.10";
  std::string authors = "Penrik";
  std::string description = "Penrik Markdown editor";
  std::string package_name = "penrik";
};

// One permission of the table: where a call may come from, and for web requests the
// addresses it may reach.
struct Grant {
  bool local_origin_only = true;             // the page served from the program's own files
  std::vector<std::string> windows{"main"};  // window label patterns
  std::vector<std::string> url_scope;        // allowed address patterns; empty: no scope
};

using PermissionTable = std::map<std::string, std::vector<Grant>>;

struct Config {
  std::string product_name{kProductName};
  std::string version{kVersion};
  std::string identifier{kIdentifier};
  std::vector<WindowConfig> windows{WindowConfig{}};
  bool asset_protocol_enabled = true;
  std::vector<std::string> asset_scope{"**"};
  // Only the program's own scripts run in the page. Styles may be inline because the
  // editor and the diagram renderer write their styles at run time. Web pictures may
  // show (notes link them; an e-mail body allows them only when asked, by its own
  // stricter policy).
  std::string content_security_policy =
      "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
      "img-src 'self' data: blob: penrik-asset: https: http:; media-src 'self' data: blob: penrik-asset:; "
      "font-src 'self' data:; connect-src 'self' data: blob: penrik-asset:; "
      "frame-src 'self' blob: data: penrik-diagram: penrik-preview:; worker-src 'self' blob:; "
      "object-src 'none'; base-uri 'none'; form-action 'none'";
  std::string frontend_dist = "../dist";
  int dev_server_port = 1420;
  std::vector<std::string> bundle_icons{"icons/32x32.png", "icons/128x128.png",
                                        "icons/128x128@2x.png", "icons/icon.icns",
                                        "icons/icon.ico"};
  std::string licence_file = "../LICENSE";
  Json plugins;  // "deep-link", "fs" and "updater"
};

// An embedded page file: the brotli-compressed bytes and their size unpacked.
struct PageFile {
  std::string_view key;  // path from the page root, with a leading "/"
  std::span<const std::uint8_t> compressed;
  std::size_t size;
};

struct AppContext {
  Config config;
  PackageInfo package;
  PermissionTable permissions;
  std::span<const PageFile> page_files;
};

Config build_config();
PermissionTable build_permission_table();
AppContext build_app_context(std::span<const PageFile> files);

}  // namespace penrik::config
