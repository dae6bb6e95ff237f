#include "platform/gtk/setup.h"

#include <filesystem>
#include <sstream>

#include "app/launch_args.h"
#include "app/open_state.h"
#include "lib/app_paths.h"
#include "lib/file_helpers.h"
#include "lib/file_read.h"
#include "platform/gio/desktop_entry.h"
#include "platform/gio/spawn.h"
#include "platform/gtk/headless/page_files.h"

namespace penrik::platform {
namespace {

constexpr guint kUrlSchemeDelaySeconds = 5;

GdkPixbuf* pixbuf_from_page_file(const config::AppContext& app, const char* key) {
  const PageFile* f = PageFiles(app.page_files).find(key);
  if (f == nullptr) return nullptr;
  auto png = unpack_page_file(*f);
  if (!png) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png->data()), png->size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf != nullptr) g_object_ref(pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  // The browser's navigation entries make no sense in an editor; keep the editing ones.
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* l = items; l != nullptr; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    switch (webkit_context_menu_item_get_stock_action(item)) {
      case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
      case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
      case WEBKIT_CONTEXT_MENU_ACTION_STOP:
      case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
        webkit_context_menu_remove(menu, item);
        break;
      default:
        break;
    }
  }
  g_list_free(items);
  return webkit_context_menu_get_n_items(menu) == 0;  // nothing left: show no menu
}

}  // namespace

void set_window_icons(Shell& shell) {
  GtkWindow* window = shell.main_window();
  if (window == nullptr) return;
  GList* icons = nullptr;
  // A size that fails to load is skipped; the others are still set.
  for (const char* key : {"/icons/32x32.png", "/icons/128x128.png", "/icons/128x128@2x.png"}) {
    if (GdkPixbuf* p = pixbuf_from_page_file(shell.app(), key)) icons = g_list_append(icons, p);
  }
  if (icons != nullptr) {
    gtk_window_set_icon_list(window, icons);
    gtk_window_set_default_icon_list(icons);
  }
  g_list_free_full(icons, g_object_unref);
}

void configure_main_webview(WebKitWebView* view) {
  if (view == nullptr) return;
  // WebKitGTK has no status bar and no browser shortcuts of its own; what is left of
  // the browser is its navigation menu.
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

void register_url_scheme() {
  auto exe = paths::current_exe();
  auto root = paths::user_data_root();
  if (!exe || !root) return;
  std::error_code ec;
  auto dir = *root / "applications";
  std::filesystem::create_directories(dir, ec);
  if (ec) return;
  const std::string name = "penrik-url-handler.desktop";
  std::ostringstream entry;
  entry << "[Desktop Entry]\nType=Application\nName=Penrik\nNoDisplay=true\n"
        << "Exec=" << desktop_exec_arg(exe->string()) << " %u\n"
        << "MimeType=x-scheme-handler/penrik;\nTerminal=false\n";
  auto path = dir / name;
  auto existing = read_file(path.string());
  if (!existing || *existing != entry.str()) {
    if (!write_file_atomic(path, entry.str())) return;
  }
  // Best effort: without xdg-mime the scheme's links are simply not routed here.
  (void)spawn_detached({"xdg-mime", "default", name, "x-scheme-handler/penrik"},
                       {.search_path = true, .quiet = true});
}

void setup_app(Shell& shell, dispatch::CommandContext& ctx) {
  if (shell.main_window() != nullptr) {
    set_window_icons(shell);
    WebKitWebView* view = shell.main_view();
    Shell::on_main([view] { configure_main_webview(view); });
  }
  // Writing the link handler's desktop entry and running xdg-mime waits until the
  // page has started: the start's main loop is busy with the page's process then.
  g_timeout_add_seconds_full(G_PRIORITY_LOW, kUrlSchemeDelaySeconds,
                             +[](gpointer) -> gboolean {
                               register_url_scheme();
                               return G_SOURCE_REMOVE;
                             },
                             nullptr, nullptr);

  // The first launch's requests wait in the open state until the page is ready. Links
  // of the program's own scheme arrive as launch arguments, of this start or of a
  // later one (handed over by the second start).
  app::handle_first_launch(ctx.platform, ctx.open_state,
                           ctx.env.raw_args.empty() ? ctx.env.args : ctx.env.raw_args);
}

}  // namespace penrik::platform
