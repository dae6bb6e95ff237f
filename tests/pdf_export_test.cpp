// PDF export through an off-screen print window, with the windows and the printer
// faked: numbering, one print per export, what is left after each event, bad paths.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "app/command_table.h"
#include "app/open_state.h"
#include "dispatch/dispatcher.h"
#include "files/private_temp.h"
#include "pdf_export/print_pictures.h"
#include "support/fake_platform.h"
#include "support/files_scratch.h"

namespace penrik {
namespace {

namespace fs = std::filesystem;
using Load = platform::Platform::PageLoad;

// One accepted open_print_window call. The page-load callback is kept rather than run, so a test
// plays the web view by calling on_load with the events it wants, in the order it wants.
struct Window {
  std::string label, uri, title;
  std::function<void(Load)> on_load;
  bool closed = false;
};
// One accepted print. A test ends it by calling done: no value means the printer reports success,
// a text is its error.
struct Print {
  std::string label, pdf_path;
  std::function<void(std::optional<std::string>)> done;
};

// Records what the export asks of the platform and lets the test decide when each step goes on.
// For both overrides that return an optional, no value means the request was taken and a text is
// the reason it was refused.
class PrintFake : public testing::FakePlatform {
 public:
  std::optional<std::string> open_print_window(const std::string& label, const std::string& uri,
                                               const std::string& title,
                                               std::function<void(Load)> on_load) override {
    std::lock_guard lock(mu);
    // A refused window is not recorded, so windows stays empty and no on_load exists for that
    // export.
    if (window_error) return window_error;
    windows.push_back({label, uri, title, std::move(on_load)});
    return std::nullopt;
  }
  std::optional<std::string> print_window_to_pdf(
      const std::string& label, const std::string& pdf_path,
      std::function<void(std::optional<std::string>)> done) override {
    std::lock_guard lock(mu);
    // A refusal drops the done callback unrecorded, so the export has to finish from the returned
    // text alone.
    if (print_refusal) return print_refusal;
    prints.push_back({label, pdf_path, std::move(done)});
    return std::nullopt;
  }
  void close_print_window(const std::string& label) override {
    std::lock_guard lock(mu);
    for (auto& w : windows) {
      // The entry stays in the list after closing, so a test can still look at it and can send
      // late load events through on_load.
      if (w.label == label) w.closed = true;
    }
  }

  // Tests read these lists without the lock, after call() has waited for the command's answer.
  std::vector<Window> windows;
  std::vector<Print> prints;
  std::optional<std::string> window_error, print_refusal;
};

class PdfExport : public ::testing::Test {
 protected:
  void SetUp() override {
    // A runtime folder of this test process's own: tests run side by side, and each
    // counts what is left in the program's temporary folder.
    runtime = fs::temp_directory_path() / ("penrik-pdf-runtime-" + std::to_string(::getpid()));
    fs::create_directories(runtime);
    // XDG_RUNTIME_DIR is meant to be open to its owner only (0700). create_directories leaves the
    // mode to the umask, so it is replaced outright here.
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    int err = 0;
    auto dir = files::private_temp_dir(err);
    ASSERT_TRUE(dir.has_value());
    temp = *dir;
    for (const auto& e : fs::directory_iterator(temp)) {
      // leftovers() counts by this same prefix, so a file from an earlier test would otherwise be
      // counted in this one. rfind with position 0 is a starts-with check.
      if (e.path().filename().string().rfind("penrik-export-", 0) == 0) fs::remove(e.path());
    }
    // The chosen PDF targets live apart from the program's temporary folder, so a finished export
    // is never counted as a leftover.
    out = fs::temp_directory_path() / ("penrik-pdf-test-" + std::to_string(::getpid()));
    fs::create_directories(out);
  }
  // XDG_RUNTIME_DIR goes on naming the removed folder. The next SetUp in this process builds the
  // same path from the process id and creates it again.
  void TearDown() override {
    fs::remove_all(out);
    fs::remove_all(runtime);
  }

