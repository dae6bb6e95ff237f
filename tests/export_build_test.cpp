// Exports built ahead in an export view, with the view faked: the request passed on
// as it is, the build taken by its id whichever comes first, the Word file written
// only to a chosen absolute path, and the PDF's prepared road.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/command_table.h"
#include "app/open_state.h"
#include "dispatch/dispatcher.h"
#include "support/fake_platform.h"
#include "support/files_scratch.h"

namespace penrik {
namespace {

namespace fs = std::filesystem;
using Done = std::function<void(Result<std::string>)>;

class ViewFake : public testing::FakePlatform {
 public:
  void build_in_export_view(const std::string& request, Done done) override {
    std::lock_guard lock(mu);
    requests.push_back(request);
    builds.push_back(std::move(done));
  }
  std::optional<std::string> open_print_window(const std::string& label, const std::string&,
                                               const std::string&,
                                               std::function<void(PageLoad)>) override {
    std::lock_guard lock(mu);
    print_windows.push_back(label);
    print_threads.push_back(std::this_thread::get_id());
    return std::nullopt;
  }
  std::vector<std::string> requests;
  std::vector<Done> builds;
  std::vector<std::string> print_windows;
  std::vector<std::thread::id> print_threads;
};

class ExportBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    out = fs::temp_directory_path() / ("penrik-export-build-test-" + std::to_string(::getpid()));
    fs::create_directories(out);
    ::setenv("XDG_RUNTIME_DIR", out.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(out); }

