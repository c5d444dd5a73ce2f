// SettingsFile: settings file lines turned into the show's arguments.
#include "show/SettingsFile.h"

#include "platform/SettingsFolder.h"
#include "show/ShowCommandLine.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

namespace pyrelume {

namespace {

// A settings file is a few lines; anything much longer is no settings file, and a show
// must not read a huge one at every start.
constexpr std::size_t kMaxFileBytes = 64 * 1024;

enum class Kind { Value, Switch };

// A Value setting hands its text on as `--name=value`; a Switch accepts only the on and off words
// and becomes a bare flag or nothing. FindSetting, KnownNames and SettingNames all walk this one
// table, so a new row reaches lookup, messages and the list of names together.
struct Setting {
    const char* name;
    Kind kind;
};

// The show's options a user may set; the host's own (window, archive) stay on the
// command line.
constexpr Setting kSettings[] = {
    {"fps-cap", Kind::Value},    {"volume", Kind::Value},        {"seed", Kind::Value},
    {"fps", Kind::Switch},       {"burst-sounds", Kind::Switch}, {"smooth", Kind::Switch},
    {"resolution", Kind::Value}, {"renderer", Kind::Value},      {"letterbox", Kind::Switch},
    {"vsync", Kind::Switch},
};

// Carriage returns count as blanks, so a file with CRLF line ends reads the same as one with plain
// newlines. The result is a view into the caller's text, not a copy.
std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Text from the file, quoted on one line: control bytes as \xNN.
std::string Quoted(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        // Without the unsigned cast, bytes from 0x80 up could be negative where char is signed and
        // be escaped as control bytes; this way UTF-8 text stays readable in the message.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        } else {
            out += c;
        }
    }
    return out + "'";
}

// One of three outcomes: a usable setting, a malformed line with its reason, or a blank or comment
// with neither. The views point into the text given to ReadLine and must not outlive it.
struct Line {
    bool setting = false; // false: blank or a comment
    std::string_view name, value;
    std::string malformed; // why it is no `name = value` line
};

Line ReadLine(std::string_view raw) {
    Line line;
    const std::string_view text = Trim(raw);
    // '#' opens a comment only at the start of a line: `volume = 30 # low` gives the value `30 #
    // low`.
    if (text.empty() || text.front() == '#') return line;
    // The first '=' splits the line, so a value may itself contain one: `a = b=c` gives `a` and
    // `b=c`.
    const auto eq = text.find('=');
    if (eq == std::string_view::npos) {
        line.malformed = Quoted(text) + " is not 'name = value'";
        return line;
    }
    line.name = Trim(text.substr(0, eq));
    line.value = Trim(text.substr(eq + 1));
    if (line.name.empty()) {
        line.malformed = "no name before '='";
    } else if (line.value.empty()) {
        line.malformed = std::string(line.name) + ": no value after '='";
    } else {
        line.setting = true;
    }
    return line;
}

const Setting* FindSetting(std::string_view name) {
    for (const Setting& s : kSettings)
        if (name == s.name) return &s;
    return nullptr;
}

std::string KnownNames() {
    std::string names;
    for (const Setting& s : kSettings)
        names += std::string(names.empty() ? "" : ", ") + s.name;
    return names;
}

// The arguments of one setting, or an error.
std::optional<std::vector<std::string>>
SettingArguments(const Setting& setting, std::string_view value, std::string& error) {
    const std::string name = setting.name;
    std::vector<std::string> args;
    if (setting.kind == Kind::Switch) {
        const bool on = value == "on" || value == "yes" || value == "true" || value == "1";
        const bool off = value == "off" || value == "no" || value == "false" || value == "0";
        if (!on && !off) {
            error = name + ": " + Quoted(value) + " is neither on nor off";
            return std::nullopt;
        }
        if (on) args.push_back("--" + name);
        if (off && name == "smooth") args.push_back("--no-smooth");
    } else {
        args.push_back("--" + name + "=" + std::string(value));
    }
    // The show's parser is the one judge of values.
    ShowCommandLine line;
    // Each setting is parsed on its own and the parsed result is thrown away; only the verdict and
    // the error text are used. One refused value therefore costs its own line and no other.
    if (!ParseShowCommandLine(args, nullptr, line, error)) {
        // Drops the dashes from a message that starts with an option, so it names the setting as
        // the file spells it.
        if (error.rfind("--", 0) == 0) error.erase(0, 2);
        return std::nullopt;
    }
    return args;
}

} // namespace

