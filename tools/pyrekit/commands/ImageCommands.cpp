// pyrekit's picture commands: import (PNG -> picture record data) and export (a
// picture record of an archive -> PNG).
//
// import builds the data of a picture record (header + rows in a chosen stored pixel
// format) from an RGBA PNG with ImageRecordWriter; `pyrekit add ARCHIVE --type 1
// NAME=FILE` then stores it. export reads a record through the show's own reader and
// decodes it with the same pixel conversions the show uses. Failures are one line on
// stderr naming the file and the problem, exit status 1; usage errors exit 2. Every
// file is written to a temporary name and renamed when complete.
#include "Command.h"
#include "ContentFiles.h"
#include "PngFile.h"

#include "archive/Archive.h"
#include "archive/ImageRecord.h"
#include "archive/ImageRecordWriter.h"

#include <strings.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace pyrekit {

namespace {

using pyrelume::Archive;
using pyrelume::ImageRecordHeader;

// For errors that already name their file (the PNG reader's and writer's).
int FailNamed(const char* command, const std::string& problem) {
    // Returns the exit status along with printing, so a caller can end with a single return. Fail,
    // by contrast, is handed the file as an argument of its own.
    std::fprintf(stderr, "pyrekit %s: %s\n", command, problem.c_str());
    return 1;
}

// A whole number within low..high.
bool ParseInt(const std::string& text, long low, long high, long& value) {
    // Parsed into a local, so value keeps what the caller put there when the text is refused.
    long parsed = 0;
    // from_chars skips no leading blanks and accepts no plus sign. It also stops quietly at the
    // first character that is not a digit, which is why ptr has to be compared with the end of the
    // text: "32px" parses as 32 but leaves "px" over and is refused.
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || parsed < low ||
        parsed > high)
        return false;
    value = parsed;
    return true;
}

// "WxH" with both parts 0 .. 2^31 - 1 (0 stands for the texture's size).
bool ParseSize(const std::string& text, std::int32_t& width, std::int32_t& height) {
    // The split is at the first x of either case: "32x16" gives 32 and 16. In "32x16x8" the second
    // part is "16x8", which ParseInt refuses, as it does the empty part of "32x".
    const std::size_t x = text.find_first_of("xX");
    long w = 0;
    long h = 0;
    if (x == std::string::npos || !ParseInt(text.substr(0, x), 0, INT32_MAX, w) ||
        !ParseInt(text.substr(x + 1), 0, INT32_MAX, h))
        return false;
    // Both parts have passed the INT32_MAX limit, so the narrowing loses nothing. Width and height
    // are set together or not at all.
    width = std::int32_t(w);
    height = std::int32_t(h);
    return true;
}

// A stored pixel format by number (0-10) or by name (case ignored).
bool ParseFormat(const std::string& text, int& code) {
    // The number is tried first. Text that is no number in range falls through to the names, and
    // code is written only on a match, so the caller's default survives a failure.
    long number = 0;
    if (ParseInt(text, 0, pyrelume::ImagePixelCodeCount - 1, number)) {
        code = int(number);
        return true;
    }
    for (int c = 0; c < pyrelume::ImagePixelCodeCount; ++c) {
        const char* name = pyrelume::ImagePixelCodeName(c);
        // The length is compared first because strncasecmp looks at no more than text.size()
        // characters; without that check the mere beginning of a name would match.
        if (text.size() == std::strlen(name) && strncasecmp(text.c_str(), name, text.size()) == 0) {
            code = c;
            return true;
        }
    }
    return false;
}

// Built from the same codes and names that ParseFormat searches, so the help lists just what
// --format accepts.
std::string FormatList() {
    std::string list;
    for (int c = 0; c < pyrelume::ImagePixelCodeCount; ++c)
        list += "  " + std::to_string(c) + " " + pyrelume::ImagePixelCodeName(c) + "\n";
    return list;
}

// ---------------------------------------------------------------------------
// image import
// ---------------------------------------------------------------------------

std::string ImportHelp() {
    return std::string(
               "usage: pyrekit image import IN.png [-o] OUT [options]\n"
               "\n"
               "Builds the data of a picture record from an RGBA PNG and writes it to OUT. Store\n"
               "it in an archive with: pyrekit add ARCHIVE --type 1 NAME.image=OUT\n"
               "\n"
               "The PNG holds the textures one below the other: it is TextureWidth wide and\n"
               "TextureHeight x --textures high. Pixels are narrowed to the stored format by\n"
               "cutting each channel to its top bits.\n"
               "\n"
               "options:\n"
               "  --format F       stored pixel format, number or name (default 5, A8R8G8B8)\n"
               "  --textures N     number of textures stacked in the PNG (default 1)\n"
               "  --pattern WxH    pattern cell size (default 0x0: the whole texture)\n"
               "  --visible WxH    drawn part of a cell, centred in it (default: the pattern\n"
               "                   size; 0 stands for the texture's size)\n"
               "  --count N        number of patterns (default 0: every cell of every texture)\n"
               "\n"
               "formats:\n") +
           FormatList();
}

