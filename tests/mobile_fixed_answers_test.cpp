// The external-folder and share-sheet commands of the phone builds: each reads its
// keys in order like any command, then answers that it belongs to the phones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/dispatch.h"
#include "support/files_scratch.h"

namespace penrik {
namespace {

constexpr std::string_view kVaults = "External-folder vaults are only available on iOS/iPadOS.";
constexpr std::string_view kShare = "Share-sheet export is only available on iOS/iPadOS.";

struct Fixed {
  const char* name;
  std::vector<const char*> keys;  // in reading order
  std::string_view answer;
};

const std::vector<Fixed> kFixed = {
    {"ext_vault_pick", {}, kVaults},
    {"ext_vault_forget", {"bookmarkId"}, kVaults},
    {"ext_vault_list", {"bookmarkId", "relDir"}, kVaults},
    {"ext_vault_read", {"bookmarkId", "relPath"}, kVaults},
    {"ext_vault_read_bytes", {"bookmarkId", "relPath"}, kVaults},
    {"ext_vault_write", {"bookmarkId", "relPath", "content"}, kVaults},
    {"ext_vault_create", {"bookmarkId", "relPath", "content"}, kVaults},
    {"ext_vault_mkdir", {"bookmarkId", "relDir"}, kVaults},
    {"ext_vault_trash", {"bookmarkId", "relPath"}, kVaults},
    {"ext_vault_list_trash", {"bookmarkId"}, kVaults},
    {"ext_vault_restore_trash", {"bookmarkId", "trashedName"}, kVaults},
    {"ext_vault_delete_trash", {"bookmarkId", "trashedName"}, kVaults},
    {"ext_vault_rename", {"bookmarkId", "fromRel", "toRel"}, kVaults},
    {"ext_vault_empty_trash", {"bookmarkId"}, kVaults},
    {"mobile_export_write_file", {"base64", "fileName"}, kShare},
    {"mobile_export_render_pdf", {"html", "fileName"}, kShare},
    {"mobile_export_share", {"path"}, kShare},
};

TEST(PhoneOnlyCommands, ReadTheirKeysThenAnswerTheFixedText) {
  ASSERT_EQ(kVaults.size(), 56u);
  ASSERT_EQ(kShare.size(), 51u);
  testing::CommandHarness h;
  for (const auto& f : kFixed) {
    SCOPED_TRACE(f.name);
    const dispatch::CommandSpec* spec = h.dispatcher.find(f.name);
    ASSERT_NE(spec, nullptr);
    EXPECT_NE(spec->mode, dispatch::RunMode::Main);  // a task, never the main thread
    ASSERT_EQ(spec->args.size(), f.keys.size());

    // Empty strings are well-formed and keys nobody reads are ignored; twice alike.
    Json all = Json::object();
    for (const char* k : f.keys) all[k] = "";
    all["extra"] = 5;
    EXPECT_EQ(testing::rejection(h.call(f.name, all)), f.answer);
    EXPECT_EQ(testing::rejection(h.call(f.name, all)), f.answer);

    for (std::size_t i = 0; i < f.keys.size(); ++i) {
      const std::string key = f.keys[i];
      const std::string prefix =
          "invalid args `" + key + "` for command `" + std::string(f.name) + "`: ";
      // Missing: the first missing key in reading order is named, later ones unread.
      Json before = Json::object();
      for (std::size_t j = 0; j < i; ++j) before[f.keys[j]] = "x";
      EXPECT_EQ(testing::rejection(h.call(f.name, before)),
                prefix + "command " + f.name + " missing required key " + key);
      // A number or null in this key, every other key well-formed.
      Json number = all, null = all;
      number[key] = 5;
      null[key] = nullptr;
      EXPECT_EQ(testing::rejection(h.call(f.name, number)),
                prefix + "invalid type: integer `5`, expected a string");
      EXPECT_EQ(testing::rejection(h.call(f.name, null)),
                prefix + "invalid type: null, expected a string");
    }
  }
  // No argument object at all.
  EXPECT_EQ(testing::rejection(h.call("ext_vault_pick", Json())), kVaults);
}

}  // namespace
}  // namespace penrik
