#pragma once
// One running program per user and build: the first start listens on a Unix domain
// socket in a private folder; a later start hands its working folder and arguments
// over and ends.
//
// The folder is the user's own (mode 0700, checked), the socket 0600, and the receiver
// checks each caller's user id, so no other user can reach or replace the channel. A
// lock file decides which start is the first one, so a socket left behind by a
// program that died is replaced safely.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penrik::platform {

// What a second start hands over: its working folder and its arguments (program path
// first), both as the system gave them, and the desktop's startup id or activation
// token of that start (empty when it had none), which lets the running window come
// forward.
struct Handover {
  std::string cwd;
  std::vector<std::string> args;
  std::string activation_token;
  bool operator==(const Handover&) const = default;
};

// The message on the wire: "PNRK", the body's length (4 bytes, little-endian), then
// the body: the working folder, the activation token and each argument, each as a
// 4-byte little-endian length and its bytes.
inline constexpr std::size_t kHandoverMaxBody = 16u * 1024u * 1024u;
std::string encode_handover(const Handover& h);
// The message of a whole frame; nothing when it is malformed, truncated or too large.
std::optional<Handover> decode_handover(std::string_view frame);
// The body's length from the first 8 bytes of a frame; nothing when they are not a
// header of an acceptable size.
std::optional<std::size_t> handover_body_size(std::string_view header);
inline constexpr std::size_t kHandoverHeaderSize = 8;

// Where this build keeps its socket: the identifier's folder (".dev" in a development
// build) in $XDG_RUNTIME_DIR, else a folder "instance" in the application data folder.
std::optional<std::filesystem::path> instance_folder();

// The listening side, held by the first start for as long as it runs.
class InstanceServer {
 public:
  // Takes the held lock and the listening socket (see claim_single_instance).
  InstanceServer(int lock_fd, int listen_fd, std::filesystem::path socket_path);
  ~InstanceServer();
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;

  // Starts accepting hand-overs on the thread-default main context; `deliver` runs
  // there once per well-formed message from this user. Bad, truncated or silent
  // callers are dropped.
  void serve(std::function<void(Handover)> deliver);

  const std::filesystem::path& socket_path() const { return socket_path_; }

  struct State;

 private:
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  std::filesystem::path socket_path_;
  std::shared_ptr<State> state_;
};

struct ClaimResult {
  enum class Role {
    Primary,     // this is the first start; `server` listens
    HandedOver,  // another start runs and accepted the arguments: end now
    Failed,      // another start runs but could not be reached: `error` says why
    Alone,       // no safe channel could be set up: run without one; `error` says why
  };
  Role role = Role::Alone;
  std::unique_ptr<InstanceServer> server;
  std::string error;
};

// Decides whether this start is the first one; if not, hands `message` over.
ClaimResult claim_single_instance(const std::filesystem::path& folder, const Handover& message);

}  // namespace penrik::platform
