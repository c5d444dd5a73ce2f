// ShowComponents: stored settings of the show's components and the stage operations.
#include "show/ShowComponents.h"

#include "render/Image.h"

namespace pyrelume {

// DeviceState is built on Device, so Device has to stay declared before it: members are
// initialised in declaration order, whatever the order of this list.
ShowComponents::ShowComponents(GraphicsLayer& graphics, platform::TimeSource& time,
                               platform::Audio& audio, const ShowOptions& options)
    : Device(graphics), DeviceState(Device), Timer(time), SoundSystem1(audio), time_(time),
      seed_(options.seed), onlyPicture_(options.onlyPicture), smoothMotion_(options.smoothMotion) {
    DeviceState.SetAntialiasedTextures(true);
    DeviceState.SetImageDithering(false);
    DeviceState.SetDepthBuffer(false);
    DeviceState.SetAntialiasedLines(true);
    DeviceState.SetLighting(false);
    DeviceState.SetMipMapping(false);
    DeviceState.SetSpecularLighting(false);

    // This is only the starting size: ShowHost::FitStage sets another through Device.SetSize
    // before start-up and again when the window is resized.
    Device.SetWidth(1024);
    Device.SetHeight(768);
    Device.SetBitDepth(bdHigh);
    Device.SetRefresh(0);
    Device.SetWindowed(options.windowed);
    Device.SetVSync(options.vsync);
    Device.SetHardwareTL(true);
    Device.SetDepthBuffer(false);
    Device.SetWindowHandle(nullptr);

    Timer.SetSpeed(kTimerSpeed);
    // ShowHost replaces this limit when its options carry a frame cap above zero.
    Timer.SetMaxFPS(2000);
    Timer.SetEnabled(false);

    Archive.SetFileName(options.archiveFileName);
    // Read-only mode makes a missing archive fail, while update mode lets it be created empty.
    Archive.SetOpenMode(options.archiveReadOnly ? opReadOnly : opUpdate);
    if (!options.archiveKey.empty()) Archive.SetKey(options.archiveKey);

    // The canvas hears of the device before the pictures do.
    MyCanvas.SetPublisher(&Device);
    MyCanvas.SetAlphaTesting(true);
    MyCanvas.SetVertexCache(4096);
    MyCanvas.SetAntialias(true);
    MyCanvas.SetDithering(false);

    Images.SetPublisher(&Device);
    Images.SetMipMappping(false);
}

ShowComponents::~ShowComponents() {
    // The callbacks hold a raw pointer to the events object, so they are dropped before the
    // components begin to be destroyed.
    Connect(nullptr);
}

// The events object is not owned and has to outlive the connection, because each callback captures
// its address. Passing null clears all four callbacks, and connecting another object replaces
// them.
void ShowComponents::Connect(ShowEvents* events) {
    events_ = events;
    if (events == nullptr) {
        Device.OnInitialize = nullptr;
        Device.OnRender = nullptr;
        Timer.OnTimer = nullptr;
        Timer.OnProcess = nullptr;
        return;
    }
    // success is handed on by reference, so the receiver's verdict on the initialisation gets back
    // to the device.
    Device.OnInitialize = [events](pyrelume::RenderDevice&, bool& success) {
        events->DeviceInitialize(success);
    };
    Device.OnRender = [events](pyrelume::RenderDevice&) { events->DeviceRender(); };
    Timer.OnTimer = [events] { events->TimerTimer(); };
    Timer.OnProcess = [events] { events->TimerProcess(); };
}

// --- Device ---------------------------------------------------------------

int ShowComponents::DeviceWidth() const {
    return Device.Width();
}
int ShowComponents::DeviceHeight() const {
    return Device.Height();
}
bool ShowComponents::InitializeDevice() {
    return Device.Initialize();
}
bool ShowComponents::RenderDevice(std::uint32_t clearColor, bool clear) {
    return Device.Render(clearColor, clear);
}
bool ShowComponents::FlipDevice() {
    // The frame cap holds the frame here, drawn and about to be presented: frames go out
    // at the cap's pace whatever each cost to draw, and a skipped repeat is never held.
    Timer.HoldFrame();
    return Device.Flip();
}
void ShowComponents::FinalizeDevice() {
    Device.Finalize();
}
void ShowComponents::ApplyStates() {
    DeviceState.ApplyStates();
}

// --- Pictures -------------------------------------------------------------

void ShowComponents::LoadPictures() {
    // A solo effect that needs one picture skips the rest of the archive. The name then has to be
    // that of the particle sprite, since CreateParticleManager takes picture 0.
    if (!onlyPicture_.empty())
        Images.AddFromArchive(onlyPicture_, Archive, aqHigh, alFull);
    else
        Images.LoadFromArchive(Archive);
}

// The index returned is what the other picture methods expect; -1 means that no picture has this
// name.
int ShowComponents::FindPicture(std::string_view name) const {
    const Image* image = Images.ImageByName(name);
    return image != nullptr ? Images.IndexOfImage(image) : -1;
}

int ShowComponents::PicturePatternWidth(int picture) const {
    const Image* image = Images.ImageAt(picture);
    // A picture the list cannot supply has width 0, so callers need no null check of their own.
    return image != nullptr ? image->PatternWidth() : 0;
}

void ShowComponents::DrawPicture(int picture, int pattern, float x, float y, std::uint32_t effect) {
    MyCanvas.DrawImage(Images.ImageAt(picture), pattern, x, y, effect);
}

// --- Particles ------------------------------------------------------------

void ShowComponents::CreateParticleManager() {
    // Assigning here frees any earlier manager together with its effects. LoadPictures has to run
    // first, or there is no picture 0 to use as the sprite.
    particleManager_ = std::make_unique<ParticleManager>();
    particleManager_->SetCanvas(&particleCanvas_);
    // The first picture in archive order is the particle sprite; none without pictures.
    particleManager_->SetImage(Images.ImageAt(0));
}

void ShowComponents::FreeParticleManager() {
    // From here on the particle methods below do nothing or return 0 or false, so late calls
    // during shutdown do no harm.
    particleManager_.reset();
}

int ShowComponents::LoadTemplates() {
    return particleManager_ ? particleManager_->LoadTemplates(Archive) : 0;
}

void ShowComponents::UpdateParticles(float dt) {
    if (particleManager_) particleManager_->Update(dt);
}

void ShowComponents::DrawParticles(float offsetX, float offsetY) {
    if (!particleManager_) return;
    if (smoothMotion_) {
        // The tick as the director advances the effects by: the float nearest 1 / Speed.
        const auto tick = static_cast<float>(1.0 / Timer.Speed());
        // The casts drop the fraction of the offset towards zero, so 2.7 becomes 2 and -2.7
        // becomes -2. At 50 ticks a second the tick is 0.02 s, and TickFraction tells how far the
        // clock is towards the next one.
        particleManager_->Draw(static_cast<int>(offsetX), static_cast<int>(offsetY), tick,
                               Timer.TickFraction());
        return;
    }
    particleManager_->Draw(static_cast<int>(offsetX), static_cast<int>(offsetY));
}

int ShowComponents::TemplateCount() const {
    return particleManager_ ? particleManager_->TemplateCount() : 0;
}

bool ShowComponents::Launch(int templateIndex, Point2 position) {
    // True needs both a manager and an effect that was really started; a null result from the
    // manager counts as a failed launch.
    return particleManager_ && particleManager_->Launch(templateIndex, position) != nullptr;
}

// Unlike Launch, this takes the settings and the picture from the caller, so the effect need not
// be among the loaded templates.
bool ShowComponents::LaunchEffect(const EffectSettings& settings, int picture, Point2 position) {
    return particleManager_ &&
           particleManager_->LaunchSettings(settings, Images.ImageAt(picture), position) != nullptr;
}

int ShowComponents::RunningEffects() const {
    return particleManager_ ? particleManager_->Count() : 0;
}

// --- Sound ----------------------------------------------------------------

bool ShowComponents::LoadSounds() {
    return SoundSystem1.LoadAll(Archive);
}
void ShowComponents::PlaySound(int index, bool loop) {
    SoundSystem1.Play(index, loop);
}
void ShowComponents::StopAllSounds() {
    SoundSystem1.StopAll();
}

// --- Clock ----------------------------------------------------------------

double ShowComponents::TimerSpeed() const {
    return Timer.Speed();
}
void ShowComponents::EnableTimer(bool enabled) {
    Timer.SetEnabled(enabled);
}
void ShowComponents::ProcessTimer() {
    Timer.Process();
}

std::uint32_t ShowComponents::ClockSeed() {
    // The test is for presence, so a stored seed of 0 would also count as fixed.
    if (seed_) return *seed_;
    std::int64_t frequency = 0;
    // The frequency itself is not used; the call only shows whether the counter works. The cast
    // keeps the low 32 bits, the part that changes fastest: a count of 4294967301 gives the seed
    // 5. Without a counter the millisecond clock serves instead.
    if (time_.CounterFrequency(frequency))
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(time_.Counter()));
    return time_.TickCountMs();
}

} // namespace pyrelume