  // Turns the callback answer into a plain return value. The lambda refers to the local promise,
  // which is sound only because get() waits here until the answer is set; a command that never
  // answers would hang the test.
  Outcome call(const Json& args) {
    std::promise<Outcome> answer;
    auto future = answer.get_future();
    // EXPECT rather than ASSERT: gtest's ASSERT macros return without a value, which does not
    // compile in a function returning Outcome.
    EXPECT_TRUE(dispatcher.invoke("export_pdf_native", args,
                                  [&](Outcome o) { answer.set_value(std::move(o)); }));
    return future.get();
  }
  // Same wait as call(), but the body crosses as raw bytes: a JSON header line, a line break, then
  // the page.
  Outcome call_bytes(const std::string& bytes) {
    std::promise<Outcome> answer;
    auto future = answer.get_future();
    EXPECT_TRUE(dispatcher.invoke("export_pdf_native", Bytes(bytes.begin(), bytes.end()),
                                  [&](Outcome o) { answer.set_value(std::move(o)); }));
    return future.get();
  }
  // Without an id the exportId key is left out altogether, not sent as null.
  Json args(const std::string& html, const std::string& path, const char* id = nullptr) {
    Json a = {{"html", html}, {"outputPath", path}};
    if (id) a["exportId"] = id;
    return a;
  }
  // Catches both files of an export, the page and the printer's PDF, since both names start with
  // the prefix. The order is whatever the directory gives.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(temp)) {
      auto name = e.path().filename().string();
      if (name.rfind("penrik-export-", 0) == 0) names.push_back(name);
    }
    return names;
  }
  // The printer writes its file and reports.
  void print_done(std::size_t i, std::optional<std::string> error, const std::string& bytes = "%PDF-1.5 x") {
    // A copy, so the path and the callback do not depend on the list's element while done runs the
    // rest of the export.
    Print p = platform.prints.at(i);
    if (!error) {
      // The stream is a temporary that closes at the end of this statement, so the bytes are in
      // the file before done lets the export read it.
      std::ofstream(p.pdf_path, std::ios::binary | std::ios::trunc) << bytes;
    }
    p.done(std::move(error));
  }
  // Keeps the order in which the events were sent, which the test with two exports relies on.
  std::vector<std::pair<std::string, Json>> done_events() {
    std::vector<std::pair<std::string, Json>> out;
    for (auto& e : platform.events) {
      if (e.first == "pdf-export-done") out.push_back(e);
    }
    return out;
  }

  // Members are built in this order and destroyed in reverse, so the dispatcher goes before the
  // context, the open state and the platform it was set up with. Keep it declared after them.
  PrintFake platform;
  app::OpenState open_state;
  dispatch::CommandContext ctx{platform, open_state, dispatch::AppEnv{}};
  dispatch::Dispatcher dispatcher{ctx, app::command_table(), 4};
  fs::path temp, out, runtime;
};

TEST_F(PdfExport, NumbersFromZeroAlsoAfterFailuresAndWritesThePagePrivately) {
  // This refused call uses up number 0, which is why the first window below is number 1.
  EXPECT_EQ(call(args("<p>x</p>", "relative/a.pdf")).message(),
            "The PDF path must be absolute: relative/a.pdf");
  // Thai text and an entity: the file must hold these bytes unchanged, with nothing escaped or
  // decoded again.
  const std::string html = "<!doctype html><p>ไทย &amp; Latin</p>";
  ASSERT_TRUE(call(args(html, (out / "a.pdf").string())).ok());
  ASSERT_EQ(platform.windows.size(), 1u);
  // Valid only until another window is recorded, since the list may move its elements; the second
  // export below is therefore looked up afresh.
  const Window& w = platform.windows[0];
  EXPECT_EQ(w.label, "pdf-export-1");
  EXPECT_EQ(w.title, "Exporting PDF\u2026");
  ASSERT_EQ(w.uri.rfind("file://" + temp.string() + "/penrik-export-1-", 0), 0u) << w.uri;

  auto files = leftovers();
  ASSERT_EQ(files.size(), 2u);  // the page and the printer's private PDF
  for (const auto& name : files) {
    struct stat st {};
    ASSERT_EQ(::stat((fs::path(temp) / name).c_str(), &st), 0);
    // Owner read and write only. Both files must already have this mode here, before any load
    // event or print.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    if (name.ends_with(".html")) {
      EXPECT_EQ(testing::get_file(temp / name), html);
    }
  }
  ASSERT_TRUE(call(args(html, (out / "b.pdf").string())).ok());
  EXPECT_EQ(platform.windows.at(1).label, "pdf-export-2");
}

