// Launch arguments and "penrik://" links, of the first start and of a second start
// handed over to the running program: a corpus file is the argument list, one
// argument after each NUL byte, program path first. Whatever reaches the page is
// text it can receive: capture links begin with "penrik://", file paths are
// absolute.
#include <string>
#include <vector>

#include "app/launch_args.h"
#include "app/open_requests.h"
#include "fuzz_support.h"
#include "lib/text.h"
#include "support/fake_platform.h"

namespace {

void check_events(const penrik::testing::FakePlatform& platform) {
  for (const auto& [event, payload] : platform.events) {
    FUZZ_CHECK(payload.is_string());
    const auto& value = payload.get_ref<const std::string&>();
    FUZZ_CHECK(penrik::text::is_valid_utf8(value));
    if (event == penrik::app::kCaptureUrlEvent) {
      FUZZ_CHECK(penrik::app::is_link_argument(value));
    } else if (event == penrik::app::kOpenFileRequestEvent) {
      FUZZ_CHECK(!value.empty() && value.front() == '/');
    }
    (void)payload.dump();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> args = fuzz::split_nul(fuzz::as_text(data, size));

  if (auto url = penrik::app::capture_url_from_args(args)) {
    FUZZ_CHECK(penrik::app::is_link_argument(*url));
  }
  for (const std::string cwd : {"/home/someone/notes", "", "relative"}) {
    const auto resolved = penrik::app::resolve_launch_paths(args, cwd);
    FUZZ_CHECK(resolved.size() <= args.size());
  }

  {
    penrik::testing::FakePlatform platform;
    penrik::app::OpenState state;
    state.frontend_ready = true;
    penrik::app::handle_first_launch(platform, state, args);
    check_events(platform);
  }
  {
    penrik::testing::FakePlatform platform;
    penrik::app::OpenState state;
    state.frontend_ready = true;
    penrik::app::on_second_instance(platform, state, args, "/home/someone/notes");
    check_events(platform);
  }
  {
    // Before the page is ready everything waits, and comes out once.
    penrik::testing::FakePlatform platform;
    penrik::app::OpenState state;
    penrik::app::on_second_instance(platform, state, args, "/home/someone");
    for (const auto& p : penrik::app::take_open_requests(state)) FUZZ_CHECK(p.front() == '/');
    for (const auto& u : penrik::app::take_capture_requests(state)) {
      FUZZ_CHECK(penrik::app::is_link_argument(u) && penrik::text::is_valid_utf8(u));
    }
  }
  return 0;
}
