#pragma once

#include <cstddef>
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

// Removes the temporary files that writeFileAtomically left in `folder` when its process was killed
// in the middle of a write (they may hold a whole copy of a secret). Only files of its own name
// pattern, regular files owned by this user, and only those no writer is still writing: a save
// of another process running at the same moment is left alone. Returns how many were removed;
// a folder that cannot be read gives 0.
std::size_t removeStaleTemporaryFiles(const std::filesystem::path& folder);

// Creates `folder` and every missing folder above it; an existing folder is fine.
// Throws std::system_error carrying the system's message.
void createFolders(const std::filesystem::path& folder);

} // namespace velmora
