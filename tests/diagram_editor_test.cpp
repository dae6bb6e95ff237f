// The diagram editor's scheme over archives that Python's zipfile makes at test time:
// which paths it answers, with what types and headers, the bridge's tag in the
// editor's page, damaged entries, and many requests at once against what Python
// extracts. Also the check for the archive beside the program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "diagram_editor/bodies.h"
#include "diagram_editor/serve.h"
#include "support/dispatch.h"
#include "support/files_scratch.h"
#include "support/sync_spawn.h"

namespace penrik::diagram_editor {
namespace {

namespace fs = std::filesystem;
using penrik::testing::ScratchDir;

// The exact bytes expected in the editor's page; the tests compare whole bodies with this tag in
// place, so quotes and spacing count.
const std::string kTag = "<script src=\"penrik-bridge.js\"></script>";

// One scratch folder of archives serves all tests of this fixture. They only read from it, which
// is what lets them share it and run in any order.
class DiagramScheme : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. The script has to finish with status 0, since
  // every archive opened below comes from it.
  static void SetUpTestSuite() {
    dir_ = new ScratchDir();
    auto run = penrik::testing::run_program(
        {"python3", std::string(PENRIK_SOURCE_DIR) + "/tests/diagram_editor/make_archives.py",
         dir_->str()});
    ASSERT_EQ(run.status, 0) << "fixture script failed";
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // Gives null when the file is absent or is not an archive, so tests that need one check the
  // pointer first.
  static std::unique_ptr<DrawioArchive> open(const char* name) {
    return DrawioArchive::open(*dir_ / name);
  }
  static std::string file(const fs::path& p) {
    // Binary mode keeps the bytes as they are on platforms that translate line ends.
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // GoogleTest makes a new fixture object for each test, so the folder has to be static to outlive
  // them; it is created in the suite's set-up and deleted in its tear-down.
  static ScratchDir* dir_;
};
ScratchDir* DiagramScheme::dir_ = nullptr;

std::string header(const DiagramResponse& r, std::string_view name) {
  for (const auto& [n, v] : r.headers) {
    if (n == name) return v;
  }
  // Stands for a header that is not there, which an empty string could not tell from a header with
  // an empty value.
  return "(none)";
}

TEST_F(DiagramScheme, PathsAnswerTheirEntriesOrA404) {
  auto archive = open("main.zip");
  ASSERT_TRUE(archive);
  struct Case {
    const char* path;
    int status;
    const char* body;  // nullptr: not compared
  };
  // Paths are decoded once and then looked up with letter case intact. So `%2F` works as a slash,
  // `+` stays a plus, and `%2e%2e` is refused just like `..`. Empty segments are allowed only in
  // the spelling `//` of the root. Broken escapes, backslashes and bytes that are not UTF-8 end in
  // 404, not in an error of another kind. An expected body of "" demands an empty answer, while
  // null skips the comparison.
  const Case cases[] = {
      {"", 200, nullptr},
      {"/", 200, nullptr},
      {"//", 200, nullptr},
      {"/index.html", 200, nullptr},
      {"/js/App.JS", 200, "var app = 1;"},
      {"/a/b.js", 200, "// a/b"},
      {"/a%2Fb.js", 200, "// a/b"},
      {"/%41.js", 200, "// A"},
      {"/a+b.js", 200, "// a+b"},
      {"/Penrik-bridge.js", 200, "// an entry"},
      {"/empty.json", 200, ""},
      {"/a//b.js", 404, ""},
      {"/a/", 404, ""},
      {"/a", 404, ""},
      {"/./a.js", 404, ""},
      {"/a/../b.js", 404, ""},
      {"/%2e%2e/b.js", 404, ""},
      {"/a\\b.js", 404, ""},
      {"/a%5Cb.js", 404, ""},
      {"/%4", 404, ""},
      {"/%zz.js", 404, ""},
      {"/%FF.js", 404, ""},
      // The archive looks names up as C strings: a NUL would serve "a/b.js" as HTML.
      {"/a/b.js%00.html", 404, ""},
      {"/index.html%00", 404, ""},
      {"/A.JS", 404, ""},
      {"/missing.js", 404, ""},
  };
  for (const auto& c : cases) {
    DiagramResponse r = serve_diagram_request(archive.get(), c.path);
    EXPECT_EQ(r.status, c.status) << c.path;
    if (c.body != nullptr) {
      EXPECT_EQ(r.body, c.body) << c.path;
    }
    if (c.status == 404) {
      EXPECT_EQ(header(r, "Content-Type"), "text/plain") << c.path;
    }
  }
  // Every spelling of the root is the editor's page with the tag.
  for (const char* root : {"", "/", "//", "/index.html"}) {
    EXPECT_NE(serve_diagram_request(archive.get(), root).body.find(kTag), std::string::npos) << root;
  }
}

TEST_F(DiagramScheme, TheBridgeIsOursWhateverTheArchiveHolds) {
  auto archive = open("main.zip");
  // `%70` decodes to `p`, so the name is compared after decoding. The match is exact in letter
  // case: `/Penrik-bridge.js`, tested above, reaches the archive's own entry.
  for (const char* path : {"/penrik-bridge.js", "//penrik-bridge.js", "/%70enrik-bridge.js"}) {
    DiagramResponse r = serve_diagram_request(archive.get(), path);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.body, BRIDGE_SCRIPT) << path;
    EXPECT_EQ(header(r, "Content-Type"), "text/javascript; charset=utf-8");
    EXPECT_EQ(header(r, "Content-Security-Policy"), "(none)");
  }
  EXPECT_NE(BRIDGE_SCRIPT.find("penrik-download"), std::string_view::npos);
}

TEST_F(DiagramScheme, WithoutAnArchiveEveryPathIsTheSame404) {
  // Even the bridge and a malformed path get this answer, so the missing archive has to be noticed
  // before the path is looked at.
  for (const char* path : {"/", "/index.html", "/penrik-bridge.js", "/a//b"}) {
    DiagramResponse r = serve_diagram_request(nullptr, path);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, "The diagram editor is not part of this build.");
    EXPECT_EQ(r.body.size(), 45u);
    EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "*");
  }
  EXPECT_FALSE(open("not-a-zip.zip"));
  EXPECT_FALSE(open("no-such.zip"));
}

