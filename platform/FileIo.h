#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nimra::file {

// Whole content of a file; nothing when it cannot be opened or read.
std::optional<std::string> readAll(const std::string& path);

// Replaces the file's content whole. The bytes go to a temporary file beside it, are flushed to
// the disk and only then renamed over the target, so a full disk, a crash or a kill during the
// write leaves the old file as it was. Returns false on any failure (nothing is left behind).
bool writeAtomically(const std::string& path, std::string_view bytes);

// Writes every byte to the descriptor, going on after a short write or an interruption; false
// on any other error.
bool writeFully(int fd, std::string_view bytes);

bool exists(const std::string& path);

// Creates the folder and its missing parents; true when it exists afterwards.
bool makePath(const std::string& path);

// Renames without ever replacing an existing target; false when the target exists or the
// rename fails.
bool renameNoReplace(const std::string& from, const std::string& to);

} // namespace nimra::file
