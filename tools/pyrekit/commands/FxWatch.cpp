// pyrekit fx watch: the effect of a source file in a window of its own, launched as the
// show launches its effects, reloaded at every save.
//
// The watched effect's life, keys and status line are EffectWatch's (src/show/); this
// file opens the window and the pictures, reads the source when the folder watch says
// it was saved, and draws: the effect, the background picture where the show draws its
// palace, and the overlay's lines in the built-in dot. The window shows the 1024 x 768
// stage scaled into it with bars, as the show does in a window.
#include "FxWatch.h"

#include "Command.h"
#include "EffectLookCheck.h"
#include "FxCompile.h"
#include "ToolGraphics.h"

#include "archive/Archive.h"
#include "archive/ImageRecordWriter.h"
#include "platform/FileWatcher.h"
#include "platform/Signals.h"
#include "platform/Time.h"
#include "platform/Window.h"
#include "render/Canvas2D.h"
#include "render/GlGraphics.h"
#include "render/Image.h"
#include "render/ImageList.h"
#include "render/RenderDevice.h"
#include "render/SpriteCanvas.h"
#include "show/DotText.h"
#include "show/EffectWatch.h"
#include "show/MainForm.h"

#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pyrekit {

using namespace pyrelume;

namespace {

const char* const WatchUsage =
    "usage: pyrekit fx watch SOURCE.fx [--picture ARCHIVE:NAME] [--background ARCHIVE:NAME]\n"
    "                        [--no-archive] [--renderer auto|cpu|gl]\n"
    "\n"
    "Opens a window (resizable; the 1024 x 768 stage scaled into it) that runs the effect\n"
    "of an effect source as the show launches its effects, at the centre of the stage,\n"
    "and launches it again whenever it has ended. Every save of SOURCE.fx reloads it (also\n"
    "when the editor saves by writing a new file and renaming it); a source that does not\n"
    "compile leaves the last good effect running and its error (file, line, problem) on\n"
    "stderr and on the window's second line until the next good save. The warnings of\n"
    "the running version follow, on stderr and in amber below: the compiler's, and what\n"
    "'pyrekit content build' says of its look (a burst that shows no light or clips to\n"
    "a flat white patch, and every effect of the archive that looks nearly the same).\n"
    "\n"
    "The default archive, Brightmoor.bas in the current folder, in dist/ beside pyrekit or\n"
    "in the installed data folder, gives the sprite (its first picture, as in the show)\n"
    "and the background (palace.image). With none at hand the sprite is a built-in soft\n"
    "dot and there is no background.\n"
    "\n"
    "  --picture ARCHIVE:NAME     the sprite: picture record NAME of ARCHIVE, whose\n"
    "                             effects the look is compared with\n"
    "  --background ARCHIVE:NAME  the background picture, drawn where the show draws its\n"
    "                             palace\n"
    "  --no-archive               do not look for the default archive\n"
    "  --renderer auto|cpu|gl     draw on the processor or with OpenGL (auto: the\n"
    "                             processor unless a graphics card drives the display)\n"
    "\n"
    "keys: Space or a click  launch again at once (a click: at the pointer)\n"
    "      P                 pause\n"
    "      + / -             simulation speed, 1/4x to 4x\n"
    "      B                 background on or off\n"
    "      Esc or Q          quit (so does SIGTERM)\n";

constexpr int kFrameMs = 16; // a frame about every 16 ms: 60 a second at most
constexpr float kStatusCellPx = 2.0f;
constexpr float kTextLeftPx = 8.0f;
constexpr float kStatusTopPx = 8.0f;
constexpr float kErrorTopPx = 22.0f;
constexpr float kLinePx = kErrorTopPx - kStatusTopPx;
// Warnings past these lines are left to stderr: the overlay must not hide the effect.
constexpr std::size_t kWarningLines = 4;
// The look of a new version is measured a tick at a time between frames, for this long
// in each: a long, dense burst takes seconds to measure.
constexpr double kLookSecondsPerFrame = 0.006;
constexpr std::uint32_t kStatusColor = 0xFF60FFA0u; // packed, red in the low byte
constexpr std::uint32_t kErrorColor = 0xFF4060FFu;
constexpr std::uint32_t kWarningColor = 0xFF40C0FFu;

int WatchFailure(const std::string& message) {
    std::fprintf(stderr, "pyrekit fx watch: %s\n", message.c_str());
    return 1;
}

// A picture record of an archive, opened for reading.
struct PictureSource {
    std::unique_ptr<Archive> archive;
    std::string archivePath;
    std::string name;
};

// "ARCHIVE:NAME": the archive opens and NAME is a picture record of it. False with one
// line naming the problem.
bool OpenPicture(const std::string& option, const std::string& text, PictureSource& source,
                 std::string& error) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
        error = option + ": '" + text + "' is not ARCHIVE:NAME";
        return false;
    }
    source.archivePath = text.substr(0, colon);
    source.name = text.substr(colon + 1);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(source.archivePath, ec)) {
        error = source.archivePath + ": no such archive";
        return false;
    }
    source.archive = std::make_unique<Archive>();
    source.archive->SetFileName(source.archivePath);
    source.archive->SetOpenMode(opReadOnly);
    if (!source.archive->OpenArchive()) {
        error = source.archivePath + ": cannot open as an archive";
        return false;
    }
    const std::int32_t record = source.archive->FindRecord(source.name);
    if (record < 0) {
        error = source.archivePath + ": no record named '" + source.name + "'";
        return false;
    }
    if (source.archive->RecordTypeAt(record) != 1) {
        error = source.archivePath + ": '" + source.name + "' is not a picture record";
        return false;
    }
    return true;
}

