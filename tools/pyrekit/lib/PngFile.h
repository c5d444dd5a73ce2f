// PngFile: reading and writing 8-bit RGBA PNG files for pyrekit's commands.
//
// Writes go to a temporary file in the target's folder that is renamed over the target
// only when complete, so an interrupted run never leaves a half-written picture. Errors
// come back as one line naming the file and the problem.
//
// Relies on libpng's simplified API and ContentFiles' atomic write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pyrekit {

// Pixels are rows of width x 4 bytes (R, G, B, A), top row first.
bool WritePngRgba(const std::string& path, int width, int height,
                  const std::vector<std::uint8_t>& rgba, std::string& error);
bool ReadPngRgba(const std::string& path, int& width, int& height, std::vector<std::uint8_t>& rgba,
                 std::string& error);

} // namespace pyrekit
