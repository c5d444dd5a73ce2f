// Form1: the screensaver launcher's decisions, apart from any window or process.
//
// The operating system's screensaver settings start the launcher with one switch in
// Windows screensaver style (/s run, /c configure, /p preview, /a password). For "run" the
// launcher starts the show program, which lies in the subfolder Quorvane of the
// launcher's own folder under the launcher's base name, and ends; for configure, preview
// and password it just ends; for anything else it shows its empty window "Form1" until it
// is closed. Everything here is plain string work plus one injected "start a program"
// call, so tests and fuzzers drive it without a display or a real child.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace pyrelume {

enum class SwitchAction {
    ShowWindow, // no usable switch: the empty window is shown until the user closes it
    End,        // configure, preview, password: end at once, nothing started
    StartShow,  // run: start the show, then end at once
};

// Reads the launcher's first command-line argument (empty when there is none). The first
// character is dropped whatever it is, and only the one after it counts, upper-cased:
// "/c:1234" is C, "/SAVER" and "xs" are S. Total over every input, never throws.
SwitchAction DispatchSwitch(std::string_view firstArgument);

// Where the show lies for a launcher at `launcherPath` (an absolute file path whose
// folders are parted by the platform's `separator`): the launcher's file name loses its
// last four characters (its ".scr") and gains the platform's `executableSuffix`, in the
// subfolder Quorvane of the launcher's folder; the working folder is the launcher's
// folder, since the show looks for its archive there. False when the path names no
// folder or leaves no base name.
bool ShowProgramLocation(std::string_view launcherPath, std::string_view executableSuffix,
                         std::string& programPath, std::string& workingFolder,
                         char separator = '/');

class Form1 {
public:
    // The window the launcher shows when it has nothing else to do.
    static constexpr const char* Caption = "Form1";
    static constexpr int ClientWidth = 339;
    static constexpr int ClientHeight = 213;

    // Starts a program file in a working folder without waiting; returns its process id
    // or -1. The launcher ignores the result either way.
    using StartProgram =
        std::function<int(const std::string& programPath, const std::string& workingFolder)>;

    Form1(std::string launcherPath, std::string executableSuffix, StartProgram startProgram,
          char separator = '/');

    // Runs before the window is ever shown. Returns true when the launcher is to end now
    // with exit code 0 (after starting the show, for the run switch), false when the
    // window is to be shown.
    bool FormCreate(std::string_view firstArgument);

private:
    void StartShow();

    std::string launcherPath_;
    std::string executableSuffix_;
    StartProgram startProgram_;
    char separator_;
};

} // namespace pyrelume
