// Figures for text recognition: a rendered page of 40 lines (Thai and Latin
// alternating, 11 pt at 150 dpi in the page's fonts) read by our engine and, on the
// same picture in the same run, by Debian's tesseract (-l tha+eng) as the floor;
// first and median warm times, the share of our own code, peak memory, character
// error rates per script; and a blank 40 × 1999 picture.
//
//   cmake --build DIR --target bench_ocr_bench && DIR/bench_ocr_bench
//
// Needs the OCR folder beside the build (the build fills it), pango-view, woff2 and
// tesseract-ocr with tesseract-ocr-tha.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "ocr/decode.h"
#include "ocr/engine.h"
#include "ocr/paddle.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace penrik;
using namespace penrik::ocr;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Runs argv with its standard output into `out_file`; answers whether it succeeded
// and its peak memory, read from the process itself (a spawned child's own usage
// figures start from ours).
bool run(const std::vector<std::string>& argv, const fs::path& out_file, long* peak_kb = nullptr) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  int status = 0;
  long peak = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    std::ifstream st(fmt::format("/proc/{}/status", pid));
    for (std::string line; std::getline(st, line);) {
      if (line.rfind("VmHWM:", 0) == 0) peak = std::max(peak, std::atol(line.c_str() + 6));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (peak_kb != nullptr) *peak_kb = peak;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::u32string to_u32(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t cp = len == 1 ? b : b & (0xFF >> (len + 1));
    for (int k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    out += cp;
    i += len;
  }
  return out;
}

std::size_t edit_distance(const std::u32string& a, const std::u32string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diag = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

bool is_thai(const std::u32string& line) {
  return std::any_of(line.begin(), line.end(),
                     [](char32_t c) { return c >= 0x0E00 && c <= 0x0E7F; });
}

bool is_latin(const std::u32string& line) {
  const auto ascii = std::count_if(line.begin(), line.end(), [](char32_t c) { return c < 0x80; });
  return ascii * 5 >= static_cast<long>(line.size()) * 4;
}

// The lines of one script, joined; Thai without spaces (neither reader's spacing
// between Thai words means anything) and with sara am as one character. With the
// truth's 40 lines, lines go by position (Thai first); otherwise a line counts for
// the script its characters show.
std::u32string script_text(const std::string& text, bool thai) {
  std::vector<std::u32string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::u32string l = to_u32(line);
    while (!l.empty() && (l.back() == U' ' || l.back() == U'\r')) l.pop_back();
    if (!l.empty()) lines.push_back(std::move(l));
  }
  std::u32string out;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    std::u32string l = lines[n];
    const bool mine = lines.size() == 40 ? (n % 2 == 0) == thai : thai ? is_thai(l) : is_latin(l);
    // (The truth is 40 lines; a single read line is judged by its characters.)
    if (!mine) continue;
    if (thai) {
      std::u32string t;
      for (std::size_t i = 0; i < l.size(); ++i) {
        if (l[i] == U' ') continue;
        if (l[i] == 0x0E4D && i + 1 < l.size() && l[i + 1] == 0x0E32) {
          t += char32_t{0x0E33};
          ++i;
          continue;
        }
        t += l[i];
      }
      l = t;
    }
    if (!out.empty()) out += U'\n';
    out += l;
  }
  return out;
}

// Each line of the truth in one script against the read line closest to it, so
// that lines a reader dropped count in full and lines it made of the other
// script's text do not count twice.
double cer(const std::string& got, const std::string& truth, bool thai) {
  const auto t = script_text(truth, thai);
  std::vector<std::u32string> read;
  std::istringstream in(got);
  for (std::string line; std::getline(in, line);) {
    auto l = script_text(line, thai);
    if (!l.empty()) read.push_back(std::move(l));
  }
  std::size_t errors = 0, chars = 0;
  std::u32string::size_type from = 0;
  while (from <= t.size()) {
    auto to = t.find(U'\n', from);
    if (to == std::u32string::npos) to = t.size();
    const std::u32string want = t.substr(from, to - from);
    std::size_t best = want.size();
    for (const auto& r : read) best = std::min(best, edit_distance(r, want));
    errors += best;
    chars += want.size();
    from = to + 1;
  }
  return chars == 0 ? 0 : 100.0 * errors / chars;
}

struct Timed : OcrModels {
  OcrModels& inner;
  double model_ms = 0;
  explicit Timed(OcrModels& m) : inner(m) {}
  Result<DetectionMap> run_detection(std::vector<float> d, std::int64_t h,
                                     std::int64_t w) override {
    auto t = Clock::now();
    auto r = inner.run_detection(std::move(d), h, w);
    model_ms += ms_since(t);
    return r;
  }
  Result<RecognitionScores> run_recognition(std::vector<float> d, std::int64_t n,
                                            std::int64_t w) override {
    auto t = Clock::now();
    auto r = inner.run_recognition(std::move(d), n, w);
    model_ms += ms_since(t);
    return r;
  }
};

