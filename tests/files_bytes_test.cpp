// Pictures and bytes put on disk for the page, through the dispatcher.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <fmt/format.h>

#include <set>
#include <thread>

#include "files/base64.h"
#include "support/dispatch.h"
#include "support/files_scratch.h"

namespace penrik {
namespace {

namespace fs = std::filesystem;
using testing::CommandHarness;
using testing::get_file;
using testing::put_file;
using testing::ScratchDir;

using testing::rejection;

// A plain encoder, to make payloads.
std::string encode(std::string_view bytes) {
  // Three bytes make 24 bits, read out as four 6-bit indexes into this table. For "a", v is
  // 0x610000, so the indexes are 24 and 16, giving "YQ", and the two missing bytes become "==".
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // The cast to unsigned char keeps bytes from 0x80 up from being sign-extended. With it v stays
    // within 24 bits, so the unmasked v >> 18 below cannot pass 63, the end of the table.
    std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    out += abc[v >> 18];
    out += abc[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? abc[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? abc[v & 63] : '=';
  }
  return out;
}

// --- base64 -------------------------------------------------------------------------

struct B64 {
  const char* text;
  // A bare literal selects the const char* alternative, so a row that expects bytes has to spell
  // out std::string. That choice alone tells the loop below whether decoding should succeed.
  std::variant<std::string, const char*> result;  // bytes, or the fault's description
};

TEST(Base64, DecodesStrictlyAndNamesTheFault) {
  // The "Invalid last character" rows have correct padding but leftover bits that are not zero.
  // "YQ==" ends in Q, 16 or 010000, whose low four bits belong to no byte and are clear; R is 17,
  // 010001, and is refused. In "YWJ=" the J is 9, 001001, where the low two bits must be clear.
  // "YWJjZ" leaves one character over, and its 6 bits cannot fill a byte.
  const std::vector<B64> cases = {
      {"", std::string()},
      {"YQ==", std::string("a")},
      {"YWI=", std::string("ab")},
      {"YWJj", std::string("abc")},
      {"+/8A", std::string("\xFB\xFF\x00", 3)},
      {"YQ", "Invalid padding: missing \"=\" at the end"},
      {"YWJjZ", "Invalid input length"},
      {"Y!==", "Invalid character '!' at offset 1"},
      {"YW Jj", "Invalid character byte 0x20 at offset 2"},
      {"YWJj\n", "Invalid character byte 0x0A at offset 4"},
      {"YQ=a", "Invalid padding at offset 2"},
      {"Y===", "Invalid padding at offset 1"},
      {"YQ==YQ==", "Invalid padding at offset 2"},
      {"YR==", "Invalid last character 'R' at offset 1"},
      {"YWJ=", "Invalid last character 'J' at offset 2"},
      {"-_8A", "Invalid character '-' at offset 0"},
  };
  for (const auto& c : cases) {
    auto got = files::base64_decode(c.text);
    if (auto* bytes = std::get_if<std::string>(&c.result)) {
      // The assertion has to come before std::get, which throws when the variant holds the other
      // alternative.
      ASSERT_TRUE(std::holds_alternative<std::string>(got)) << c.text;
      EXPECT_EQ(std::get<std::string>(got), *bytes) << c.text;
    } else {
      ASSERT_TRUE(std::holds_alternative<files::Base64Fault>(got)) << c.text;
      EXPECT_EQ(std::get<files::Base64Fault>(got).description, std::get<const char*>(c.result));
    }
  }
}

// --- copy_file_into -------------------------------------------------------------------

struct CopyCase {
  const char* src_name;
  std::vector<std::string> already;  // names already in the target folder
  const char* answer;
};

TEST(CopyFileInto, PicksAFreeNameWithDashesForBlanks) {
  // The number goes before the last dot, so "a.tar.gz" becomes "a.tar-1.gz", while a dot that only
  // leads the name starts no extension: ".hidden" becomes ".hidden-1". Counting starts at 1 and
  // stops at the first free name. Each blank gets a dash of its own, so two blanks give two
  // dashes.
  const std::vector<CopyCase> cases = {
      {"My photo.PNG", {}, "My-photo.PNG"},
      {"My photo.PNG", {"My-photo.PNG"}, "My-photo-1.PNG"},
      {"My photo.PNG", {"My-photo.PNG", "My-photo-1.PNG"}, "My-photo-2.PNG"},
      {"scan", {"scan"}, "scan-1"},
      {".hidden", {".hidden"}, ".hidden-1"},
      {"a.tar.gz", {"a.tar.gz"}, "a.tar-1.gz"},
      {"x.", {"x."}, "x-1."},
      {"two  blanks", {}, "two--blanks"},
  };
  for (const auto& c : cases) {
    // A fresh folder for each row, since files left by an earlier row would change which names are
    // free.
    ScratchDir dir;
    put_file(dir / "src" / c.src_name, "picture bytes");
    for (const auto& n : c.already) put_file(dir / "dest" / n, "other");
    CommandHarness h;
    Outcome o = h.call("copy_file_into", Json{{"src", dir.str(std::string("src/") + c.src_name)},
                                              {"destDir", dir.str("dest/")}});
    ASSERT_TRUE(o.ok()) << c.src_name << ": " << o.message();
    EXPECT_EQ(o.json(), c.answer);
    EXPECT_EQ(get_file(dir / "dest" / c.answer), "picture bytes");
    // The files that already held the wanted names must keep their content, which shows that the
    // copy took a new name instead of overwriting.
    for (const auto& n : c.already) EXPECT_EQ(get_file(dir / "dest" / n), "other");
  }
}

TEST(CopyFileInto, RefusesWhatIsNotAFileAndCreatesTheFolder) {
  ScratchDir dir;
  CommandHarness h;
  put_file(dir / "pic.png", "png");
  ::chmod((dir / "pic.png").c_str(), 0640);
  fs::create_directory(dir / "folder");
  for (const char* src : {"folder", "missing.png"}) {
    EXPECT_EQ(
        rejection(h.call("copy_file_into", Json{{"src", dir.str(src)}, {"destDir", dir.str("d")}})),
        "Not a file: " + dir.str(src));
  }
  // A refused source must leave no trace, so the destination folder may only be made after the
  // source has been checked.
  EXPECT_FALSE(fs::exists(dir / "d"));
  Outcome o =
      h.call("copy_file_into", Json{{"src", dir.str("pic.png")}, {"destDir", dir.str("n/e/w")}});
  ASSERT_TRUE(o.ok()) << o.message();
  EXPECT_EQ(get_file(dir / "n/e/w/pic.png"), "png");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "n/e/w/pic.png").c_str(), &st), 0);
  // The mask drops the file type bits from st_mode, leaving the permissions. The copy has to carry
  // over the 0640 set on the source.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // A plain file where a parent folder is needed makes creating "plain/sub" fail, and the system's
  // own error text is the expected answer.
  put_file(dir / "plain", "x");
  EXPECT_EQ(rejection(h.call("copy_file_into",
                             Json{{"src", dir.str("pic.png")}, {"destDir", dir.str("plain/sub")}})),
            "Not a directory (os error 20)");
}

