#include "hostconfig/XscreensaverConfig.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <optional>
#include <set>
#include <vector>

// Sections: lines, settings (logical lines), the programs list, edits.

namespace pyrelume::hostconfig {
namespace {

// The line we append, laid out as xscreensaver-settings lays out its own: the visual at the
// left, the command at the fifth tab stop, the `\n` separator and the continuation at the
// right.
constexpr std::string_view kEntryLine = "  GL: \t\t\t\tpyrelume --root\t\t\t\t    \\n\\";
constexpr std::string_view kProgramsLine = "programs:\t\t\t\t\t\t\t\t      \\";

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// ---------------------------------------------------------------------------
// Lines: the file as physical lines, each with its terminator, so that an untouched
// line is written back with exactly its bytes.
// ---------------------------------------------------------------------------
struct Line {
    std::string content; // without the newline
    bool newline = false;

    bool Continues() const { return !content.empty() && content.back() == '\\'; }
};

std::vector<Line> SplitLines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            lines.push_back({std::string(text.substr(start)), false});
            break;
        }
        lines.push_back({std::string(text.substr(start, nl - start)), true});
        start = nl + 1;
    }
    return lines;
}

std::string JoinLines(const std::vector<Line>& lines) {
    std::string out;
    for (const Line& l : lines) {
        out += l.content;
        if (l.newline) out += '\n';
    }
    return out;
}

// ---------------------------------------------------------------------------
// The programs list: its entries and the physical lines they occupy.
// ---------------------------------------------------------------------------
struct Entry {
    int index = 0;     // position in the list, as `selected:` counts
    int firstLine = 0; // physical lines (0-based) holding its text
    int lastLine = 0;
    bool disabled = false;
    bool ours = false;
};

struct ProgramsList {
    int firstLine = 0; // the `programs:` line
    int lastLine = 0;  // the last line of its continuation
    std::vector<Entry> entries;
    bool endsWithSeparator = true; // the value is empty or its last entry ends with `\n`
    // For every physical line of the list, the entries with text on it (-1: the name).
    std::vector<std::set<int>> owners;
};

struct Selected {
    int line = -1; // physical line of a one-line `selected:` setting
    std::size_t digitsBegin = 0, digitsEnd = 0;
    long value = -1;
};

struct Parsed {
    std::vector<Line> lines;
    std::optional<ProgramsList> programs;
    Selected selected;
    int errorLine = 0;
    std::string error;
};

bool Fail(Parsed& p, int line0, std::string message) {
    p.errorLine = line0 + 1;
    p.error = std::move(message);
    return false;
}