struct Reading {
  std::string text;
  double total_ms = 0, model_ms = 0;
};

// Decodes and reads one picture file as the recognition entry does.
Reading read_picture(const fs::path& folder, const fs::path& picture) {
  Reading r;
  const auto start = Clock::now();
  const std::string bytes = read_file(picture);
  std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                     bytes.size());
  auto decoded = decode_picture(view, format_from_bytes(view));
  if (!decoded) {
    r.text = "(decode failed: " + decoded.error().message + ")";
    return r;
  }
  RgbImage img = flatten_over_white(decoded->width, decoded->height, decoded->rgba);
  auto text = use_engine_and_wait(folder, [&](OcrModels& m, const CharacterList& chars) {
    Timed timed(m);
    auto out = recognise_image(img, timed, chars);
    r.model_ms = timed.model_ms;
    return out;
  });
  r.total_ms = ms_since(start);
  r.text = text ? *text : "(failed: " + text.error().message + ")";
  return r;
}

long peak_kb() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path exe = fs::canonical("/proc/self/exe");
  const fs::path build = exe.parent_path();
  const fs::path repo = fs::path(PENRIK_SOURCE_DIR);
  const fs::path folder = build / "ocr";
  char tmpl[] = "/tmp/penrik-ocr-bench-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return 1;
  const fs::path work = tmpl;
  if (!run({"/usr/bin/python3", (repo / "bench" / "ocr_render.py").string(), repo.string(),
            work.string()},
           work / "render.log")) {
    fmt::print("could not render the page (pango-view, woff2 and python3 are needed)\n");
    return 1;
  }
  const std::string truth = read_file(work / "page.txt");
  fmt::print("page: 40 lines, Thai and Latin alternating, 11 pt at 150 dpi; {} cores\n",
             std::thread::hardware_concurrency());

  // The blank tall picture first, with the engine made on a tiny picture before.
  read_picture(folder, work / "tall.png");
  const long before_tall = peak_kb();
  const Reading tall = read_picture(folder, work / "tall.png");
  fmt::print("40 × 1999 blank picture: {:.0f} ms, peak memory {} MB (goal under 1000 ms, 1 GB)\n",
             tall.total_ms, std::max(before_tall, peak_kb()) / 1024);

  const Reading first = read_picture(folder, work / "page.png");
  std::vector<Reading> warm;
  for (int i = 0; i < 5; ++i) warm.push_back(read_picture(folder, work / "page.png"));
  std::sort(warm.begin(), warm.end(),
            [](const Reading& a, const Reading& b) { return a.total_ms < b.total_ms; });
  const Reading& median = warm[warm.size() / 2];
  const long our_peak = peak_kb();

  const auto t = Clock::now();
  long tess_peak = 0;
  const std::string tess =
      run({"tesseract", (work / "page.png").string(), "stdout", "-l", "tha+eng"},
          work / "tesseract.txt", &tess_peak)
          ? read_file(work / "tesseract.txt")
          : std::string();
  const double tess_ms = ms_since(t);

  const double ours = median.total_ms - median.model_ms;
  fmt::print(
      "ours: first {:.0f} ms, median warm {:.0f} ms (models {:.0f} ms, our code {:.0f} ms "
      "= {:.1f} %), peak memory {} MB\n",
      first.total_ms, median.total_ms, median.model_ms, ours, 100.0 * ours / median.total_ms,
      our_peak / 1024);
  if (tess.empty()) {
    fmt::print("tesseract: not run (install tesseract-ocr and tesseract-ocr-tha)\n");
  } else {
    fmt::print(
        "tesseract 5 (-l tha+eng): {:.0f} ms, peak memory {} MB; ours ÷ tesseract = "
        "{:.2f} (goal at most 1.25)\n",
        tess_ms, tess_peak / 1024, median.total_ms / tess_ms);
  }
  const auto ours_all = to_u32(median.text);
  const bool thai_model = is_thai(ours_all);
  fmt::print("Latin CER: ours {:.2f} % (goal at most 1 %), tesseract {:.2f} %\n",
             cer(median.text, truth, false), cer(tess, truth, false));
  if (thai_model) {
    fmt::print("Thai CER: ours {:.2f} %, tesseract {:.2f} %\n", cer(median.text, truth, true),
               cer(tess, truth, true));
  } else {
    fmt::print("Thai CER: ours not measured (no Thai recogniser installed), tesseract {:.2f} %\n",
               cer(tess, truth, true));
  }
  if (argc > 1 && std::string(argv[1]) == "--text") fmt::print("--- ours\n{}\n", median.text);
  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
