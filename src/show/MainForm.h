// MainForm: the show's main window and its director.
//
// Start-up wires the components together in a fixed order and hands control to the frame
// clock. Each render frame clears, draws the running fireworks, then the palace picture
// right-aligned at the top and the logo in the bottom-left corner, then runs the process
// ticks that are due and presents; so a frame shows the effects as they were before its
// ticks. Each tick advances every effect by one tick time and, on a random schedule, fires
// a volley of 2 to 6 effects at random points of the upper screen: never before the 36th
// tick after the last volley and always by the 45th. Any key, or a mouse move of more
// than 3 pixels on either axis between two mouse events, closes the window and ends the
// show; the first move after the capture is armed only records the position.
//
// With SmoothMotion a frame runs its ticks first and then draws every particle where it
// stands at the frame's own time, part of the way to the next tick; the design's frame
// shows whole ticks only, the state before its ticks, and is the default.
//
// A frontend may ask for one chosen effect instead of the volleys (Solo): it is launched
// at its point when the show starts, no volley is ever drawn, and the random generators
// see no draw of the schedule.
//
// Relies on platform::Window for the window and on ShowStage for the components
// (ShowComponents in the program, a recording double in tests).
#pragma once

#include "particles/EffectSettings.h"
#include "platform/Window.h"
#include "show/ShowStage.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace pyrelume {

// One effect run on its own in place of the volleys (a preview of it).
struct SoloEffect {
    EffectSettings settings;
    // Record name of the sprite picture the effect draws.
    std::string picture;
    // Where it is launched, in stage units.
    Point2 point{512.0f, 384.0f};
    // The palace and the logo over the effect, as in the show.
    bool overlayPictures = false;
    // Launch it again in the tick its last particle dies.
    bool relaunch = false;
};

class MainForm : public ShowEvents {
public:
    static constexpr int kInitialClientWidth = 481;
    static constexpr int kInitialClientHeight = 374;
    static constexpr int kMouseTolerancePx = 3;
    // Ordinary alpha blending of the canvas.
    static constexpr std::uint32_t kEffectAlphaBlend = 1284;
    // The overlay pictures sit against the edges of a 1024 x 768 screen, whatever the
    // device's size (a stage widened to a host window's aspect moves the right edge).
    static constexpr float kScreenRight = 1024.0f;
    static constexpr float kLogoTop = 736.0f;
    static constexpr const char* kPalacePicture = "palace.image";
    static constexpr const char* kLogoPicture = "qorbix.image";
    static constexpr const char* kDeviceFailedMessage = "Device initializing failed!";

    // --- The volley schedule ---
    // A volley comes on one of these ticks after the last one (counting from 1): on the
    // n-th tick of the window, if none came before, with the chance n / kVolleyWindow,
    // so it is certain on the last.
    static constexpr int kFirstVolleyTick = 36;
    static constexpr int kLastVolleyTick = 45;
    static constexpr int kVolleyWindow = kLastVolleyTick - kFirstVolleyTick + 1;
    // Effects in one volley, every count as likely.
    static constexpr int kMinVolley = 2;
    static constexpr int kMaxVolley = 6;
    // The ticks from one volley to the next on average, from the chance per tick (about
    // 38.66).
    static constexpr double MeanVolleyIntervalTicks() {
        double mean = 0.0;
        double noVolleyYet = 1.0;
        for (int tick = kFirstVolleyTick; tick <= kLastVolleyTick; ++tick) {
            const double chance = static_cast<double>(tick - kFirstVolleyTick + 1) / kVolleyWindow;
            mean += tick * noVolleyYet * chance;
            noVolleyYet *= 1.0 - chance;
        }
        return mean;
    }
    static constexpr double MeanVolleySize() { return (kMinVolley + kMaxVolley) / 2.0; }

    using MessageBoxFn = std::function<void(const std::string& caption, const std::string& text)>;

    // messageBox: how the one message of the show is shown (the platform's modal box
    // when empty).
    MainForm(platform::Window& window, ShowStage& stage, MessageBoxFn messageBox = {});
    ~MainForm() override;
    MainForm(const MainForm&) = delete;
    MainForm& operator=(const MainForm&) = delete;

    // Window events.
    void FormCreate();
    void FormDestroy();
    void FormKeyDown(std::uint16_t key);
    void FormMouseMove(int x, int y);
    // Routes one platform event to its handler.
    void HandleEvent(const platform::WindowEvent& event);

    // Component events.
    void DeviceInitialize(bool& success) override;
    void DeviceRender() override;
    void TimerTimer() override;
    void TimerProcess() override;

    // Input state.
    bool AwaitFirstMove = false;
    int LastMouseX = 0;
    int LastMouseY = 0;

    // Director state: simulated seconds per tick (set once at start-up) and ticks since
    // the last volley.
    float TickTime = 0.0f;
    std::int32_t LaunchTicks = 0;

    // True once start-up completed; false before it and after a device failure.
    bool Running() const { return running_; }

    // --- Frontend settings (the defaults are the show's own) ---
    // Width of the stage in pixels: where the palace's right edge stands and how far
    // volleys spread. Launch points are drawn as on a 1024-pixel stage and scaled, so a
    // seeded schedule is the same on every width.
    float StageWidth = kScreenRight;
    // Skip frames whose picture would equal the one on screen: nothing ticked since
    // the last presented frame and nothing else changed.
    bool SkipRepeatedFrames = false;
    // Something other than a tick changed the picture (a resize, the overlay's text).
    void InvalidatePicture() { pictureChanged_ = true; }
    // The next frame will draw: something changed since the last presented picture.
    bool PicturePending() const { return pictureChanged_; }
    // Each frame shows the moment it is drawn at, between two ticks (the stage draws the
    // particles at the clock's fraction of the next tick): its ticks run before the
    // drawing, and no frame repeats the one before, since time has moved.
    bool SmoothMotion = false;
    // The coming frame will be drawn and presented, not skipped as a repeat.
    bool FrameDue() const { return SmoothMotion || !SkipRepeatedFrames || pictureChanged_; }
    // Drawn over everything else in each frame (the frame-rate overlay).
    std::function<void()> OnDrawOverlay;
    // After each volley, with the stage points of its launches (burst sounds).
    std::function<void(std::span<const Point2>)> OnVolley;
    // One effect instead of the volleys; set before start-up.
    std::optional<SoloEffect> Solo;
    std::uint64_t FramesPresented() const { return presented_; }
    std::uint64_t FramesSkipped() const { return skipped_; }

private:
    platform::Window& window_;
    ShowStage& stage_;
    MessageBoxFn messageBox_;
    bool running_ = false;
    bool pictureChanged_ = true;
    std::uint64_t presented_ = 0;
    std::uint64_t skipped_ = 0;
    // The overlay pictures as the stage knows them (-1: not in the archive), resolved
    // when the device loads its pictures.
    int palace_ = -1;
    int palaceWidth_ = 0;
    int logo_ = -1;
    // The solo effect's picture as the stage knows it.
    int soloPicture_ = -1;

    void LaunchSolo();
};

} // namespace pyrelume