// Reads one entry's text: [-] [VISUAL:] ["Pretty name"] command args.
bool ParseEntry(std::string_view text, Entry& entry, std::string& error) {
    std::string_view s = Trim(text);
    if (!s.empty() && s.front() == '-') {
        entry.disabled = true;
        s = Trim(s.substr(1));
    }
    std::size_t j = 0;
    while (j < s.size() &&
           (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_' || s[j] == '-'))
        ++j;
    if (j > 0 && j < s.size() && s[j] == ':') s = Trim(s.substr(j + 1));
    if (!s.empty() && s.front() == '"') {
        const std::size_t close = s.find('"', 1);
        if (close == std::string_view::npos) {
            error = "a programs entry's quoted name has no closing quote";
            return false;
        }
        s = Trim(s.substr(close + 1));
    }
    if (s.empty()) {
        error = "a programs entry has no command";
        return false;
    }
    std::size_t end = 0;
    while (end < s.size() && !IsSpace(s[end]))
        ++end;
    std::string_view program = s.substr(0, end);
    const std::size_t slash = program.rfind('/');
    if (slash != std::string_view::npos) program.remove_prefix(slash + 1);
    entry.ours = program == kHackProgram;
    return true;
}

bool ParseProgramsList(Parsed& p, int first, int last, std::size_t valueStart) {
    ProgramsList list;
    list.firstLine = first;
    list.lastLine = last;
    list.owners.resize(std::size_t(last - first + 1));
    list.owners[0].insert(-1);

    // The value with the continuations removed, and the physical line of each character.
    std::string value;
    std::vector<int> owner;
    for (int i = first; i <= last; ++i) {
        std::string_view c = p.lines[std::size_t(i)].content;
        if (i == first) c.remove_prefix(valueStart);
        if (p.lines[std::size_t(i)].Continues()) c.remove_suffix(1);
        value += c;
        owner.insert(owner.end(), c.size(), i);
    }

    std::size_t start = 0;
    int index = 0;
    while (start <= value.size()) {
        std::size_t sep = value.find("\\n", start);
        const std::size_t end = sep == std::string::npos ? value.size() : sep;
        std::size_t a = start, b = end;
        while (a < b && IsSpace(value[a]))
            ++a;
        while (b > a && IsSpace(value[b - 1]))
            --b;
        if (a < b) {
            Entry e;
            e.index = index++;
            e.firstLine = owner[a];
            e.lastLine = owner[b - 1];
            std::string error;
            if (!ParseEntry(std::string_view(value).substr(a, b - a), e, error))
                return Fail(p, e.firstLine, error);
            for (std::size_t k = a; k < b; ++k)
                if (!IsSpace(value[k])) list.owners[std::size_t(owner[k] - first)].insert(e.index);
            list.entries.push_back(e);
            list.endsWithSeparator = sep != std::string::npos;
        }
        if (sep == std::string::npos) break;
        start = sep + 2;
    }
    p.programs = std::move(list);
    return true;
}

// ---------------------------------------------------------------------------
// Settings: logical lines (a line and its continuations) as blank lines, comments or
// `name: value` settings.
// ---------------------------------------------------------------------------
bool Parse(std::string_view text, Parsed& p) {
    if (text.find('\0') != std::string_view::npos)
        return Fail(p, int(std::count(text.begin(), text.begin() + long(text.find('\0')), '\n')),
                    "holds a NUL byte: not a text file");
    p.lines = SplitLines(text);
    const int n = int(p.lines.size());
    for (int first = 0; first < n;) {
        int last = first;
        while (last + 1 < n && p.lines[std::size_t(last)].Continues())
            ++last;
        const std::string& head = p.lines[std::size_t(first)].content;
        const std::string_view trimmed = Trim(head);
        if (trimmed.empty() || trimmed.front() == '#' || trimmed.front() == '!') {
            first = last + 1;
            continue;
        }
        const std::size_t colon = head.find(':');
        if (colon == std::string::npos)
            return Fail(p, first, "neither a 'name: value' setting, a comment nor a blank line");
        const std::string_view name = Trim(std::string_view(head).substr(0, colon));
        if (name == "programs") {
            if (p.programs)
                return Fail(p, first,
                            "a second 'programs:' setting (the first is on line " +
                                std::to_string(p.programs->firstLine + 1) + ")");
            if (!ParseProgramsList(p, first, last, colon + 1)) return false;
        } else if (name == "selected" && first == last) {
            std::size_t a = colon + 1;
            while (a < head.size() && IsSpace(head[a]))
                ++a;
            std::size_t b = a;
            while (b < head.size() && std::isdigit(static_cast<unsigned char>(head[b])))
                ++b;
            if (b > a && b - a < 9 && Trim(std::string_view(head).substr(b)).empty())
                p.selected = {first, a, b, std::stol(head.substr(a, b - a))};
        }
        first = last + 1;
    }
    return true;
}

EditResult Failed(const Parsed& p) {
    EditResult r;
    r.ok = false;
    r.errorLine = p.errorLine;
    r.error = p.error;
    return r;
}

} // namespace

// ---------------------------------------------------------------------------
// Edits
// ---------------------------------------------------------------------------
std::string MinimalPreferencesFile() {
    std::string out = "# XScreenSaver Preferences File\n"
                      "# Written by pyrelume-xscreensaver: the hacks of the system list and\n"
                      "# every setting not named here keep xscreensaver's defaults.\n\n";
    out += kProgramsLine;
    out += '\n';
    out += kEntryLine;
    out += "\n\n";
    return out;
}

EditResult AddPyrelumeEntry(std::string_view text) {
    Parsed p;
    if (!Parse(text, p)) return Failed(p);
    EditResult r;
    r.ok = true;
    r.text = std::string(text);

    if (!p.programs) {
        // A new list at the end; a blank line first also ends a setting left continued at
        // the very end of the file.
        if (!r.text.empty()) {
            if (r.text.back() != '\n') r.text += '\n';
            r.text += '\n';
        }
        r.text += std::string(kProgramsLine) + "\n" + std::string(kEntryLine) + "\n\n";
        r.outcome = EditOutcome::Added;
        return r;
    }

    const ProgramsList& list = *p.programs;
    bool anyOurs = false, anyEnabled = false;
    for (const Entry& e : list.entries) {
        if (!e.ours) continue;
        anyOurs = true;
        anyEnabled = anyEnabled || !e.disabled;
    }
    if (anyOurs) {
        r.outcome = anyEnabled ? EditOutcome::AlreadyPresent : EditOutcome::AlreadyDisabled;
        return r;
    }

    std::vector<Line>& lines = p.lines;
    const Line ours{(list.endsWithSeparator ? "" : "\\n") + std::string(kEntryLine), true};
    Line& last = lines[std::size_t(list.lastLine)];
    if (list.lastLine > list.firstLine && Trim(last.content).empty() && !last.Continues()) {
        // The usual layout: the list ends with a blank line after its last `\n\`.
        lines.insert(lines.begin() + list.lastLine, ours);
    } else {
        // The list's last line holds text (or continues to the end of the file): it has to
        // continue onto our line, which a blank line then ends.
        if (!last.Continues()) last.content += '\\';
        last.newline = true;
        lines.insert(lines.begin() + list.lastLine + 1, {ours, Line{"", true}});
    }
    r.text = JoinLines(lines);
    r.outcome = EditOutcome::Added;
    return r;
}

EditResult RemovePyrelumeEntries(std::string_view text) {
    Parsed p;
    if (!Parse(text, p)) return Failed(p);
    EditResult r;
    r.ok = true;
    r.text = std::string(text);
    if (!p.programs) {
        r.outcome = EditOutcome::NotPresent;
        return r;
    }
    const ProgramsList& list = *p.programs;

    std::set<int> oursIndex;
    std::set<int> dropLines;
    for (const Entry& e : list.entries) {
        if (!e.ours) continue;
        oursIndex.insert(e.index);
        for (int l = e.firstLine; l <= e.lastLine; ++l)
            dropLines.insert(l);
    }
    if (oursIndex.empty()) {
        r.outcome = EditOutcome::NotPresent;
        return r;
    }
    for (int l : dropLines) {
        for (int owner : list.owners[std::size_t(l - list.firstLine)]) {
            if (owner >= 0 && oursIndex.count(owner)) continue;
            r.ok = false;
            r.errorLine = l + 1;
            r.error = "the Pyrelume entry shares this line with " +
                      std::string(owner < 0 ? "the 'programs:' name" : "another entry") +
                      "; remove it by hand";
            r.text.clear();
            return r;
        }
    }

    std::vector<Line>& lines = p.lines;
    // Keep the user's chosen hack chosen: entries removed before it move it down.
    if (p.selected.line >= 0) {
        long before = 0;
        for (int i : oursIndex)
            if (i < p.selected.value) ++before;
        if (before > 0) {
            std::string& s = lines[std::size_t(p.selected.line)].content;
            s.replace(p.selected.digitsBegin, p.selected.digitsEnd - p.selected.digitsBegin,
                      std::to_string(p.selected.value - before));
        }
    }
    for (auto it = dropLines.rbegin(); it != dropLines.rend(); ++it) {
        if (*it == list.lastLine && !lines[std::size_t(*it)].Continues()) {
            // The list's last line ends the continuation of the lines before it: it stays,
            // emptied, so that the setting after the list stays a setting of its own.
            lines[std::size_t(*it)].content.clear();
        } else {
            lines.erase(lines.begin() + *it);
        }
    }
    r.text = JoinLines(lines);
    r.outcome = EditOutcome::Removed;
    return r;
}

} // namespace pyrelume::hostconfig
