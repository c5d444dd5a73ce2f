// ImageRecordWriter: builds the data of a picture record from RGBA pixels.
//
// For tools and content generators (pyrekit, content/): give the pixels of every
// texture as RGBA bytes (red, green, blue, alpha per pixel; 8 bits each), the textures
// one below the other, i.e. an image TextureWidth wide and TextureHeight * TextureCount
// high, top row first, no row padding. The header says the stored pixel format (codes
// 0..10 of ImageRecord.h) and the pattern geometry; each pixel is narrowed to the
// stored format by cutting every channel to its top bits, the same conversion the
// show applies when it fills a texture of a smaller format.
//
// The result is the record's data (header + rows), ready for
// ArchiveWriter::Add(name, data, {RecordType = ImageRecordType, ...}). Typical use:
//
//     ImageRecordHeader h;
//     h.PixelFormat = ipcA8R8G8B8;
//     h.TextureWidth = 256; h.TextureHeight = 256; h.TextureCount = 1;
//     h.PatternWidth = 32; h.PatternHeight = 32; // 64 patterns of 32 x 32
//     std::vector<std::uint8_t> data;
//     std::string error;
//     if (!BuildImageRecord(h, rgba, data, error)) ...;
//
// Geometry is checked as the show checks it, so a record that builds also loads
// (apart from formats the graphics device may lack).
#pragma once

#include "archive/ImageRecord.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pyrelume {

// False with a one-line reason (and `data` untouched) for an invalid pixel code,
// TextureWidth or TextureHeight below 1, TextureCount below 0, a pattern or visible
// size larger than its texture or pattern, or an `rgba` whose size is not
// TextureWidth x TextureHeight x TextureCount x 4 bytes.
bool BuildImageRecord(const ImageRecordHeader& header, const std::vector<std::uint8_t>& rgba,
                      std::vector<std::uint8_t>& data, std::string& error);

// The geometry check alone (pattern and visible sizes of 0 or less stand for the
// texture's size, as in the show). False with a reason.
bool CheckImageRecordGeometry(const ImageRecordHeader& header, std::string& error);

} // namespace pyrelume