// Settles all the options before reading the PNG, then fills a record header, has BuildImageRecord
// turn header and pixels into record data, and writes the output last. A failure at any earlier
// step therefore leaves an existing OUT as it was.
int Import(const std::vector<std::string>& args) {
    const char* command = "image import";
    std::vector<std::string> files;
    int code = pyrelume::ipcA8R8G8B8;
    // The lower limit of 1 given to --textures below also keeps the remainder and the division by
    // this value from dividing by zero.
    long long textures = 1;
    long long count = 0;
    std::string format, pattern, visible, out;
    CommandLine line(command, args);
    // Each turn of the loop offers the argument to the readers from left to right until one
    // returns true. Positional comes last, so an argument counts as a file only after the options
    // have passed on it.
    while (line.Next())
        line.Text({"--format"}, format) || line.Int("--textures", 1, INT32_MAX, textures) ||
            line.Text({"--pattern"}, pattern) || line.Text({"--visible"}, visible) ||
            line.Int("--count", 0, INT32_MAX, count) || line.Text({"-o", "--out"}, out) ||
            line.Positional(files);
    if (!line.Ok()) return line.Status();
    std::int32_t patternW = 0, patternH = 0;
    std::int32_t visibleW = 0, visibleH = 0;
    if (!format.empty() && !ParseFormat(format, code))
        return line.Problem("--format: '" + format + "' is no format 0 to 10 or its name");
    if (!pattern.empty() && !ParseSize(pattern, patternW, patternH))
        return line.Problem("--pattern: '" + pattern + "' is not WIDTHxHEIGHT");
    if (!visible.empty() && !ParseSize(visible, visibleW, visibleH))
        return line.Problem("--visible: '" + visible + "' is not WIDTHxHEIGHT");
    // Kept apart from the sizes because 0x0 is a valid --visible value and could not be told from
    // an absent option afterwards.
    const bool visibleGiven = !visible.empty();
    // The -o file goes to the end of the list, so "IN -o OUT", "-o OUT IN" and "IN OUT" all arrive
    // as the same two entries. Giving OUT both ways makes three and is a usage error.
    if (!out.empty()) files.push_back(out);
    if (files.size() != 2) return line.Problem("expected IN.png and OUT");
    const std::string& in = files[0];
    out = files[1];
    // Checked before anything is read or written. Paths spelled alike are refused whatever
    // SameFile answers.
    if (SameFile(in, out) || in == out)
        return Fail(command, out, "the output would replace its input");

    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    std::string error;
    if (!ReadPngRgba(in, width, height, rgba, error)) return FailNamed(command, error);
    // A PNG 96 high with --textures 3 gives textures 32 high; one 100 high leaves a remainder of 1
    // and is refused. More textures than rows also leaves a remainder, so no texture ends up with
    // height 0.
    if (height % textures != 0)
        return Fail(command, in,
                    "height " + std::to_string(height) + " is not a multiple of " +
                        std::to_string(textures) + " textures");

    ImageRecordHeader header;
    header.PixelFormat = std::uint8_t(code);
    header.TextureWidth = width;
    header.TextureHeight = std::int32_t(height / textures);
    header.TextureCount = std::int32_t(textures);
    header.PatternWidth = patternW;
    header.PatternHeight = patternH;
    // The drawn part defaults to the whole cell (a 0 would mean the whole texture).
    header.VisibleWidth = visibleGiven ? visibleW : patternW;
    // With --pattern 32x32 alone the visible size becomes 32x32 too; adding --visible 0x0 stores
    // the zeros as given.
    header.VisibleHeight = visibleGiven ? visibleH : patternH;
    header.PatternCount = std::int32_t(count);

    std::vector<std::uint8_t> data;
    if (!pyrelume::BuildImageRecord(header, rgba, data, error)) return Fail(command, in, error);
    if (!WriteFileAtomically(out, data.data(), data.size(), error))
        return Fail(command, out, error);
    std::printf("%s: %dx%d x %d textures, %s, %zu bytes\n", out.c_str(), header.TextureWidth,
                header.TextureHeight, header.TextureCount, pyrelume::ImagePixelCodeName(code),
                data.size());
    return 0;
}

