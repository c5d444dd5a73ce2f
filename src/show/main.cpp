// Pyrelume: the show program. Takes no arguments; looks for its archive in the working
// folder.
#include "platform/Audio.h"
#include "platform/Time.h"
#include "platform/Window.h"
#include "render/GlGraphics.h"
#include "show/MainForm.h"
#include "show/ShowComponents.h"

#include <string>

int main() {
    using namespace pyrelume;
    platform::WindowOptions options;
    options.caption = "Pyrelume";
    options.width = MainForm::kInitialClientWidth;
    options.height = MainForm::kInitialClientHeight;
    options.hidden = true; // shown once the form has set itself up
    std::string error;
    auto window = platform::CreateSdlWindow(options, error);
    if (!window) {
        platform::ShowMessageBox("Pyrelume", "Pyrelume: " + error);
        return 1;
    }
    GlOptions glOptions;
    glOptions.window = window->NativeHandle();
    const std::unique_ptr<GraphicsLayer> graphics = CreateGlGraphics(glOptions);
    // Without an audio device the show runs silent: the sound system reports to nobody.
    const std::unique_ptr<platform::Audio> audio = platform::CreateMixerAudio();
    ShowComponents components(*graphics, platform::SystemTime(), *audio);
    {
        MainForm form(*window, components);
        form.FormCreate();
        window->Show();
        platform::RunMessageLoop(
            *window, [&](const platform::WindowEvent& e) { form.HandleEvent(e); },
            [&] {
                bool done = false;
                components.Timer.IdleStep(done);
            });
        form.FormDestroy();
    }
    return 0;
}