TEST_F(DiagramScheme, HeadersComeInOrderAndOnlyHtmlGetsThePolicy) {
  auto archive = open("main.zip");
  using H = std::vector<std::pair<std::string, std::string>>;
  const std::string csp(EDITOR_CSP);
  EXPECT_EQ(serve_diagram_request(archive.get(), "/").headers,
            (H{{"Content-Type", "text/html; charset=utf-8"},
               {"Access-Control-Allow-Origin", "*"},
               {"X-Content-Type-Options", "nosniff"},
               {"Content-Security-Policy", csp}}));
  EXPECT_EQ(serve_diagram_request(archive.get(), "/sub/index.html").headers.size(), 4u);
  // `.htm` is not among the known types, so it goes out as plain bytes and, not being HTML,
  // without the policy.
  EXPECT_EQ(serve_diagram_request(archive.get(), "/page.htm").headers,
            (H{{"Content-Type", "application/octet-stream"},
               {"Access-Control-Allow-Origin", "*"},
               {"X-Content-Type-Options", "nosniff"}}));
  EXPECT_EQ(serve_diagram_request(archive.get(), "/nothing").headers,
            (H{{"Content-Type", "text/plain"},
               {"Access-Control-Allow-Origin", "*"},
               {"X-Content-Type-Options", "nosniff"}}));
  // Ten directives, the scheme's own source and no web origin.
  EXPECT_EQ(std::count(csp.begin(), csp.end(), ';'), 9);
  EXPECT_EQ(csp.find("http"), std::string::npos);
  // `rfind` with position 0 can match only at the very start, which makes this a prefix test.
  EXPECT_EQ(csp.rfind("default-src 'self' penrik-diagram:;", 0), 0u);
}

