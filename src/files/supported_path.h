#pragma once
// Which files the editor may open as documents. Rather than list what it can open
// (any text), it lists what it must not try: pictures, audio, video, archives,
// executables and libraries, office and PDF documents, fonts and databases.
#include <array>
#include <string_view>

namespace penrik::files {

// Lower-case extensions without dots, in a fixed order.
inline constexpr std::array<std::string_view, 79> BINARY_EXTENSIONS = {
    // pictures
    "png", "jpg", "jpeg", "gif", "webp", "bmp", "ico", "icns", "tif", "tiff", "avif", "heic",
    "heif", "svgz", "psd", "ai",
    // audio
    "mp3", "wav", "flac", "ogg", "oga", "m4a", "aac", "wma",
    // video
    "mp4", "m4v", "mkv", "mov", "avi", "webm", "wmv", "flv",
    // archives and disc images
    "zip", "rar", "7z", "gz", "tgz", "tar", "bz2", "xz", "zst", "jar", "war", "iso",
    // executables, libraries and object files
    "exe", "dll", "so", "dylib", "bin", "msi", "apk", "dmg", "class", "o", "obj", "lib", "a", "pdb",
    "node", "wasm",
    // documents
    "pdf", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "odt", "ods", "odp",
    // fonts
    "ttf", "otf", "woff", "woff2", "eot",
    // databases and data
    "sqlite", "sqlite3", "db", "dat"};

// True when the file may be opened as a document. Only the last component of the
// path is looked at ("/" separates components; a backslash is part of a name here);
// the file need not exist. A path without a last name (empty, "/", ending in "..")
// and a name that is not valid UTF-8 count as supported.
bool is_supported_path(std::string_view path);

}  // namespace penrik::files
