#pragma once
// The content hash the sync compares files by: MD5 as 32 lower-case hex digits.
#include <memory>
#include <string>
#include <string_view>

namespace penrik::sync {

std::string md5_hex(std::string_view bytes);

// The same digest fed in pieces, so a large file never has to be held whole.
class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;
  void update(std::string_view bytes);
  std::string hex();  // ends the digest

 private:
  struct Ctx;
  std::unique_ptr<Ctx> ctx_;
};

}  // namespace penrik::sync
