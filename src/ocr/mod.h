#pragma once
// The door to text recognition: whether it is installed, and reading a picture
// file or picture bytes sent by the page.
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "dispatch/command.h"
#include "dispatch/context.h"
#include "ocr/engine.h"

namespace penrik::ocr {

using dispatch::Args;
using dispatch::CommandContext;

// The "ocr" folder in the resource folder; none when that is unknown.
std::optional<std::filesystem::path> ocr_dir(const CommandContext& ctx);
// The runtime and both models exist there as files.
bool ocr_files_present(const std::filesystem::path& folder);

// Pictures sent as bytes: at most 25 MiB, of a type told by their first bytes.
inline constexpr std::size_t kMaxPictureBytes = 26'214'400;
// The extension of the temporary file ("gif", "png", "jpg", "webp", "bmp"), or
// empty when the bytes are of no accepted type.
std::string picture_extension(std::span<const std::uint8_t> bytes);

// Decodes the picture at `path` on the calling thread, then queues its reading
// with the engine of `folder`; `done` gets the text or the error, once.
void ocr_recognise(const std::filesystem::path& folder, const std::string& path, EngineDone done);

// Where a picture sent as bytes waits while it is read: created exclusively,
// readable by the user only, under a name no other request of this process has.
Result<std::string> write_temporary_picture(std::span<const std::uint8_t> bytes,
                                            const std::string& extension);

// The commands: whether recognition is installed, and reading a picture file or the
// picture bytes of the call. The two readers answer once the engine has read.
Outcome ocr_provider(const Args& a, CommandContext& ctx);
void ocr_image(const Args& args, CommandContext& ctx, dispatch::Responder respond);
void ocr_image_data(const Args& args, CommandContext& ctx, dispatch::Responder respond);

}  // namespace penrik::ocr
