// pyrelume-settings: the settings window for every host (xscreensaver, MATE,
// xsecurelock, the show's own window), with a live preview.
//
// Sliders and switches for the user's settings file (show/SettingsFile.h), with the
// labels and ranges of the xscreensaver settings XML. A change is written at once (after
// a slider settles): into a new file beside the old one, then renamed over it, so a show
// starting meanwhile reads the old settings or the new ones, never half of each; lines
// the window does not show stay as they were. Revert puts back the file as it was when
// the window opened; Close (or Escape) ends the window.
//
// The preview is the hack itself, drawing into a child window of ours by --window-id,
// as a screensaver host's preview pane runs it. It reads the settings file like any
// show, so it shows what the next screensaver run will; it is restarted after each write
// and silent unless asked (--volume 0 opens no sound device). It ends with SIGTERM when
// the window closes, before the window goes. Relies on GTK 3 on X11.
//
// Sections: [Controls] [State] [File] [Preview] [Window] [main]
#include "platform/Process.h"
#include "show/SettingsFile.h"
#include "show/ShowCommandLine.h"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#ifndef PYRELUME_INSTALLED_HACK
#define PYRELUME_INSTALLED_HACK "/usr/libexec/xscreensaver/pyrelume"
#endif
#ifndef PYRELUME_VERSION
#define PYRELUME_VERSION "0"
#endif

namespace {

using namespace pyrelume;

// ---------------------------------------------------------------------------
// [Controls] what the window shows, as packaging/pyrelume.xml has it
// ---------------------------------------------------------------------------
enum class Kind { Slider, Spin, Switch, Choice };

struct Choice {
    const char* value;
    const char* label;
};

struct Control {
    const char* name; // the setting's name in the file
    const char* label;
    Kind kind;
    int low, high, initial; // Slider, Spin; Switch: initial 0/1; Choice: index
    const char* lowLabel;
    const char* highLabel;
    std::vector<Choice> choices;
};

const std::vector<Control>& Controls() {
    static const std::vector<Control> controls = {
        {"fps-cap", "Frame rate limit", Kind::Slider, 15, 60, kHackFpsCap, "15", "60", {}},
        {"volume", "Volume", Kind::Slider, 0, 100, kDefaultVolume, "Silent", "Loud", {}},
        {"seed", "Show number (0 = a new show every time)", Kind::Spin, 0, 999999, 0, "", "", {}},
        {"fps", "Show frame rate", Kind::Switch, 0, 1, 0, "", "", {}},
        {"burst-sounds", "Burst sounds", Kind::Switch, 0, 1, 0, "", "", {}},
        // A screensaver's frames are drawn between two ticks unless this is off.
        {"smooth", "Smooth motion", Kind::Switch, 0, 1, 1, "", "", {}},
        {"resolution",
         "Resolution",
         Kind::Choice,
         0,
         2,
         0,
         "",
         "",
         {{"auto", "native with a graphics card, else stage"},
          {"native", "native (sharp, costs more)"},
          {"stage", "stage (768 lines, scaled up)"}}},
        {"renderer",
         "Drawing",
         Kind::Choice,
         0,
         2,
         0,
         "",
         "",
         {{"auto", "on the processor unless a graphics card drives the display"},
          {"cpu", "on the processor"},
          {"gl", "OpenGL"}}},
    };
    return controls;
}

// Each control's value as the hack sees it: a number, 0/1, or the choice's index.
std::vector<int> ValuesOf(const ShowCommandLine& line) {
    std::vector<int> values;
    for (const Control& c : Controls()) {
        const std::string name = c.name;
        int v = c.initial;
        if (name == "fps-cap") v = line.fpsCap.value_or(c.initial);
        if (name == "volume") v = line.volume.value_or(c.initial);
        if (name == "seed") v = static_cast<int>(std::min<std::uint32_t>(line.seed, c.high));
        if (name == "fps") v = line.overlay;
        if (name == "burst-sounds") v = line.burstSounds;
        if (name == "smooth") v = line.smooth.value_or(true);
        if (name == "resolution") v = int(line.resolution);
        if (name == "renderer") v = int(line.renderer);
        values.push_back(v);
    }
    return values;
}

std::string TextOf(const Control& c, int value) {
    switch (c.kind) {
    case Kind::Switch:
        return value ? "on" : "off";
    case Kind::Choice:
        return c.choices[static_cast<std::size_t>(value)].value;
    default:
        return std::to_string(value);
    }
}

// ---------------------------------------------------------------------------
// [State]
// ---------------------------------------------------------------------------
struct App {
    std::string path;                       // the settings file
    std::string hack;                       // the show's program, empty when none was found
    std::optional<std::string> openingText; // the file as it was; none: there was none
    std::vector<int> openingValues;
    std::vector<bool> touched; // controls the user changed since the window opened
    bool wrote = false;
    bool loading = false; // widgets being set by the program, not by the user

