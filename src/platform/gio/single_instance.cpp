/*
 * Lets one run per user and folder be the first and passes later starts' arguments to it. A file
 * lock decides the role: the run that gets it binds a Unix socket, and one that finds it taken
 * connects there and sends a single framed message. The first run receives on GLib's main loop
 * through a chain of callbacks, from on_incoming to on_header, on_body and on_ack_written, which
 * pass one Reception along. Nothing is accepted until serve is called, but connections already
 * queue on the listening socket.
 */
#include "platform/gio/single_instance.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "config/app_config.h"
#include "lib/app_paths.h"
#include "lib/fd_io.h"
#include "lib/os_error.h"

namespace penrik::platform {
namespace {

constexpr std::string_view kMagic = "PNRK";
constexpr const char* kSocketName = "instance.sock";
constexpr const char* kLockName = "instance.lock";
// Sent back once a message was delivered. The sender only waits for it and does not check its
// value.
constexpr char kAck = 'K';
// A caller gets this long to deliver its message before it is dropped.
constexpr unsigned kReceiveSeconds = 10;
// A second start waits this long for a busy first one to read its message.
constexpr int kSendSeconds = 30;
constexpr int kAckMilliseconds = 10000;

// Writes the lowest byte first whatever the machine's own order: 300 becomes the bytes 2C 01 00
// 00.
void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The reverse of put_u32, starting from the highest byte. The caller must have checked that four
// bytes are there. The cast to unsigned char keeps bytes of 0x80 and above from being
// sign-extended.
std::uint32_t get_u32(std::string_view s) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[i]);
  return v;
}

// Creates the folder if needed and makes sure it is a real folder of this user that
// nobody else may enter. Answers an open handle on it.
std::optional<Fd> private_folder(const std::filesystem::path& folder, std::string& error) {
  std::error_code ec;
  // Only the parents are made here, and their error is dropped because the mkdir below then fails
  // and reports it. The folder itself is made by mkdir so that it has mode 0700 from the start.
  if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ec);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = fmt::format("cannot create {}: {}", folder.string(), os_error_text(errno));
    return std::nullopt;
  }
  // O_NOFOLLOW refuses a symbolic link in the folder's place. The checks below go through this
  // handle, so they hold for the very folder that was opened, even if the path is changed
  // meanwhile.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) {
    error = fmt::format("cannot open {}: {}", folder.string(), os_error_text(errno));
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(dir.fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = fmt::format("{} is not a folder", folder.string());
    return std::nullopt;
  }
  if (st.st_uid != ::geteuid()) {
    error = fmt::format("{} belongs to another user", folder.string());
    return std::nullopt;
  }
  // An existing folder keeps its old mode through mkdir. With 0755, the bits under 077 are 055, so
  // it is narrowed to 0700.
  if ((st.st_mode & 077) != 0 && ::fchmod(dir.fd, 0700) != 0) {
    error = fmt::format("cannot make {} private: {}", folder.string(), os_error_text(errno));
    return std::nullopt;
  }
  return dir;
}

// The socket's address. A path too long for an address is reached through the open
// folder handle instead.
bool socket_address(const std::filesystem::path& folder, int dir_fd, sockaddr_un& addr) {
  addr = {};
  addr.sun_family = AF_UNIX;
  std::string path = (folder / kSocketName).string();
  // A path of exactly the array's size is refused too, since the terminating zero, left by
  // clearing addr, needs a place. The /proc form works only while dir_fd is open, so the caller
  // must keep it until after bind or connect.
  if (path.size() >= sizeof addr.sun_path) {
    path = fmt::format("/proc/self/fd/{}/{}", dir_fd, kSocketName);
    if (path.size() >= sizeof addr.sun_path) return false;
  }
  std::copy(path.begin(), path.end(), addr.sun_path);
  return true;
}

// Asks the kernel who is at the other end, so the answer does not rest on anything the peer sends.
// A failed query counts as another user.
bool peer_is_this_user(int fd) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::geteuid();
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take only part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL turns
    // a closed peer into an error instead of a SIGPIPE that would end the program.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The second start's side: reach the first start and hand the message over.
