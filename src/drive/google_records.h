#pragma once
// The records read from Google's replies (Drive and the token endpoint) and from the
// token file. Each is read from one whole body by the sync engine's strict reader:
// keys in any order, other keys passed over, a key given twice refused, nothing but
// white space after the value. A failed reading answers the fault and where the
// reader stood ("missing field `id` at line 1 column 2").
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.h"

namespace penrik::drive {

// The reply to a request that creates a file or folder.
struct IdResp {
  std::string id;
};

// The reply to files.generateIds: ids for items this user creates.
struct GeneratedIds {
  std::vector<std::string> ids;
};

// What files.get answers for fields "id,name,parents,trashed,md5Checksum": enough to
// tell whether an item is the one a creation of that id meant.
struct ItemCheck {
  std::string id;
  std::string name;
  std::vector<std::string> parents;
  bool trashed = false;
  std::optional<std::string> md5_checksum;
};

// One entry of a listing page.
struct DriveFile {
  std::string id;
  std::string name;
  std::string mime_type;
  std::optional<std::string> md5_checksum;
  std::optional<std::string> modified_time;  // RFC 3339
  std::optional<std::string> size;           // decimal digits in a JSON string
};

// One page of a file listing.
struct ListResp {
  std::vector<DriveFile> files;
  std::optional<std::string> next_page_token;
};

// The child look-up's reply.
namespace child_lookup {
struct Row {
  std::string id;
  std::string mime_type;  // empty when absent
};
struct RowList {
  std::vector<Row> files;
};
}  // namespace child_lookup

// The lock look-up's reply.
namespace lock_lookup {
struct Row {
  std::string id;
  std::optional<std::string> modified_time;
};
struct RowList {
  std::vector<Row> files;
};
}  // namespace lock_lookup

struct User {
  std::optional<std::string> display_name;
  std::optional<std::string> email_address;
};

// The account reply.
struct About {
  std::optional<User> user;
};

// The start page token reply.
struct TokResp {
  std::optional<std::string> start_page_token;
};

// One page of the change list; only the number of changes is kept.
struct ChangesResp {
  std::size_t changes = 0;
  std::optional<std::string> next_page_token;
};

// The token endpoint's reply.
struct Resp {
  std::string access_token;
  std::optional<std::uint64_t> expires_in;
  std::optional<std::string> refresh_token;
};

// The stored tokens of google-token.json.
struct TokenSet {
  std::string refresh_token;
  std::string access_token;
  std::uint64_t expires_at_ms = 0;
};

Result<IdResp> read_id_resp(std::string_view body);
Result<GeneratedIds> read_generated_ids(std::string_view body);
Result<ItemCheck> read_item_check(std::string_view body);
Result<ListResp> read_list_resp(std::string_view body);
Result<child_lookup::RowList> read_child_rows(std::string_view body);
Result<lock_lookup::RowList> read_lock_rows(std::string_view body);
Result<About> read_about(std::string_view body);
Result<TokResp> read_tok_resp(std::string_view body);
Result<ChangesResp> read_changes_resp(std::string_view body);
Result<Resp> read_resp(std::string_view body);
Result<TokenSet> read_token_set(std::string_view body);

}  // namespace penrik::drive
