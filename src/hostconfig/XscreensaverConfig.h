// XscreensaverConfig: adds our hack to, or removes it from, the `programs:` list of an
// xscreensaver preferences file (~/.xscreensaver), as text in and text out.
//
// The file is a resource file: `name: value` lines, `#` and `!` comments, and values
// continued over several lines by a trailing backslash. The `programs:` value is a list of
// entries separated by the two characters `\n`, one entry per line in the files that
// xscreensaver-settings writes:
//
//     [-] [VISUAL:] ["Pretty name"] command args
//
// A leading `-` keeps an entry out of random mode; `GL:` makes the daemon create a GL
// window. Our entry is any entry whose command is `pyrelume` (bare or as a path), with or
// without options, since the settings dialog stores the user's choices in the entry.
//
// Edits touch as little as they can: an added entry becomes a new line at the end of the
// list (appending keeps every index stable, and `selected:` is an index into this list), a
// removed entry's lines are dropped, and every other line keeps its bytes. The one other
// change is `selected:` itself, moved down when a removed entry lay before the hack it
// names, so that the user's chosen hack stays chosen. When a file has no `programs:`
// setting, a list holding only our entry is appended: xscreensaver merges the hacks of its
// system list into a user's list that lacks them, so nothing else is lost.
//
// No file access here; XscreensaverFile reads and replaces the file.
#pragma once

#include <string>
#include <string_view>

namespace pyrelume::hostconfig {

// The program name of our hack as the hosts run it (xscreensaver puts its hack folder first
// on PATH).
inline constexpr std::string_view kHackProgram = "pyrelume";

// The entry we add: a GL window, drawn on the window the daemon gives.
inline constexpr std::string_view kEntry = "GL: pyrelume --root";

// What an edit found and did.
enum class EditOutcome {
    Added,           // our entry was appended to the list
    AlreadyPresent,  // add: an entry of ours is there and in random mode; nothing changed
    AlreadyDisabled, // add: an entry of ours is there, kept out of random mode by `-`;
                     // nothing changed (the user chose that)
    Removed,         // remove: every entry of ours was removed
    NotPresent,      // remove: no entry of ours; nothing changed
};

struct EditResult {
    bool ok = false; // false: the text could not be parsed
    EditOutcome outcome = EditOutcome::NotPresent;
    std::string text;  // the new contents (the input when unchanged)
    int errorLine = 0; // 1-based line of the problem, 0 for none
    std::string error; // what is wrong (without file name or line)

    bool Changed() const {
        return outcome == EditOutcome::Added || outcome == EditOutcome::Removed;
    }
};

// Adds our entry `GL: pyrelume --root` unless an entry of ours is already there (enabled
// or disabled: a disabled entry is left as the user chose).
EditResult AddPyrelumeEntry(std::string_view text);

// Removes every entry of ours, enabled or disabled, with or without options.
EditResult RemovePyrelumeEntries(std::string_view text);

// The contents of a new preferences file that holds only our entry; xscreensaver fills in
// every other setting and its own hacks.
std::string MinimalPreferencesFile();

} // namespace pyrelume::hostconfig
