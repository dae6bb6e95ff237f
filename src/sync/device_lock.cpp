/*
 * Decides which device may sync a remote when the only shared medium is a set of small lock files
 * on it. acquire_lock looks for fresh foreign locks, writes its own line, waits, reads the locks
 * back and lets lock_winner choose; the other functions parse the lines and judge them by age and
 * origin. Devices that read the same fresh lines pick the same winner, since the ordering depends
 * on the text alone. The loser withdraws its line and reports who is in the way.
 */
#include "sync/device_lock.h"

#include <charconv>
#include <thread>
#include <tuple>

#include "lib/unique_id.h"
#include "sync/executor.h"
#include "sync/state_files.h"

namespace penrik::sync {

namespace {

bool is_blank(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Takes digits with at most one leading plus. Text that is empty, holds another character or
// exceeds 64 bits gives nothing: 18446744073709551616 is one too many.
std::optional<std::uint64_t> read_time(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// A failed read counts as no locks. On the read after writing, that leaves no winner, so the
// attempt is refused and not won by default.
std::vector<LockFile> read_or_empty(SyncRemote& remote) {
  auto locks = remote.read_locks();
  return locks ? std::move(*locks) : std::vector<LockFile>{};
}

}  // namespace

std::optional<LockRecord> parse_lock_line(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  line = trim_blank(line);
  LockRecord rec;
  if (line.size() >= 3 && line.substr(0, 3) == "v2\t") {
    std::string_view rest = line.substr(3);
    std::vector<std::string_view> pieces;
    // At most three cuts, so the fourth piece keeps further tabs. "v2⇥r1⇥500⇥laptop⇥abc" gives r1,
    // 500, laptop and abc; without the last two pieces the device and install id stay empty.
    while (pieces.size() < 3) {
      auto tab = rest.find('\t');
      if (tab == std::string_view::npos) break;
      pieces.push_back(rest.substr(0, tab));
      rest.remove_prefix(tab + 1);
    }
    pieces.push_back(rest);
    if (pieces.size() < 2) return std::nullopt;
    auto ts = read_time(pieces[1]);
    if (!ts) return std::nullopt;
    rec.run_id = pieces[0];
    rec.ts = *ts;
    if (pieces.size() > 2) rec.device = pieces[2];
    if (pieces.size() > 3) rec.install_id = pieces[3];
    return rec;
  }
  std::size_t cut = std::string_view::npos;
  // The short form is cut at its last blank, since a device name may hold blanks itself: "my
  // laptop 500" gives "my laptop" and 500, and a lone "500" gives an empty device.
  for (std::size_t i = line.size(); i-- > 0;) {
    if (is_blank(line[i])) {
      cut = i;
      break;
    }
  }
  std::string_view time_part = cut == std::string_view::npos ? line : line.substr(cut + 1);
  auto ts = read_time(time_part);
  if (!ts) return std::nullopt;
  rec.ts = *ts;
  if (cut != std::string_view::npos) rec.device = trim_blank(line.substr(0, cut));
  return rec;
}

std::string make_lock_line(std::string_view run_id, std::uint64_t ts, std::string_view device,
                           std::string_view install_id) {
  std::string line = "v2\t";
  line.append(run_id).append("\t").append(std::to_string(ts)).append("\t");
  line.append(device).append("\t").append(install_id);
  return line;
}

bool is_lock_fresh(const LockFile& lock, std::uint64_t now) {
  auto rec = parse_lock_line(lock.text);
  // The later of the written time and the file's own time counts, so an unreadable line is judged
  // by the file time alone. A stamp in the future has age 0 and is fresh; an age of exactly 300000
  // ms is not.
  std::uint64_t stamp = std::max(rec ? rec->ts : 0, lock.mtime_ms);
  std::uint64_t age = now > stamp ? now - stamp : 0;
  return age < kLockFreshMs;
}

bool is_own_install_lock(std::string_view install_id, std::string_view run_id,
                         std::string_view text) {
  // Without an install id of our own, no lock can be recognised as ours.
  if (install_id.empty()) return false;
  auto rec = parse_lock_line(text);
  if (!rec || rec->run_id == run_id) return false;
  return !rec->install_id.empty() && rec->install_id == install_id;
}

bool lock_blocks(std::string_view install_id, std::string_view run_id, const LockFile& lock,
                 std::uint64_t now) {
  // The run's own line blocks as well, because the install check leaves out the current run id. It
  // has to be in the list to compete in lock_winner.
  return is_lock_fresh(lock, now) && !is_own_install_lock(install_id, run_id, lock.text);
}

std::vector<const LockFile*> foreign_locks(const std::vector<LockFile>& locks,
                                           std::string_view install_id, std::string_view run_id) {
  // The pointers refer to elements of `locks`, which must outlive the result and stay unmodified.
  std::vector<const LockFile*> out;
  for (const auto& l : locks) {
    if (!is_own_install_lock(install_id, run_id, l.text)) out.push_back(&l);
  }
  return out;
}

std::vector<const LockFile*> blocking_locks(const std::vector<LockFile>& locks,
                                            std::string_view install_id, std::string_view run_id,
                                            std::uint64_t now) {
  std::vector<const LockFile*> out;
  for (const auto& l : locks) {
    if (lock_blocks(install_id, run_id, l, now)) out.push_back(&l);
  }
  return out;
}

std::string check_foreign_locks(const std::vector<const LockFile*>& locks, std::string_view run_id,
                                std::uint64_t now) {
  // Stays in the message when no fresh lock of another run is found or the first such line cannot
  // be parsed.
  std::string name = "name unknown";
  for (const LockFile* l : locks) {
    if (!is_lock_fresh(*l, now)) continue;
    auto rec = parse_lock_line(l->text);
    if (rec && rec->run_id == run_id) continue;
    if (rec) name = rec->device;
    break;
  }
  return "Another device is syncing this folder (" + name + "). Try again in a moment.";
}

const LockFile* lock_winner(const std::vector<const LockFile*>& blocking) {
  using Key = std::tuple<int, std::uint64_t, std::string, std::string>;
  // Unreadable lines sort before every readable one, so a fresh one wins and no run goes ahead
  // past it. Readable lines go by time, then run id: time 100 of run "b" beats time 200 of run
  // "a".
  auto key_of = [](const LockFile& l) {
    auto rec = parse_lock_line(l.text);
    return rec ? Key{1, rec->ts, rec->run_id, rec->device} : Key{0, 0, "", l.text};
  };
  const LockFile* best = nullptr;
  Key best_key;
  for (const LockFile* l : blocking) {
    Key k = key_of(*l);
    if (best == nullptr || k < best_key) {
      best = l;
      best_key = std::move(k);
    }
  }
  return best;
}

Result<HeldLock> acquire_lock(SyncRemote& remote, const std::string& install_id,
                              const std::string& conflict_tag, std::chrono::milliseconds settle) {
  const std::string run_id = new_unique_id();
  std::vector<LockFile> before = read_or_empty(remote);
  for (const auto& l : before) {
    // Locks left by earlier runs of this installation go first; the copies still in `before` are
    // skipped below by the same test.
    if (is_own_install_lock(install_id, run_id, l.text)) (void)remote.remove_lock(l.name);
  }
  std::uint64_t now = now_ms();
  for (const auto& l : before) {
    if (is_own_install_lock(install_id, run_id, l.text) || !is_lock_fresh(l, now)) continue;
    auto rec = parse_lock_line(l.text);
    if (!rec || rec->run_id != run_id) {
      // Refused before anything is written, so there is no line of ours to take back.
      return Error{check_foreign_locks(foreign_locks(before, install_id, run_id), run_id, now)};
    }
  }
  if (auto w = remote.write_lock(make_lock_line(run_id, now_ms(), conflict_tag, install_id)); !w) {
    return w.error();
  }
  // Gives a device that wrote at about the same time the chance to appear in the second read, so
  // both can compare the same lines.
  std::this_thread::sleep_for(settle);
  std::vector<LockFile> after = read_or_empty(remote);
  now = now_ms();
  auto blocking = blocking_locks(after, install_id, run_id, now);
  const LockFile* winner = lock_winner(blocking);
  auto winner_rec = winner ? parse_lock_line(winner->text) : std::nullopt;
  if (winner_rec && winner_rec->run_id == run_id) {
    // As winner, clear away stale locks and those of our earlier runs. Fresh locks of other
    // installations stay for their owners to withdraw, and our own line must survive.
    for (const auto& l : after) {
      if (is_lock_fresh(l, now) && !is_own_install_lock(install_id, run_id, l.text)) continue;
      auto rec = parse_lock_line(l.text);
      if (rec && rec->run_id == run_id) continue;
      (void)remote.remove_lock(l.name);
    }
    // The count is that of the second read, so it includes our own line and those just removed.
    return HeldLock{run_id, after.size()};
  }
  // Takes our line back, so that it does not hold up other devices until it goes stale.
  release_lock(remote, after, run_id);
  return Error{check_foreign_locks(foreign_locks(after, install_id, run_id), run_id, now)};
}

void release_lock(SyncRemote& remote, const std::vector<LockFile>& locks, std::string_view run_id) {
  // Works only from the given listing, without reading again: a lock written after that listing
  // was made is not removed.
  for (const auto& l : locks) {
    auto rec = parse_lock_line(l.text);
    if (rec && rec->run_id == run_id) (void)remote.remove_lock(l.name);
  }
}

}  // namespace penrik::sync
