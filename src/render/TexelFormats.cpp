// TexelFormats: device formats as picture pixel codes, and texels to A8R8G8B8 words.
#include "render/TexelFormats.h"

#include "archive/ImageRecord.h"

namespace pyrelume {

// Pairs device formats with picture pixel codes in two switches that mirror each other, so a new
// pairing must go into both, and converts a row of texels by way of the first switch and the
// shared picture unpacker.
int FormatCodeOf(Format format) {
    switch (format) {
    case Format::R3G3B2:
        return ipcR3G3B2;
    case Format::R5G6B5:
        return ipcR5G6B5;
    case Format::X8R8G8B8:
        return ipcX8R8G8B8;
    case Format::X1R5G5B5:
        return ipcX1R5G5B5;
    case Format::X4R4G4B4:
        return ipcX4R4G4B4;
    case Format::A8R8G8B8:
        return ipcA8R8G8B8;
    case Format::A1R5G5B5:
        return ipcA1R5G5B5;
    case Format::A4R4G4B4:
        return ipcA4R4G4B4;
    case Format::A8R3G3B2:
        return ipcA8R3G3B2;
    case Format::A8:
        return ipcA8;
    default:
        return ipcOther;
    }
}

// Codes outside the listed ones, negative or too large, fall to Unknown, so a raw code can be
// passed without a range check.
Format FormatOfCode(int code) {
    switch (code) {
    case ipcR3G3B2:
        return Format::R3G3B2;
    case ipcR5G6B5:
        return Format::R5G6B5;
    case ipcX8R8G8B8:
        return Format::X8R8G8B8;
    case ipcX1R5G5B5:
        return Format::X1R5G5B5;
    case ipcX4R4G4B4:
        return Format::X4R4G4B4;
    case ipcA8R8G8B8:
        return Format::A8R8G8B8;
    case ipcA1R5G5B5:
        return Format::A1R5G5B5;
    case ipcA4R4G4B4:
        return Format::A4R4G4B4;
    case ipcA8R3G3B2:
        return Format::A8R3G3B2;
    case ipcA8:
        return Format::A8;
    default:
        return Format::Unknown;
    }
}

void TexelsToArgb(Format format, const std::uint8_t* texels, std::uint32_t* argb, int count) {
    const int code = FormatCodeOf(format);
    if (!IsValidImagePixelCode(code)) {
        // A format that falls to ipcOther has no layout to unpack, so the row is filled with
        // transparent black and the caller gets no stale words.
        for (int i = 0; i < count; ++i)
            argb[i] = 0;
        return;
    }
    UnpackImageRow(code, texels, argb, count);
}

} // namespace pyrelume
