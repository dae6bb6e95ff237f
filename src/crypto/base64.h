#pragma once
// Base64 writing (RFC 4648): the standard alphabet with "=" padding for stored
// values, the URL-safe one without padding for passwords. Reading is the strict
// decoder of files/base64.h.
#include <string>
#include <string_view>

namespace penrik::crypto {

std::string base64_encode(std::string_view bytes);
std::string base64url_encode_nopad(std::string_view bytes);

}  // namespace penrik::crypto