    GtkWidget* window = nullptr;
    GtkWidget* preview = nullptr;
    GtkWidget* status = nullptr;
    GtkWidget* previewSound = nullptr;
    std::vector<GtkWidget*> widgets;
    // What a control's signal handler is given.
    struct Slot {
        App* app;
        std::size_t index;
    };
    std::vector<Slot> slots;

    GPid hackPid = 0;
    bool restartPending = false;
    bool closing = false;
    guint saveTimer = 0;
};

std::optional<std::string> ReadText(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// ---------------------------------------------------------------------------
// [File] written beside the old one and renamed over it
// ---------------------------------------------------------------------------
bool WriteReplacing(const std::string& path, const std::string& text, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    fchmod(fd, 0644);
    bool ok = true;
    for (std::size_t done = 0; ok && done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    // The new file must be whole on disk before it takes the old one's name.
    ok = ok && fsync(fd) == 0;
    const int savedErrno = errno;
    ok = close(fd) == 0 && ok;
    if (ok && rename(temporary.c_str(), path.c_str()) == 0) return true;
    error = path + ": " + std::strerror(ok ? errno : savedErrno);
    unlink(temporary.c_str());
    return false;
}

void SetStatus(App& app, const std::string& text) {
    gtk_label_set_text(GTK_LABEL(app.status), text.c_str());
}

int WidgetValue(const Control& c, GtkWidget* w) {
    switch (c.kind) {
    case Kind::Slider:
        return static_cast<int>(gtk_range_get_value(GTK_RANGE(w)));
    case Kind::Spin:
        return gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(w));
    case Kind::Switch:
        return gtk_switch_get_active(GTK_SWITCH(w));
    case Kind::Choice:
        return gtk_combo_box_get_active(GTK_COMBO_BOX(w));
    }
    return 0;
}

void SetWidgetValue(const Control& c, GtkWidget* w, int value) {
    switch (c.kind) {
    case Kind::Slider:
        gtk_range_set_value(GTK_RANGE(w), value);
        break;
    case Kind::Spin:
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(w), value);
        break;
    case Kind::Switch:
        gtk_switch_set_active(GTK_SWITCH(w), value != 0);
        break;
    case Kind::Choice:
        gtk_combo_box_set_active(GTK_COMBO_BOX(w), value);
        break;
    }
}

void RestartPreview(App& app);

// Writes the controls the user changed into the file as it is now (someone may have
// edited it meanwhile).
void Save(App& app) {
    std::vector<std::pair<std::string, std::string>> values;
    for (std::size_t i = 0; i < Controls().size(); ++i)
        if (app.touched[i])
            values.emplace_back(Controls()[i].name,
                                TextOf(Controls()[i], WidgetValue(Controls()[i], app.widgets[i])));
    if (values.empty()) return;
    std::string error;
    if (!WriteReplacing(app.path, WithSettings(ReadText(app.path).value_or(""), values), error)) {
        SetStatus(app, "Not saved: " + error);
        return;
    }
    app.wrote = true;
    SetStatus(app, "Saved in " + app.path);
}

gboolean SaveSoon(gpointer data) {
    App& app = *static_cast<App*>(data);
    app.saveTimer = 0;
    Save(app);
    RestartPreview(app);
    return G_SOURCE_REMOVE;
}

void Changed(App& app, std::size_t index) {
    if (app.loading) return;
    app.touched[index] = true;
    // A slider being dragged sends a value per pixel: write once it rests.
    if (app.saveTimer != 0) g_source_remove(app.saveTimer);
    app.saveTimer = g_timeout_add(300, SaveSoon, &app);
}

void Revert(App& app) {
    if (app.saveTimer != 0) g_source_remove(app.saveTimer);
    app.saveTimer = 0;
    app.loading = true;
    for (std::size_t i = 0; i < Controls().size(); ++i)
        SetWidgetValue(Controls()[i], app.widgets[i], app.openingValues[i]);
    app.loading = false;
    std::fill(app.touched.begin(), app.touched.end(), false);
    if (app.wrote) {
        std::string error;
        if (app.openingText) {
            if (!WriteReplacing(app.path, *app.openingText, error)) SetStatus(app, error);
        } else if (unlink(app.path.c_str()) != 0 && errno != ENOENT) {
            SetStatus(app, app.path + ": " + std::strerror(errno));
        }
        app.wrote = false;
    }
    SetStatus(app, "Settings as they were: " + app.path);
    RestartPreview(app);
}

// ---------------------------------------------------------------------------
// [Preview] the hack in the preview area's own X window
// ---------------------------------------------------------------------------
void StartPreview(App& app);

void HackEnded(GPid pid, gint, gpointer data) {
    App& app = *static_cast<App*>(data);
    g_spawn_close_pid(pid);
    if (pid != app.hackPid) return;
    app.hackPid = 0;
    if (app.closing) {
        gtk_main_quit();
    } else if (app.restartPending) {
        app.restartPending = false;
        StartPreview(app);
    }
}

void StartPreview(App& app) {
    if (app.hack.empty() || app.hackPid != 0 || app.closing) return;
    GdkWindow* area = gtk_widget_get_window(app.preview);
    if (area == nullptr) return;
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(gdk_x11_window_get_xid(area)));
    std::vector<std::string> words = {app.hack, "--window-id", id};
    // A preview that restarts at every change would keep cutting its sound off.
    if (!gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(app.previewSound)))
        words.insert(words.end(), {"--volume", "0"});
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
                       &app.hackPid, &error)) {
        SetStatus(app, std::string("No preview: ") + error->message);
        g_error_free(error);
        app.hackPid = 0;
        return;
    }
    g_child_watch_add(app.hackPid, HackEnded, &app);
}