  // Sends a call's bytes; answers a future of its outcome (Word answers once written).
  std::future<Outcome> send(const char* command, const std::string& bytes) {
    auto answer = std::make_shared<std::promise<Outcome>>();
    auto future = answer->get_future();
    EXPECT_TRUE(dispatcher.invoke(command, Bytes(bytes.begin(), bytes.end()),
                                  [answer](Outcome o) { answer->set_value(std::move(o)); }));
    return future;
  }
  Outcome prepare(const std::string& id, const std::string& request) {
    return send("prepare_export", Json{{"exportId", id}}.dump() + "\n" + request).get();
  }
  std::future<Outcome> docx(const std::string& id, const std::string& path) {
    return send("export_docx_native", Json{{"outputPath", path}, {"exportId", id}}.dump() + "\n");
  }
  // Waits, at most 5 s, until `done` holds under the platform's lock: a build that
  // ends after its file was chosen is taken on a worker.
  bool soon(const std::function<bool()>& done) {
    for (int i = 0; i < 500; ++i) {
      {
        std::lock_guard lock(platform.mu);
        if (done()) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  static bool answered(std::future<Outcome>& f) {
    return f.wait_for(std::chrono::milliseconds(200)) == std::future_status::ready;
  }

  ViewFake platform;
  app::OpenState open_state;
  dispatch::CommandContext ctx{platform, open_state, dispatch::AppEnv{}};
  dispatch::Dispatcher dispatcher{ctx, app::command_table(), 4};
  fs::path out;
};

TEST_F(ExportBuild, WordIsWrittenWhenBothTheBuildAndTheFileAreThereInEitherOrder) {
  const std::string request = R"({"kind":"docx","text":"ไทย\n{\"exportId\":\"x\"}"})";
  // "PK\3\4 ไทย" as base64: what the view answers.
  const std::string bytes = "PK\x03\x04 \xe0\xb9\x84\xe0\xb8\x97\xe0\xb8\xa2";
  const std::string base64 = "UEsDBCDguYTguJfguKI=";

  // The build first, then the file.
  ASSERT_TRUE(prepare("w1", request).ok());
  ASSERT_EQ(platform.requests, std::vector<std::string>{request});
  platform.builds[0](std::string(base64));
  auto first = docx("w1", (out / "a.docx").string());
  ASSERT_TRUE(first.get().ok());
  EXPECT_EQ(testing::get_file(out / "a.docx"), bytes);

  // The file first: the call answers only once the build is done.
  ASSERT_TRUE(prepare("w2", request).ok());
  auto second = docx("w2", (out / "b.docx").string());
  EXPECT_FALSE(answered(second));
  platform.builds[1](std::string(base64));
  ASSERT_TRUE(second.get().ok());
  EXPECT_EQ(testing::get_file(out / "b.docx"), bytes);

  // A build is taken once.
  EXPECT_EQ(docx("w2", (out / "c.docx").string()).get().message(), "That export was not prepared.");
  EXPECT_FALSE(fs::exists(out / "c.docx"));
}

TEST_F(ExportBuild, BadRequestsAndBadPathsAreRefusedAndWriteNothing) {
  struct Case {
    const char* command;
    std::string bytes;
    const char* error;
  };
  ASSERT_TRUE(prepare("dup", "{}").ok());
  for (const Case& c : std::vector<Case>{
           {"prepare_export", "no header line", "The export request came without its header."},
           {"prepare_export", "[1]\n{}", "The export request's header is not a JSON object."},
           {"prepare_export", "{\"exportId\":7}\n{}", "The export request names no exportId."},
           {"prepare_export", "{\"exportId\":\"dup\"}\n{}", "That export is being prepared already."},
           {"export_docx_native", "{\"outputPath\":\"/tmp/x.docx\",\"exportId\":\"never\"}\n",
            "That export was not prepared."},
       }) {
    EXPECT_EQ(send(c.command, c.bytes).get().message(), c.error) << c.bytes;
  }
  EXPECT_EQ(platform.builds.size(), 1u);

  // A cancelled dialog (empty path) and a relative path: refused at once, and the
  // build is dropped when it is done.
  for (const std::string path : {"", "relative.docx"}) {
    const std::string id = "drop-" + path;
    ASSERT_TRUE(prepare(id, "{}").ok());
    EXPECT_EQ(docx(id, path).get().message(), "No file was chosen for the Word document.");
    platform.builds.back()(std::string("UEsDBA=="));
  }
  EXPECT_FALSE(fs::exists(fs::current_path() / "relative.docx"));
}

TEST_F(ExportBuild, AFailedBuildOrAnAnswerThatIsNoFileIsTheCallsErrorAndWritesNothing) {
  for (const auto& [id, answer, error] : std::vector<std::tuple<std::string, Result<std::string>, std::string>>{
           {"e1", Error{"The diagram could not be drawn"}, "The diagram could not be drawn"},
           {"e2", std::string("not base64!"), "The export page gave no Word document."},
       }) {
    ASSERT_TRUE(prepare(id, "{}").ok());
    auto call = docx(id, (out / (id + ".docx")).string());
    platform.builds.back()(answer);
    EXPECT_EQ(call.get().message(), error);
    EXPECT_FALSE(fs::exists(out / (id + ".docx")));
  }
}

TEST_F(ExportBuild, BuildsNobodyTakesAreLetGoOnceFourNewerOnesWait) {
  // Five dialogs whose page never asked for the file: only the oldest is let go.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(prepare("left" + std::to_string(i), "{}").ok());
  for (auto& build : platform.builds) build(std::string("UEsDBA=="));
  EXPECT_EQ(docx("left0", (out / "0.docx").string()).get().message(), "That export was not prepared.");
  for (int i = 1; i < 5; ++i) {
    const auto path = out / (std::to_string(i) + ".docx");
    EXPECT_TRUE(docx("left" + std::to_string(i), path.string()).get().ok()) << i;
    EXPECT_EQ(testing::get_file(path), std::string("PK\x03\x04", 4));
  }
}

TEST_F(ExportBuild, ANoteWithWebPicturesAnswersTheirAddressesAndWritesNothing) {
  ASSERT_TRUE(prepare("web1", "{}").ok());
  auto call = docx("web1", (out / "w.docx").string());
  platform.builds.back()(std::string(R"({"webPictures":["https://example.com/a.png"]})"));
  Outcome answer = call.get();
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer.json(), (Json{{"webPictures", {"https://example.com/a.png"}}}));
  EXPECT_FALSE(fs::exists(out / "w.docx"));
}

TEST_F(ExportBuild, APreparedPdfPrintsTheViewsDocumentOrReportsItsFailureUnderItsId) {
  auto pdf = [&](const std::string& id, const std::string& path) {
    return send("export_pdf_native", Json{{"outputPath", path}, {"exportId", id}, {"prepared", true}}.dump() + "\n")
        .get();
  };
  ASSERT_TRUE(prepare("p1", "{}").ok());
  ASSERT_TRUE(pdf("p1", (out / "a.pdf").string()).ok());
  EXPECT_TRUE(platform.print_windows.empty());
  // The view's build ends on the main thread (here the test's); the print page is
  // written on a worker.
  platform.builds.back()(std::string(R"({"html":"<p>x</p>","pictureMark":"m-","pictures":[]})"));
  ASSERT_TRUE(soon([&] { return platform.print_windows.size() == 1; }));
  EXPECT_NE(platform.print_threads[0], std::this_thread::get_id());

  ASSERT_TRUE(prepare("p2", "{}").ok());
  EXPECT_EQ(pdf("p2", "").message(), "No file was chosen for the PDF.");
  platform.builds.back()(std::string(R"({"html":"<p>x</p>"})"));
  EXPECT_EQ(platform.print_windows.size(), 1u);

  for (const auto& [id, answer, error] : std::vector<std::tuple<std::string, Result<std::string>, std::string>>{
           {"p3", Error{"The export page did not load."}, "The export page did not load."},
           {"p4", std::string("[]"), "The export page gave no document."},
       }) {
    ASSERT_TRUE(prepare(id, "{}").ok());
    ASSERT_TRUE(pdf(id, (out / (id + ".pdf")).string()).ok());
    platform.builds.back()(answer);
    ASSERT_TRUE(soon([&] { return !platform.events.empty(); }));
    EXPECT_EQ(platform.events.back().first, "pdf-export-done");
    EXPECT_EQ(platform.events.back().second,
              (Json{{"ok", false}, {"error", error}, {"exportId", id}}));
    platform.events.clear();
  }
  EXPECT_EQ(platform.print_windows.size(), 1u);
}

}  // namespace
}  // namespace penrik
