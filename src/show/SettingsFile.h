// SettingsFile: the user's settings, one file for every way the show runs.
//
// $XDG_CONFIG_HOME/pyrelume/settings (else ~/.config/pyrelume/settings; on Windows
// %APPDATA%\Pyrelume\settings) holds lines `name = value`, named as the show's long
// options without dashes: `volume = 30`, `fps-cap = 20`, `burst-sounds = on`,
// `smooth = off`. Blank lines and lines starting with '#' are skipped. Each line becomes
// command-line arguments, checked by the show's own command-line parser, and the file's
// arguments go before the host's, so an option the host gives wins. A line that is
// malformed, names no setting or holds a value the parser refuses is one message naming
// the file and the line, and is ignored: a bad line never stops a show. Switches are on
// or off; "off" adds nothing (the options that take none are off by default), except
// smooth, whose off is --no-smooth.
//
// The show only reads this file. The settings window writes it (WithSettings keeps the
// user's other lines as they were).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pyrelume {

struct SettingsArguments {
    std::vector<std::string> args;     // to go before the command line's
    std::vector<std::string> messages; // "FILE:LINE: what is wrong", one per ignored line
};

// The names a settings file may hold, in the order the settings window shows them.
const std::vector<std::string>& SettingNames();

// The arguments of a settings file's text; `path` names the file in the messages.
SettingsArguments SettingsFileArguments(std::string_view text, const std::string& path);

// Where the user's settings file is by the rule of Linux desktops:
// $XDG_CONFIG_HOME/pyrelume/settings when that is an absolute path, else
// $HOME/.config/pyrelume/settings; empty with neither.
std::string UserSettingsPath(const char* xdgConfigHome, const char* home);

// Where it is on the system the show runs on: the file "settings" in the platform's
// settings folder (the rule above on Linux, %APPDATA%\Pyrelume on Windows); empty when
// the environment names none.
std::string UserSettingsPath();

// Reads the file at path. No file: no arguments and no message. Something that is not a
// readable file in its place (a folder, a device): one message, no arguments.
SettingsArguments ReadSettingsFile(const std::string& path);

// The show's arguments: the file's at path (none when path is empty), then the command
// line's, which so win; with the messages of the file's ignored lines.
SettingsArguments ArgumentsWithSettings(const std::string& path,
                                        const std::vector<std::string>& commandLine);

// text with each (name, value) set: the last line of that name rewritten, earlier ones
// dropped, a new line at the end where there was none. Comments, unknown names and the
// other settings stay as they were.
std::string WithSettings(std::string_view text,
                         const std::vector<std::pair<std::string, std::string>>& values);

} // namespace pyrelume
