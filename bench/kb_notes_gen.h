/*
 * Builds repeatable test notes from one random generator that is passed by reference through the
 * whole run. write_notes seeds it once and note_text draws from it for each note in turn, so a
 * note's text depends on the seed and on the draws made before it. Adding, dropping or reordering
 * a draw therefore changes the texts that follow. The body size and the index decide the rest:
 * dates, status, folder and which notes may hold the rare word.
 */
#pragma once
// Writes a synthetic Knowledge Base for the benchmark: notes of mixed Thai and English
// with the header the page writes, spread over a few folders.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace penrik::bench {

// Neither search word is in the word lists below, so both enter a note only through their own
// branches in note_text.
inline constexpr std::string_view kCommonWord = "project";
inline constexpr std::string_view kRareWord = "quokka";

inline const std::vector<std::string_view>& english_words() {
  static const std::vector<std::string_view> words = {
      "the",       "meeting",   "notes",    "about",     "budget",   "review",   "for",
      "next",      "quarter",   "team",     "Customer",  "feedback", "Release",  "plan",
      "with",      "deadline",  "and",      "Summary",   "of",       "Design",   "decisions",
      "server",    "migration", "report",   "draft",     "weekly",   "status",   "update",
      "Action",    "items",     "owner",    "follow-up", "contract", "invoice",  "payment",
      "schedule",  "holiday",   "travel",   "Bangkok",   "Chiang",   "Mai",      "office",
      "laptop",    "backup",    "password", "reminder",  "call",     "email",    "vendor",
      "quality",   "testing",   "bug",      "fix",       "feature",  "request",  "Roadmap",
      "milestone", "risk",      "issue",    "Timeline",  "estimate", "resource", "training",
      "workshop"};
  return words;
}

inline const std::vector<std::string_view>& thai_words() {
  static const std::vector<std::string_view> words = {
      "การประชุม",  "บันทึก",       "งบประมาณ",  "ทบทวน",    "ไตรมาส",    "ทีมงาน",    "ลูกค้า",
      "ความคิดเห็น", "แผนงาน",     "กำหนดส่ง",   "สรุป",      "การออกแบบ", "เซิร์ฟเวอร์", "รายงาน",
      "ร่าง",       "ประจำสัปดาห์", "สถานะ",     "ผู้รับผิดชอบ", "สัญญา",      "ใบแจ้งหนี้",  "การชำระเงิน",
      "ตารางเวลา", "วันหยุด",      "การเดินทาง", "กรุงเทพ",   "เชียงใหม่",   "สำนักงาน",  "สำรองข้อมูล",
      "รหัสผ่าน",    "การทดสอบ",   "ความเสี่ยง",  "ปัญหา",     "และ",       "ของ",      "ที่",
      "ใน",        "เพื่อ",        "กับ",        "ให้",       "ได้"};
  return words;
}

inline std::string ulid_like(std::mt19937_64& rng) {
  // 32 characters before the closing null, so a remainder of 32 never picks the null.
  static constexpr char alphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  std::string id;
  for (int i = 0; i < 26; ++i) id.push_back(alphabet[rng() % 32]);
  return id;
}

// About `target_bytes` of body: lines of 6-16 words, each line mostly Thai or mostly
// English. The common word lands in roughly one line in twenty; the rare word in one
// note in a thousand.
inline std::string note_text(std::mt19937_64& rng, std::size_t index, std::size_t target_bytes) {
  const auto& en = english_words();
  const auto& th = thai_words();
  std::string text = "---\n";
  std::string id = ulid_like(rng);
  text += fmt::format("id: {}\nschema: 2\n", id);
  text += fmt::format("title: {} {} {}\n", en[rng() % en.size()], th[rng() % th.size()], index);
  text += fmt::format("tags: [{}, {}]\n", en[rng() % en.size()], th[rng() % th.size()]);
  text += "type: work\n";
  // Stays within 1 to 28, so the date exists in any month: index 125 gives day 14, and its update
  // time ends in 10:05:02.
  int day = 1 + static_cast<int>(index % 28);
  text += fmt::format("created: \"2024-03-{:02}T09:{:02}:00+07:00\"\n", day, index % 60);
  text += fmt::format("updated: \"2024-04-{:02}T10:{:02}:{:02}+07:00\"\n", day, index % 60,
                      (index / 60) % 60);
  text += index % 7 == 0 ? "status: inbox\n" : "status: curated\n";
  text += "---\n";
  // The header does not count towards the target size.
  const std::size_t start = text.size();
  // Starts out false only for indexes 7, 1007, 2007 and so on; true means no rare word may be
  // added.
  bool rare_placed = index % 1000 != 7;
  // Tested between lines only, so the body can pass the target by part of a line; a target of 0
  // leaves just the header.
  while (text.size() - start < target_bytes) {
    const bool thai = rng() % 3 != 0;
    const int words = 6 + static_cast<int>(rng() % 11);
    std::string line;
    if (rng() % 12 == 0) line += "## ";
    for (int w = 0; w < words; ++w) {
      // English words are always parted; Thai words get a space about one time in three, so most
      // run together.
      if (w > 0 && !(thai && rng() % 3 != 0)) line += ' ';
      if (rng() % 120 == 0) {
        // Capitalised at the start of a line, as the rare word always is, so only a search that
        // ignores case finds them all.
        line += w == 0 ? "Project" : std::string(kCommonWord);
      } else if (!rare_placed && rng() % 40 == 0) {
        line += "Quokka";
        rare_placed = true;
      } else {
        line += thai ? th[rng() % th.size()] : en[rng() % en.size()];
      }
    }
    text += line;
    text += '\n';
    if (rng() % 8 == 0) text += '\n';
  }
  return text;
}

// Creates `count` notes below `root` in ten folders; files are readable by their owner
// only. Answers the bytes written.
inline std::uint64_t write_notes(const std::filesystem::path& root, std::size_t count,
                                 std::size_t body_bytes, std::uint64_t seed = 42) {
  std::mt19937_64 rng(seed);
  std::uint64_t total = 0;
  // Needs root to exist already; an area folder that is there is kept.
  for (int f = 0; f < 10; ++f) std::filesystem::create_directory(root / fmt::format("area-{}", f));
  for (std::size_t i = 0; i < count; ++i) {
    std::string text = note_text(rng, i, body_bytes);
    auto path = root / fmt::format("area-{}", i % 10) / fmt::format("note-{:05}.md", i);
    // An existing file is left as it is and not counted. Its text was drawn already, so the later
    // notes come out the same.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) continue;
    if (::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()))
      total += text.size();
    ::close(fd);
  }
  return total;
}

}  // namespace penrik::bench
