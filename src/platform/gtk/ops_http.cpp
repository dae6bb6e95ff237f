// Web requests for the page (pictures pasted or captured from the web), in steps:
// "fetch" checks the address and makes a request handle, "fetch_send" runs the
// transfer off the main thread and answers the status and headers,
// "fetch_read_body" answers the body as base64, "fetch_cancel" stops a transfer and
// "fetch_cancel_body" drops a body that will not be read. Only http and https
// addresses within the permission table's scope are requested, redirects included.
#include <fmt/format.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "lib/task_pool.h"
#include "platform/gtk/headless/permissions.h"
#include "platform/gtk/ops.h"
#include "web/fetch.h"

namespace penrik::platform {
namespace {

// Used both when a handle is made and for the addresses the transfer asks about, so one scope
// judges both.
inline constexpr const char* kScopeKey = "plugin:http|fetch";

// Held by shared_ptr: the handle table has one reference and the pool's lambdas another, so
// closing the handle does not destroy a request that is still being worked on. The flags are
// atomic because operations and workers both touch them.
struct WebRequest final : Resources::Item {
  web::FetchRequest request;
  std::atomic<bool> cancelled{false};
  std::atomic<bool> sent{false};
  // Set once the body is stored, so whoever sees true finds the body in place.
  std::atomic<bool> answered{false};
  std::mutex mu;
  std::string body;  // once the answer arrived
};

// The handle is printed as raw JSON, so a wrongly typed one shows: the string "7" keeps its
// quotes, and a missing one reads "(none)".
Outcome bad_handle(const Json& args) {
  return Outcome::error(fmt::format("No web request has the handle {}",
                                    args.contains("rid") ? args["rid"].dump() : "(none)"));
}

// Takes an object {"Accept": "image/png"} or a list of pairs [["Accept", "image/png"]]; absent or
// null means no headers. On false, out may already hold the entries before the bad one, so the
// caller must drop the request.
bool read_headers(const Json& args, web::Headers& out) {
  auto it = args.find("headers");
  if (it == args.end() || it->is_null()) return true;
  if (it->is_object()) {
    for (const auto& [k, v] : it->items()) {
      if (!v.is_string()) return false;
      out.emplace_back(k, v.get<std::string>());
    }
    return true;
  }
  if (!it->is_array()) return false;
  for (const Json& pair : *it) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
      return false;
    }
    out.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return true;
}

// Pairs rather than an object, so a header name that occurs twice keeps both values.
Json headers_json(const web::Headers& headers) {
  Json out = Json::array();
  for (const auto& [k, v] : headers) out.push_back(Json::array({k, v}));
  return out;
}

}  // namespace

