#pragma once
// Starts the stand-in Google server (tests/fake_google/server.mjs) on a free port of
// 127.0.0.1 for one test, and speaks its control interface: tokens it accepts,
// scripted faults, seeded items, a delay before every answer, and the log of requests
// and connections. The server ends when the test closes its standard input. A failed
// control call throws, so the header serves the tests and the benchmarks alike.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/google_endpoints.h"
#include "crypto/base64.h"
#include "files/base64.h"
#include "lib/json.h"
#include "web/fetch.h"

extern char** environ;

namespace penrik::testing {

inline constexpr const char* kFakeToken = "ya29.test-token";

class FakeGoogle {
 public:
  FakeGoogle() {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string node = "node";
    std::string script = std::string(PENRIK_SOURCE_DIR) + "/tests/fake_google/server.mjs";
    char* argv[] = {node.data(), script.data(), nullptr};
    if (::posix_spawnp(&pid_, "node", &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(out[0]);
    auto first = Json::parse(line, nullptr, false);
    if (first.is_object() && first.contains("port")) {
      origin_ = "http://127.0.0.1:" + std::to_string(first["port"].get<int>());
      root_id_ = first["rootId"].get<std::string>();
    }
    if (up()) allow_token(kFakeToken);
  }
  ~FakeGoogle() {
    if (stdin_ >= 0) ::close(stdin_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  FakeGoogle(const FakeGoogle&) = delete;
  FakeGoogle& operator=(const FakeGoogle&) = delete;

  bool up() const { return !origin_.empty(); }
  const std::string& origin() const { return origin_; }
  const std::string& root_id() const { return root_id_; }
  config::DriveEndpoints endpoints() const { return config::drive_endpoints_at(origin_); }

  Json control(const std::string& method, const std::string& path, const Json& body = Json()) {
    web::FetchRequest r;
    r.method = method;
    r.url = origin_ + path;
    std::string text = body.is_null() ? std::string() : body.dump();
    if (method == "POST") {
      r.body = text;
      r.headers.emplace_back("Content-Type", "application/json");
    }
    web::FetchLimits limits;
    limits.max_body_bytes = 512u * 1024u * 1024u;
    auto res = client_.send(
        r, [](std::string_view) { return true; }, limits);
    if (!res.ok()) throw std::runtime_error("fake Google control " + path + ": " + res.error);
    return Json::parse(res.response->body, nullptr, false);
  }

  // `expires_at_ms` 0 makes it expired at once; none, never.
  void allow_token(const std::string& token, std::optional<std::int64_t> expires_at_ms = {}) {
    Json tokens = Json::object();
    tokens[token] = expires_at_ms ? Json(*expires_at_ms) : Json();
    control("POST", "/_control/tokens", Json{{"tokens", tokens}});
  }
  void fault(Json rule) {
    control("POST", "/_control/faults", Json{{"faults", Json::array({rule})}});
  }
  void faults(Json rules) { control("POST", "/_control/faults", Json{{"faults", rules}}); }
  // OAuth: {clients: {id: secret|null}, refreshTokens: [T...], expiresIn, deny, revoke}.
  void oauth(Json settings) { control("POST", "/_control/oauth", settings); }
  void clear() { control("POST", "/_control/clear", Json::object()); }
  // Every answer from now on waits this long first (0: none).
  void reply_delay(int ms) { control("POST", "/_control/latency", Json{{"ms", ms}}); }
  Json log() { return control("GET", "/_control/log"); }
  Json requests() { return log()["requests"]; }
  Json items() { return control("GET", "/_control/items")["items"]; }

  // Seeds one item and answers its id. `parent` "root" is the top of My Drive.
  std::string seed(const std::string& name, const std::string& parent, bool folder = false,
                   std::optional<std::string> content = {}, Json extra = Json::object()) {
    Json item = extra;
    item["name"] = name;
    item["parents"] = Json::array({parent});
    if (folder) item["folder"] = true;
    if (content) item["content"] = crypto::base64_encode(*content);
    auto r = control("POST", "/_control/seed", Json{{"items", Json::array({item})}});
    return r["ids"][0].get<std::string>();
  }

  // The live (not trashed) item of that name under `parent`, or null.
  Json find(const std::string& name, const std::string& parent, bool trashed = false) {
    for (const auto& it : items()) {
      std::string p = it["parents"].empty() ? "" : it["parents"][0].get<std::string>();
      if (it["name"] == name && p == parent && it["trashed"] == trashed) return it;
    }
    return Json();
  }
  std::string content_of(const Json& item) {
    auto bytes = files::base64_decode(item["content"].get<std::string>());
    auto* text = std::get_if<std::string>(&bytes);
    return text != nullptr ? *text : std::string();
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  std::string origin_;
  std::string root_id_;
  web::Client client_;
};

}  // namespace penrik::testing
