// The shell's rules that need no display: who may call, what the web view may load,
// how answers cross, the permission table's matching and the embedded page files.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/app_config.h"
#include "platform/gtk/headless/answer_once.h"
#include "platform/gtk/headless/bridge_held.h"
#include "platform/gtk/headless/bridge_wire.h"
#include "platform/gtk/headless/caller_check.h"
#include "platform/gtk/headless/first_load.h"
#include "platform/gtk/headless/page_files.h"
#include "platform/gtk/headless/preview_document.h"
#include "platform/gtk/headless/permissions.h"

namespace penrik::platform {
namespace {

TEST(PermissionMatching, GrantsOnlyTheMainWindowOfTheOwnPage) {
  auto t = config::build_permission_table();
  struct Case {
    const char* key;
    const char* label;
    bool local;
    bool allowed;
  };
  for (const Case& c : {
           Case{"plugin:dialog|open", "main", true, true},
           Case{"plugin:fs|read_text_file", "main", true, true},
           Case{"plugin:window|is_fullscreen", "main", true, true},
           Case{"plugin:fs|read_file", "main", true, false},
           Case{"plugin:opener|open_url", "main", true, false},
           Case{"plugin:clipboard-manager|write_html", "main", true, false},
           Case{"plugin:window|set_size", "main", true, false},
           Case{"plugin:dialog|open", "pdf-export", true, false},
           Case{"plugin:dialog|open", "main", false, false},
       }) {
    EXPECT_EQ(permission_allows(t, c.key, c.label, c.local), c.allowed) << c.key << " " << c.label;
  }
}

TEST(PermissionMatching, WebRequestsReachPlainAndSecureAddressesOnly) {
  auto t = config::build_permission_table();
  EXPECT_TRUE(url_in_scope(t, "plugin:http|fetch", "https://example.org/a.png"));
  EXPECT_TRUE(url_in_scope(t, "plugin:http|fetch", "http://127.0.0.1:8080/x"));
  EXPECT_FALSE(url_in_scope(t, "plugin:http|fetch", "file:///etc/passwd"));
  EXPECT_FALSE(url_in_scope(t, "plugin:http|fetch", "ftp://example.org/"));
  EXPECT_FALSE(url_in_scope(t, "plugin:dialog|open", "https://example.org/"));
}

TEST(CallerCheck, TakesOnlyTheOwnTopPageWithThisRunsToken) {
  const std::string token = random_secret();
  ASSERT_EQ(token.size(), 64u);
  EXPECT_NE(token, random_secret());
  const std::string page = "penrik-app://localhost/index.html";
  struct Case {
    std::string uri, given;
    bool allowed;
  };
  // The last character changed to another one (a fixed "0" would equal it one time in 16).
  std::string last_changed = token;
  last_changed.back() = last_changed.back() == '0' ? '1' : '0';
  const Case cases[] = {
      {page, token, true},
      {page, last_changed, false},
      {page, token + "0", false},
      {page, "", false},
      // The main view shows something else: nobody may call.
      {"data:text/html,x", token, false},
      {"penrik-app://localhost.evil/index.html", token, false},
      {"", token, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(caller_allowed(c.uri, c.given, token), c.allowed) << c.uri << " " << c.given;
  }
}

// Calls posted to the page's own scheme: only the top frame of the program's own page
// holds the token (the script that holds it runs there alone); an Origin header, when
// there is one, must name the program's own origin.
TEST(CallerCheck, PostedCallsNeedTheMainViewAndTheToken) {
  const std::string token = random_secret();
  const std::string page = "penrik-app://localhost/index.html";
  const char* own = "penrik-app://localhost";
  const std::string guessed = token.substr(1) + "0";
  struct Case {
    const char* what;
    SchemeCall call;
    bool allowed;
  };
  const Case cases[] = {
      {"the page itself", {"POST", own, true, page, token}, true},
      {"a frame of the own page", {"POST", own, true, page, ""}, false},
      {"a guessed token", {"POST", own, true, page, guessed}, false},
      {"a sandboxed frame", {"POST", "null", true, page, token}, false},
      {"a foreign frame", {"POST", "http://127.0.0.1:8080", true, page, token}, false},
      {"a look-alike origin", {"POST", "penrik-app://localhost.evil", true, page, token}, false},
      {"no origin, as the engine hands it over", {"POST", nullptr, true, page, token}, true},
      {"no origin and no token", {"POST", nullptr, true, page, ""}, false},
      {"a GET", {"GET", own, true, page, token}, false},
      {"another web view", {"POST", own, false, page, token}, false},
      {"the main view elsewhere", {"POST", own, true, "https://example.org/", token}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(scheme_caller_allowed(c.call, token), c.allowed) << c.what;
}

TEST(CallerCheck, AssetRequestsNeedTheOwnOriginOrTheKey) {
  const std::string key = random_secret();
  struct Case {
    const char* origin;
    std::string query;
    AssetAccess access;
  };
  const Case cases[] = {
      {"penrik-app://localhost", "", AssetAccess::allowed},
      {"https://example.org", "k=" + key, AssetAccess::foreign_origin},
      {"null", "k=" + key, AssetAccess::foreign_origin},
      {nullptr, "k=" + key, AssetAccess::allowed},
      {nullptr, "x=1&k=" + key, AssetAccess::allowed},
      {nullptr, "", AssetAccess::no_secret},
      {nullptr, "k=", AssetAccess::no_secret},
      {nullptr, "k=" + key.substr(1), AssetAccess::no_secret},
      {nullptr, "kk=" + key, AssetAccess::no_secret},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(asset_access(c.origin, c.query, key), c.access)
        << (c.origin ? c.origin : "(no origin)") << " " << c.query;
  }
}

TEST(NavigationPolicy, MainFrameStaysOnTheOwnPage) {
  struct Case {
    const char* uri;
    bool main_ok, frame_ok;
  };
  for (const Case& c : {
           Case{"penrik-app://localhost/index.html", true, true},
           Case{"about:blank", false, true},
           Case{"about:srcdoc", false, true},
           Case{"data:text/html,<script>1</script>", false, true},
           Case{"blob:penrik-app://localhost/1234", false, true},
           Case{"penrik-diagram://localhost/x", false, true},
           Case{"penrik-preview://localhost/frame.html", false, true},
           Case{"https://example.org/", false, false},
           Case{"file:///etc/passwd", false, false},
           Case{"penrik-asset://localhost/%2Ftmp%2Fa.html", false, false},
           Case{"penrik-app://localhost.example.org/", false, false},
       }) {
    EXPECT_EQ(navigation_allowed(c.uri, true), c.main_ok) << c.uri;
    EXPECT_EQ(navigation_allowed(c.uri, false), c.frame_ok) << c.uri;
  }
}

TEST(BridgeAnswer, IsSentOnceWhoeverAnswers) {
  std::atomic<int> sent{0};
  std::string first;
  std::function<void(Outcome)> reply = answer_once([&](Outcome o) {
    ++sent;
    first = o.ok() ? o.json().dump() : o.message();
  });
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([reply, i] { reply(Outcome::value(i)); });
  }
  for (auto& t : threads) t.join();
  reply(Outcome::error("late"));
  EXPECT_EQ(sent.load(), 1);
  EXPECT_NE(first, "late");
}

TEST(BridgeAnswer, CrossesAsTextWithKeysInTheWritersOrder) {
  Json entry = Json::object();
  for (const char* key : {"path", "filename", "title", "status", "updatedMs", "needsConversion"}) {
    entry[key] = 1;
  }
  EXPECT_EQ(wire_answer(Outcome::value(Json::array({entry}))),
            R"(v[{"path":1,"filename":1,"title":1,"status":1,"updatedMs":1,"needsConversion":1}])");
  EXPECT_EQ(wire_answer(Outcome::error("File not found")), "eFile not found");
  // Text that is not UTF-8 still crosses, with replacement characters.
  EXPECT_EQ(wire_answer(Outcome::value(std::string("a\xFF"))), "v\"a\xEF\xBF\xBD\"");
  // Thai, an astral character, a line separator, a quote and a backslash, written into
  // the packet as JSON.parse reads them back.
  const std::string text = "\xE0\xB8\x81\xF0\x9F\x98\x80\xE2\x80\xA8\"\\\n";
  EXPECT_EQ(wire_answer(Outcome::value(Json{{"__proto__", text}})),
            "v{\"__proto__\":\"\xE0\xB8\x81\xF0\x9F\x98\x80\xE2\x80\xA8\\\"\\\\\\n\"}");
}

TEST(BridgeAnswer, LongListsWrittenInPiecesReadAsOneList) {
  // Around the length where writing splits, around the pieces' edges, and a list cut
  // into the most pieces; items are objects, text that is not UTF-8, numbers and empty
  // lists, so a lost, doubled or misplaced comma or item shows.
  for (const std::size_t n : {std::size_t{0}, std::size_t{2047}, std::size_t{2048},
                              std::size_t{2049}, std::size_t{3073}, std::size_t{70001}}) {
    Json list = Json::array();
    for (std::size_t i = 0; i < n; ++i) {
      switch (i % 4) {
        case 0: list.push_back(Json{{"path", "/kb/\xE0\xB8\x81" + std::to_string(i)}, {"n", i}}); break;
        case 1: list.push_back(std::string("bad\xFF") + std::to_string(i)); break;
        case 2: list.push_back(Json::array()); break;
        default: list.push_back(i); break;
      }
    }
    const std::string expected = "v" + list.dump(-1, ' ', false, Json::error_handler_t::replace);
    EXPECT_EQ(wire_answer(Outcome::value(list)), expected) << n << " items";
  }
}

TEST(BridgeAnswer, LongListsToAMessageCrossInPiecesThatJoinIntoTheList) {
  // A list item of about 300 bytes, with Thai and text that is not UTF-8.
  auto item = [](std::size_t i) {
    return Json{{"path", "/kb/\xE0\xB8\x81" + std::to_string(i) + std::string(240, 'x')},
                {"snippet", std::string("bad\xFF")},
                {"n", i}};
  };
  struct Case {
    const char* what;
    Outcome outcome;
    bool pieces;
  };
  Json short_text = Json::array();  // more items than a piece holds, little text
  for (int i = 0; i < 3000; ++i) short_text.push_back(i);
  Json long_text = Json::array();
  for (std::size_t i = 0; i < 10001; ++i) long_text.push_back(item(i));
  Json few_large = Json::array();  // as much text, in a few items
  for (std::size_t i = 0; i < 4; ++i) few_large.push_back(std::string(400 * 1024, 'a'));
  const Case cases[] = {
      {"an error", Outcome::error("File not found"), false},
      {"a large value that is no list", Outcome::value(Json{{"text", std::string(1 << 20, 'a')}}), false},
      {"a list in a piece's items", Outcome::value(few_large), false},
      {"a long list of little text", Outcome::value(short_text), false},
      {"a long list of much text", Outcome::value(long_text), true},
  };
  // After the reply's mark, and after no lead at all.
  for (const std::string lead : {std::string(kReplyPacketMark), std::string()}) {
    for (const auto& c : cases) {
      const std::vector<std::string> packets = wire_packets(c.outcome, lead);
      if (!c.pieces) {
        ASSERT_EQ(packets.size(), 1u) << c.what;
        EXPECT_EQ(packets[0], wire_answer(c.outcome, lead)) << c.what;
        continue;
      }
      ASSERT_GT(packets.size(), 1u) << c.what;
      // Every piece is a list after the lead, "n" but the last, "v"; joined they are
      // the list, item for item in order, as the whole packet would read.
      Json joined = Json::array();
      for (std::size_t i = 0; i < packets.size(); ++i) {
        const std::string& p = packets[i];
        ASSERT_GE(p.size(), lead.size() + 1);
        EXPECT_EQ(p.substr(0, lead.size()), lead);
        EXPECT_EQ(p[lead.size()], i + 1 < packets.size() ? 'n' : 'v') << c.what << " piece " << i;
        EXPECT_TRUE(fits_reply(std::string_view(p).substr(lead.size())));
        const Json part = Json::parse(p.substr(lead.size() + 1));
        ASSERT_TRUE(part.is_array());
        EXPECT_FALSE(part.empty());
        for (const auto& x : part) joined.push_back(x);
      }
      EXPECT_EQ(joined, Json::parse(wire_answer(c.outcome).substr(1))) << c.what;
    }
  }
}

TEST(BridgeAnswer, MessageRepliesCarryTheWholePacketAsUtf8Text) {
  using namespace std::string_literals;
  const std::string mark = kReplyPacketMark;
  struct Case {
    const char* what;
    std::string packet;
    std::string text;  // after the mark
  };
  const Case cases[] = {
      {"a value's JSON text as it is", R"(v{"a":[1,"b\u0000"]})", R"(v{"a":[1,"b\u0000"]})"},
      {"a ticket", "z7f3a", "z7f3a"},
      {"nothing", "", ""},
      {"Thai and an astral character kept",
       "v[\"\xE0\xB8\x81\xE0\xB8\xB2\",\"\xF0\x9F\x98\x80\"]",
       "v[\"\xE0\xB8\x81\xE0\xB8\xB2\",\"\xF0\x9F\x98\x80\"]"},
      // An error's text comes from anywhere: what is not UTF-8, and a NUL byte that
      // would end the text there, become replacement characters.
      {"NUL in an error", "eno\0such"s, "eno\xEF\xBF\xBDsuch"},
      {"bad byte", "ebad\xFF name", "ebad\xEF\xBF\xBD name"},
      {"cut sequence at the end", "ea\xE0\xB8", "ea\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate written as UTF-8", "e\xED\xA0\x80!", "e\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD!"},
  };
  for (const auto& c : cases) {
    const std::string text = reply_text(c.packet);
    EXPECT_EQ(text, mark + c.text) << c.what;
    EXPECT_EQ(std::string(text.c_str()), text) << c.what << ": cut short as a C string";
    EXPECT_EQ(fits_reply(c.packet), c.packet == c.text) << c.what;
  }
  // A real listing's packet crosses unchanged.
  Json list = Json::array();
  for (int i = 0; i < 50; ++i) {
    list.push_back(Json{{"title", "\xE0\xB8\x9A\xE0\xB8\xB1\xE0\xB8\x99 " + std::to_string(i)}, {"n", i}});
  }
  const std::string packet = wire_answer(Outcome::value(list));
  EXPECT_EQ(reply_text(packet), mark + packet);
  EXPECT_TRUE(fits_reply(packet));
}

// Reads an answer's "r" packet (after the "r") as the page does: the envelope's and
// each string's length in UTF-16 units.
Json read_raw_packet(std::string_view p) {
  const std::size_t colon = p.find(':');
  std::size_t at = colon + 1;
  auto take = [&](std::size_t units) {
    const std::size_t from = at;
    while (units > 0 && at < p.size()) {
      const auto b = static_cast<unsigned char>(p[at]);
      const std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      units -= len == 4 ? 2 : 1;
      at += len;
    }
    return std::string(p.substr(from, at - from));
  };
  Json envelope = Json::parse(take(std::stoul(std::string(p.substr(0, colon)))));
  Json value = envelope["v"];
  for (const Json& r : envelope["r"]) {
    Json* place = &value;
    for (const Json& step : r[0]) {
      place = step.is_string() ? &(*place)[step.get<std::string>()] : &(*place)[step.get<std::size_t>()];
    }
    EXPECT_EQ(*place, "");
    *place = take(r[1].get<std::size_t>());
  }
  EXPECT_EQ(at, p.size()) << "bytes left after the strings";
  return value;
}

TEST(BridgeAnswer, LongStringsCrossRawBesideTheirEnvelope) {
  using namespace std::string_literals;
  // Long text with Thai and an astral character (two UTF-16 units) at its ends.
  const std::string thai = "\xE0\xB8\x81" + std::string(kRawFrom, 'a') + "\xF0\x9F\x98\x80";
  const std::string other = std::string(kRawFrom, 'b') + "\"\\\n";
  struct Case {
    const char* what;
    Json value;
    bool raw;
  };
  const Case cases[] = {
      {"the value itself", Json(thai), true},
      {"nested, keys in the writer's order, two strings",
       Json{{"z", 1}, {"__proto__", Json::array({"x", thai, Json{{"b", other}}})}, {"a", "short"}}, true},
      {"one byte short of the length", Json(std::string(kRawFrom - 1, 'c')), false},
      {"with a NUL byte, which a reply cannot carry", Json(std::string(kRawFrom, 'd') + "\0"s), false},
      {"not UTF-8", Json(std::string(kRawFrom, 'e') + "\xFF"), false},
      {"the longest of three between the others, under a key",
       Json::array({other, Json{{"k", thai + thai}}, "short", other + "c"}), true},
      {"the longest last", Json::array({other, thai + other}), true},
  };
  // Strings with room to spare, as a posted call's last long string has (it keeps the
  // body's buffer): an answer spent on its packet may take its longest one's over.
  auto with_room = [](Json value) {
    std::vector<Json*> todo = {&value};
    while (!todo.empty()) {
      Json* v = todo.back();
      todo.pop_back();
      if (v->is_string()) v->get_ref<std::string&>().reserve(3 * v->get_ref<std::string&>().size() + 4096);
      if (v->is_structured()) {
        for (Json& item : *v) todo.push_back(&item);
      }
    }
    return value;
  };
  for (const auto& c : cases) {
    const Outcome kept = Outcome::value(c.value);
    const std::string packet = wire_answer(kept);
    ASSERT_EQ(packet[0], c.raw ? 'r' : 'v') << c.what;
    EXPECT_TRUE(fits_reply(packet)) << c.what;
    const Json read = c.raw ? read_raw_packet(std::string_view(packet).substr(1)) : Json::parse(packet.substr(1));
    // ordered_json compares keys in order, so a moved key shows.
    EXPECT_EQ(read, Json::parse(c.value.dump(-1, ' ', false, Json::error_handler_t::replace))) << c.what;
    // Spent on its packet, with room in its strings or without, after a lead or not:
    // the same packet.
    for (const bool room : {false, true}) {
      for (const std::string_view lead : {std::string_view(), std::string_view(kReplyPacketMark)}) {
        const std::string spent = wire_answer(Outcome::value(room ? with_room(c.value) : c.value), lead);
        EXPECT_EQ(spent, std::string(lead) + packet) << c.what << (room ? ", with room" : "") << ", lead " << lead.size();
      }
    }
  }
  {
    // A string with room is not copied: the packet is its buffer.
    Outcome answer = Outcome::value(Json::array({Json(thai)}));
    answer.json()[0].get_ref<std::string&>().reserve(thai.size() + 64);
    const char* buffer = answer.json()[0].get_ref<const std::string&>().data();
    EXPECT_EQ(wire_answer(std::move(answer), kReplyPacketMark).data(), buffer);
  }
  // The envelope holds only the short parts.
  const std::string packet = wire_answer(Outcome::value(Json{{"a", thai}}));
  EXPECT_LT(packet.size(), thai.size() + 64);
}

TEST(BridgeCall, JoinsLongStringsPostedRawIntoTheArguments) {
  const std::string text = "\xE0\xB8\x81 note \xF0\x9F\x98\x80";
  const std::string envelope = R"({"a":{"paths":["x",""],"n":{"__proto__":""}},"r":[["paths",1],["n","__proto__"]]})";
  const std::string body = envelope + text + "second";
  const std::string lengths = std::to_string(envelope.size()) + "," + std::to_string(text.size()) + ",6";
  Outcome joined = join_parts(body, lengths);
  ASSERT_TRUE(joined.ok()) << joined.message();
  EXPECT_EQ(joined.json(), (Json{{"paths", Json::array({"x", text})}, {"n", Json{{"__proto__", "second"}}}}));
  EXPECT_EQ(join_parts(R"({"a":"","r":[[]]})" "top", "17,3").json(), "top");

  struct Bad {
    const char* what;
    std::string body;
    std::string lengths;
    const char* error;
  };
  const std::string one = R"({"a":{"p":""},"r":[["p"]]})";
  const std::string n = std::to_string(one.size());
  const Bad bad[] = {
      {"lengths that do not add up", one + "abc", n + ",2", "not JSON"},
      {"lengths past the body", one + "abc", n + ",99999", "not JSON"},
      {"a length that is no number", one + "abc", n + ",3x", "not JSON"},
      {"no lengths", one + "abc", "", "not JSON"},
      {"more strings than paths", one + "abc", n + ",1,2", "not JSON"},
      {"an envelope that is no JSON", "{\"a\":" + std::string(one.size() - 5, ' ') + "abc", n + ",3", "not JSON"},
      {"a path to no key", R"({"a":{"p":""},"r":[["q"]]})" "abc", n + ",3", "not JSON"},
      {"a path past a list", R"({"a":{"p":[""]},"r":[["p",1]]})" "abc", "30,3", "not JSON"},
      {"a path to a text not left empty", R"({"a":{"p":"x"},"r":[["p"]]})" "abc", n + ",3", "not JSON"},
      {"a path to a number", R"({"a":{"p":7},"r":[["p"]]})" "abc", "25,3", "not JSON"},
      {"bytes that are not UTF-8", one + "a\xFF", n + ",2", "not UTF-8 text"},
  };
  for (const auto& c : bad) {
    const Outcome o = join_parts(c.body, c.lengths);
    EXPECT_FALSE(o.ok()) << c.what;
    EXPECT_EQ(o.message(), c.error) << c.what;
  }
}

// The takes of held answers, in the order they were answered: the packet, or "-" for
// nothing (the page's call is then rejected).
struct Takes {
  std::vector<std::string> got;
  HeldAnswers::Taker taker() {
    return [this](std::optional<std::string> p) { got.push_back(p ? *p : "-"); };
  }
};
using Got = std::vector<std::string>;

TEST(BridgeHeld, PiecesAskedForBeforeTheyAreWrittenComeInOrder) {
  HeldAnswers held(std::chrono::seconds(120));
  Takes takes;
  const std::uint64_t ticket = held.open();
  const std::string t = std::to_string(ticket);
  held.take(t, takes.taker());
  held.take(t, takes.taker());
  EXPECT_EQ(takes.got, Got{});
  // Written out of order: the second piece waits for the first.
  held.put(ticket, 1, "n1", false);
  EXPECT_EQ(takes.got, Got{});
  held.put(ticket, 0, "n0", false);
  EXPECT_EQ(takes.got, (Got{"n0", "n1"}));
  held.put(ticket, 2, "v2", true);
  held.take(t, takes.taker());
  // Past the last piece the answer is gone: nothing, and a late piece is let be.
  held.take(t, takes.taker());
  held.put(ticket, 3, "n3", false);
  held.take(t, takes.taker());
  EXPECT_EQ(takes.got, (Got{"n0", "n1", "v2", "-", "-"}));
}

TEST(BridgeHeld, AFailureAfterSomePiecesEndsTheAnswer) {
  HeldAnswers held(std::chrono::seconds(120));
  Takes takes;
  const std::uint64_t ticket = held.open();
  const std::string t = std::to_string(ticket);
  held.put(ticket, 0, "n0", false);
  // The page asks two ahead; the rejection takes the place of the rest.
  for (int i = 0; i < 3; ++i) held.take(t, takes.taker());
  held.put(ticket, 1, "edisk gone", true);
  EXPECT_EQ(takes.got, (Got{"n0", "edisk gone", "-"}));
}

TEST(BridgeHeld, AnswersInFlightTogetherStayApart) {
  HeldAnswers held(std::chrono::seconds(120));
  Takes a, b, whole;
  const std::uint64_t first = held.open();
  const std::uint64_t second = held.open();
  const std::string posted = held.hold({"r0", "r1"});
  held.take(std::to_string(second), b.taker());
  held.put(first, 0, "a0", false);
  held.take(std::to_string(first), a.taker());
  held.take(posted, whole.taker());
  held.put(second, 0, "b0", false);
  held.put(second, 1, "b1", true);
  held.take(std::to_string(first), a.taker());
  held.take(std::to_string(second), b.taker());
  held.put(first, 1, "a1", true);
  held.take(posted, whole.taker());
  held.take(posted, whole.taker());
  EXPECT_EQ(a.got, (Got{"a0", "a1"}));
  EXPECT_EQ(b.got, (Got{"b0", "b1"}));
  EXPECT_EQ(whole.got, (Got{"r0", "r1", "-"}));
  // Tickets that name nothing.
  Takes none;
  for (const char* ticket : {"0", "", "x", "1x", "-1", "99999999999999999999"}) held.take(ticket, none.taker());
  EXPECT_EQ(none.got, Got(6, "-"));
}

TEST(BridgeHeld, ANewPageDropsWhatWasHeldAndWhatIsOnItsWay) {
  HeldAnswers held(std::chrono::seconds(120));
  Takes takes;
  const std::uint64_t streaming = held.open();
  const std::string posted = held.hold({"r0"});
  held.put(streaming, 0, "n0", false);
  held.take(std::to_string(streaming), takes.taker());
  held.take(std::to_string(streaming), takes.taker());  // waits for piece 1
  held.clear();
  EXPECT_EQ(takes.got, (Got{"n0", "-"}));
  // The old page's pieces that come after are let be; its tickets name nothing.
  held.put(streaming, 1, "v1", true);
  held.take(std::to_string(streaming), takes.taker());
  held.take(posted, takes.taker());
  EXPECT_EQ(takes.got, (Got{"n0", "-", "-", "-"}));
  // The new page's answers get tickets of their own.
  const std::uint64_t fresh = held.open();
  EXPECT_NE(fresh, streaming);
  held.put(fresh, 0, "v0", true);
  held.take(std::to_string(fresh), takes.taker());
  EXPECT_EQ(takes.got.back(), "v0");
}

TEST(BridgeHeld, AnAnswerGivenUpGoesAtOnceAndLeavesTheOthers) {
  HeldAnswers held(std::chrono::seconds(120));
  Takes given_up, other, whole;
  const std::uint64_t dropped = held.open();
  const std::uint64_t kept = held.open();
  const std::string posted = held.hold({"r0"});
  held.put(dropped, 0, "n0", false);
  held.put(dropped, 1, "n1", false);
  held.take(std::to_string(dropped), given_up.taker());
  // Taken ahead: the next one is there, the one after waits for its piece.
  held.take(std::to_string(dropped), given_up.taker());
  held.take(std::to_string(dropped), given_up.taker());
  EXPECT_EQ(given_up.got, (Got{"n0", "n1"}));
  held.drop(std::to_string(dropped));
  // The take that waited gets nothing; so does any after, and late pieces are let be.
  EXPECT_EQ(given_up.got, (Got{"n0", "n1", "-"}));
  held.put(dropped, 2, "n2", false);
  held.put(dropped, 3, "o[0,1,2]", true);
  held.take(std::to_string(dropped), given_up.taker());
  EXPECT_EQ(given_up.got, (Got{"n0", "n1", "-", "-"}));
  // A whole answer held for taking is dropped as well, before any take.
  held.drop(posted);
  held.take(posted, whole.taker());
  EXPECT_EQ(whole.got, Got{"-"});
  // Tickets that name nothing, or nothing any more, are let be.
  for (const char* ticket : {"0", "", "x", "-1", "99999999999999999999"}) held.drop(ticket);
  held.drop(std::to_string(dropped));
  // The answer beside it is untouched.
  held.put(kept, 0, "v0", true);
  held.take(std::to_string(kept), other.taker());
  EXPECT_EQ(other.got, Got{"v0"});
}

TEST(BridgeHeld, AnAnswerNeverTakenGoesAfterAWhile) {
  HeldAnswers held(std::chrono::milliseconds(1));
  Takes takes;
  const std::uint64_t open = held.open();
  held.take(std::to_string(open), takes.taker());
  const std::string posted = held.hold({"r0"});
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  held.open();  // drops what is older than a millisecond
  held.take(posted, takes.taker());
  EXPECT_EQ(takes.got, (Got{"-", "-"}));
}

TEST(BridgeAnswer, AListHandedOverInBatchesCrossesAsPiecesThenItsOrder) {
  const Json::array_t items{Json{{"z", 1}, {"a", "บ\U0001F600"}}, Json(nullptr)};
  const std::string piece = wire_piece(items, kReplyPacketMark);
  EXPECT_EQ(piece, std::string(kReplyPacketMark) + "n" + Json(items).dump());
  EXPECT_TRUE(fits_reply(std::string_view(piece).substr(1)));
  const std::string mark(kReplyPacketMark);
  EXPECT_EQ(wire_order(Outcome::value(Json{2, 0, 1})), mark + "o[2,0,1]");
  // A failure takes the order's place, its text fit for a reply.
  EXPECT_EQ(wire_order(Outcome::error(std::string("disk\0gone", 9))), mark + "edisk\xEF\xBF\xBDgone");
}

TEST(BridgeAnswer, ValuesAreWrittenFitForAReplyWhateverTheirText) {
  // A value's packet is sent as a reply's text without being looked at again: text
  // that is not UTF-8 or holds a NUL byte, in values and in keys, must come out of the
  // writer as UTF-8 with no NUL, whole or in pieces.
  using namespace std::string_literals;
  const std::string odd[] = {"nul\0inside"s, "bad\xFF", "cut\xE0\xB8", "\xED\xA0\x80surrogate",
                             "\xC0\xAF overlong", "\xF4\x90\x80\x80 beyond", "\xE0\xB8\x81\xF0\x9F\x98\x80\xE2\x80\xA8"};
  Json record = Json::object();
  Json list = Json::array();
  for (const auto& text : odd) {
    record[text] = text;
    list.push_back(Json{{text, Json::array({text, 1.5, std::numeric_limits<double>::quiet_NaN()})}});
  }
  Json long_list = Json::array();
  for (int i = 0; i < 3000; ++i) long_list.push_back(Json{{"i", i}, {"text", odd[i % 7] + std::string(100, 'x')}});
  for (const Json& value : {Json(record), list, long_list}) {
    for (const std::string& packet : wire_packets(Outcome::value(value), kReplyPacketMark)) {
      const std::string_view text = std::string_view(packet).substr(1);
      EXPECT_TRUE(fits_reply(text)) << text.substr(0, 80);
    }
  }
}

TEST(PageFiles, FindsAndUnpacksAndRefusesDamagedData) {
  const std::string text = "<!doctype html><title>x</title>";
  std::vector<std::uint8_t> packed(BrotliEncoderMaxCompressedSize(text.size()));
  std::size_t packed_size = packed.size();
  ASSERT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                                    text.size(), reinterpret_cast<const std::uint8_t*>(text.data()),
                                    &packed_size, packed.data()));
  packed.resize(packed_size);
  std::vector<std::uint8_t> damaged = packed;
  damaged.resize(damaged.size() / 2);
  const PageFile files[] = {
      {"/index.html", packed, text.size()},
      {"/short.html", packed, text.size() + 1},  // unpacks to a size other than recorded
      {"/cut.html", damaged, text.size()},
  };
  PageFiles index(files);
  ASSERT_NE(index.find("/index.html"), nullptr);
  EXPECT_EQ(index.find("/missing.html"), nullptr);
  EXPECT_EQ(unpack_page_file(*index.find("/index.html")), text);
  EXPECT_EQ(unpack_page_file(*index.find("/short.html")), std::nullopt);
  EXPECT_EQ(unpack_page_file(*index.find("/cut.html")), std::nullopt);
}


std::vector<std::uint8_t> brotli_packed(const std::string& text) {
  std::vector<std::uint8_t> packed(BrotliEncoderMaxCompressedSize(text.size()));
  std::size_t packed_size = packed.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                                    text.size(), reinterpret_cast<const std::uint8_t*>(text.data()),
                                    &packed_size, packed.data()));
  packed.resize(packed_size);
  return packed;
}

