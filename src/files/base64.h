#pragma once
// Strict base64 (RFC 4648 standard alphabet, "=" padding required): the page sends
// every byte payload this way.
#include <string>
#include <string_view>
#include <variant>

namespace penrik::files {

// The bytes, or a one-line description of the first fault (the offending character
// and its offset, or the padding or length fault). Nothing is decoded partly.
struct Base64Fault {
  std::string description;
};
std::variant<std::string, Base64Fault> base64_decode(std::string_view text);

}  // namespace penrik::files