// The built-in sprite: a white soft dot of 32 x 32 with a small bright core, as a
// picture record, so that it loads like any other picture.
std::vector<std::uint8_t> SoftDotRecord() {
    constexpr int kSize = 32;
    std::vector<std::uint8_t> rgba(kSize * kSize * 4);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const double dx = (x + 0.5 - kSize / 2.0) / (kSize / 2.0);
            const double dy = (y + 0.5 - kSize / 2.0) / (kSize / 2.0);
            const double r = std::sqrt(dx * dx + dy * dy);
            const double fall = std::max(0.0, 1.0 - r);
            const double alpha = std::min(1.0, fall * fall * 1.6);
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * kSize + x) * 4];
            p[0] = p[1] = p[2] = 255;
            p[3] = static_cast<std::uint8_t>(std::lround(alpha * 255.0));
        }
    ImageRecordHeader header;
    header.PixelFormat = ipcA8R8G8B8;
    header.TextureWidth = kSize;
    header.TextureHeight = kSize;
    header.TextureCount = 1;
    std::vector<std::uint8_t> data;
    std::string error;
    BuildImageRecord(header, rgba, data, error); // fixed geometry: always builds
    return data;
}

Image* AddSoftDot(ImageList& images) {
    const std::vector<std::uint8_t> record = SoftDotRecord();
    Image* dot = images.AddImage();
    std::size_t position = 0;
    if (!dot->ReadImageData(record, position)) {
        images.RemoveImage(images.IndexOfImage(dot));
        return nullptr;
    }
    return dot;
}

// The named picture record added to the list; null when it does not load.
Image* LoadPicture(ImageList& images, Archive& archive, const std::string& name) {
    if (!images.AddFromArchive(name, archive, aqHigh, alFull)) return nullptr;
    return images.ImageAt(images.Count() - 1);
}

double NowSeconds() {
    platform::TimeSource& time = platform::SystemTime();
    std::int64_t frequency = 0;
    if (time.CounterFrequency(frequency) && frequency > 0)
        return static_cast<double>(time.Counter()) / static_cast<double>(frequency);
    return time.TickCountMs() / 1000.0;
}

// The warnings of the running version: the compiler's at once, its look's once the
// measure of it has run to its end.
struct VersionWarnings {
    std::vector<std::string> lines;
    EffectSettings settings;
    std::unique_ptr<EffectLookMeasure> measure;
};

// Reads and compiles the source into the watch; a failure is reported on stderr and
// stays on the overlay. A good version's warnings go to stderr and replace those of the
// last one.
void LoadSource(const std::string& source, EffectWatch& watch, const EffectLookCheck& look,
                VersionWarnings& warnings) {
    EffectSettings settings;
    std::string error;
    std::vector<std::string> found;
    if (CompileEffectFile(source, settings, error, &found)) {
        const bool wasBroken = !watch.Error().empty();
        watch.Accept(settings);
        if (wasBroken)
            std::fprintf(stderr, "pyrekit fx watch: %s: compiles again\n", source.c_str());
        for (const std::string& w : found)
            std::fprintf(stderr, "pyrekit fx watch: %s\n", w.c_str());
        warnings.lines = std::move(found);
        warnings.settings = settings;
        warnings.measure = std::make_unique<EffectLookMeasure>(settings, look.Sheet());
        return;
    }
    std::fprintf(stderr, "pyrekit fx watch: %s\n", error.c_str());
    watch.Reject(error);
}

// The overlay's line cut to what fits on the stage.
std::string FitLine(const std::string& text, float cellPx) {
    const auto fits = static_cast<std::size_t>((EffectWatch::kStageWidth - 2 * kTextLeftPx) /
                                               DotTextAdvance(cellPx));
    return text.size() <= fits ? text : text.substr(0, fits - 3) + "...";
}

} // namespace