const std::vector<std::string>& SettingNames() {
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (const Setting& s : kSettings)
            list.emplace_back(s.name);
        return list;
    }();
    return names;
}

SettingsArguments SettingsFileArguments(std::string_view text, const std::string& path) {
    SettingsArguments result;
    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        const auto end = text.find('\n');
        // With no newline left, end is npos and substr takes the whole rest, so an unterminated
        // last line still counts.
        const std::string_view raw = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        const Line line = ReadLine(raw);
        // Stays empty for blank lines and comments, which is how they pass the check below without
        // a message.
        std::string error = line.malformed;
        if (line.setting) {
            if (const Setting* setting = FindSetting(line.name)) {
                if (auto args = SettingArguments(*setting, line.value, error)) {
                    result.args.insert(result.args.end(), args->begin(), args->end());
                    continue;
                }
            } else {
                error = "unknown setting " + Quoted(line.name) + " (known: " + KnownNames() + ")";
            }
        }
        if (!error.empty())
            result.messages.push_back(path + ":" + std::to_string(number) + ": " + error +
                                      "; line ignored");
    }
    return result;
}

std::string UserSettingsPath(const char* xdgConfigHome, const char* home) {
    const std::string folder = platform::XdgSettingsFolder(xdgConfigHome, home);
    return folder.empty() ? folder : folder + "/settings";
}

std::string UserSettingsPath() {
    const std::string folder = platform::UserSettingsFolder();
    return folder.empty() ? folder : (std::filesystem::path(folder) / "settings").string();
}

SettingsArguments ReadSettingsFile(const std::string& path) {
    namespace fs = std::filesystem;
    SettingsArguments result;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // Tested before ec, because a missing file may set ec as well and must stay silent.
    if (status.type() == fs::file_type::not_found) return result;
    // A fifo in its place would block the show's start for ever.
    if (ec || status.type() != fs::file_type::regular) {
        result.messages.push_back(path + ": not a file; settings ignored");
        return result;
    }
    std::ifstream in(path, std::ios::binary);
    // One byte more than the limit: a file of exactly 65536 bytes is accepted, while a longer one
    // fills the extra byte and is refused without reading the rest.
    std::string text(kMaxFileBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Reading a file shorter than the buffer sets both the fail and end-of-file bits, so failure
    // alone is no error; a file that did not open fails without end-of-file.
    if (in.bad() || (!in && !in.eof())) {
        result.messages.push_back(path + ": cannot be read; settings ignored");
        return result;
    }
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxFileBytes) {
        result.messages.push_back(path + ": longer than " + std::to_string(kMaxFileBytes) +
                                  " bytes; settings ignored");
        return result;
    }
    return SettingsFileArguments(text, path);
}

SettingsArguments ArgumentsWithSettings(const std::string& path,
                                        const std::vector<std::string>& commandLine) {
    SettingsArguments result;
    if (!path.empty()) result = ReadSettingsFile(path);
    result.args.insert(result.args.end(), commandLine.begin(), commandLine.end());
    return result;
}

std::string WithSettings(std::string_view text,
                         const std::vector<std::pair<std::string, std::string>>& values) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        lines.emplace_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    for (const auto& [name, value] : values) {
        std::vector<std::size_t> found;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // Parsed afresh for each pair, since earlier pairs may have added or removed lines.
            // Comments and malformed lines never match, so they survive.
            const Line line = ReadLine(lines[i]);
            if (line.setting && line.name == name) found.push_back(i);
        }
        const std::string written = name + " = " + value;
        if (found.empty()) {
            lines.push_back(written);
            continue;
        }
        lines[found.back()] = written;
        found.pop_back();
        for (auto i = found.rbegin(); i != found.rend(); ++i)
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*i));
    }
    std::string out;
    // Every line gets a newline, so the result ends with one even if the text did not.
    for (const std::string& line : lines)
        out += line + "\n";
    return out;
}

} // namespace pyrelume
