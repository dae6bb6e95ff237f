#include "drive/multipart.h"

#include "lib/unique_id.h"

namespace penrik::drive {

std::string new_boundary() {
  return "penrik-" + new_unique_id();
}

std::string multipart_body(std::string_view boundary, std::string_view metadata,
                           std::string_view bytes) {
  std::string out;
  // One buffer for the content, the metadata and the framing, the content copied once.
  out.reserve(bytes.size() + metadata.size() + 256);
  out += "--";
  out += boundary;
  out += "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n";
  out += metadata;
  out += "\r\n--";
  out += boundary;
  out += "\r\nContent-Type: application/octet-stream\r\n\r\n";
  out += bytes;
  out += "\r\n--";
  out += boundary;
  out += "--\r\n";
  return out;
}

}  // namespace penrik::drive