void RestartPreview(App& app) {
    if (app.hackPid == 0) {
        StartPreview(app);
        return;
    }
    // The next one starts when this one has let go of the window.
    app.restartPending = true;
    kill(app.hackPid, SIGTERM);
}

// A hack that ignores SIGTERM must not keep the window from closing.
gboolean CloseAnyway(gpointer) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

void Close(App& app) {
    if (app.closing) return;
    app.closing = true;
    if (app.saveTimer != 0) {
        g_source_remove(app.saveTimer);
        app.saveTimer = 0;
        Save(app);
    }
    if (app.hackPid == 0) {
        gtk_main_quit();
        return;
    }
    kill(app.hackPid, SIGTERM);
    g_timeout_add_seconds(5, CloseAnyway, nullptr);
}

// ---------------------------------------------------------------------------
// [Window]
// ---------------------------------------------------------------------------
GtkWidget* Label(const char* text, float xalign) {
    GtkWidget* label = gtk_label_new(text);
    gtk_label_set_xalign(GTK_LABEL(label), xalign);
    return label;
}

GtkWidget* MakeWidget(App& app, std::size_t index) {
    const Control& c = Controls()[index];
    GtkWidget* w = nullptr;
    switch (c.kind) {
    case Kind::Slider:
        w = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, c.low, c.high, 1);
        gtk_range_set_increments(GTK_RANGE(w), 1, 10);
        gtk_scale_set_digits(GTK_SCALE(w), 0);
        gtk_scale_set_value_pos(GTK_SCALE(w), GTK_POS_TOP);
        gtk_widget_set_hexpand(w, TRUE);
        break;
    case Kind::Spin:
        w = gtk_spin_button_new_with_range(c.low, c.high, 1);
        gtk_widget_set_halign(w, GTK_ALIGN_START);
        break;
    case Kind::Switch:
        w = gtk_switch_new();
        gtk_widget_set_halign(w, GTK_ALIGN_START);
        break;
    case Kind::Choice:
        w = gtk_combo_box_text_new();
        for (const Choice& choice : c.choices)
            gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(w), choice.value, choice.label);
        break;
    }
    App::Slot* slot = &app.slots[index];
    *slot = {&app, index};
    auto changed = G_CALLBACK(+[](GtkWidget*, gpointer data) {
        auto* s = static_cast<App::Slot*>(data);
        Changed(*s->app, s->index);
    });
    auto switched = G_CALLBACK(+[](GtkWidget*, GParamSpec*, gpointer data) {
        auto* s = static_cast<App::Slot*>(data);
        Changed(*s->app, s->index);
    });
    if (c.kind == Kind::Switch) {
        g_signal_connect(w, "notify::active", switched, slot);
    } else if (c.kind == Kind::Choice) {
        g_signal_connect(w, "changed", changed, slot);
    } else {
        g_signal_connect(w, "value-changed", changed, slot);
    }
    return w;
}

