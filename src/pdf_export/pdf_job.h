#pragma once
// One PDF export: the print page written privately, an off-screen window that loads
// it, one print of that window to a private PDF, and the finish that moves the PDF
// onto the chosen path, removes the temporary files, closes the window and tells the
// page with "pdf-export-done".
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/error.h"
#include "platform/platform.h"

namespace penrik::pdf_export {

inline constexpr const char* kDoneEvent = "pdf-export-done";
inline constexpr const char* kWindowTitle = "Exporting PDF\u2026";

struct PdfExportJob {
  platform::Platform* platform = nullptr;
  std::string label;        // "pdf-export-{n}"
  std::string output_path;  // where the PDF goes on success
  std::string temp_path;    // the print page
  std::string pdf_temp;     // the printer's output before it is moved
  std::optional<std::string> export_id;  // echoed in the event
  std::atomic<bool> started{false};      // set by the first finished page load
  std::atomic<bool> finished{false};     // set by the one finish
};

// Takes the next export number (from 0; failed exports use theirs too).
std::uint64_t next_export_number();

// Writes the print page to a descriptor; answers 0 or the errno.
using PageWriter = std::function<int(int fd)>;

// Starts an export: writes the page, builds the window. On an error nothing of it
// remains (no file, no window) and no event follows.
Result<void> start_pdf_export(platform::Platform& platform, std::string_view html,
                              const std::string& output_path,
                              std::optional<std::string> export_id);
Result<void> start_pdf_export(platform::Platform& platform, const PageWriter& write_page,
                              const std::string& output_path,
                              std::optional<std::string> export_id);

// Main thread: a page-load event of the export's window. The first finished load
// prints; every later one does nothing.
void pdf_window_page_load(const std::shared_ptr<PdfExportJob>& job, platform::Platform::PageLoad kind);

// Main thread: ends the export once, with the printer's error or nothing.
void finish_pdf_export(const std::shared_ptr<PdfExportJob>& job, std::optional<std::string> error);

// "file://" and the path with every byte outside the unreserved set and "/"
// percent-encoded; nothing for a path that is not absolute.
std::optional<std::string> file_url(const std::string& path);

}  // namespace penrik::pdf_export