// --- save_image_bytes -----------------------------------------------------------------

struct ImageCase {
  const char* stem;
  const char* ext;
  const char* answer;
};

TEST(SaveImageBytes, CleansStemAndExtension) {
  // Runs of unsuitable characters shrink to one dash, and dashes at the ends are dropped: in
  // "Ünïcode name" the first letter vanishes and the two bytes of the third leave a single dash. A
  // stem with nothing left becomes "pasted", and an extension with nothing left becomes "png". A
  // leading dot on the extension goes, but inner dots stay.
  const std::vector<ImageCase> cases = {
      {"Screenshot 2024/05", "PNG", "Screenshot-2024-05.png"},
      {"\xE0\xB8\xA0\xE0\xB8\xB2\xE0\xB8\x9E", "png", "pasted.png"},  // Thai letters only
      {"shot", "", "png"},
      {"shot", ".tar.GZ", "shot.tar.gz"},
      {"shot", "jp g", "shot.jp-g"},
      {"--a b--", "..", "a-b.png"},
      {"Ünïcode name", "JPEG", "n-code-name.jpeg"},
      {"..\\..\\etc", "png", "etc.png"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    CommandHarness h;
    Outcome o = h.call(
        "save_image_bytes",
        Json{{"destDir", dir.str()}, {"stem", c.stem}, {"ext", c.ext}, {"dataBase64", "iVBO"}});
    ASSERT_TRUE(o.ok()) << c.stem << ": " << o.message();
    // The row with the empty extension lists just "png" as its answer, which stands for "shot.png"
    // here.
    std::string want = std::string(c.answer) == "png" ? std::string("shot.png") : c.answer;
    EXPECT_EQ(o.json(), want) << c.stem << " / " << c.ext;
    // "iVBO" holds the indexes 34, 21, 1 and 14, which decode to the bytes 89 50 4E.
    EXPECT_EQ(get_file(dir / want), std::string("\x89PN", 3));
  }
}

TEST(SaveImageBytes, CountsUpAndNeverReplacesAnEarlierPicture) {
  ScratchDir dir;
  CommandHarness h;
  Json args{{"destDir", dir.str("assets")}, {"stem", "pic"}, {"ext", "png"}};
  args["dataBase64"] = "YQ==";
  for (const char* expected : {"pic.png", "pic-1.png", "pic-2.png"}) {
    EXPECT_EQ(h.call("save_image_bytes", args).json(), expected);
  }
  // Many at once: every picture gets its own file with its own bytes.
  const int n = 16;
  // The vector gets its full size before any thread starts. Each thread then assigns only its own
  // element, so no lock is needed and nothing is reallocated under a running thread.
  std::vector<Outcome> out(n, Outcome::value());
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i) {
    // The index is captured by value because the loop changes it while threads run; the harness is
    // shared, so the calls really overlap.
    threads.emplace_back([&, i] {
      // Each thread edits its own copy of the arguments, as writing the payload into the shared
      // object would be a data race.
      Json a = args;
      a["dataBase64"] = encode(fmt::format("picture {:02}", i));
      out[i] = h.call("save_image_bytes", a);
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> names;
  std::set<std::string> contents;
  for (int i = 0; i < n; ++i) {
    ASSERT_TRUE(out[i].ok()) << out[i].message();
    names.insert(out[i].json().get<std::string>());
    contents.insert(get_file(dir / "assets" / out[i].json().get<std::string>()));
  }
  // Sets drop duplicates, so two calls that were given the same name, or one picture written over
  // another, would leave fewer than 16 entries.
  EXPECT_EQ(names.size(), std::size_t(n));
  EXPECT_EQ(contents.size(), std::size_t(n));
  EXPECT_EQ(contents.count("picture 15"), 1u);
}

TEST(SaveImageBytes, BadDataWritesNothing) {
  ScratchDir dir;
  CommandHarness h;
  Outcome o = h.call(
      "save_image_bytes",
      Json{{"destDir", dir.str("assets")}, {"stem", "a"}, {"ext", "png"}, {"dataBase64", "YQ"}});
  EXPECT_EQ(rejection(o), "Bad image data: Invalid padding: missing \"=\" at the end");
  // The missing folder shows that the data is decoded before anything is created on disk.
  EXPECT_FALSE(fs::exists(dir / "assets"));
}

// --- write_binary_file and save_downloaded_file -----------------------------------------

TEST(WriteBinaryFile, WritesBytesIntoAnExistingFolderOnly) {
  ScratchDir dir;
  CommandHarness h;
  for (const char* cmd : {"write_binary_file", "save_downloaded_file"}) {
    // The old content is far longer than the three new bytes, so a write that failed to shorten
    // the file would show. It is put back for each command.
    put_file(dir / "out.bin", std::string(5000, 'o'));
    Outcome o = h.call(cmd, Json{{"path", dir.str("out.bin")}, {"dataBase64", "AP8A"}});
    ASSERT_TRUE(o.ok()) << cmd << ": " << o.message();
    // The explicit length is needed because the expected bytes begin with a zero, where a plain
    // literal would end.
    EXPECT_EQ(get_file(dir / "out.bin"), std::string("\x00\xFF\x00", 3)) << cmd;
    EXPECT_EQ(rejection(h.call(cmd, Json{{"path", dir.str("no/out.bin")}, {"dataBase64", "AP8A"}})),
              "No such file or directory (os error 2)")
        << cmd;
    EXPECT_EQ(rejection(h.call(cmd, Json{{"path", dir.str("bad.bin")}, {"dataBase64", "A*8A"}})),
              "Bad data: Invalid character '*' at offset 1")
        << cmd;
    EXPECT_FALSE(fs::exists(dir / "no"));
    EXPECT_FALSE(fs::exists(dir / "bad.bin"));
  }
}

// The bytes form: a JSON header line naming the path, then the file as it is.
TEST(WriteBinaryFile, BytesFormWritesTheRestAsItIsAndRefusesBadHeaders) {
  ScratchDir dir;
  CommandHarness h;
  auto sent = [&](const std::string& text) {
    return h.call("write_binary_file", Bytes(text.begin(), text.end()));
  };
  // Every byte value, line breaks among them, after the header.
  std::string body;
  // Counting to 512 gives every byte value twice, including the line break at 10. Only the first
  // line break may end the header; later ones belong to the file.
  for (int i = 0; i < 512; ++i) body += static_cast<char>(i & 0xFF);
  body += "\n\r\n";
  put_file(dir / "out.docx", std::string(5000, 'o'));
  // Called without an indent, dump() gives a single line, and line breaks inside strings are
  // escaped, so the header cannot end early.
  const std::string head = Json{{"path", dir.str("out.docx")}}.dump();
  Outcome o = sent(head + "\n" + body);
  ASSERT_TRUE(o.ok()) << o.message();
  EXPECT_EQ(get_file(dir / "out.docx"), body);
  // A header with nothing after its line break is valid and empties the file; without that line
  // break, as in the second row below, the header counts as missing.
  ASSERT_TRUE(sent(head + "\n").ok());
  EXPECT_EQ(get_file(dir / "out.docx"), "");

  struct Bad {
    std::string bytes;
    const char* error;
  };
  const std::vector<Bad> cases = {
      {"", "The file came without its header."},
      {Json{{"path", dir.str("a.bin")}}.dump(), "The file came without its header."},
      {"[1]\nabc", "The file's header is not a JSON object."},
      {"{\"path\":\nabc", "The file's header is not a JSON object."},
      {"{}\nabc", "The file's header names no path."},
      {"{\"path\":7}\nabc", "The file's header names no path."},
      {Json{{"path", dir.str("no/a.bin")}}.dump() + "\nabc", "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) EXPECT_EQ(rejection(sent(c.bytes)), c.error) << c.bytes;
  EXPECT_FALSE(fs::exists(dir / "a.bin"));
  EXPECT_FALSE(fs::exists(dir / "no"));
  // Nothing but the written file is left in the folder (no temporary part).
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
  // Only out.docx may remain after one good write, one empty write and all the refused ones.
  EXPECT_EQ(entries, 1u);
}

TEST(SaveDownloadedFile, MarksTheFileAsFromTheInternet) {
  ScratchDir dir;
  CommandHarness h;
  ASSERT_TRUE(
      h.call("write_binary_file", Json{{"path", dir.str("plain.bin")}, {"dataBase64", "YQ=="}})
          .ok());
  ASSERT_TRUE(
      h.call("save_downloaded_file", Json{{"path", dir.str("dl.bin")}, {"dataBase64", "YQ=="}})
          .ok());
  const char* attr = "user.DosStream.Zone.Identifier:$DATA";
  char buf[64] = {};
  ssize_t n = ::getxattr((dir / "dl.bin").c_str(), attr, buf, sizeof buf);
  // errno means something only after a failed call. A file system without extended attributes
  // skips the test here, before the last check could pass for the wrong reason.
  if (n < 0 && (errno == ENOTSUP || errno == EOPNOTSUPP))
    GTEST_SKIP() << "no extended attributes here";
  // The 26 bytes are 14 for the section line, 8 for the zone line and two line ends of 2 each.
  ASSERT_EQ(n, 26);
  EXPECT_EQ(std::string(buf, 26), "[ZoneTransfer]\r\nZoneId=3\r\n");
  EXPECT_LT(::getxattr((dir / "plain.bin").c_str(), attr, buf, sizeof buf), 0);
}

}  // namespace
}  // namespace penrik
