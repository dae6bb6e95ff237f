#pragma once
// Answers held natively for the page to take by message, one packet per take, in order
// (bridge_wire.h): a posted call's large value, or a long list's pieces. A list's
// pieces may still be on their way when the page asks for them: such a take waits for
// its piece. Main thread only.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penrik::platform {

class HeldAnswers {
 public:
  using Clock = std::chrono::steady_clock;
  // Answers one take: the next packet, or nothing when the ticket names no answer (or
  // none is left of it).
  using Taker = std::function<void(std::optional<std::string>)>;

  // An answer the page never took (its call was dropped) goes after `keep_for`, at the
  // next hold or open, so that none stays for the run.
  explicit HeldAnswers(Clock::duration keep_for) : keep_for_(keep_for) {}

  // Holds a whole answer's packets; answers its ticket.
  std::string hold(std::vector<std::string> packets);
  // Opens an answer whose packets come later, through put; answers its ticket.
  std::uint64_t open();
  // The packet number `index` (from 0) of an open answer, in any order; `last` when it
  // ends the answer. A ticket that names nothing (any more) is let be.
  void put(std::uint64_t ticket, std::size_t index, std::string packet, bool last);
  // Hands the next packet of `ticket` to `taker`: at once when it is there, when it
  // comes for an open answer, or nothing.
  void take(std::string_view ticket, Taker taker);
  // Drops the answer of `ticket` (the page gave its call up): what is held goes now, the
  // takes that wait are answered with nothing, and its pieces still to come are let
  // be. A ticket that names nothing is let be.
  void drop(std::string_view ticket);
  // Drops every answer (the page that would take them is gone); the takes that wait
  // are answered with nothing.
  void clear();

 private:
  struct Held {
    std::map<std::size_t, std::string> packets;  // not yet taken, by index
    std::size_t next = 0;                        // the index the next take gets
    std::optional<std::size_t> end;              // the count, once the last came
    std::deque<Taker> waiting;
    Clock::time_point since;
  };
  std::map<std::uint64_t, Held>::iterator find(std::string_view ticket);
  void serve(std::map<std::uint64_t, Held>::iterator it);
  void drop_old();

  Clock::duration keep_for_;
  std::map<std::uint64_t, Held> held_;
  std::uint64_t next_ticket_ = 1;
};

}  // namespace penrik::platform
