/*
 * Unpacks the page's document and the files it names on a background worker, then hands each text
 * out once. start leaves a future in pending_; the first take waits for it and moves the result
 * into ready_, from which it and later takes are served. Neither member has a lock, so start and
 * take belong on one thread.
 */
#include "platform/gtk/headless/first_load.h"

#include <exception>
#include <memory>
#include <new>
#include <regex>
#include <system_error>

#include "lib/task_pool.h"

namespace penrik::platform {

std::vector<std::string> paths_named_by(std::string_view document) {
  // The group needs a character other than a slash after the first one: src="/a.js" gives "/a.js",
  // while "//host/a.js" and a bare "/" are passed over. The leading whitespace keeps out data-src.
  static const std::regex kNamed(R"re(\s(?:src|href)="(/[^"/][^"]*)")re");
  std::vector<std::string> out;
  for (std::cregex_iterator it(document.data(), document.data() + document.size(), kNamed), end;
       it != end; ++it) {
    out.push_back((*it)[1].str());
  }
  return out;
}

FirstLoadFiles::~FirstLoadFiles() {
  // The unpacking reads `files`, which may go with this.
  if (pending_.valid()) pending_.wait();
}

void FirstLoadFiles::start(const PageFiles& files, std::string document) {
  using Unpacked = std::unordered_map<std::string, std::string>;
  // A promise cannot be copied; sharing it lets the posted task be copied.
  auto done = std::make_shared<std::promise<Unpacked>>();
  pending_ = done->get_future();
  auto unpack = [&files, document = std::move(document)] {
    Unpacked out;
    const PageFile* doc = files.find(document);
    if (doc == nullptr) return out;
    auto text = unpack_page_file(*doc);
    if (!text) return out;
    for (const std::string& path : paths_named_by(*text)) {
      // A file named twice is unpacked once.
      if (out.contains(path)) continue;
      if (const PageFile* f = files.find(path)) {
        if (auto named = unpack_page_file(*f)) out.emplace(path, std::move(*named));
      }
    }
    out.emplace(document, std::move(*text));
    return out;
  };
  // pending_ is already valid here, so a failed post must clear it, or take would wait on a
  // promise that no task fulfils.
  try {
    background_pool().post([done, unpack = std::move(unpack)] {
      try {
        done->set_value(unpack());
      } catch (...) {
        done->set_exception(std::current_exception());
      }
    });
  } catch (const std::system_error&) {
    // No thread for it: every file is unpacked when asked for, as later ones are.
    pending_ = {};
  }
}

std::optional<std::string> FirstLoadFiles::take(std::string_view path) {
  if (pending_.valid()) {
    try {
      // get() leaves pending_ invalid, so this happens once; a failure other than bad_alloc
      // reaches the caller.
      ready_ = pending_.get();
    } catch (const std::bad_alloc&) {
      ready_.clear();  // unpacked when asked for instead
    }
  }
  auto it = ready_.find(std::string(path));
  if (it == ready_.end()) return std::nullopt;
  std::string text = std::move(it->second);
  ready_.erase(it);
  return text;
}

}  // namespace penrik::platform
