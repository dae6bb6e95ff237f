// The folder side: what its listing shows and leaves out, and the paths it refuses.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include <fmt/format.h>

#include "support/files_scratch.h"
#include "sync/folder_remote.h"
#include "sync/md5.h"

namespace penrik::sync {
namespace {

namespace fs = std::filesystem;
using testing::get_file;
using testing::put_file;
using testing::ScratchDir;

// The map's key order is byte order, so the expected list can be written as a fixed sequence; the
// Thai name comes last because its UTF-8 bytes are above ASCII.
std::vector<std::string> names(const std::map<std::string, RemoteFile>& m) {
  std::vector<std::string> out;
  for (const auto& [p, _] : m) out.push_back(p);
  return out;
}

TEST(SyncFolderListing, ShowsOnlyTheUsersRegularFiles) {
  ScratchDir s;
  const fs::path root = s / "root";
  // Each file holds its own name as text, so size and hash can be worked out from the path:
  // "sub/b.md" is 8 bytes. A leading dot or a ".part" ending on a folder hides what is inside it,
  // as it does for a file.
  for (const char* p : {"a.md", "sub/b.md", ".hidden/c.md", "sub/.d.md", "e.md.part",
                        "sub.part/f.md", "x\\..\\..\\.bashrc", "ไทย มี ช่องว่าง.md"}) {
    put_file(root / p, p);
  }
  put_file(root / "empty.md", "");
  put_file(s / "outside/secret.md", "secret");
  fs::create_directory_symlink(s / "outside", root / "linked-folder");
  fs::create_symlink(s / "outside/secret.md", root / "linked.md");
  ASSERT_EQ(::mkfifo((root / "pipe.md").c_str(), 0600), 0);  // reading it would hang
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sock_path = (root / "sock.md").string();
  // Strictly less leaves room for the terminating zero, which the zeroed struct supplies because
  // the copy below adds none.
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::copy(sock_path.begin(), sock_path.end(), addr.sun_path);
  // Binding is what creates the socket entry in the folder; it stays there after the descriptor is
  // closed.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The bytes 0xFF and 0xFE never occur in UTF-8. The space after each escape also ends it: an "f"
  // directly after "\xfe" would be read as another hex digit.
  put_file(root / std::string("bad\xff name.md"), "x");
  put_file(root / std::string("bad\xfe folder/in.md"), "x");

  FolderRemote side(root);
  auto l = side.list_files();
  ::close(sock);
  ASSERT_TRUE(l.ok());
  std::map<std::string, RemoteFile> files;
  // Keyed by path because the listing's order is not relied on. The names are compared before the
  // lookups below, since operator[] would add an empty entry for a missing path.
  for (const auto& f : l->files) files[f.path] = f;
  // "\" is a name character here: that odd file is one name in the root.
  EXPECT_EQ(names(files), (std::vector<std::string>{"a.md", "empty.md", "sub/b.md",
                                                    "x\\..\\..\\.bashrc", "ไทย มี ช่องว่าง.md"}));
  EXPECT_EQ(files["empty.md"].size, 0u);
  EXPECT_EQ(files["empty.md"].hash, "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(files["sub/b.md"].hash, md5_hex("sub/b.md"));
  EXPECT_EQ(files["sub/b.md"].size, 8u);
  // A time in seconds would be about a thousand times smaller and fail here, so this checks the
  // unit as well as the presence of a time.
  EXPECT_GT(files["a.md"].mtime_ms, 1'600'000'000'000u);
  ASSERT_EQ(l->warnings.size(), 2u);
  for (const auto& w : l->warnings) {
    EXPECT_NE(w.find("not valid UTF-8"), std::string::npos) << w;
    EXPECT_NE(w.find("\xef\xbf\xbd"), std::string::npos) << w;  // shown with U+FFFD
  }
  // The odd name is written back as one file in the root, never outside it.
  ASSERT_TRUE(side.write_file("x\\..\\..\\.bashrc", "new").ok());
  EXPECT_EQ(get_file(root / "x\\..\\..\\.bashrc"), "new");
}

TEST(SyncFolderListing, SameResultOnOneThreadAndMany) {
  ScratchDir s;
  for (int i = 0; i < 300; ++i) {
    // Lengths run from 0 for i = 0 to 29,003 for i = 299, spread over seven folders, so no two
    // files have the same content and a mixed-up hash would show.
    put_file(s / fmt::format("r/d{}/n{}.md", i % 7, i),
             std::string(i * 97, static_cast<char>('a' + i % 26)));
  }
  auto one = scan_folder(s / "r", 1);
  auto many = scan_folder(s / "r", 8);
  ASSERT_TRUE(one.ok() && many.ok());
  // Sorts a copy by path, which is unique, so a different order of discovery between the two scans
  // does not count as a difference.
  auto key = [](std::vector<RemoteFile> v) {
    std::sort(v.begin(), v.end(), [](auto& a, auto& b) { return a.path < b.path; });
    return v;
  };
  EXPECT_EQ(key(one->files).size(), 300u);
  EXPECT_EQ(key(one->files), key(many->files));
}

TEST(SyncFolderListing, RootAndFailures) {
  ScratchDir s;
  FolderRemote fresh(s / "new/deeper");
  auto l = fresh.list_files();
  ASSERT_TRUE(l.ok());
  EXPECT_TRUE(l->files.empty());
  EXPECT_TRUE(fs::is_directory(s / "new/deeper"));

  put_file(s / "plain", "x");
  // A root that is a plain file must be an error, because an empty listing would look like a
  // folder whose files were removed.
  EXPECT_FALSE(FolderRemote(s / "plain").list_files().ok());

  if (::geteuid() != 0) {  // the superuser reads everything
    put_file(s / "locked/a.md", "x");
    ::chmod((s / "locked/a.md").c_str(), 0);
    // One unreadable file fails the whole listing, unlike a name that is not UTF-8, which is left
    // out with a warning.
    auto r = FolderRemote(s / "locked").list_files();
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message.find("os error"), std::string::npos);
  }
}

TEST(SyncFolderSide, ReadWriteRemove) {
  ScratchDir s;
  FolderRemote side(s / "root");
  ASSERT_TRUE(side.write_file("x/y/z.md", "zz").ok());
  EXPECT_EQ(get_file(s / "root/x/y/z.md"), "zz");
  // Looks for temporary files left behind in any folder the write created. The search covers the
  // full path, so the scratch folder's own name must not contain ".part" either.
  for (const auto& e : fs::recursive_directory_iterator(s / "root")) {
    EXPECT_EQ(e.path().string().find(".part"), std::string::npos) << e.path();
  }
  EXPECT_EQ(*side.read_file("x/y/z.md"), "zz");
  // Removing a missing file succeeds, so a removal can be repeated; reading one is an error.
  EXPECT_TRUE(side.remove_file("missing.md").ok());
  auto r = side.read_file("missing.md");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message.find("No such file"), std::string::npos);
  auto maybe = side.read_file_if_exists("missing.md");
  ASSERT_TRUE(maybe.ok());
  // The outer result says whether the read worked and the inner value whether the file was there,
  // so absence is not an error.
  EXPECT_FALSE(*maybe);
  EXPECT_TRUE(side.modified_ms("x/y/z.md").has_value());
  EXPECT_FALSE(side.modified_ms("missing.md").has_value());
  EXPECT_EQ(side.unchanged_since_token(), kTokenUnknown);
  EXPECT_FALSE(side.remote_identity());
  ASSERT_TRUE(side.remove_file("x/y/z.md").ok());
  EXPECT_FALSE(fs::exists(s / "root/x/y/z.md"));
}

TEST(SyncFolderSide, RefusesPathsThatLeaveTheRoot) {
  ScratchDir s;
  put_file(s / "victim.md", "keep");
  put_file(s / "root/sub/a.md", "a");
  FolderRemote side(s / "root");
  // Some of these, such as "sub//a.md" and "./a.md", would stay inside the root but are refused
  // for not being in plain form. The explicit length 3 keeps the zero byte; without it the string
  // would be just "a".
  for (const std::string& bad :
       {std::string(""), std::string("/etc/passwd"), std::string("../victim.md"),
        std::string("sub/../../victim.md"), std::string("./a.md"), std::string("sub//a.md"),
        std::string("sub/"), std::string("a\0b", 3), std::string("..")}) {
    EXPECT_FALSE(side.read_file(bad).ok()) << bad;
    EXPECT_FALSE(side.read_file_if_exists(bad).ok()) << bad;
    auto w = side.write_file(bad, "evil");
    ASSERT_FALSE(w.ok()) << bad;
    EXPECT_EQ(w.error().message, "path escaped root");
    EXPECT_FALSE(side.remove_file(bad).ok()) << bad;
  }
  EXPECT_EQ(get_file(s / "victim.md"), "keep");
  EXPECT_EQ(get_file(s / "root/sub/a.md"), "a");
  // Dots are refused only as a whole "." or ".." segment. A hidden folder passes this check
  // although the listing leaves it out.
  EXPECT_TRUE(check_relative_path("a/.b/c..d/e.md").ok());
}

TEST(SyncFolderSide, LockFileOperations) {
  ScratchDir s;
  FolderRemote side(s / "root");
  EXPECT_TRUE(side.read_locks()->empty());
  ASSERT_TRUE(side.write_lock("v2\tR\t5\tdev\tI").ok());
  auto locks = side.read_locks();
  ASSERT_EQ(locks->size(), 1u);
  EXPECT_EQ((*locks)[0].name, ".penrik-sync.lock");
  EXPECT_EQ((*locks)[0].text, "v2\tR\t5\tdev\tI");
  EXPECT_TRUE(side.list_files()->files.empty());  // never listed
  // The name passed in does not select a file: the folder has a single lock file, and that one is
  // removed.
  ASSERT_TRUE(side.remove_lock("anything").ok());
  EXPECT_FALSE(fs::exists(s / "root/.penrik-sync.lock"));
}

}  // namespace
}  // namespace penrik::sync