TEST_F(PdfExport, PrintsOnceWhateverLoadsFollowAndLeavesOnlyThePdf) {
  const fs::path target = out / "note.pdf";
  ASSERT_TRUE(call(args("<p>a</p>", target.string(), "e1")).ok());
  auto& w = platform.windows.at(0);
  w.on_load(Load::Started);
  EXPECT_TRUE(platform.prints.empty());  // not before the page has loaded
  w.on_load(Load::Finished);
  // Only the first Finished may start a print; this second pair must change nothing.
  w.on_load(Load::Started);
  w.on_load(Load::Finished);  // the page reloaded itself
  ASSERT_EQ(platform.prints.size(), 1u);
  EXPECT_EQ(platform.prints[0].label, "pdf-export-0");
  EXPECT_NE(platform.prints[0].pdf_path, target.string());  // never printed onto the target
  EXPECT_FALSE(fs::exists(target));

  // Larger than one piece of the copy onto the target, and not a whole number of them.
  std::string pdf = "%PDF-1.5 whole";
  // Grows the text to at least 5 * 2^19 = 2,621,440 bytes. The lines run 0, 7919, 15838 and so on,
  // each different, so a lost, doubled or swapped piece of the copy shows.
  for (int i = 0; pdf.size() < (std::size_t{5} << 19); ++i) pdf += std::to_string(i * 7919) + "\n";
  print_done(0, std::nullopt, pdf);
  // Compared inside EXPECT_TRUE, so a failure does not print megabytes of text.
  EXPECT_TRUE(testing::get_file(target) == pdf);
  EXPECT_TRUE(w.closed);
  EXPECT_TRUE(leftovers().empty());
  auto events = done_events();
  ASSERT_EQ(events.size(), 1u);
  // A success carries no error key. Key order counts too, as Json keeps its keys in the order they
  // were written.
  EXPECT_EQ(events[0].second, Json({{"ok", true}, {"exportId", "e1"}}));
}

TEST_F(PdfExport, FailuresReportTheirTextAndLeaveTheOldFileAndNothingElse) {
  struct Case {
    const char* name;
    std::optional<std::string> refuse;   // printing cannot start
    std::optional<std::string> failure;  // the printer reports
    std::string written;                 // what the printer wrote on "success"
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"refused", "The export window is gone.", std::nullopt, "", "The export window is gone."},
      {"printer", std::nullopt, "Error printing: out of paper", "", "Error printing: out of paper"},
      {"empty", std::nullopt, std::nullopt, "", "The printer wrote an empty PDF."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one fixture, so the records are emptied to make index 0 the current case's
    // window, print and event.
    platform.windows.clear();
    platform.prints.clear();
    platform.events.clear();
    // Set before the load event, because the export asks for the print only once the page has
    // finished loading.
    platform.print_refusal = c.refuse;
    const fs::path target = out / "kept.pdf";
    // Written anew for each case, so any touch of the target by a failed export would show.
    std::ofstream(target, std::ios::trunc) << "old";
    ASSERT_TRUE(call(args("<p>a</p>", target.string(), "e2")).ok());
    platform.windows.at(0).on_load(Load::Finished);
    // When refused, the export has already ended inside on_load, and there is no print to report
    // on.
    if (!c.refuse) {
      ASSERT_EQ(platform.prints.size(), 1u);
      if (c.failure) {
        print_done(0, c.failure);
      } else {
        // The private PDF is created empty when the export starts, so a printer that reports
        // success without writing leaves zero bytes. That must count as a failure and not replace
        // the old file with an empty one.
        platform.prints[0].done(std::nullopt);  // nothing written
      }
    }
    EXPECT_EQ(testing::get_file(target), "old");
    EXPECT_TRUE(platform.windows.at(0).closed);
    EXPECT_TRUE(leftovers().empty());
    auto events = done_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].second, Json({{"ok", false}, {"error", c.expected}, {"exportId", "e2"}}));
  }
}