std::string WatchHelp() {
    return WatchUsage;
}

int RunFxWatch(const std::vector<std::string>& args) {
    std::vector<std::string> sources;
    std::string picture, background, rendererText = "auto";
    bool noArchive = false;
    CommandLine line("fx watch", args);
    while (line.Next())
        line.Text({"--picture"}, picture) || line.Text({"--background"}, background) ||
            line.Flag("--no-archive", noArchive) || line.Text({"--renderer"}, rendererText) ||
            line.Positional(sources);
    if (!line.Ok()) return line.Status();
    Renderer renderer = Renderer::Auto;
    if (!ParseToolRenderer(rendererText, renderer))
        return line.Problem("--renderer: '" + rendererText + "' is none of auto, cpu and gl");
    if (sources.empty()) return line.Problem("no SOURCE.fx given");
    if (sources.size() > 1) return line.Problem("more than one SOURCE given");
    const std::string& source = sources[0];

    // Everything the command line names must be there before a window opens.
    {
        std::ifstream probe(source, std::ios::binary);
        if (!probe) return WatchFailure(source + ": cannot open: " + std::strerror(errno));
    }
    std::string error;
    PictureSource sprite, backdrop;
    if (!picture.empty() && !OpenPicture("--picture", picture, sprite, error))
        return WatchFailure(error);
    if (!background.empty() && !OpenPicture("--background", background, backdrop, error))
        return WatchFailure(error);
    // The default archive fills in what was not given; it is a convenience, so one that
    // does not open is only mentioned.
    std::unique_ptr<Archive> defaults;
    std::string defaultsPath;
    if (!noArchive && (picture.empty() || background.empty())) {
        if (const std::optional<std::string> path = FindDefaultArchive()) {
            defaults = std::make_unique<Archive>();
            defaults->SetFileName(*path);
            defaults->SetOpenMode(opReadOnly);
            defaultsPath = *path;
            if (!defaults->OpenArchive()) {
                std::fprintf(stderr, "pyrekit fx watch: %s: cannot open as an archive; not used\n",
                             path->c_str());
                defaults.reset();
            }
        }
    }
    // The show the effect is written for: the sprite's archive, else the default one.
    const EffectLookCheck look = sprite.archive
                                     ? EffectLookCheck(sprite.archive.get(), sprite.archivePath)
                                     : EffectLookCheck(defaults.get(), defaultsPath);
    platform::FileWatcher watcher;
    if (!watcher.Watch(source, error)) return WatchFailure(error);

    // SIGTERM and SIGINT end the loop below like Esc; SDL must leave them to us.
    platform::InstallEndSignals();
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);

    platform::WindowOptions windowOptions;
    windowOptions.caption =
        "pyrekit fx watch: " + std::filesystem::path(source).filename().string();
    windowOptions.width = EffectWatch::kStageWidth;
    windowOptions.height = EffectWatch::kStageHeight;
    windowOptions.resizable = true;
    windowOptions.opengl = ToolUsesGl(renderer);
    std::unique_ptr<platform::Window> window = platform::CreateSdlWindow(windowOptions, error);
    if (!window) return WatchFailure(error);

    const std::unique_ptr<GraphicsLayer> gl =
        CreateWindowGraphics(renderer, window->NativeHandle(), windowOptions.caption);
    int status = 0;
    {
        RenderDevice device(*gl);
        device.SetWidth(EffectWatch::kStageWidth);
        device.SetHeight(EffectWatch::kStageHeight);
        device.SetWindowed(true);
        SpriteCanvas canvas;
        canvas.SetPublisher(&device);
        canvas.SetAlphaTesting(true);
        canvas.SetAntialias(true);
        ImageList images(&device);
        images.SetMipMappping(false);
        if (!device.Initialize())
            return WatchFailure(std::string("cannot start OpenGL: ") + gl->LastError());

        // The picture a command line named, or null (and the message) when it does not load.
        auto loadNamed = [&](const PictureSource& source) -> Image* {
            Image* image = LoadPicture(images, *source.archive, source.name);
            if (image == nullptr)
                std::fprintf(stderr, "pyrekit fx watch: %s: picture '%s' does not load\n",
                             source.archivePath.c_str(), source.name.c_str());
            return image;
        };
        Image* dot = AddSoftDot(images);
        Image* spriteImage = dot;
        if (sprite.archive) {
            spriteImage = loadNamed(sprite);
            if (spriteImage == nullptr) return 1;
        } else if (defaults) {
            // The show's sprite: the first picture in archive order.
            for (std::int32_t i = 0; i < defaults->RecordCount(); ++i)
                if (defaults->RecordTypeAt(i) == 1) {
                    if (Image* first = LoadPicture(images, *defaults, defaults->RecordNameAt(i)))
                        spriteImage = first;
                    break;
                }
        }
        Image* backgroundImage = nullptr;
        if (backdrop.archive) {
            backgroundImage = loadNamed(backdrop);
            if (backgroundImage == nullptr) return 1;
        } else if (defaults && defaults->FindRecord(MainForm::kPalacePicture) >= 0) {
            backgroundImage = LoadPicture(images, *defaults, MainForm::kPalacePicture);
        }

        EffectWatch watch(&canvas, spriteImage);
        watch.SetBackgroundShown(backgroundImage != nullptr);
        VersionWarnings warnings;
        LoadSource(source, watch, look, warnings);
        // Some more of the measure of the running version's look; its warnings once done.
        auto measureLook = [&] {
            if (!warnings.measure) return;
            const double until = NowSeconds() + kLookSecondsPerFrame;
            while (!warnings.measure->Step(1))
                if (NowSeconds() >= until) return;
            for (const std::string& w :
                 look.Warnings(warnings.settings, warnings.measure->Look(), source)) {
                std::fprintf(stderr, "pyrekit fx watch: warning: %s\n", w.c_str());
                warnings.lines.push_back("warning: " + w);
            }
            warnings.measure.reset();
        };

        device.OnRender = [&](RenderDevice&) {
            // In the show's order: the effects, then the palace over them.
            watch.Draw();
            if (watch.BackgroundShown() && backgroundImage != nullptr)
                canvas.DrawImage(
                    backgroundImage, 0,
                    static_cast<float>(EffectWatch::kStageWidth - backgroundImage->PatternWidth()),
                    0.0f, EffectAlphaBlend);
            DrawDotText(canvas, dot, FitLine(watch.StatusLine(), kStatusCellPx), kTextLeftPx,
                        kStatusTopPx, kStatusCellPx, kStatusColor);
            float top = kErrorTopPx;
            const auto overlayLine = [&](const std::string& text, std::uint32_t color) {
                DrawDotText(canvas, dot, FitLine(text, kStatusCellPx), kTextLeftPx, top,
                            kStatusCellPx, color);
                top += kLinePx;
            };
            if (!watch.Error().empty()) overlayLine(watch.Error(), kErrorColor);
            const std::vector<std::string>& lines = warnings.lines;
            for (std::size_t i = 0; i < lines.size() && i < kWarningLines; ++i)
                overlayLine(lines[i], kWarningColor);
            if (lines.size() > kWarningLines)
                overlayLine("and " + std::to_string(lines.size() - kWarningLines) +
                                " more warnings on stderr",
                            kWarningColor);
        };

        auto handle = [&](const platform::WindowEvent& e) {
            switch (e.kind) {
            case platform::WindowEvent::Kind::KeyDown:
                if (watch.HandleKey(e.key) == EffectWatch::KeyAction::Quit) window->Close();
                break;
            case platform::WindowEvent::Kind::MouseDown: {
                int w = 0;
                int h = 0;
                window->GetClientSize(w, h);
                watch.LaunchAt(EffectWatch::StagePoint(e.x, e.y, w, h));
                break;
            }
            case platform::WindowEvent::Kind::CloseRequest:
                window->Close();
                break;
            case platform::WindowEvent::Kind::MouseMove:
            case platform::WindowEvent::Kind::Resized:
                break; // the surface scales the stage into whatever size it has
            }
        };

        window->Show();
        platform::DeferEndSignals();
        double last = NowSeconds();
        double nextFrame = last;
        platform::WindowEvent event;
        while (window->IsOpen()) {
            while (window->IsOpen() && window->PollEvent(event))
                handle(event);
            if (!window->IsOpen()) break;
            if (watcher.Saved()) LoadSource(source, watch, look, warnings);
            const double now = NowSeconds();
            if (now < nextFrame) {
                // Until the next frame is due: events are answered as they come.
                const int waitMs = static_cast<int>((nextFrame - now) * 1000.0) + 1;
                if (window->WaitEvent(event, waitMs)) handle(event);
                continue;
            }
            nextFrame = std::max(nextFrame + kFrameMs / 1000.0, now);
            watch.Advance(now - last);
            last = now;
            if (!device.Render(0, true) || !device.Flip()) {
                status = WatchFailure(std::string("cannot draw: ") + gl->LastError());
                break;
            }
            watch.FramePresented(NowSeconds());
            measureLook();
        }
    }
    return status;
}

} // namespace pyrekit