// ---------------------------------------------------------------------------
// image export
// ---------------------------------------------------------------------------

std::string ExportHelp() {
    return "usage: pyrekit image export ARCHIVE:NAME [-o] OUT.png [--key-file FILE]\n"
           "       pyrekit image export ARCHIVE NAME OUT.png\n"
           "\n"
           "Reads the picture record NAME (letter case ignored) of ARCHIVE and writes its\n"
           "textures, one below the other, as an RGBA PNG. Prints the record's geometry.\n"
           "\n"
           "options:\n"
           "  --key KEY        archive key for secure records (visible in the process list)\n"
           "  --key-file FILE  the key read from FILE (its bytes, without one trailing line\n"
           "                   break)\n";
}

// Checks the record's presence and type before loading it, decodes it to RGBA, and creates the PNG
// only once the decoded geometry is known to be writable.
int Export(const std::vector<std::string>& args) {
    const char* command = "image export";
    std::vector<std::string> positional;
    std::string key, out;
    CommandLine line(command, args);
    while (line.Next())
        line.Key(key) || line.Text({"-o", "--out"}, out) || line.Positional(positional);
    if (!line.Ok()) return line.Status();
    // Appended as in import, so -o completes either form: "ARCHIVE:NAME -o OUT" counts two
    // entries, "ARCHIVE NAME -o OUT" three.
    if (!out.empty()) positional.push_back(out);
    std::string path, name;
    if (positional.size() == 2 && SplitArchiveName(positional[0], path, name)) {
        out = positional[1];
    } else if (positional.size() == 3) {
        // Here path and name are taken as they stand, without SplitArchiveName, so a colon in
        // either has no special meaning.
        path = positional[0];
        name = positional[1];
        out = positional[2];
    } else {
        return line.Problem("expected ARCHIVE:NAME and OUT.png");
    }
    if (SameFile(path, out)) return Fail(command, out, "the output would replace the archive");

    Archive archive;
    if (const int status = OpenArchiveForReading(command, path, archive, key); status != 0)
        return status;
    // The index serves the type check and the failure message; the load itself goes by name.
    const std::int32_t index = archive.FindRecord(name);
    if (index < 0) return Fail(command, path, "no record named '" + name + "'");
    if (archive.RecordTypeAt(index) != pyrelume::ImageRecordType)
        return Fail(command, path,
                    "record '" + name + "' has type " +
                        std::to_string(archive.RecordTypeAt(index)) + ", not 1 (picture)");
    std::vector<std::uint8_t> data;
    // Cleared so that the value handed to RecordFailure cannot be left over from an earlier call.
    errno = 0;
    if (!archive.LoadRecord(name, data))
        return Fail(command, path,
                    "record '" + Printable(name) + "': " + RecordFailure(archive, index, errno));

    ImageRecordHeader header;
    std::vector<std::uint8_t> rgba;
    std::string error;
    if (!pyrelume::DecodeImageRecord(data, header, rgba, error))
        return Fail(command, path, "record '" + name + "': " + error);
    // Multiplied in 64 bits, where two 32-bit factors cannot overflow: 65536 x 65536 is
    // 4294967296, too large for 32 bits, and has to be caught by the next check instead of
    // wrapping.
    const std::int64_t height = std::int64_t{header.TextureHeight} * header.TextureCount;
    if (header.TextureCount < 1 || height > std::numeric_limits<std::int32_t>::max())
        return Fail(command, path, "record '" + name + "' holds no texture to write");
    // The cast to int is exact because of the limit just checked.
    if (!WritePngRgba(out, header.TextureWidth, int(height), rgba, error))
        return FailNamed(command, error);
    std::printf("%s: %s, %dx%d x %d textures, pattern %dx%d, visible %dx%d, count %d\n",
                out.c_str(), pyrelume::ImagePixelCodeName(header.PixelFormat), header.TextureWidth,
                header.TextureHeight, header.TextureCount, header.PatternWidth,
                header.PatternHeight, header.VisibleWidth, header.VisibleHeight,
                header.PatternCount);
    return 0;
}

} // namespace

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. Import and Export repeat their command names for their messages; renaming a command
// means changing both places.
const std::vector<Command>& ImageCommands() {
    static const std::vector<Command> commands = {
        {"image import", "build picture record data from a PNG", &Import, &ImportHelp,
         "pyrekit image import spark.png -o spark.image --pattern 32x32"},
        {"image export", "write a picture record of an archive as a PNG", &Export, &ExportHelp,
         "pyrekit image export Brightmoor.bas:palace.image -o palace.png"},
    };
    return commands;
}

} // namespace pyrekit