TEST_F(PdfExport, TwoExportsInFlightKeepTheirOwnFilesWindowsAndEvents) {
  ASSERT_TRUE(call(args("<p>one</p>", (out / "one.pdf").string(), "A")).ok());
  ASSERT_TRUE(call(args("<p>two</p>", (out / "two.pdf").string(), "B")).ok());
  ASSERT_EQ(platform.windows.size(), 2u);
  EXPECT_NE(platform.windows[0].uri, platform.windows[1].uri);
  // Two files for each export: its page and its private PDF.
  EXPECT_EQ(leftovers().size(), 4u);
  // The windows finish in the opposite order to their opening, so prints[0] belongs to B and
  // prints[1] to A. Matching prints to exports by position would swap the two results.
  platform.windows[1].on_load(Load::Finished);
  platform.windows[0].on_load(Load::Finished);
  ASSERT_EQ(platform.prints.size(), 2u);
  print_done(0, std::string("failed B"));  // the second export fails first
  print_done(1, std::nullopt, "%PDF one");
  EXPECT_EQ(testing::get_file(out / "one.pdf"), "%PDF one");
  EXPECT_FALSE(fs::exists(out / "two.pdf"));
  auto events = done_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].second, Json({{"ok", false}, {"error", "failed B"}, {"exportId", "B"}}));
  EXPECT_EQ(events[1].second, Json({{"ok", true}, {"exportId", "A"}}));
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(PdfExport, BadPathsAndWindowFailuresAreRefusedAtOnceLeavingNothing) {
  struct Case {
    std::string path;
    std::optional<std::string> window_error;
    std::string expected;
  };
  // The first three are refused for the path itself. The last has a good path and fails at the
  // window, so whatever was prepared for it must be removed again.
  const std::vector<Case> cases = {
      {"", std::nullopt, "No file was chosen for the PDF."},
      {"a.pdf", std::nullopt, "The PDF path must be absolute: a.pdf"},
      {"./out/a.pdf", std::nullopt, "The PDF path must be absolute: ./out/a.pdf"},
      {(out / "w.pdf").string(), "Cannot create a window", "Cannot create a window"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    platform.window_error = c.window_error;
    Outcome o = call(args("<p>x</p>", c.path));
    EXPECT_FALSE(o.ok());
    EXPECT_EQ(o.message(), c.expected);
    EXPECT_TRUE(platform.windows.empty());
    EXPECT_TRUE(leftovers().empty());
    // The caller already has the error as the call's answer; an event as well would report the
    // same failure twice.
    EXPECT_TRUE(done_events().empty());
  }
  // Missing keys are the dispatcher's.
  Outcome missing = call(Json{{"html", "x"}});
  EXPECT_EQ(missing.message(),
            "invalid args `outputPath` for command `export_pdf_native`: command export_pdf_native "
            "missing required key outputPath");
}

TEST_F(PdfExport, TheBytesFormCarriesThePageAsItIsAfterItsHeaderLine) {
  const fs::path target = out / "bytes.pdf";
  // The page holds line breaks and a line that looks like a header.
  const std::string page = "<p>\u0e44\u0e17\u0e22</p>\n{\"outputPath\":\"/elsewhere.pdf\"}\n<p>end</p>";
  // dump() without an indent writes one line and escapes line breaks inside strings, so the first
  // line break in the body is the end of the header.
  ASSERT_TRUE(call_bytes(Json({{"outputPath", target.string()}, {"exportId", "b1"}}).dump() + "\n" + page).ok());
  ASSERT_EQ(platform.windows.size(), 1u);
  for (const auto& name : leftovers()) {
    if (name.ends_with(".html")) {
      EXPECT_EQ(testing::get_file(temp / name), page);
    }
  }
  platform.windows[0].on_load(Load::Finished);
  print_done(0, std::nullopt, "%PDF bytes");
  EXPECT_EQ(testing::get_file(target), "%PDF bytes");
  auto events = done_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].second, Json({{"ok", true}, {"exportId", "b1"}}));
  EXPECT_TRUE(leftovers().empty());

  struct Case {
    std::string bytes, expected;
  };
  // The first body has no line break at all, so it has no header. "[1]" is valid JSON but no
  // object, and an outputPath of the wrong type gets the same answer as a missing one.
  const std::vector<Case> cases = {
      {"<p>no header</p>", "The print page came without its header."},
      {"not json\n<p>x</p>", "The print page's header is not a JSON object."},
      {"[1]\n<p>x</p>", "The print page's header is not a JSON object."},
      {"{\"exportId\":\"x\"}\n<p>x</p>", "The print page's header names no outputPath."},
      {"{\"outputPath\":7}\n<p>x</p>", "The print page's header names no outputPath."},
      {"{\"outputPath\":\"/a.pdf\",\"exportId\":3}\n<p>x</p>", "The print page's exportId is not a text."},
      {"{\"outputPath\":\"rel.pdf\"}\n<p>x</p>", "The PDF path must be absolute: rel.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(call_bytes(c.bytes).message(), c.expected);
  }
  // Still the one window of the good export above: none of the refused bodies opened another.
  EXPECT_EQ(platform.windows.size(), 1u);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(PdfExport, NotePicturesAreFilledInFromTheirFilesInTheirPlaces) {
  // The length is given because the data holds a zero byte; without it the string would stop after
  // the first 8 of its 11 bytes.
  const std::string png("\x89PNG\r\n\x1a\n\x00\x01\xff", 11);
  std::ofstream(out / "a.png", std::ios::binary) << png;
  std::ofstream(out / "b.JPG", std::ios::binary) << "jp";
  // In the page, this mark followed by a decimal number stands for the picture at that index of
  // the list, counted from 0.
  const std::string mark = "penrik-picture-0123456789abcdef-";
  Json head = {{"outputPath", (out / "p.pdf").string()},
               {"exportId", "p1"},
               {"pictureMark", mark},
               {"pictures",
                Json::array({{{"path", (out / "a.png").string()}, {"fallback", "img/a.png"}},
                 {{"path", (out / "b.JPG").string()}, {"fallback", "b.JPG"}},
                 {{"path", (out / "gone.png").string()}, {"fallback", "gone &amp; lost.png"}},
                 {{"path", "rel/a.png"}, {"fallback", "rel/a.png"}}})}};
  // The first picture shown twice, a file that is gone, a path that is not absolute,
  // and a mark at the very end of the page.
  const std::string page = "<img src=\"" + mark + "0\"><img src=\"" + mark + "2\"><p>" + mark +
                           "3</p><img src=\"" + mark + "0\"><i>" + mark + "1";
  ASSERT_TRUE(call_bytes(head.dump() + "\n" + page).ok());
  // The 11 bytes of a.png in base64: three full groups of three and one of two, hence 16
  // characters ending in one "=".
  const std::string a = "data:image/png;base64,iVBORw0KGgoAAf8=";
  // Marks 0, 2, 3, 0, 1 in turn: the PNG, the fallback of the missing file, the fallback of the
  // relative path, the PNG again, and the JPEG. The fallback goes in as sent, so its "&amp;" is
  // not escaped a second time.
  const std::string expected = "<img src=\"" + a + "\"><img src=\"gone &amp; lost.png\"><p>rel/a.png</p><img src=\"" +
                               a + "\"><i>data:image/jpeg;base64,anA=";
  // Counted because the comparison sits inside a loop that would pass silently if no page file
  // were found.
  int pages = 0;
  for (const auto& name : leftovers()) {
    if (name.ends_with(".html")) {
      EXPECT_EQ(testing::get_file(temp / name), expected);
      ++pages;
    }
  }
  EXPECT_EQ(pages, 1);
  platform.windows.at(0).on_load(Load::Finished);
  print_done(0, std::nullopt);
  EXPECT_TRUE(leftovers().empty());

  // A page whose marks or list do not hold together is refused before anything is written.
  struct Case {
    Json pictures;
    std::string mark, page, expected;
  };
  const Json one = Json::array({{{"path", (out / "a.png").string()}, {"fallback", "a"}}});
  // The first four fail on the header alone, as their page holds no mark. With one picture only
  // index 0 exists, so 1, a mark without digits, and a number too large for 64 bits all name a
  // picture that was not sent.
  const std::vector<Case> cases = {
      {Json::object(), mark, "x", "The print page's pictures are not a list."},
      {Json::array({"a.png"}), mark, "x", "A picture of the print page has no path or fallback."},
      {Json::array({{{"path", "/a.png"}}}), mark, "x", "A picture of the print page has no path or fallback."},
      {one, "short-mark", "x", "The print page's pictures come without a mark."},
      {one, mark, "<img src=\"" + mark + "1\">", "The print page names a picture it did not send."},
      {one, mark, "<img src=\"" + mark + "\">", "The print page names a picture it did not send."},
      {one, mark, mark + "99999999999999999999999", "The print page names a picture it did not send."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    Json h = {{"outputPath", (out / "q.pdf").string()}, {"pictureMark", c.mark}, {"pictures", c.pictures}};
    EXPECT_EQ(call_bytes(h.dump() + "\n" + c.page).message(), c.expected);
  }
  EXPECT_EQ(platform.windows.size(), 1u);
  EXPECT_TRUE(leftovers().empty());
  EXPECT_FALSE(fs::exists(out / "q.pdf"));
}

// The type follows the extension of the last path component, whatever its case. A dot in a folder
// name does not count, and a name that is only ".png" has no extension, so both get the general
// binary type.
TEST(PrintPictures, MediaTypesByExtension) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"/a/b.png", "image/png"},     {"/a/b.JPEG", "image/jpeg"},      {"/a/b.jpg", "image/jpeg"},
      {"/a/b.gif", "image/gif"},     {"/a/b.webp", "image/webp"},      {"/a/b.svg", "image/svg+xml"},
      {"/a/b.tif", "image/tiff"},    {"/a/b.bmp", "image/bmp"},        {"/a.png/b", "application/octet-stream"},
      {"/a/.png", "application/octet-stream"}, {"/a/b.exe", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(pdf_export::picture_media_type(path), type) << path;
}

// Uses its own promise because call() is tied to the export command.
TEST_F(PdfExport, NativePrintAnswersItsFixedText) {
  std::promise<Outcome> answer;
  auto future = answer.get_future();
  dispatcher.invoke("print_native", Json{{"html", "<p>x</p>"}},
                    [&](Outcome o) { answer.set_value(std::move(o)); });
  EXPECT_EQ(future.get().message(), "Native print is only used on macOS.");
  EXPECT_TRUE(platform.windows.empty());
}

}  // namespace
}  // namespace penrik
