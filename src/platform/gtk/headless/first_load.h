#pragma once
// The page's first files, unpacked ahead of time: its document and the scripts and
// style sheets the document names, unpacked by a background worker while the window
// and the web view's processes start, so that the main thread only hands them over
// when the page asks for them.
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/gtk/headless/page_files.h"

namespace penrik::platform {

// The paths of the files `document` names in src and href attributes that lie under
// the page's root ("/…"), in the order they appear.
std::vector<std::string> paths_named_by(std::string_view document);

class FirstLoadFiles {
 public:
  FirstLoadFiles() = default;
  ~FirstLoadFiles();  // waits for an unpacking still running
  FirstLoadFiles(const FirstLoadFiles&) = delete;
  FirstLoadFiles& operator=(const FirstLoadFiles&) = delete;

  // Starts unpacking `document` and the files it names. `files` must outlive this.
  void start(const PageFiles& files, std::string document);
  // The unpacked text of `path` when it is one of the first files and was not taken
  // yet (waiting for the unpacking if it is still running); else nothing.
  std::optional<std::string> take(std::string_view path);

 private:
  std::future<std::unordered_map<std::string, std::string>> pending_;
  std::unordered_map<std::string, std::string> ready_;
};

}  // namespace penrik::platform