ClaimResult hand_over(const std::filesystem::path& folder, int dir_fd, const Handover& message) {
  ClaimResult result;
  // Failed until the whole message is written, so each early return below only needs to set its
  // error text.
  result.role = ClaimResult::Role::Failed;
  sockaddr_un addr{};
  if (!socket_address(folder, dir_fd, addr)) {
    result.error = "the socket path is too long";
    return result;
  }
  // The first start listens right after taking the lock; give it a moment.
  Fd sock;
  int last_error = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    // Each attempt gets a fresh socket; assigning it drops the one whose connect failed.
    sock = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!sock) {
      result.error = os_error_text(errno);
      return result;
    }
    if (::connect(sock.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
    last_error = errno;
    // ENOENT means the socket is not bound yet, ECONNREFUSED that nobody listens on it yet. These
    // and EAGAIN are tried again every 50 ms for about 5 seconds; any other error ends the attempt
    // at once.
    if ((last_error != ENOENT && last_error != ECONNREFUSED && last_error != EAGAIN) ||
        std::chrono::steady_clock::now() > deadline) {
      result.error = fmt::format("cannot reach the running program: {}", os_error_text(last_error));
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Checked before a byte is written, so the arguments and working folder go only to a program of
  // the same user.
  if (!peer_is_this_user(sock.fd)) {
    result.error = "the running program belongs to another user";
    return result;
  }
  timeval send_timeout{kSendSeconds, 0};
  ::setsockopt(sock.fd, SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout);
  std::string frame = encode_handover(message);
  // The receiver drops a body above this limit without a word, so the sender refuses it here,
  // where it can still report why.
  if (frame.size() > kHandoverHeaderSize + kHandoverMaxBody) {
    result.error = "the arguments are too long to hand over";
    return result;
  }
  if (!write_all(sock.fd, frame)) {
    result.error = fmt::format("cannot hand the arguments over: {}", os_error_text(errno));
    return result;
  }
  ::shutdown(sock.fd, SHUT_WR);
  // The message is with the running program once written; the answer only tells
  // that it was read, so a slow one does not keep this start waiting for long.
  pollfd p{sock.fd, POLLIN, 0};
  if (::poll(&p, 1, kAckMilliseconds) > 0) {
    char ack = 0;
    (void)::recv(sock.fd, &ack, 1, 0);
  }
  // Reached with or without an acknowledgement: a time-out here is not a failure.
  result.role = ClaimResult::Role::HandedOver;
  return result;
}

}  // namespace

// --- the message ---------------------------------------------------------------------

std::string encode_handover(const Handover& h) {
  std::string body;
  put_u32(body, static_cast<std::uint32_t>(h.cwd.size()));
  body += h.cwd;
  put_u32(body, static_cast<std::uint32_t>(h.activation_token.size()));
  body += h.activation_token;
  for (const auto& a : h.args) {
    put_u32(body, static_cast<std::uint32_t>(a.size()));
    body += a;
  }
  std::string out(kMagic);
  put_u32(out, static_cast<std::uint32_t>(body.size()));
  return out + body;
}

// Checks the start of a frame and answers its body length. Longer input is fine, so on_header can
// pass the bare header and decode_handover the whole frame. The upper bound also caps the memory
// on_header sets aside on a caller's word.
std::optional<std::size_t> handover_body_size(std::string_view header) {
  if (header.size() < kHandoverHeaderSize || header.substr(0, 4) != kMagic) return std::nullopt;
  std::size_t size = get_u32(header.substr(4, 4));
  if (size < 4 || size > kHandoverMaxBody) return std::nullopt;
  return size;
}

// Accepts a frame only if its fields fill the body exactly. Leftover bytes, a cut length or a
// field longer than the rest give nothing rather than a partial message.
std::optional<Handover> decode_handover(std::string_view frame) {
  auto size = handover_body_size(frame);
  if (!size || frame.size() != kHandoverHeaderSize + *size) return std::nullopt;
  std::string_view body = frame.substr(kHandoverHeaderSize);
  std::vector<std::string> fields;
  while (!body.empty()) {
    if (body.size() < 4) return std::nullopt;
    std::size_t len = get_u32(body);
    body.remove_prefix(4);
    if (len > body.size()) return std::nullopt;
    fields.emplace_back(body.substr(0, len));
    body.remove_prefix(len);
  }
  // The working folder and the token are always sent, even when empty; having no arguments is
  // valid.
  if (fields.size() < 2) return std::nullopt;
  Handover h;
  h.cwd = std::move(fields[0]);
  h.activation_token = std::move(fields[1]);
  h.args.assign(std::make_move_iterator(fields.begin() + 2), std::make_move_iterator(fields.end()));
  return h;
}

std::optional<std::filesystem::path> instance_folder() {
  std::string name(config::kIdentifier);
  // A development build gets its own folder, so it and an installed build do not take each other
  // for the first run.
  if (paths::is_dev_build()) name += ".dev";
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative value is ignored, as it would name a different folder for each working directory
  // and so allow several first runs.
  if (runtime != nullptr && runtime[0] == '/') return std::filesystem::path(runtime) / name;
  auto root = paths::user_data_root();
  if (!root) return std::nullopt;
  return *root / name / "instance";
}

// --- the first start -----------------------------------------------------------------

ClaimResult claim_single_instance(const std::filesystem::path& folder, const Handover& message) {
  ClaimResult result;
  std::string error;
  auto dir = private_folder(folder, error);
  if (!dir) {
    result.error = error;
    return result;
  }
  Fd lock(::openat(dir->fd, kLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!lock) {
    result.error = fmt::format("cannot open the instance lock: {}", os_error_text(errno));
    return result;
  }
  // The lock belongs to the open descriptor, so the kernel frees it even when the program crashes,
  // and a lock file left behind blocks nobody. LOCK_NB makes a second start fail here at once
  // instead of waiting for the first to end.
  if (::flock(lock.fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return hand_over(folder, dir->fd, message);
    result.error = fmt::format("cannot take the instance lock: {}", os_error_text(errno));
    return result;
  }

  // Holding the lock proves nobody listens: whatever has the socket's name is left
  // over from an earlier run.
  if (::unlinkat(dir->fd, kSocketName, 0) != 0 && errno != ENOENT) {
    result.error = fmt::format("cannot remove the old socket: {}", os_error_text(errno));
    return result;
  }
  sockaddr_un addr{};
  if (!socket_address(folder, dir->fd, addr)) {
    result.error = "the socket path is too long";
    return result;
  }
  Fd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  // The mode is set between bind and listen: until listen, connects are refused, so none gets in
  // under a wider mode. The chain stops at the first failure, which leaves that call's errno for
  // the message.
  if (!sock || ::bind(sock.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::fchmodat(dir->fd, kSocketName, 0600, 0) != 0 || ::listen(sock.fd, 64) != 0) {
    result.error = fmt::format("cannot listen for other starts: {}", os_error_text(errno));
    return result;
  }
  result.role = ClaimResult::Role::Primary;
  // release() gives both descriptors to the server. Closing the lock's descriptor here would let
  // the next start become first as well.
  result.server =
      std::make_unique<InstanceServer>(lock.release(), sock.release(), folder / kSocketName);
  return result;
}

// --- receiving -----------------------------------------------------------------------

struct InstanceServer::State : std::enable_shared_from_this<InstanceServer::State> {
  GSocketService* service = nullptr;
  std::function<void(Handover)> deliver;
};

namespace {

// One caller's message being read.
struct Reception {
  // Async calls hold pointers into this object, so it stays on the heap, and data must not be
  // resized while a read is pending. Each callback either starts the next step or calls finish.
  std::shared_ptr<InstanceServer::State> server;
  GSocketConnection* connection = nullptr;
  GCancellable* cancel = nullptr;
  guint timeout = 0;
  std::string data;
  // A member rather than a local, since the asynchronous write needs the byte to last until it
  // completes.
  char ack = kAck;

  ~Reception() {
    if (timeout != 0) g_source_remove(timeout);
    if (connection != nullptr) {
      g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
      g_object_unref(connection);
    }
    if (cancel != nullptr) g_object_unref(cancel);
  }
};

// Ends a reception, whether it succeeded or not, by deleting it; the destructor removes the timer
// and closes the connection. The pointer is dead afterwards.
void finish(Reception* r) {
  std::unique_ptr<Reception> owned(r);
}

// The result does not matter: the message was delivered before the acknowledgement was sent.
void on_ack_written(GObject*, GAsyncResult*, gpointer data) {
  finish(static_cast<Reception*>(data));
}

void on_body(GObject* source, GAsyncResult* res, gpointer data) {
  auto* r = static_cast<Reception*>(data);
  gsize got = 0;
  // A peer that closes early is not an error for read_all, which then succeeds with fewer bytes,
  // so the count is checked as well.
  if (!g_input_stream_read_all_finish(G_INPUT_STREAM(source), res, &got, nullptr) ||
      got != r->data.size() - kHandoverHeaderSize) {
    finish(r);
    return;
  }
  auto message = decode_handover(r->data);
  if (!message) {
    finish(r);
    return;
  }
  r->data.clear();
  // Empty once the server is destroyed, so a message still arriving then is dropped.
  if (r->server->deliver) r->server->deliver(std::move(*message));
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(r->connection));
  g_output_stream_write_all_async(out, &r->ack, 1, G_PRIORITY_DEFAULT, r->cancel, on_ack_written,
                                  r);
}

void on_header(GObject* source, GAsyncResult* res, gpointer data) {
  auto* r = static_cast<Reception*>(data);
  gsize got = 0;
  if (!g_input_stream_read_all_finish(G_INPUT_STREAM(source), res, &got, nullptr) ||
      got != kHandoverHeaderSize) {
    finish(r);
    return;
  }
  auto size = handover_body_size(r->data);
  if (!size) {
    finish(r);
    return;
  }
  // Resizing may move the buffer, which is allowed here because the header read is over and the
  // body read has not begun.
  r->data.resize(kHandoverHeaderSize + *size);
  g_input_stream_read_all_async(G_INPUT_STREAM(source), r->data.data() + kHandoverHeaderSize, *size,
                                G_PRIORITY_DEFAULT, r->cancel, on_body, r);
}

gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
  // The raw pointer is valid because the service ends before the state does; the shared one keeps
  // the state for the callbacks still to come.
  auto server = static_cast<InstanceServer::State*>(data)->shared_from_this();
  GSocket* socket = g_socket_connection_get_socket(connection);
  if (!peer_is_this_user(g_socket_get_fd(socket))) return TRUE;  // dropped unread

  auto r = std::make_unique<Reception>();
  r->server = server;
  // The service drops its own reference after this handler, which would close the connection
  // without this one.
  r->connection = G_SOCKET_CONNECTION(g_object_ref(connection));
  r->cancel = g_cancellable_new();
  // One limit for the whole exchange, header, body and acknowledgement together, so a slow sender
  // cannot extend it byte by byte.
  r->timeout = g_timeout_add_seconds(
      kReceiveSeconds,
      [](gpointer c) -> gboolean {
        auto* rec = static_cast<Reception*>(c);
        // The source ends by returning, so the destructor must not remove it again.
        rec->timeout = 0;
        g_cancellable_cancel(rec->cancel);  // the pending read fails and finishes it
        return G_SOURCE_REMOVE;
      },
      r.get());
  r->data.resize(kHandoverHeaderSize);
  GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
  // From here the callbacks own the reception, and finish takes it back.
  Reception* raw = r.release();
  g_input_stream_read_all_async(in, raw->data.data(), kHandoverHeaderSize, G_PRIORITY_DEFAULT,
                                raw->cancel, on_header, raw);
  return TRUE;
}

}  // namespace

InstanceServer::InstanceServer(int lock_fd, int listen_fd, std::filesystem::path socket_path)
    : lock_fd_(lock_fd), listen_fd_(listen_fd), socket_path_(std::move(socket_path)) {}

InstanceServer::~InstanceServer() {
  // With a service, the GSocket owns the listening descriptor and closes it; only without one is
  // it closed by hand. The socket's file stays, and the next first run unlinks it.
  if (state_ && state_->service != nullptr) {
    g_socket_service_stop(state_->service);
    g_socket_listener_close(G_SOCKET_LISTENER(state_->service));
    g_object_unref(state_->service);
    state_->service = nullptr;
    // Receptions under way keep the state alive, and clearing this stops them from calling into an
    // owner that may be gone.
    state_->deliver = nullptr;
  } else if (listen_fd_ >= 0) {
    ::close(listen_fd_);
  }
  // Last, so that no other run can become first while this one still listens.
  if (lock_fd_ >= 0) ::close(lock_fd_);  // releases the lock
}

void InstanceServer::serve(std::function<void(Handover)> deliver) {
  // Works once: a second call keeps the first handler.
  if (state_ || listen_fd_ < 0) return;
  state_ = std::make_shared<State>();
  state_->deliver = std::move(deliver);
  GError* err = nullptr;
  GSocket* socket = g_socket_new_from_fd(listen_fd_, &err);  // owns the descriptor now
  if (socket == nullptr) {
    g_clear_error(&err);
    return;
  }
  state_->service = g_socket_service_new();
  if (!g_socket_listener_add_socket(G_SOCKET_LISTENER(state_->service), socket, nullptr, &err)) {
    g_clear_error(&err);
  }
  // The listener holds its own reference, so this drops only the local one.
  g_object_unref(socket);
  // The service lives no longer than this object, which owns the state.
  g_signal_connect(state_->service, "incoming", G_CALLBACK(on_incoming), state_.get());
  g_socket_service_start(state_->service);
}

}  // namespace penrik::platform
