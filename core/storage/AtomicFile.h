#pragma once

#include <filesystem>
#include <string_view>

namespace velmora {

// Replaces the file at `path` with `bytes` so that a reader sees either the old file or the whole
// new one: the bytes go to a temporary file in the same folder, are flushed to disk, and the
// temporary file is then renamed over `path`. With `ownerOnly` the file is created with mode 0600
// from the start, so its content is never readable by others, not even for a moment; otherwise it
// gets the default permissions (0666 less the umask). The folder must exist.
//
// Throws std::system_error carrying the system's message; the old file is then left as it was
// and no temporary file remains.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, bool ownerOnly);

// Creates `folder` and every missing folder above it; an existing folder is fine.
// Throws std::system_error carrying the system's message.
void createFolders(const std::filesystem::path& folder);

} // namespace velmora