GtkWidget* BuildWindow(App& app) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Pyrelume settings");
    gtk_window_set_icon_name(GTK_WINDOW(window), "preferences-desktop-screensaver");
    gtk_container_set_border_width(GTK_CONTAINER(window), 12);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_container_add(GTK_CONTAINER(window), box);

    // The preview pane of MATE's screensaver preferences is 480 x 300.
    app.preview = gtk_drawing_area_new();
    gtk_widget_set_size_request(app.preview, 480, 300);
    gtk_widget_set_valign(app.preview, GTK_ALIGN_START);
    // A window of its own on the X server, for the hack to draw into; nothing of GTK's
    // may paint over the hack's frames.
    g_signal_connect(app.preview, "realize", G_CALLBACK(+[](GtkWidget* w, gpointer) {
                         gdk_window_ensure_native(gtk_widget_get_window(w));
                     }),
                     nullptr);
    g_signal_connect(app.preview, "draw",
                     G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer data) -> gboolean {
                         // Black until the hack draws, and where there is no hack.
                         if (static_cast<App*>(data)->hackPid != 0) return TRUE;
                         cairo_set_source_rgb(cr, 0, 0, 0);
                         cairo_paint(cr);
                         return TRUE;
                     }),
                     &app);
    gtk_widget_set_app_paintable(app.preview, TRUE);
    GtkWidget* frame = gtk_frame_new(nullptr);
    gtk_container_add(GTK_CONTAINER(frame), app.preview);
    gtk_widget_set_valign(frame, GTK_ALIGN_START);
    gtk_box_pack_start(GTK_BOX(box), frame, FALSE, FALSE, 0);

    GtkWidget* side = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_box_pack_start(GTK_BOX(box), side, TRUE, TRUE, 0);
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 8);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
    gtk_box_pack_start(GTK_BOX(side), grid, FALSE, FALSE, 0);
    int row = 0;
    app.slots.resize(Controls().size());
    for (std::size_t i = 0; i < Controls().size(); ++i) {
        const Control& c = Controls()[i];
        GtkWidget* w = MakeWidget(app, i);
        app.widgets.push_back(w);
        gtk_grid_attach(GTK_GRID(grid), Label(c.label, 0), 0, row, 1, 1);
        if (c.kind == Kind::Slider) {
            GtkWidget* line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
            gtk_box_pack_start(GTK_BOX(line), Label(c.lowLabel, 1), FALSE, FALSE, 0);
            gtk_box_pack_start(GTK_BOX(line), w, TRUE, TRUE, 0);
            gtk_box_pack_start(GTK_BOX(line), Label(c.highLabel, 0), FALSE, FALSE, 0);
            gtk_widget_set_size_request(line, 300, -1);
            gtk_grid_attach(GTK_GRID(grid), line, 1, row, 1, 1);
        } else {
            gtk_grid_attach(GTK_GRID(grid), w, 1, row, 1, 1);
        }
        ++row;
    }
    app.previewSound = gtk_check_button_new_with_label("Sound in the preview");
    g_signal_connect(app.previewSound, "toggled", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         RestartPreview(*static_cast<App*>(data));
                     }),
                     &app);
    gtk_grid_attach(GTK_GRID(grid), app.previewSound, 1, row++, 1, 1);

    app.status = Label("", 0);
    gtk_label_set_line_wrap(GTK_LABEL(app.status), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(app.status), 50);
    gtk_style_context_add_class(gtk_widget_get_style_context(app.status), "dim-label");
    gtk_box_pack_start(GTK_BOX(side), app.status, FALSE, FALSE, 0);

    GtkWidget* buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_END);
    gtk_box_set_spacing(GTK_BOX(buttons), 6);
    GtkWidget* revert = gtk_button_new_with_mnemonic("_Revert");
    GtkWidget* close = gtk_button_new_with_mnemonic("_Close");
    gtk_container_add(GTK_CONTAINER(buttons), revert);
    gtk_container_add(GTK_CONTAINER(buttons), close);
    gtk_box_pack_end(GTK_BOX(side), buttons, FALSE, FALSE, 0);
    g_signal_connect(
        revert, "clicked",
        G_CALLBACK(+[](GtkWidget*, gpointer data) { Revert(*static_cast<App*>(data)); }), &app);
    g_signal_connect(
        close, "clicked",
        G_CALLBACK(+[](GtkWidget*, gpointer data) { Close(*static_cast<App*>(data)); }), &app);
    g_signal_connect(window, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                         Close(*static_cast<App*>(data));
                         return TRUE; // the window stays until the hack has ended
                     }),
                     &app);
    g_signal_connect(window, "key-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer data) -> gboolean {
                         const bool ctrl = (event->state & GDK_CONTROL_MASK) != 0;
                         if (event->keyval == GDK_KEY_Escape ||
                             (ctrl && (event->keyval == GDK_KEY_w || event->keyval == GDK_KEY_q))) {
                             Close(*static_cast<App*>(data));
                             return TRUE;
                         }
                         return FALSE;
                     }),
                     &app);
    return window;
}

