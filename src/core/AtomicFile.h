// Whole-file reading and atomic replacement. A replacement goes to a temporary file in the same
// folder, which is flushed to the disk and then renamed over the target, so a reader sees either
// the old or the new content and a failure at any step leaves the old file as it was.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/Status.h"

namespace kv {

// Reads the whole file. `missing` tells a file that does not exist from other failures.
Status ReadWholeFile(const std::filesystem::path& path, std::string& bytes, bool& missing);

// Replaces (or creates) `path` with `bytes`. The new file keeps the permission bits of the old
// one (0644 when new). A symbolic link is followed: its target is replaced. Errors read
// "Unable to write to <path>: <reason>".
Status ReplaceFileAtomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace kv
