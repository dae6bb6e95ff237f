#pragma once
// One installation signed in to the stand-in Google server for one test: its own
// data folder, the server as Google's origin, and a desktop OAuth client the server
// knows. Everything is put back when the test ends.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "drive_fake_google.h"
#include "google/token_store.h"
#include "support/files_scratch.h"
#include "support/sync_data_home.h"

namespace penrik::testing {

inline constexpr const char* kClientId = "123456789012-testclient.apps.googleusercontent.com";
inline constexpr const char* kClientSecret = "GOCSPX-test-secret";

// Sets environment variables for the life of the object.
class ScopedEnv {
 public:
  void set(const std::string& name, const std::string& value) {
    if (!saved_.count(name)) {
      const char* v = std::getenv(name.c_str());
      saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    setenv(name.c_str(), value.c_str(), 1);
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

class GoogleHome {
 public:
  explicit GoogleHome(FakeGoogle& google) : data_(dir_ / "home") {
    env_.set("PENRIK_GOOGLE_ORIGIN", google.origin());
    env_.set("PENRIK_GOOGLE_DESKTOP_CLIENT_ID", kClientId);
    env_.set("PENRIK_GOOGLE_DESKTOP_CLIENT_SECRET", kClientSecret);
    google.oauth(Json{{"clients", Json{{kClientId, kClientSecret}}}});
  }
  std::filesystem::path token_file() const {
    return dir_ / "home/com.brackenfieldco.penrik/google-token.json";
  }
  // Stores a grant the server accepts, with this access token and expiry.
  void connect(FakeGoogle& google, const std::string& refresh, const std::string& access,
               std::uint64_t expires_at_ms) {
    google.oauth(Json{{"refreshTokens", Json::array({refresh})}});
    auto saved = google::save_token_set({refresh, access, expires_at_ms});
    ASSERT_TRUE(saved.ok()) << saved.error().message;
  }
  const ScratchDir& dir() const { return dir_; }
  DataHome& data() { return data_; }
  ScopedEnv& env() { return env_; }

 private:
  ScratchDir dir_;
  ScopedEnv env_;
  DataHome data_;
};

// What a browser does at the consent page: a GET of the address on the stand-in
// server, answering the Location of its redirect (empty when there is none). Sent by
// hand, since the program's client follows redirects itself.
inline std::string consent_redirect(const std::string& url) {
  const std::string prefix = "http://127.0.0.1:";
  if (url.rfind(prefix, 0) != 0) return {};
  auto slash = url.find('/', prefix.size());
  int port = std::stoi(url.substr(prefix.size(), slash - prefix.size()));
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return {};
  }
  std::string request = "GET " + url.substr(slash) +
                        " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string reply;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, n);
  ::close(fd);
  for (std::string key : {"\r\nLocation: ", "\r\nlocation: "}) {
    auto at = reply.find(key);
    if (at == std::string::npos) continue;
    at += key.size();
    return reply.substr(at, reply.find("\r\n", at) - at);
  }
  return {};
}

// The token endpoint requests in the server's log.
inline int token_requests(FakeGoogle& google) {
  int n = 0;
  for (const auto& r : google.requests()) n += r["path"] == "/token" ? 1 : 0;
  return n;
}

}  // namespace penrik::testing
