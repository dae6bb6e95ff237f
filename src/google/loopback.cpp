/*
 * Signs the user in through the browser: it listens on a local port, waits for the redirect and
 * trades the code it carries for tokens. loopback_sign_in polls the listener and its open
 * connections on one thread; read_some gathers the first line of each, and reply_of decides
 * whether that line is the redirect. The first connection that qualifies is kept open until the
 * tokens are saved or a step fails, so that write_page can show the real outcome. The listener
 * must be ready before the browser is opened, because the address contains its port.
 */
#include "google/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <vector>

#include "google/form.h"
#include "google/sign_in.h"
#include "google/token_store.h"
#include "lib/text.h"

namespace penrik::google {
namespace {

using Clock = std::chrono::steady_clock;
// Checked after each append, not before: 8191 bytes without a line end can still grow by a full
// 1024-byte read to 9215.
constexpr std::size_t kMaxLine = 8192;

// Sole owner of a descriptor, with -1 for none. A move empties its source, so connections can
// shift within the vector or leave it without the descriptor being closed twice.
class Socket {
 public:
  explicit Socket(int fd = -1) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(Socket&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Socket& operator=(Socket&& o) noexcept {
    if (this != &o) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

struct Connection {
  Socket socket;
  std::string line;
  Clock::time_point opened;
  bool complete = false;
  bool finished = false;  // closed unanswered
};

void write_page(int fd, std::string_view body) {
  std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  reply += body;
  std::string_view rest = reply;
  // The socket does not block; a browser that does not read what fits in its buffer
  // gets less. A failed write is ignored.
  while (!rest.empty()) {
    // Without MSG_NOSIGNAL, writing to a browser that has already gone would raise SIGPIPE, which
    // by default ends the program.
    ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0 && errno == EAGAIN) {
        // The send buffer is full: wait up to a second for room, then give up on the rest of the
        // page.
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 1000) > 0) continue;
      }
      break;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Takes what has arrived, until the line is complete or the peer closed its side.
void read_some(Connection& c) {
  char buf[1024];
  while (!c.complete) {
    ssize_t n = ::recv(c.socket.fd(), buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    // Real errors end up here too; the connection stays incomplete until its line time runs out
    // and it is dropped.
    if (n < 0) return;  // nothing more yet
    if (n == 0) {
      c.complete = true;  // closed: what came counts as the line
      return;
    }
    c.line.append(buf, static_cast<std::size_t>(n));
    auto lf = c.line.find('\n');
    if (lf != std::string::npos) {
      c.line.resize(lf + 1);
      c.complete = true;
    } else if (c.line.size() >= kMaxLine) {
      c.complete = true;
    }
  }
}

// The redirect's query, or none for a connection that carries no reply.
std::optional<std::map<std::string, std::string>> reply_of(const std::string& line) {
  if (!text::is_valid_utf8(line)) return std::nullopt;
  std::vector<std::string_view> words;
  std::string_view rest = line;
  while (!rest.empty()) {
    auto start = rest.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    auto end = rest.find_first_of(" \t\r\n");
    words.push_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  if (words.size() < 2) return std::nullopt;
  auto query = parse_query(words[1]);
  if (query.empty()) return std::nullopt;
  // A browser may also ask for "/favicon.ico", which has no query and must not end the wait. "GET
  // /?code=a&state=b HTTP/1.1" qualifies, and so does a query with only "error".
  bool has_reply = query.count("error") > 0 || (query.count("code") > 0 && query.count("state") > 0);
  if (!has_reply) return std::nullopt;
  return query;
}

}  // namespace

std::string error_page(std::string_view message) {
  std::string out = "<!doctype html><meta charset=utf-8><body><p>";
  // The message can hold text from the redirect's query, so characters with a meaning in HTML are
  // written as entities.
  for (char c : message) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  out += "</p>";
  return out;
}

Result<void> loopback_sign_in(const UrlOpener& open_url, const LoopbackOptions& options) {
  auto clients = config::google_clients();
  if (clients.desktop_id.empty()) return Error{std::string(kNotConfigured)};
  const std::uint64_t ticket = begin_sign_in_generation();
  auto verifier = pkce_verifier(32);
  if (!verifier) return verifier.error();
  auto state = pkce_verifier(16);
  if (!state) return state.error();

  Socket listener(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (listener.fd() < 0) return Error::os(errno);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free one; getsockname below then puts the actual port into addr.
  addr.sin_port = 0;
  if (::bind(listener.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener.fd(), 8) != 0) {
    return Error::os(errno);
  }
  socklen_t len = sizeof addr;
  if (::getsockname(listener.fd(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return Error::os(errno);
  }
  // The token request repeats this exact string, as OAuth requires it to match the one in the
  // sign-in address.
  const std::string redirect = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  const std::string url = auth_url(config::oauth_endpoints().auth_url, clients.desktop_id,
                                   pkce_challenge(*verifier), *state, redirect);
  if (auto opened = open_url(url); !opened) return opened.error();

  const auto deadline = Clock::now() + options.deadline;
  std::vector<Connection> open;
  std::optional<Connection> answering;
  std::map<std::string, std::string> reply;
  while (!answering) {
    if (Clock::now() > deadline) return Error{std::string(kSignInTimedOut)};
    if (!sign_in_current(ticket)) return Error{std::string(kSignInCancelled)};
    std::vector<pollfd> fds;
    fds.push_back({listener.fd(), POLLIN, 0});
    for (auto& c : open) fds.push_back({c.socket.fd(), POLLIN, 0});
    // The timeout bounds how long a cancellation or the deadline can go unnoticed. After an
    // interrupted poll, revents are still zero, so the turn passes without reading.
    int ready = ::poll(fds.data(), fds.size(), static_cast<int>(options.poll.count()));
    if (ready < 0 && errno != EINTR) return Error::os(errno);
    const auto now = Clock::now();
    for (std::size_t i = 0; i < open.size() && !answering; ++i) {
      // Entry 0 is the listener, so connection i sits at i + 1. This holds only because open is
      // not changed between building fds and this loop; dropping and accepting come afterwards.
      if (fds[i + 1].revents != 0) read_some(open[i]);
      if (!open[i].complete) continue;
      if (auto q = reply_of(open[i].line)) {
        reply = std::move(*q);
        answering = std::move(open[i]);
      }
      // Also marks the entry just moved into answering, whose socket is now empty, so the erase
      // below removes it.
      open[i].finished = true;
    }
    // A connection that sends no line in time (a browser's idle spare) is dropped.
    std::erase_if(open, [&](const Connection& c) {
      return c.finished || now - c.opened > options.line_time;
    });
    if (answering) break;
    if (fds[0].revents & POLLIN) {
      // Takes every waiting connection; EAGAIN means the queue is empty. New ones are first read
      // on the next turn.
      for (;;) {
        int fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
          if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ||
              errno == ECONNABORTED) {
            break;
          }
          return Error::os(errno);
        }
        open.push_back(Connection{Socket(fd), {}, now});
      }
    }
  }
  // Closes the spare connections and the port before the token request; only the answering
  // connection is still needed.
  open.clear();
  listener = Socket();

  const int fd = answering->socket.fd();
  auto fail = [&](std::string message) -> Result<void> {
    write_page(fd, error_page(message));
    return Error{std::move(message)};
  };
  auto st = reply.find("state");
  // The state ties the reply to this attempt, so it is compared before anything else is used. An
  // error reply without a state passes reply_of but ends here as a mismatch.
  if (st == reply.end() || st->second != *state) return fail(std::string(kStateMismatch));
  if (auto e = reply.find("error"); e != reply.end()) {
    return fail("Google login was cancelled or failed: " + e->second);
  }
  auto tokens = post_token_request({{"grant_type", "authorization_code"},
                                    {"code", reply["code"]},
                                    {"redirect_uri", redirect},
                                    {"client_id", clients.desktop_id},
                                    {"client_secret", clients.desktop_secret},
                                    {"code_verifier", *verifier}});
  if (!tokens) return fail(tokens.error().message);
  // google_status reports a connection only when a refresh token is stored, so a set without one
  // is refused before it is saved.
  if (tokens->refresh_token.empty()) return fail(std::string(kNoRefreshToken));
  if (auto saved = save_token_set(*tokens); !saved) return fail(saved.error().message);
  write_page(fd, kSuccessPage);
  return {};
}

}  // namespace penrik::google
