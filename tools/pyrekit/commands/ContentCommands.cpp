// The content commands: building the default archive from its sources, writing the
// generated pictures and sound to look at, and a quick CPU sketch of the show (the
// generators and the compiler they drive are in lib/).
#include "Command.h"
#include "ContentBurstSounds.h"
#include "ContentBuild.h"
#include "ContentFiles.h"
#include "ContentPictures.h"
#include "ContentSound.h"
#include "PngFile.h"

#include "archive/ArchiveWriter.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace pyrekit {

namespace fs = std::filesystem;

// "content sketch", in ContentSketch.cpp.
int RunContentSketch(const std::vector<std::string>& args);
// Only declared here, because the command table at the end needs its address.
std::string ContentSketchHelp();

namespace {

#ifndef PYRELUME_CONTENT_DIR
// Used when the build sets no folder; being relative, it is looked up from the current folder.
#define PYRELUME_CONTENT_DIR "content"
#endif
// The content sources of the tree this tool was built from.
constexpr const char* kDefaultContentDir = PYRELUME_CONTENT_DIR;

// Built at run time so that the help shows the real source folder of this build.
std::string ContentBuildHelp() {
    return std::string(
               "usage: pyrekit content build SRC-DIR -o OUT.bas [--quiet]\n"
               "       pyrekit content build -o OUT.bas [--quiet]\n\n"
               "Builds the default archive: the generated particle sheet, palace and logo\n"
               "pictures, one effect per SRC-DIR/effects/*.fx (compiled like 'fx compile',\n"
               "in name order) and the generated background loop. The output is written\n"
               "through a temporary file and is the same for the same sources. Prints each\n"
               "record and an estimate of the show's fill load unless --quiet, and always\n"
               "the source folder it used. Without SRC-DIR the sources are those of this\n"
               "build (") +
           kDefaultContentDir + "); 'content build OUT.bas' is the same as '-o OUT.bas'.\n";
}

// Settles which name is the source and which the output, gathers all records, writes them as one
// archive and then estimates the show's frame rate. The estimate and its warnings never change the
// exit status.
int RunContentBuild(const std::vector<std::string>& args) {
    std::vector<std::string> names;
    std::string source, output;
    bool quiet = false;
    CommandLine line("content build", args);
    while (line.Next())
        line.Text({"-o", "--out"}, output) || line.Flag("--quiet", quiet) || line.Positional(names);
    if (!line.Ok()) return line.Status();
    if (names.size() > 1) return line.Problem("more than one SRC-DIR given");
    std::error_code ec;
    // "content build OUT.bas" arrives here with one name and no output. The name becomes the
    // output, and source stays empty until the default fills it in below.
    if (!names.empty() && output.empty()) {
        // One name and no -o names the archive, built from this build's own sources; a
        // folder there is a source folder whose output was forgotten.
        if (fs::is_directory(names[0], ec))
            return line.Problem(names[0] + " is a folder: give the archive with -o OUT.bas");
        output = names[0];
    } else if (!names.empty()) {
        // With -o given, the one name can only be the source folder.
        source = names[0];
    }
    if (source.empty()) source = kDefaultContentDir;
    // Reached when there was neither a name nor -o. It has to come after the block above, which
    // may still have set the output.
    if (output.empty()) return line.Problem("no output archive given (-o OUT.bas)");

    std::vector<ContentRecord> records;
    std::string error;
    // All sources are gathered before the writer starts, so an error in one of them ends the
    // command before the output is touched.
    if (!GatherContent(source, records, error)) {
        std::fprintf(stderr, "pyrekit content build: %s\n", error.c_str());
        return 1;
    }
    pyrelume::ArchiveWriter writer;
    // Summed over the effects alone and later divided by their number: three effects that total 6
    // million pixel-seconds average 2 million. Pictures are counted separately, since they are
    // drawn in every frame.
    double pixelSeconds = 0;
    int effects = 0;
    for (const ContentRecord& r : records) {
        pyrelume::RecordOptions options;
        options.RecordType = r.RecordType;
        // The writer receives the records in the order they were gathered, and the first one
        // refused ends the build before anything is written.
        if (!writer.Add(r.Name, r.Data, options, error)) {
            std::fprintf(stderr, "pyrekit content build: %s: %s\n", r.Name.c_str(), error.c_str());
            return 1;
        }
        if (!quiet)
            std::printf("  %-22s %9zu bytes  %s\n", r.Name.c_str(), r.Data.size(),
                        r.Summary.c_str());
        // The name's ending decides what counts as an effect; pictures and sounds must not enter
        // the average.
        if (r.Name.ends_with(".pss")) {
            pixelSeconds += r.PixelSeconds;
            ++effects;
        }
    }
    if (!writer.Write(output, error)) {
        std::fprintf(stderr, "pyrekit content build: %s: %s\n", output.c_str(), error.c_str());
        return 1;
    }
    // Printed even with --quiet, because the source folder may have been chosen by default.
    std::printf("%s: built from the sources in %s\n", output.c_str(), source.c_str());
    // Little's law: effects start at a steady rate, so the particle area on screen at any
    // moment is that rate times the average area-time of one effect.
    const double particles = LaunchesPerSecond * pixelSeconds / std::max(effects, 1);
    // Unlike the particles, these areas are added in full: each picture's DrawnPixels counts once
    // per frame.
    double pictures = 0;
    for (const ContentRecord& r : records)
        pictures += double(r.DrawnPixels);
    // Pixels per second divided by pixels per frame. At 600 million a second and 8 million a frame
    // this would give 75 fps. The cost of an empty frame is part of the sum, so even a show
    // without effects has a finite rate.
    const double fps = SoftwareFillRate / (particles + pictures + EmptyFramePixels);
    if (!quiet) {
        std::error_code ec;
        // The size is only for the message, so a failure to read it shows 0 bytes and does not
        // fail a build that has already been written.
        const auto size = fs::file_size(output, ec);
        std::printf("wrote %s: %zu records, %llu bytes\n", output.c_str(), records.size(),
                    static_cast<unsigned long long>(ec ? 0 : size));
        std::printf("typical frame: %.2f Mpx of particles; with the pictures and the clear, "
                    "about %.0f fps at %.0f Mpx/s\n",
                    particles / 1e6, fps, SoftwareFillRate / 1e6);
    }
    // Warnings go to stderr and ignore --quiet, so a script that silences the listing still sees
    // them.
    for (const std::string& warning : ContentWarnings(records))
        std::fprintf(stderr, "pyrekit content build: warning: %s\n", warning.c_str());
    // Judged on the whole frame, pictures and clear included, although the message gives only the
    // particles' share.
    if (fps < 60)
        std::fprintf(stderr,
                     "pyrekit content build: warning: the effects fill about %.2f Mpx a frame; "
                     "a machine without a GPU would show only about %.0f fps\n",
                     particles / 1e6, fps);
    return 0;
}

std::string ContentPreviewHelp() {
    return "usage: pyrekit content preview [-o] OUT-DIR\n\n"
           "Writes the generated pictures as PNG (particles.png, palace.png,\n"
           "qorbix.png) and the background loop as nightfall.wav into OUT-DIR, to\n"
           "look at and listen to without building an archive.\n";
}

// Writes each file as soon as it is generated. The first failure ends the command with 1, and
// files written before it stay in the folder.
int RunContentPreview(const std::vector<std::string>& args) {
    std::vector<std::string> names;
    std::string out;
    CommandLine line("content preview", args);
    while (line.Next())
        line.Text({"-o", "--out"}, out) || line.Positional(names);
    if (!line.Ok()) return line.Status();
    // The folder may be given with or without -o, but only once: "-o look more" is refused for
    // "more", and "a b" for "a".
    if (out.empty() && names.size() == 1)
        out = names[0];
    else if (!names.empty())
        return line.Problem("unexpected argument '" + names[0] + "'");
    if (out.empty()) return line.Problem("no OUT-DIR given");
    const fs::path dir(out);
    std::error_code ec;
    // The return value is false for a folder that already exists, so only ec tells whether this
    // failed.
    fs::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "pyrekit content preview: %s: %s\n", out.c_str(),
                     ec.message().c_str());
        return 1;
    }
    std::string error;
    // Holds functions, not finished pictures, so each picture is generated just before it is
    // written and freed before the next one.
    const std::pair<const char*, ContentPicture (*)()> pictures[] = {
        {"particles.png", &MakeParticleSheet},
        {"palace.png", &MakePalace},
        {"qorbix.png", &MakeLogo}};
    for (const auto& [name, make] : pictures) {
        const std::string path = (dir / name).string();
        const ContentPicture picture = make();
        if (!WritePngRgba(path, picture.Width, picture.Height, picture.Rgba, error)) {
            std::fprintf(stderr, "pyrekit content preview: %s\n", error.c_str());
            return 1;
        }
        std::printf("  %s\n", path.c_str());
    }
    // The sound files take the names of their archive records, so a file here is easily matched to
    // its record.
    const std::string wavPath = (dir / AmbientRecord).string();
    const std::vector<std::uint8_t> wav =
        EncodeWav(MakeAmbientLoop(), AmbientChannels, AmbientSampleRate);
    // The whole sound is encoded in memory first, so the file is written in one step.
    if (!WriteFileAtomically(wavPath, wav.data(), wav.size(), error)) {
        std::fprintf(stderr, "pyrekit content preview: %s: %s\n", wavPath.c_str(), error.c_str());
        return 1;
    }
    std::printf("  %s\n", wavPath.c_str());
    for (const BurstSound& burst : MakeBurstSounds()) {
        const std::string path = (dir / burst.RecordName).string();
        // Bursts are written with one channel but at the background loop's sample rate, so their
        // samples must be generated at that rate.
        const std::vector<std::uint8_t> data = EncodeWav(burst.Samples, 1, AmbientSampleRate);
        if (!WriteFileAtomically(path, data.data(), data.size(), error)) {
            std::fprintf(stderr, "pyrekit content preview: %s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
        std::printf("  %s\n", path.c_str());
    }
    return 0;
}

} // namespace

const std::vector<Command>& ContentCommands() {
    // Static because callers receive a reference: the table is built on the first call and lives
    // until the program ends. Each entry's name must match the one its function gives to
    // CommandLine, or error messages would point to the wrong --help.
    static const std::vector<Command> commands = {
        {"content build", "build the default archive from content sources", &RunContentBuild,
         &ContentBuildHelp, "pyrekit content build content -o Brightmoor.bas"},
        {"content preview", "write the generated pictures and sound to look at", &RunContentPreview,
         &ContentPreviewHelp, "pyrekit content preview -o look"},
        {"content sketch", "paint a still of the show on the CPU, for authors", &RunContentSketch,
         &ContentSketchHelp, "pyrekit content sketch content --seconds 4 -o sketch.png"},
    };
    return commands;
}

} // namespace pyrekit
