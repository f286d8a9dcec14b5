// Whole-file reading and atomic replacement. A replacement goes to a temporary file in the same
// folder, which is flushed to the disk and then renamed over the target, so a reader sees either
// the old or the new content and a failure at any step leaves the old file as it was.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "core/Status.h"

namespace kv {

// Reads the whole file, which must be a regular file (a folder or a pipe in its place is a
// failure, never a wait). `missing` tells a file that does not exist from other failures;
// `opened`, when given, receives the status of the file as it was opened, before the read.
Status ReadWholeFile(const std::filesystem::path& path, std::string& bytes, bool& missing,
                     struct stat* opened = nullptr);

// Replaces (or creates) `path` with `bytes`. The new file keeps the old one's owner, group and
// mode (as far as this process may give them: a user may only give a file away to a group of
// its own, root to anyone), so that a write by root or by an administrator leaves the file to the
// service that reads it. A new file is readable by its owner and group only (0640): it may hold
// password hashes. A symbolic link is followed: its target is replaced. Errors read "Unable to
// write to <path>: <reason>".
Status ReplaceFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// Removes the temporaries of `path` that an interrupted ReplaceFileAtomically left behind (in
// the folder of the file that a symbolic link names), recognised by their name alone:
// "<file name>.kvtmp." and six letters or digits. Returns how many it removed.
int RemoveLeftTemporaries(const std::filesystem::path& path);

}  // namespace kv
