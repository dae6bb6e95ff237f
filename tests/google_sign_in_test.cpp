// The desktop sign-in against the stand-in Google server, with a browser that
// follows the authorization address to the loopback redirect on a thread of its own:
// the happy path (with a favicon request and an idle spare connection first), a
// refusal, a reply of another sign-in, Cancel, a newer sign-in and the deadline. And
// the URL pieces it is made of.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "google/form.h"
#include "google/loopback.h"
#include "google/sign_in.h"
#include "google_test_support.h"

namespace penrik::google {
namespace {

namespace fs = std::filesystem;
using testing::FakeGoogle;
using testing::GoogleHome;

const web::UrlAllowed kAny = [](std::string_view) { return true; };

// A sign-in that should end on its own is given a deadline well short of the test's.
LoopbackOptions bounded() {
  LoopbackOptions o;
  o.deadline = std::chrono::seconds(30);
  return o;
}

// Opens a connection to the loopback port of `url` and keeps it open, sending nothing.
int idle_connection(const std::string& url) {
  auto colon = url.rfind(':');
  int port = std::stoi(url.substr(colon + 1));
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  return fd;
}

// A browser: follows the address to Google, then Google's redirect to the loopback,
// and keeps the page it got.
struct Browser {
  enum class Mode { Follow, FaviconFirst, IdleFirst, WrongState, Never };
  Mode mode = Mode::Follow;
  std::string opened;
  std::promise<std::string> page;
  std::thread thread;

  UrlOpener opener() {
    return [this](const std::string& url) -> Result<void> {
      opened = url;
      if (mode == Mode::Never) return {};
      thread = std::thread([this, url] { page.set_value(follow(url)); });
      return {};
    };
  }
  ~Browser() {
    if (thread.joinable()) thread.join();
  }

