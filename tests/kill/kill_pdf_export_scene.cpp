// The kill scene of a PDF export: the print page filled with a note picture is
// written piece by piece into the private folder, printed, and the PDF moved onto
// the chosen path. A kill at any write leaves the old PDF or the whole new one, and
// never a part of a print page.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <optional>
#include <string>

#include "app/command_table.h"
#include "app/open_state.h"
#include "crypto/base64.h"
#include "dispatch/dispatcher.h"
#include "kill/kill_driver.h"
#include "lib/file_helpers.h"
#include "support/fake_platform.h"
#include "support/files_scratch.h"

namespace penrik::testing {

namespace {

namespace fs = std::filesystem;
using Load = platform::Platform::PageLoad;

const std::string kMark = "penrik-picture-0123456789abcdef-";
const std::string kNewPdf = "%PDF-1.7 the new export";

// A printer that writes its PDF as soon as it is asked.
class PrintingPlatform : public FakePlatform {
 public:
  std::optional<std::string> open_print_window(const std::string&, const std::string&,
                                               const std::string&,
                                               std::function<void(Load)> on_load) override {
    loaded = std::move(on_load);
    return std::nullopt;
  }
  std::optional<std::string> print_window_to_pdf(
      const std::string&, const std::string& pdf_path,
      std::function<void(std::optional<std::string>)> done) override {
    put_file(pdf_path, kNewPdf);
    done(std::nullopt);
    return std::nullopt;
  }
  void close_print_window(const std::string&) override {}
  std::function<void(Load)> loaded;
};

// The picture: noise of about 1 MB, so that the filled page takes several pieces.
std::string picture() {
  std::string bytes(1 << 20, '\0');
  unsigned seed = 7;
  for (auto& c : bytes) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
  return bytes;
}

std::string page_with(const std::string& filled) {
  std::string page = "<!doctype html><main><p>\u0e44\u0e17\u0e22 Latin</p>";
  for (int i = 0; i < 3; ++i) page += "<img src=\"" + filled + "\"><p>" + std::to_string(i) + "</p>";
  return page + "</main>";
}

// The program's private folder of the scene, whose runtime folder is its own.
fs::path private_folder(const fs::path& dir) { return dir / "run" / ("penrik-" + std::to_string(::geteuid())); }

void export_once(const fs::path& dir) {
  fs::create_directories(dir / "run");
  fs::permissions(dir / "run", fs::perms::owner_all, fs::perm_options::replace);
  ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
  PrintingPlatform platform;
  app::OpenState open_state;
  dispatch::CommandContext ctx{platform, open_state, dispatch::AppEnv{}};
  dispatch::Dispatcher dispatcher{ctx, app::command_table(), 2};
  const Json head = {{"outputPath", (dir / "out/export.pdf").string()},
                     {"exportId", "k"},
                     {"pictureMark", kMark},
                     {"pictures", Json::array({{{"path", (dir / "note/p.png").string()}, {"fallback", "p.png"}}})}};
  const std::string bytes = head.dump() + "\n" + page_with(kMark + "0");
  std::promise<Outcome> answer;
  ASSERT_TRUE(dispatcher.invoke("export_pdf_native", Bytes(bytes.begin(), bytes.end()),
                                [&](Outcome o) { answer.set_value(std::move(o)); }));
  Outcome started = answer.get_future().get();
  ASSERT_TRUE(started.ok()) << started.message();
  ASSERT_TRUE(platform.loaded);
  platform.loaded(Load::Finished);
  ASSERT_EQ(platform.events.size(), 1u);
  EXPECT_EQ(platform.events[0].second, Json({{"ok", true}, {"exportId", "k"}}));
}

}  // namespace

KillScene pdf_export_scene() {
  KillScene s;
  s.name = "PDF export";
  s.prepare = [](const fs::path& dir) {
    put_file(dir / "note/p.png", picture());
    put_file(dir / "out/export.pdf", "%PDF-1.4 the old export");
  };
  s.operate = export_once;
  s.after_kill = [](const fs::path& dir) {
    const std::string pdf = get_file(dir / "out/export.pdf");
    EXPECT_TRUE(pdf == "%PDF-1.4 the old export" || pdf == kNewPdf) << pdf.substr(0, 40);
    for (const auto& e : fs::directory_iterator(dir / "out")) {
      const auto name = e.path().filename().string();
      if (name != "export.pdf") {
        EXPECT_TRUE(is_atomic_temp_name(name)) << "stray file " << name;
      }
    }
    // A print page that has a name is whole.
    const std::string whole = page_with("data:image/png;base64," + crypto::base64_encode(picture()));
    if (fs::exists(private_folder(dir))) {
      for (const auto& e : fs::directory_iterator(private_folder(dir))) {
        if (e.path().extension() == ".html") {
          EXPECT_TRUE(get_file(e.path()) == whole) << "a part of a print page: " << e.path();
        }
      }
    }
  };
  s.next_run = [](const fs::path& dir) {
    export_once(dir);
    EXPECT_EQ(get_file(dir / "out/export.pdf"), kNewPdf);
  };
  return s;
}

}  // namespace penrik::testing