TEST(FirstLoadFiles, PathsNamedByTheDocument) {
  const struct {
    const char* document;
    std::vector<std::string> paths;
  } cases[] = {
      {R"(<script type="module" crossorigin src="/assets/main-1.js"></script>)"
       R"(<link rel="modulepreload" crossorigin href="/assets/a.js">)"
       R"(<link rel="stylesheet" crossorigin href="/assets/main.css">)",
       {"/assets/main-1.js", "/assets/a.js", "/assets/main.css"}},
      // Other origins, addresses of no origin and relative ones are not the page's files.
      {R"(<script src="https://x.org/a.js"></script><link href="//cdn/b.css"><img src="c.png">)", {}},
      {R"(<a data-src="/x.js" href="/">)", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(paths_named_by(c.document), c.paths) << c.document;
}

TEST(FirstLoadFiles, HandsOverTheDocumentAndWhatItNamesOnce) {
  const std::string doc =
      R"(<script src="/assets/main.js"></script><link href="/assets/main.css">)"
      R"(<link href="/assets/missing.js"><link href="/assets/cut.js">)";
  const std::string script = "console.log('main')", sheet = "body{margin:0}", later = "later()";
  const auto doc_packed = brotli_packed(doc), script_packed = brotli_packed(script),
             sheet_packed = brotli_packed(sheet), later_packed = brotli_packed(later);
  auto cut = brotli_packed(script);
  cut.resize(cut.size() / 2);
  const PageFile files[] = {
      {"/index.html", doc_packed, doc.size()},
      {"/assets/main.js", script_packed, script.size()},
      {"/assets/main.css", sheet_packed, sheet.size()},
      {"/assets/cut.js", cut, script.size()},
      {"/assets/later.js", later_packed, later.size()},
  };
  PageFiles index(files);
  FirstLoadFiles first;
  first.start(index, "/index.html");
  const struct {
    const char* path;
    std::optional<std::string> text;
  } takes[] = {
      {"/assets/main.js", script},
      {"/index.html", doc},
      {"/assets/main.css", sheet},
      {"/assets/main.js", std::nullopt},   // taken already: unpacked again when asked for
      {"/assets/later.js", std::nullopt},  // not named by the document
      {"/assets/missing.js", std::nullopt},
      {"/assets/cut.js", std::nullopt},  // damaged: the usual unpacking reports it
  };
  for (const auto& t : takes) EXPECT_EQ(first.take(t.path), t.text) << t.path;

  FirstLoadFiles none;
  none.start(index, "/absent.html");
  EXPECT_EQ(none.take("/absent.html"), std::nullopt);
  FirstLoadFiles never_started;
  EXPECT_EQ(never_started.take("/index.html"), std::nullopt);
}

}  // namespace
}  // namespace penrik::platform

TEST(PreviewDocument, PolicyLetsItsScriptsRunButNotTheProgramsSchemes) {
  const std::string policy(penrik::platform::preview_content_security_policy());
  EXPECT_NE(policy.find("script-src 'unsafe-inline'"), std::string::npos);
  EXPECT_NE(policy.find("sandbox allow-scripts allow-popups allow-modals allow-forms"),
            std::string::npos);
  EXPECT_EQ(policy.find("allow-same-origin"), std::string::npos);
  EXPECT_EQ(policy.find("'self'"), std::string::npos);
  EXPECT_EQ(policy.find("penrik-"), std::string::npos);
  EXPECT_EQ(policy.find(" *"), std::string::npos);
  EXPECT_NE(std::string(penrik::platform::preview_loader_html()).find("e.source!==window.parent"), std::string::npos);
}

TEST(PreviewDocument, OnlyWebAddressesPopUpInTheBrowser) {
  EXPECT_TRUE(penrik::platform::preview_popup_allowed("https://example.org/a"));
  EXPECT_TRUE(penrik::platform::preview_popup_allowed("http://127.0.0.1:8080/"));
  for (const char* uri : {"file:///etc/passwd", "penrik-app://localhost/index.html", "javascript:1",
                          "data:text/html,x", "about:blank", "HTTPS://x", "mailto:a@b"}) {
    EXPECT_FALSE(penrik::platform::preview_popup_allowed(uri)) << uri;
  }
}