TEST_F(DiagramScheme, ContentTypesByExtension) {
  // The type follows the text after the last dot, in any letter case. A name without a dot counts
  // as its own extension, so plain `css` is a style sheet; `ends.` has an empty one and falls back
  // to plain bytes.
  const std::pair<const char*, const char*> cases[] = {
      {"index.html", "text/html; charset=utf-8"},
      {"js/App.JS", "text/javascript; charset=utf-8"},
      {"m.mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"a.css", "text/css; charset=utf-8"},
      {"r.txt", "text/plain; charset=utf-8"},
      {"d.json", "application/json"},
      {"d.xml", "application/xml"},
      {"p.svg", "image/svg+xml"},
      {"p.PNG", "image/png"},
      {"p.gif", "image/gif"},
      {"p.jpg", "image/jpeg"},
      {"p.jpeg", "image/jpeg"},
      {"p.webp", "image/webp"},
      {"favicon.ico", "image/x-icon"},
      {"f.ttf", "font/ttf"},
      {"f.woff", "font/woff"},
      {"x.woff2", "font/woff2"},
      {"m.wasm", "application/wasm"},
      {"page.htm", "application/octet-stream"},
      {"ends.", "application/octet-stream"},
      {"archive.tar.gz", "application/octet-stream"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(diagram_mime_type(name), type) << name;
}

TEST_F(DiagramScheme, TheBridgeTagGoesAfterTheHeadTag) {
  struct Case {
    const char* archive;
    const char* path;
    std::string expected;
  };
  // The tag goes right after the `>` of the first tag that begins with `<head`, whatever its case
  // or attributes, and `<header class=x>` counts too. Without such a tag it goes to the very
  // front. Only the root page is changed: `/sub/index.html` comes out untouched but still carries
  // the policy.
  const Case cases[] = {
      {"main.zip", "/",
       "<!DOCTYPE html>\n<html><HEAD lang=th>" + kTag +
           "<title>ไทย</title></HEAD><body></body></html>"},
      {"nohead.zip", "/", kTag + "<p>no head here</p>"},
      {"header.zip", "/", "<html><header class=x>" + kTag + "top</header></html>"},
      {"short.zip", "/", kTag + "<p>"},
      {"main.zip", "/sub/index.html", "<html><head><title>s</title></head></html>"},
  };
  for (const auto& c : cases) {
    auto archive = open(c.archive);
    ASSERT_TRUE(archive) << c.archive;
    DiagramResponse r = serve_diagram_request(archive.get(), c.path);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, c.expected) << c.archive << c.path;
    EXPECT_EQ(header(r, "Content-Security-Policy"), std::string(EDITOR_CSP));
  }
}

TEST_F(DiagramScheme, EntriesThatCannotBeReadAre404AndTheOthersStillServe) {
  // Each of these archives opens, but its `x.txt` cannot be read. The failure has to stay with
  // that entry, so `/ok.txt` is asked for afterwards on the same open archive.
  for (const char* name : {"crc.zip", "encrypted.zip", "method.zip"}) {
    auto archive = open(name);
    ASSERT_TRUE(archive) << name;
    DiagramResponse bad = serve_diagram_request(archive.get(), "/x.txt");
    EXPECT_EQ(bad.status, 404) << name;
    EXPECT_EQ(bad.body, "") << name;
    DiagramResponse good = serve_diagram_request(archive.get(), "/ok.txt");
    EXPECT_EQ(good.status, 200) << name;
    EXPECT_EQ(good.body, "fine") << name;
  }
}

TEST_F(DiagramScheme, ManyRequestsAtOnceGetWhatPythonExtracts) {
  auto archive = open("main.zip");
  fs::path extracted = *dir_ / "extracted";
  std::vector<std::pair<std::string, std::string>> expected;
  for (const auto& e : fs::recursive_directory_iterator(extracted)) {
    if (!e.is_regular_file()) continue;
    std::string rel = fs::relative(e.path(), extracted).string();
    // These two are not served as stored: the page gains the tag and the bridge is replaced, so
    // their extracted bytes would not match.
    if (rel == "index.html" || rel == "penrik-bridge.js") continue;
    expected.emplace_back(rel, file(e.path()));
  }
  // Keeps the test from passing on an empty or half-made folder, where the threads would have
  // little or nothing to compare.
  ASSERT_GT(expected.size(), 70u);
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 12; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t i = 0; i < expected.size(); ++i) {
        // Every thread starts one entry further on and steps by seven: thread 0 asks for 0, 7, 14
        // and thread 1 for 1, 8, 15. Different entries are therefore read from the one archive at
        // the same time.
        const auto& [rel, bytes] = expected[(i * 7 + t) % expected.size()];
        // The name is put in without escaping, so a fixture file with `%` in its name would be
        // decoded here and not be found.
        DiagramResponse r = serve_diagram_request(archive.get(), "/" + rel);
        if (r.status != 200 || r.body != bytes) ++wrong;
      }
    });
  }
  // The threads hold references to `expected`, `archive` and `wrong`, so all must end before the
  // count is read and these go out of scope.
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(DiagramScheme, RequestPathsOfSchemeAddresses) {
  // Query and fragment are cut off, but escapes stay as they are, because decoding belongs to the
  // serving step and must happen only once. An address without a path gives "", which is served as
  // the root.
  const std::pair<const char*, const char*> cases[] = {
      {"penrik-diagram://localhost/index.html?embed=1&proto=json", "/index.html"},
      {"penrik-diagram://localhost", ""},
      {"penrik-diagram://localhost/", "/"},
      {"penrik-diagram://localhost//a.js#x", "//a.js"},
      {"penrik-diagram://localhost?q=1", ""},
      {"penrik-diagram:/js/a.js", "/js/a.js"},
      {"penrik-diagram://localhost/a%2Fb.js", "/a%2Fb.js"},
  };
  for (const auto& [uri, path] : cases) EXPECT_EQ(diagram_request_path(uri), path) << uri;
}

TEST(DiagramEditorAvailable, OnlyARegularFileBesideTheProgramCounts) {
  ScratchDir dir;
  penrik::testing::CommandHarness h;
  auto answer = [&] { return h.call("diagram_editor_available").json(); };
  // Changed after the harness was built, and again at the end, so the command has to read the
  // folder on each call and not remember it.
  h.ctx.env.exe_dir = dir.path();
  EXPECT_EQ(answer(), Json(false));
  fs::create_directory(dir / "drawio-editor.zip");
  EXPECT_EQ(answer(), Json(false));
  fs::remove(dir / "drawio-editor.zip");
  // The link exists but its target does not, so the check has to follow links to what they point
  // at.
  fs::create_symlink(dir / "elsewhere.zip", dir / "drawio-editor.zip");
  EXPECT_EQ(answer(), Json(false));  // a link to nothing
  // The temporary stream closes at the end of this statement, so the link's target exists before
  // the next question is asked.
  std::ofstream(dir / "elsewhere.zip") << "not even an archive";
  EXPECT_EQ(answer(), Json(true));  // asked afresh; the file is never opened
  // With no known program folder the answer is false, although the file is still in place.
  h.ctx.env.exe_dir.clear();
  EXPECT_EQ(answer(), Json(false));
}

}  // namespace
}  // namespace penrik::diagram_editor