  std::string follow(const std::string& url) {
    std::string back = testing::consent_redirect(url);
    if (back.empty()) return "no redirect";
    std::string origin = back.substr(0, back.find('/', 7));
    web::Client client;
    int idle = -1;
    if (mode == Mode::IdleFirst) idle = idle_connection(origin);
    if (mode == Mode::FaviconFirst) {
      web::FetchRequest icon;
      icon.url = origin + "/favicon.ico";
      web::FetchLimits quick;
      quick.total_timeout = std::chrono::milliseconds(1500);
      client.send(icon, kAny, quick);  // closed unanswered
    }
    if (mode == Mode::WrongState) {
      auto at = back.find("state=");
      back = back.substr(0, at) + "state=another";
    }
    web::FetchRequest redirect;
    redirect.url = back;
    auto answer = web::fetch(redirect, kAny);
    if (idle >= 0) ::close(idle);
    return answer.ok() ? answer.response->body : "no answer: " + answer.error;
  }
};

TEST(GoogleSignIn, UrlPieces) {
  // Beside Python's urllib.parse.quote(v, safe='~') and RFC 7636 Appendix B.
  EXPECT_EQ(query_pair("redirect_uri", "http://127.0.0.1:53682"),
            "redirect_uri=http%3A%2F%2F127.0.0.1%3A53682");
  EXPECT_EQ(query_pair("v", "a b+c/~-._\xe0\xb8\x81"), "v=a%20b%2Bc%2F~-._%E0%B8%81");
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  EXPECT_EQ(pkce_verifier(32)->size(), 43u);
  EXPECT_EQ(pkce_verifier(16)->size(), 22u);
  EXPECT_NE(*pkce_verifier(16), *pkce_verifier(16));
  EXPECT_EQ(auth_url("https://accounts.google.com/o/oauth2/v2/auth", "id", "ch", "st",
                     "http://127.0.0.1:53682"),
            "https://accounts.google.com/o/oauth2/v2/auth?client_id=id&redirect_uri=http%3A%2F%2F"
            "127.0.0.1%3A53682&response_type=code&scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%"
            "2Fdrive.file&code_challenge=ch&code_challenge_method=S256&access_type=offline&"
            "prompt=consent&state=st");

  using Map = std::map<std::string, std::string>;
  struct Case {
    std::string target;
    Map expected;
  } cases[] = {
      {"/?code=a%2Fb&state=s", {{"code", "a/b"}, {"state", "s"}}},
      {"/?v=a+b", {{"v", "a+b"}}},
      {"/?v=%zz", {{"v", "%zz"}}},
      {"/?v=%FF", {{"v", "%FF"}}},
      {"/?v=%e0%b8%81", {{"v", "\xe0\xb8\x81"}}},
      {"/?a=1?b=2", {{"a", "1"}}},
      {"/?a=1&&b", {{"a", "1"}, {"b", ""}}},
      {"/?a=1&a=2", {{"a", "2"}}},
      {"/?%63ode=x", {{"%63ode", "x"}}},
      {"/favicon.ico", {}},
      {"http://127.0.0.1:5/?x=1", {{"x", "1"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_query(c.target), c.expected) << c.target;
  EXPECT_EQ(form_body({{"a b", "x+y/~*"}}), "a+b=x%2By%2F%7E*");
  EXPECT_EQ(error_page("<b>&'\""), "<!doctype html><meta charset=utf-8><body><p>&lt;b&gt;&amp;"
                                   "&#39;&quot;</p>");
}

TEST(GoogleSignIn, BrowserFlowsStoreTheGrant) {
  FakeGoogle google;
  ASSERT_TRUE(google.up());
  for (auto mode : {Browser::Mode::Follow, Browser::Mode::FaviconFirst, Browser::Mode::IdleFirst}) {
    GoogleHome home(google);
    Browser browser;
    browser.mode = mode;
    LoopbackOptions options;
    options.line_time = std::chrono::milliseconds(1000);
    auto signed_in = loopback_sign_in(browser.opener(), options);
    ASSERT_TRUE(signed_in.ok()) << signed_in.error().message;
    EXPECT_EQ(browser.page.get_future().get(), kSuccessPage);
    auto tokens = load_token_set();
    ASSERT_TRUE(tokens.has_value());
    EXPECT_EQ(tokens->refresh_token.rfind("1//", 0), 0u);
    EXPECT_EQ(tokens->access_token.rfind("ya29.", 0), 0u);
    // The address asked for the Drive file scope with S256 for this client.
    auto q = parse_query(browser.opened);
    EXPECT_EQ(q["client_id"], testing::kClientId);
    EXPECT_EQ(q["scope"], "https://www.googleapis.com/auth/drive.file");
    EXPECT_EQ(q["code_challenge_method"], "S256");
    EXPECT_EQ(q["redirect_uri"].rfind("http://127.0.0.1:", 0), 0u);
    // The grant works: a renewal through the store.
    EXPECT_TRUE(fresh_access_token(true).ok());
  }
}

TEST(GoogleSignIn, RefusalsStoreNothing) {
  FakeGoogle google;
  ASSERT_TRUE(google.up());
  GoogleHome home(google);
  {
    google.oauth(Json{{"deny", true}});
    Browser browser;
    auto r = loopback_sign_in(browser.opener(), bounded());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "Google login was cancelled or failed: access_denied");
    EXPECT_EQ(browser.page.get_future().get(),
              error_page("Google login was cancelled or failed: access_denied"));
    google.oauth(Json{{"deny", false}});
  }
  {
    Browser browser;
    browser.mode = Browser::Mode::WrongState;
    auto r = loopback_sign_in(browser.opener(), bounded());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, kStateMismatch);
    EXPECT_EQ(browser.page.get_future().get(), error_page(kStateMismatch));
  }
  EXPECT_FALSE(fs::exists(home.token_file()));
  {
    // Google sends no refresh token: nothing stored, the error page shown.
    google.fault({{"path", "/token"}, {"action", "status"}, {"status", 200},
                  {"body", {{"access_token", "ya29.x"}, {"expires_in", 3599}}}});
    Browser browser;
    auto r = loopback_sign_in(browser.opener(), bounded());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, kNoRefreshToken);
    EXPECT_EQ(browser.page.get_future().get(), error_page(kNoRefreshToken));
  }
  EXPECT_FALSE(fs::exists(home.token_file()));
  {
    // A build without a client refuses before anything is opened.
    home.env().set("PENRIK_GOOGLE_DESKTOP_CLIENT_ID", "");
    Browser browser;
    auto r = loopback_sign_in(browser.opener(), bounded());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, kNotConfigured);
    EXPECT_TRUE(browser.opened.empty());
  }
}

TEST(GoogleSignIn, CancelNewerSignInAndDeadline) {
  FakeGoogle google;
  ASSERT_TRUE(google.up());
  GoogleHome home(google);
  // Cancels made while no sign-in waits do not touch the next one.
  cancel_sign_in();
  cancel_sign_in();
  {
    Browser browser;
    browser.mode = Browser::Mode::Never;
    auto waiting = std::async(std::launch::async, [&] { return loopback_sign_in(browser.opener(), bounded()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    cancel_sign_in();
    auto r = waiting.get();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, kSignInCancelled);
  }
  {
    Browser first, second;
    first.mode = Browser::Mode::Never;
    auto waiting = std::async(std::launch::async, [&] { return loopback_sign_in(first.opener(), bounded()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto newer = loopback_sign_in(second.opener(), bounded());
    EXPECT_TRUE(newer.ok()) << newer.error().message;
    auto r = waiting.get();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, kSignInCancelled);
  }
  {
    Browser browser;
    browser.mode = Browser::Mode::Never;
    LoopbackOptions options;
    options.deadline = std::chrono::milliseconds(300);
    auto r = loopback_sign_in(browser.opener(), options);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, kSignInTimedOut);
    // The listener is closed: the redirect address no longer answers.
    auto port = parse_query(browser.opened)["redirect_uri"];
    web::FetchRequest late;
    late.url = port + "/?code=x&state=y";
    EXPECT_FALSE(web::fetch(late, kAny).ok());
  }
}

}  // namespace
}  // namespace penrik::google
