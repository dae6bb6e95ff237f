/*
 * Keeps answers in a map by ticket and pairs their packets with the page's takes, whichever comes
 * first. Both put and take end in serve, which hands packets out strictly by index and removes an
 * answer once its last packet is taken. Takers are called only after the map has been changed,
 * because one may call back in and invalidate iterators.
 */
#include "platform/gtk/headless/bridge_held.h"

#include <charconv>
#include <utility>

namespace penrik::platform {

void HeldAnswers::drop_old() {
  const auto now = Clock::now();
  std::vector<Taker> refused;
  for (auto it = held_.begin(); it != held_.end();) {
    // Age counts from hold or open; neither put nor take renews it, so a slow answer can expire
    // while takes wait on it.
    if (now - it->second.since <= keep_for_) {
      ++it;
      continue;
    }
    for (auto& taker : it->second.waiting) refused.push_back(std::move(taker));
    it = held_.erase(it);
  }
  for (auto& taker : refused) taker(std::nullopt);
}

std::string HeldAnswers::hold(std::vector<std::string> packets) {
  drop_old();
  const std::uint64_t ticket = next_ticket_++;
  Held& held = held_[ticket];
  held.since = Clock::now();
  // With no packets the end is 0, so the first take gets nothing and removes the entry.
  held.end = packets.size();
  for (std::size_t i = 0; i < packets.size(); ++i) held.packets.emplace(i, std::move(packets[i]));
  return std::to_string(ticket);
}

std::uint64_t HeldAnswers::open() {
  drop_old();
  const std::uint64_t ticket = next_ticket_++;
  held_[ticket].since = Clock::now();
  return ticket;
}

void HeldAnswers::put(std::uint64_t ticket, std::size_t index, std::string packet, bool last) {
  auto it = held_.find(ticket);
  if (it == held_.end()) return;
  Held& held = it->second;
  // Refuses an index already taken or past the known end; a repeat of one not yet taken replaces
  // it.
  if (index < held.next || (held.end && index >= *held.end)) return;
  held.packets.insert_or_assign(index, std::move(packet));
  // The last piece may come early: index 2 sets the end to 3 while takes still wait for index 0.
  if (last) held.end = index + 1;
  serve(it);
}

std::map<std::uint64_t, HeldAnswers::Held>::iterator HeldAnswers::find(std::string_view ticket) {
  std::uint64_t n = 0;
  const char* end = ticket.data() + ticket.size();
  const auto [at, ec] = std::from_chars(ticket.data(), end, n);
  // The whole text must be a number that fits: empty text, "12x" or an overflow finds nothing.
  return ec == std::errc{} && at == end ? held_.find(n) : held_.end();
}

void HeldAnswers::take(std::string_view ticket, Taker taker) {
  auto it = find(ticket);
  if (it == held_.end()) {
    taker(std::nullopt);
    return;
  }
  it->second.waiting.push_back(std::move(taker));
  // This may erase the entry, so the iterator must not be used afterwards.
  serve(it);
}

// Answers the takes that wait, in order, while their packets are there; once the last
// packet is taken, the answer goes and any take beyond it gets nothing.
void HeldAnswers::serve(std::map<std::uint64_t, Held>::iterator it) {
  Held& held = it->second;
  std::vector<std::pair<Taker, std::optional<std::string>>> answers;
  while (!held.waiting.empty()) {
    const bool done = held.end && held.next >= *held.end;
    auto packet = held.packets.find(held.next);
    if (!done && packet == held.packets.end()) break;  // still on its way
    std::optional<std::string> given;
    if (!done) {
      given = std::move(packet->second);
      held.packets.erase(packet);
      ++held.next;
    }
    answers.emplace_back(std::move(held.waiting.front()), std::move(given));
    held.waiting.pop_front();
  }
  if (held.end && held.next >= *held.end) {
    for (auto& taker : held.waiting) answers.emplace_back(std::move(taker), std::nullopt);
    held_.erase(it);
  }
  // Called last: a taker may come back here.
  for (auto& [taker, packet] : answers) taker(std::move(packet));
}

void HeldAnswers::drop(std::string_view ticket) {
  auto it = find(ticket);
  if (it == held_.end()) return;
  std::deque<Taker> refused = std::move(it->second.waiting);
  held_.erase(it);
  for (auto& taker : refused) taker(std::nullopt);
}

// The ticket counter is not reset, so a late put for a cleared answer cannot land in a newer one.
void HeldAnswers::clear() {
  std::vector<Taker> refused;
  for (auto& [ticket, held] : held_) {
    for (auto& taker : held.waiting) refused.push_back(std::move(taker));
  }
  held_.clear();
  for (auto& taker : refused) taker(std::nullopt);
}

}  // namespace penrik::platform
