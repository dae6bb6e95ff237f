// The clipboard area (text both ways, pictures in) and the image area through which
// the page reads a clipboard picture: its size and its RGBA pixels, by handle.
#include <fmt/format.h>

#include <memory>

#include "lib/text.h"
#include "platform/gio/html_retry.h"
#include "platform/gtk/ops.h"

namespace penrik::platform {
namespace {

// What a picture handle stands for. The size of rgba is width * height * 4, with the bytes of each
// pixel in the order red, green, blue, alpha.
struct Picture final : Resources::Item {
  int width = 0;
  int height = 0;
  std::string rgba;  // tightly packed rows, 4 bytes a pixel
};

// Repacks a pixbuf into tight RGBA rows. Source rows may end in padding and source pixels may have
// 3 bytes, so reading steps by stride and channels while writing advances by 4. An RGB row 3
// pixels wide may have a stride of 12 with 9 bytes in use; it yields 12 output bytes, with alpha
// set to 255.
std::shared_ptr<Picture> picture_from_pixbuf(GdkPixbuf* pixbuf) {
  auto pic = std::make_shared<Picture>();
  pic->width = gdk_pixbuf_get_width(pixbuf);
  pic->height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  // The cast comes first so that the product is computed in size_t and not in int.
  pic->rgba.resize(static_cast<std::size_t>(pic->width) * pic->height * 4);
  char* out = pic->rgba.data();
  for (int y = 0; y < pic->height; ++y) {
    const guint8* row = pixels + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < pic->width; ++x) {
      const guint8* p = row + static_cast<std::size_t>(x) * channels;
      *out++ = static_cast<char>(p[0]);
      *out++ = static_cast<char>(p[1]);
      *out++ = static_cast<char>(p[2]);
      *out++ = static_cast<char>(alpha ? p[3] : 255);
    }
  }
  return pic;
}

// The selection filled by an explicit copy, not the primary one that follows the marked text.
GtkClipboard* clipboard() {
  return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
}

// Carries the picture callback's needs through GTK's single data pointer. The callback owns and
// frees it; the Resources object is only borrowed and must outlive the request.
struct ImageRequest {
  Resources* resources;
  Reply reply;
};

// One ask of the owner for "text/html"; the answer comes on the main thread.
void ask_for_html(gio::HtmlAnswer answer) {
  // A GTK callback cannot capture, so the answer travels as a heap copy that the callback takes
  // over and frees after use.
  gtk_clipboard_request_contents(
      clipboard(), gdk_atom_intern_static_string("text/html"),
      [](GtkClipboard*, GtkSelectionData* selection, gpointer data) {
        std::unique_ptr<gio::HtmlAnswer> answer(static_cast<gio::HtmlAnswer*>(data));
        gint length = -1;
        const guchar* raw = selection != nullptr
                                ? gtk_selection_data_get_data_with_length(selection, &length)
                                : nullptr;
        // A null pointer or a negative length means there is no HTML and answers nullopt; data of
        // length zero answers an empty string instead.
        if (raw != nullptr && length >= 0) {
          (*answer)(
              std::string(reinterpret_cast<const char*>(raw), static_cast<std::size_t>(length)));
        } else {
          (*answer)(std::nullopt);
        }
      },
      new gio::HtmlAnswer(std::move(answer)));
}

}  // namespace

// Goes through on_main because the clipboard may be used on the main thread only. The closure is
// mutable so that done can be moved out of it, which makes it good for a single run.
void Shell::clipboard_html(std::function<void(std::optional<std::string>)> done) {
  on_main([done = std::move(done)]() mutable {
    gio::read_html_with_retries(ask_for_html, std::move(done));
  });
}

void register_clipboard_ops(Shell& shell, Resources& resources) {
  shell.add_op("plugin:clipboard-manager|read_text", [](const Json&, Reply reply) {
    // Asked without a nested main loop; the answer comes back on the main thread.
    gtk_clipboard_request_text(
        clipboard(),
        [](GtkClipboard*, const gchar* text, gpointer data) {
          // Takes back the Reply allocated below. A clipboard without text answers an empty
          // string, not an error.
          std::unique_ptr<Reply> reply(static_cast<Reply*>(data));
          (*reply)(Outcome::value(text != nullptr ? text::to_valid_utf8(text) : std::string()));
        },
        new Reply(std::move(reply)));
  });

  shell.add_op("plugin:clipboard-manager|write_text", [](const Json& args, Reply reply) {
    auto it = args.find("text");
    if (it == args.end() || !it->is_string()) {
      reply(Outcome::error("invalid args `text` for command `write_text`: expected a string"));
      return;
    }
    const std::string& text = it->get_ref<const std::string&>();
    // GTK makes its own copy of the text, so the reference into args need not outlive this call.
    gtk_clipboard_set_text(clipboard(), text.c_str(), static_cast<gint>(text.size()));
    reply(Outcome::value());
  });

  shell.add_op("plugin:clipboard-manager|read_image", [&resources](const Json&, Reply reply) {
    gtk_clipboard_request_image(
        clipboard(),
        [](GtkClipboard*, GdkPixbuf* pixbuf, gpointer data) {
          std::unique_ptr<ImageRequest> req(static_cast<ImageRequest*>(data));
          if (pixbuf == nullptr) {
            req->reply(Outcome::error("The clipboard holds no picture"));
            return;
          }
          // The pixels are copied during the callback, so the handle does not depend on GTK's
          // pixbuf. They stay in memory until the page closes the handle.
          req->reply(Outcome::value(req->resources->add(picture_from_pixbuf(pixbuf))));
        },
        new ImageRequest{&resources, std::move(reply)});
  });
}

void register_image_ops(Shell& shell, Resources& resources) {
  // Wraps an answer function in the handle lookup that both image operations share. A missing rid,
  // an unknown handle and a handle on another kind of item end in the same error, the last because
  // get casts dynamically and yields null.
  auto with_picture = [&resources](auto answer) {
    return [&resources, answer](const Json& args, Reply reply) {
      auto rid = rid_arg(args);
      // This shared pointer keeps the picture alive while it is answered, even if its handle is
      // closed meanwhile.
      auto pic = rid ? resources.get<Picture>(*rid) : nullptr;
      if (!pic) {
        reply(Outcome::error(fmt::format("No picture has the handle {}",
                                         args.contains("rid") ? args["rid"].dump() : "(none)")));
        return;
      }
      reply(answer(*pic));
    };
  };
  shell.add_op("plugin:image|size", with_picture([](const Picture& pic) {
                 return Outcome::value({{"width", pic.width}, {"height", pic.height}});
               }));
  shell.add_op("plugin:image|rgba", with_picture([](const Picture& pic) {
                 // JSON carries the pixels as base64 text.
                 gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(pic.rgba.data()),
                                              pic.rgba.size());
                 // Base64 takes 4 characters for every 3 bytes: a 100 by 100 picture has 40000
                 // bytes and gives 53336 characters. The text is copied into the outcome before
                 // the buffer is freed.
                 Outcome out = Outcome::value(std::string(b64));
                 g_free(b64);
                 return out;
               }));
}

}  // namespace penrik::platform
