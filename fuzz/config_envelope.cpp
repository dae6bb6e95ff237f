// The configuration envelope as the page hands it over: the call's JSON checked
// against the command's declared arguments, the nine fields read into the record,
// and the envelope opened (base64 fields, lengths, iteration count, the sealed
// text). Seeds are envelopes of the password "fuzz-password" with one iteration.
#include <algorithm>

#include "app/command_table.h"
#include "crypto/envelope.h"
#include "fuzz_support.h"
#include "lib/text.h"

namespace {

const penrik::dispatch::CommandSpec& decrypt_spec() {
  static const penrik::dispatch::CommandSpec* spec = [] {
    const auto& table = penrik::app::command_table();
    auto it = std::find_if(table.begin(), table.end(),
                           [](const auto& s) { return s.name == "backup_decrypt"; });
    FUZZ_CHECK(it != table.end());
    return &*it;
  }();
  return *spec;
}

// A key derivation of many iterations takes seconds: larger counts are read but
// not opened.
constexpr std::uint32_t kMostIterations = 1000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace penrik;
  const std::string_view text = fuzz::as_text(data, size);
  Json call = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (call.is_discarded()) return 0;
  const CallBody body = std::move(call);
  Json records;
  if (dispatch::check_args(decrypt_spec(), body, records)) return 0;

  auto envelope = crypto::envelope_from_json(records.at("envelope"));
  if (std::holds_alternative<std::string>(envelope)) return 0;
  auto& e = std::get<crypto::EncryptedBackup>(envelope);
  (void)crypto::envelope_text(e);
  if (e.iterations == 0 || e.iterations > kMostIterations) return 0;
  const std::string& password = std::get<Json>(body).at("password").get_ref<const std::string&>();
  if (auto plain = crypto::decrypt_config_backup(e, password)) {
    FUZZ_CHECK(text::is_valid_utf8(*plain));
  }
  return 0;
}
