// ContentFiles: whole-file reads and atomic writes for pyrekit's commands.
//
// A write goes to a fresh temporary file in the target's folder, is flushed, and is
// renamed over the target only when complete, so a failed or interrupted command
// never leaves a half-written file behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pyrekit {

// Reads a whole file of at most 2 GiB. False with a reason (without the file name).
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& data, std::string& error);

// Writes data to path the way the archive writer does (pyrelume::WriteFileReplacing):
// through a temporary file and a rename, keeping an existing file's mode and owner and
// writing through a symbolic link to its target. False with a reason (without the file
// name); the target is then untouched.
bool WriteFileAtomically(const std::string& path, const void* data, std::size_t size,
                         std::string& error);

} // namespace pyrekit