void register_http_ops(Shell& shell, Resources& resources) {
  // Captured by reference below, so the table must outlive the operations and their workers.
  const config::PermissionTable& table = shell.app().permissions;

  shell.add_op("plugin:http|fetch", [&resources, &table](const Json& args, Reply reply) {
    auto url = args.find("url");
    if (url == args.end() || !url->is_string()) {
      reply(Outcome::error("invalid args `url` for command `fetch`: expected a string"));
      return;
    }
    auto req = std::make_shared<WebRequest>();
    req->request.url = url->get<std::string>();
    // A method that is absent or not a string leaves the request's default. The comparison below
    // is case-sensitive: "get" is refused.
    if (auto m = args.find("method"); m != args.end() && m->is_string()) {
      req->request.method = m->get<std::string>();
    }
    if (req->request.method != "GET" && req->request.method != "HEAD") {
      reply(Outcome::error(
          fmt::format("Request method {} is not supported; use GET or HEAD", req->request.method)));
      return;
    }
    if (!read_headers(args, req->request.headers)) {
      reply(
          Outcome::error("invalid args `headers` for command `fetch`: expected pairs of strings"));
      return;
    }
    // Checked before the handle exists, so a refused address never gets one to send.
    if (!url_in_scope(table, kScopeKey, req->request.url)) {
      reply(Outcome::error(web::scope_refusal(req->request.url)));
      return;
    }
    reply(Outcome::value(resources.add(std::move(req))));
  });

  shell.add_op("plugin:http|fetch_send", [&resources, &table](const Json& args, Reply reply) {
    auto rid = rid_arg(args);
    auto req = rid ? resources.get<WebRequest>(*rid) : nullptr;
    if (!req) {
      reply(bad_handle(args));
      return;
    }
    // Tests and marks in one step, so of two sends for the same handle only one starts a transfer.
    if (req->sent.exchange(true)) {
      reply(Outcome::error(fmt::format("Web request {} was already sent", *rid)));
      return;
    }
    // The transfer runs off the main thread; the answer finds its own way back.
    background_pool().post([&resources, &table, req, id = *rid, reply = std::move(reply)] {
      // Runs on the worker with req kept alive by the capture, even if fetch_cancel has closed the
      // handle meanwhile; the cancelled flag is how that call reaches the transfer.
      web::FetchResult r = web::fetch(
          req->request,
          [&table](std::string_view url) { return url_in_scope(table, kScopeKey, url); },
          web::FetchLimits{}, &req->cancelled);
      // There is no body to read after a failure, so the handle goes too. Closing one that is
      // already gone does nothing.
      if (!r.ok()) {
        resources.close(id);
        reply(Outcome::error(r.error));
        return;
      }
      Json head = {{"status", r.response->status},
                   {"statusText", r.response->status_text},
                   {"url", r.response->url},
                   {"headers", headers_json(r.response->headers)},
                   {"rid", id}};
      {
        std::lock_guard lock(req->mu);
        req->body = std::move(r.response->body);
      }
      // Before the reply, because the page may ask for the body as soon as it has the status.
      req->answered = true;
      reply(Outcome::value(std::move(head)));
    });
  });

  shell.add_op("plugin:http|fetch_read_body", [&resources](const Json& args, Reply reply) {
    auto rid = rid_arg(args);
    auto req = rid ? resources.get<WebRequest>(*rid) : nullptr;
    if (!req) {
      reply(bad_handle(args));
      return;
    }
    // The handle is kept here, so the page can ask again later.
    if (!req->answered) {
      reply(Outcome::error(fmt::format("Web request {} has no answer yet", *rid)));
      return;
    }
    // A body is read once; the handle goes with it.
    resources.close(*rid);
    background_pool().post([req, reply = std::move(reply)] {
      std::string body;
      {
        // The swap takes the body without copying it and keeps the slow encoding outside the lock.
        std::lock_guard lock(req->mu);
        body.swap(req->body);
      }
      // Base64 turns every 3 bytes into 4 characters and pads the rest: 4 bytes become 8
      // characters. GLib allocates the result, hence the copy and g_free.
      gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(body.data()), body.size());
      std::string text(b64);
      g_free(b64);
      reply(Outcome::value(std::move(text)));
    });
  });

  shell.add_op("plugin:http|fetch_cancel", [&resources](const Json& args, Reply reply) {
    if (auto rid = rid_arg(args)) {
      // The flag is set before the handle is closed; the worker's own reference lets it still see
      // the flag. An unknown handle also answers success, so cancelling twice does no harm.
      if (auto req = resources.get<WebRequest>(*rid)) req->cancelled = true;
      resources.close(*rid);
    }
    reply(Outcome::value());
  });

  shell.add_op("plugin:http|fetch_cancel_body", [&resources](const Json& args, Reply reply) {
    if (auto rid = rid_arg(args)) {
      // Unlike fetch_cancel, this leaves the cancelled flag alone and only lets go of the handle.
      if (resources.get<WebRequest>(*rid)) resources.close(*rid);
    }
    reply(Outcome::value());
  });
}

}  // namespace penrik::platform
