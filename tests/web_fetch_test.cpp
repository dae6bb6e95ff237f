// The page's web requests against a small HTTP server on 127.0.0.1: the size cap,
// the stall and overall time limits, cancelling, and the scope check of every
// redirect hop.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cctype>

#include "config/app_config.h"
#include "platform/gtk/headless/permissions.h"
#include "web/fetch.h"

namespace penrik {
namespace {

using namespace std::chrono_literals;

// Answers each connection on a thread of its own, by the request's path.
class TestServer {
 public:
  // The port is left at 0, so the system picks a free one and getsockname reads it back; test runs
  // side by side don't collide on a fixed number. The thread starts last because its loop uses the
  // listening socket.
  TestServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { accept_loop(); });
  }
  // The order matters: the flag goes up first, shutdown then wakes the blocked accept4, and the
  // socket is closed only after the join. Closed earlier, its number could be reused while the
  // loop still accepts on it.
  ~TestServer() {
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::string url(std::string_view path) const {
    return fmt::format("http://127.0.0.1:{}{}", port_, path);
  }

 private:
  void accept_loop() {
    while (!stopping_) {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      // Detached, and touching nothing of the server: a connection may outlive it.
      std::thread([c, port = port_] { serve(c, port); }).detach();
    }
  }

  // send may take only part of the data, so the rest is sent in further rounds. MSG_NOSIGNAL turns
  // a client that has gone into a false result; otherwise SIGPIPE could end the whole test
  // program.
  static bool send_all(int c, std::string_view s) {
    while (!s.empty()) {
      ssize_t n = ::send(c, s.data(), s.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      s.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Holds the connection open, sending nothing, until the client goes away.
  static void wait_for_hangup(int c) {
    pollfd p{c, POLLIN, 0};
    // 100 polls of up to 100 ms bound the wait to about 10 s, so a connection that is never
    // dropped still ends.
    for (int i = 0; i < 100; ++i) {
      if (::poll(&p, 1, 100) > 0) {
        char b;
        if (::recv(c, &b, 1, 0) <= 0) return;
      }
    }
  }

  // Owns the socket c and closes it at the end. It is static and gets the port by value, since the
  // server object may be gone while it runs.
  static void serve(int c, int port) {
    std::string request;
    char buf[4096];
    // The header block may arrive in pieces, so reading goes on until its closing blank line or
    // until the client stops sending.
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, static_cast<std::size_t>(n));
    }
    auto sp = request.find(' ');
    // For "GET /small HTTP/1.1" the spaces are at 3 and 10, so 10 - 3 - 1 = 6 characters from
    // position 4 give "/small". With nothing received, sp + 1 wraps round to 0 and the path is
    // empty, which ends in the 404 answer.
    std::string path = request.substr(sp + 1, request.find(' ', sp + 1) - sp - 1);
    auto redirect = [&](std::string_view to) {
      send_all(c,
               fmt::format("HTTP/1.1 302 Found\r\nLocation: {}\r\nContent-Length: 0\r\n\r\n", to));
    };
    if (path == "/small") {
      send_all(c,
               "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nX-Test: yes\r\nContent-Length: "
               "5\r\n\r\nhello");
    } else if (path == "/big-declared") {
      send_all(c, "HTTP/1.1 200 OK\r\nContent-Length: 4096\r\n\r\n");
      send_all(c, std::string(4096, 'x'));
    } else if (path == "/big-streamed") {
      // No length announced: only counting the bytes can stop it.
      send_all(c, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
      // Up to 64 KiB in pieces of 1 KiB; a failed send means the client has hung up, and the rest
      // is skipped.
      for (int i = 0; i < 64; ++i) {
        if (!send_all(c, std::string(1024, 'y'))) break;
      }
    } else if (path == "/stall") {
      // Two of the 100 announced bytes arrive and then nothing, so the client can take the body
      // neither as finished nor as cut off.
      send_all(c, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nab");
      wait_for_hangup(c);
    } else if (path == "/to-small") {
      redirect("/small");
    } else if (path == "/to-file") {
      redirect("file:///etc/passwd");
    } else if (path == "/to-echo") {
      redirect("/echo");
    } else if (path == "/to-other-host") {
      // The same server under another name: a different host in the URL, although the connection
      // comes back to this machine.
      redirect(fmt::format("http://localhost:{}/echo", port));
    } else if (path == "/echo") {
      // The credential headers the request carried, names lower-cased.
      std::string seen;
      // The search first finds the end of the request line, then steps from line break to line
      // break. Only names go into the answer: "Cookie: session=1" adds "cookie;".
      for (std::size_t at = 0; (at = request.find("\r\n", at)) != std::string::npos;) {
        at += 2;
        std::string line = request.substr(at, request.find("\r\n", at) - at);
        std::string lower = line;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (lower.starts_with("authorization:") || lower.starts_with("cookie:")) {
          seen += lower.substr(0, lower.find(':')) + ";";
        }
      }
      send_all(c,
               fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\n\r\n{}", seen.size(), seen));
    } else if (path == "/loop") {
      redirect("/loop");
    } else {
      send_all(c, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    }
    ::close(c);
  }

  int fd_ = -1;
  int port_ = 0;
  // Written by the destructor's thread and read by the accept loop, hence atomic.
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

class WebFetchTest : public ::testing::Test {
 protected:
  WebFetchTest() {
    // A proxy set for the machine must not stand between the client and this server.
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    // Limits low enough to be reached within seconds. The fixture is built anew for each test, so
    // a test may change them without affecting the next.
    limits.max_body_bytes = 1024;
    limits.stall_timeout = 1s;
    limits.total_timeout = 5s;
    limits.max_redirects = 3;
  }
  web::FetchResult get(std::string_view path, const std::atomic<bool>* cancel = nullptr) {
    web::FetchRequest r;
    r.url = path.find(':') == std::string_view::npos ? server.url(path) : std::string(path);
    return web::fetch(r, allowed, limits, cancel);
  }

  TestServer server;
  web::FetchLimits limits;
  // The program's own scope: the permission table's http entries.
  config::PermissionTable table = config::build_permission_table();
  // Captures the fixture and reads its table at the time of each call, so it must not be used
  // after the fixture is gone.
  web::UrlAllowed allowed = [this](std::string_view url) {
    return platform::url_in_scope(table, "plugin:http|fetch", url);
  };
};

TEST_F(WebFetchTest, AnswersStatusHeadersAndBodyOfTheFinalHop) {
  auto r = get("/to-small");
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.response->status, 200);
  EXPECT_EQ(r.response->status_text, "OK");
  // The address reported is the one that answered, not the one asked for.
  EXPECT_EQ(r.response->url, server.url("/small"));
  EXPECT_EQ(r.response->body, "hello");
  web::Headers expected{{"Content-Type", "image/png"}, {"X-Test", "yes"}, {"Content-Length", "5"}};
  EXPECT_EQ(r.response->headers, expected);  // the redirect's own headers are gone
}

// Credentials given for one site go to that site only: a redirect to another host
// loses the Authorization and Cookie headers, one within the same host keeps them.
TEST_F(WebFetchTest, CredentialsStayWithTheHostTheyWereGivenFor) {
  // The direct request to /echo is the control: it shows that both headers are sent when there is
  // no redirect. X-Other isn't checked, as the server names only the two credential headers.
  for (auto [path, expected] :
       {std::pair{"/to-echo", "authorization;cookie;"}, std::pair{"/to-other-host", ""},
        std::pair{"/echo", "authorization;cookie;"}}) {
    web::FetchRequest r;
    r.url = server.url(path);
    r.headers = {{"Authorization", "Bearer secret"}, {"Cookie", "session=1"}, {"X-Other", "kept"}};
    auto got = web::fetch(r, allowed, limits);
    ASSERT_TRUE(got.ok()) << path << ": " << got.error;
    EXPECT_EQ(got.response->body, expected) << path;
  }
}

TEST_F(WebFetchTest, RefusesAddressesOutsideTheScopeAtEveryHop) {
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {"file:///etc/passwd", "url not allowed on the configured scope: file:///etc/passwd"},
      {"ftp://127.0.0.1/x", "url not allowed on the configured scope: ftp://127.0.0.1/x"},
      {"/to-file", "url not allowed on the configured scope: file:///etc/passwd"},
      {"/loop", "Too many redirects (more than 3)"},
  };
  // The first two addresses are refused as given. /to-file is itself in scope and fails only at
  // its redirect, and the message names the target. /loop stays in scope at every hop, so only the
  // limit of 3 redirects ends it.
  for (const auto& c : cases) {
    auto r = get(c.path);
    EXPECT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error, c.error) << c.path;
  }
}

TEST_F(WebFetchTest, StopsBodiesOverTheCapWhetherAnnouncedOrNot) {
  // One body announces 4096 bytes and the other gives no length, yet both must end with the same
  // message at the cap of 1024.
  for (const char* path : {"/big-declared", "/big-streamed"}) {
    auto r = get(path);
    EXPECT_FALSE(r.ok()) << path;
    EXPECT_EQ(r.error, "Response too large: more than 1024 bytes") << path;
  }
  limits.max_body_bytes = 4096;  // exactly the announced size is still fine
  EXPECT_TRUE(get("/big-declared").ok());
}

TEST_F(WebFetchTest, EndsAStalledTransfer) {
  auto r = get("/stall");
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.error, "Request stalled: no data for 1 s");

  // The limits swap roles: before, the 1 s stall limit came well ahead of the 5 s total; now the
  // total of 1.5 s runs out long before the 30 s stall limit, so the other message must appear.
  limits.stall_timeout = 30s;
  limits.total_timeout = 1500ms;
  r = get("/stall");
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(r.error.starts_with("Request timed out")) << r.error;
}

TEST_F(WebFetchTest, CancelsARunningTransfer) {
  // Both time limits are moved far out of reach, so only the flag can end the transfer after about
  // 200 ms.
  limits.stall_timeout = 30s;
  limits.total_timeout = 30s;
  std::atomic<bool> cancel{false};
  std::thread canceller([&] {
    std::this_thread::sleep_for(200ms);
    cancel = true;
  });
  auto r = get("/stall", &cancel);
  // The thread writes to the local flag, so it must be joined before the test returns.
  canceller.join();
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.error, "Request cancelled");
}

TEST_F(WebFetchTest, RefusesOtherMethodsAndBrokenHeaders) {
  web::FetchRequest post;
  // The address is one that a GET may fetch, so the method alone is the reason for the refusal.
  post.method = "POST";
  post.url = server.url("/small");
  EXPECT_EQ(web::fetch(post, allowed, limits).error,
            "Request method POST is not supported; use GET or HEAD");
  web::FetchRequest injected;
  injected.url = server.url("/small");
  // The line break inside the value would start a second header, Host, in the request. The error
  // names the header but leaves out its value.
  injected.headers = {{"X-A", "1\r\nHost: elsewhere"}};
  EXPECT_EQ(web::fetch(injected, allowed, limits).error, "Invalid request header: X-A");
}

}  // namespace
}  // namespace penrik