// The hack: the installed one beside this program (bin/ and libexec/xscreensaver/ of
// one prefix), the build's (dist/Quorvane/Pyrelume beside this program), else the one
// of the prefix the build was configured for.
std::string FindHack() {
    namespace fs = std::filesystem;
    std::vector<fs::path> candidates;
    const std::string self = platform::OwnExecutablePath();
    if (!self.empty()) {
        const fs::path folder = fs::path(self).parent_path();
        candidates.push_back(folder.parent_path() / "libexec" / "xscreensaver" / "pyrelume");
        candidates.push_back(folder / "dist" / "Quorvane" / "Pyrelume");
    }
    candidates.emplace_back(PYRELUME_INSTALLED_HACK);
    for (const fs::path& c : candidates)
        if (access(c.c_str(), X_OK) == 0) return c.string();
    return {};
}

} // namespace

// ---------------------------------------------------------------------------
// [main]
// ---------------------------------------------------------------------------
int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::printf("usage: pyrelume-settings\n\n"
                        "The settings of the Pyrelume screensaver, for every host, with a live\n"
                        "preview. They are kept in $XDG_CONFIG_HOME/pyrelume/settings\n"
                        "(~/.config/pyrelume/settings), which the show reads at each start.\n");
            return 0;
        }
        if (arg == "--version") {
            std::printf("pyrelume-settings %s\n", PYRELUME_VERSION);
            return 0;
        }
    }
    // The preview is an X window id handed to the hack.
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "pyrelume-settings: cannot open the display\n");
        return 1;
    }

    App app;
    app.path = UserSettingsPath(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    if (app.path.empty()) {
        std::fprintf(stderr, "pyrelume-settings: neither HOME nor XDG_CONFIG_HOME is set\n");
        return 1;
    }
    app.hack = FindHack();
    app.openingText = ReadText(app.path);
    const SettingsArguments settings = ArgumentsWithSettings(app.path, {});
    ShowCommandLine line;
    std::string error;
    ParseShowCommandLine(settings.args, nullptr, line, error);
    app.openingValues = ValuesOf(line);
    app.touched.assign(Controls().size(), false);

    app.window = BuildWindow(app);
    app.loading = true;
    for (std::size_t i = 0; i < Controls().size(); ++i)
        SetWidgetValue(Controls()[i], app.widgets[i], app.openingValues[i]);
    app.loading = false;
    SetStatus(app, settings.messages.empty() ? "Kept in " + app.path
                                             : "Lines ignored: " + settings.messages.front());
    if (app.hack.empty()) SetStatus(app, "No preview: the pyrelume program was not found");

    auto close = +[](gpointer data) -> gboolean {
        Close(*static_cast<App*>(data));
        return G_SOURCE_CONTINUE;
    };
    g_unix_signal_add(SIGTERM, close, &app);
    g_unix_signal_add(SIGINT, close, &app);

    gtk_widget_show_all(app.window);
    gtk_widget_grab_focus(app.widgets.front());
    // The preview's window exists once the window is shown.
    g_idle_add(
        +[](gpointer data) -> gboolean {
            StartPreview(*static_cast<App*>(data));
            return G_SOURCE_REMOVE;
        },
        &app);
    gtk_main();
    return 0;
}
