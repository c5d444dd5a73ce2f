// The option reader, messages and archive opening shared by pyrekit's commands.
#include "Command.h"
#include "ContentFiles.h"

#include "archive/ArchiveFormat.h"
#include "platform/Process.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace pyrekit {

// Reads a command's arguments one by one, words its messages, and finds and opens its archives. A
// command loops on Next and offers the current argument to readers such as Int, Text and Key,
// joined by ||, with Positional last because it takes whatever reaches it. A reader returns true
// when the argument was its own, even if the value was bad; the message then waits in problem_ and
// ends the loop. The command must therefore test Ok afterwards and return Status, which prints the
// message and gives the exit status.
bool WantsHelp(const std::vector<std::string>& args) {
    for (const std::string& a : args)
        if (a == "-h" || a == "--help") return true;
    return false;
}

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

namespace {

// The writers' and readers' own errors already start with the file they concern; the
// line names it once.
std::string WithoutFile(const std::string& file, const std::string& problem) {
    // Only an exact "file: " at the start is cut: for file a.bas, "a.bas: too short" becomes "too
    // short", while a problem that names another file stays whole.
    const std::string prefix = file + ": ";
    return problem.starts_with(prefix) ? problem.substr(prefix.size()) : problem;
}

} // namespace

int Fail(const std::string& command, const std::string& file, const std::string& problem) {
    std::fprintf(stderr, "pyrekit %s: %s: %s\n", command.c_str(), file.c_str(),
                 WithoutFile(file, problem).c_str());
    // The fixed 1 lets a caller print and leave in one statement, 'return Fail(...)'; UsageError
    // does the same with 2, so scripts can tell a failed file from a wrong command line.
    return 1;
}

void Warn(const std::string& command, const std::string& file, const std::string& problem) {
    std::fprintf(stderr, "pyrekit %s: %s: warning: %s\n", command.c_str(), file.c_str(),
                 WithoutFile(file, problem).c_str());
}

int UsageError(const std::string& command, const std::string& problem) {
    std::fprintf(stderr, "pyrekit %s: %s (see 'pyrekit %s --help')\n", command.c_str(),
                 problem.c_str(), command.c_str());
    return 2;
}

// Makes a record name fit for one line of output: control bytes become \xNN and a backslash is
// doubled, so an escape cannot be confused with the same characters in the name. A name of 'a',
// newline, 'b' prints as a\x0Ab.
std::string Printable(const std::string& name) {
    std::string out;
    // The bytes must be unsigned: as signed chars, those from 0x80 up would be negative, pass the
    // < 0x20 test and be escaped, which would break up UTF-8 names.
    for (unsigned char c : name) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(c));
            out += hex;
        } else {
            out += char(c);
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Options
// ---------------------------------------------------------------------------

namespace {

// %g keeps limits short in messages: 600 prints as "600", where std::to_string would give
// "600.000000".
std::string Shown(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

} // namespace

CommandLine::CommandLine(std::string command, const std::vector<std::string>& args)
    : command_(std::move(command)), args_(args) {}

// Returns false at the end of the arguments and also once a problem is recorded, so the first bad
// argument ends the caller's loop and its message is the one that is kept.
bool CommandLine::Next() {
    if (!Ok() || next_ >= args_.size()) return false;
    current_ = args_[next_++];
    return true;
}

// Accepts both "--ticks 5" and "--ticks=5". True means that the argument was this option, not that
// value was filled in: a missing value also returns true, so callers test Ok before they use it.
bool CommandLine::Matches(const char* name, std::string& value) {
    const std::size_t n = std::strlen(name);
    if (current_ == name) {
        if (next_ >= args_.size()) {
            problem_ = std::string(name) + " needs a value";
            return true;
        }
        // The next argument is taken whatever it looks like, so "--dt -1" hands over "-1" for the
        // range check instead of treating it as an option.
        value = args_[next_++];
        return true;
    }
    // The '=' right after the name keeps options with a common start apart: "--key-file=k" is not
    // "--key", because the character at index 5 is '-'. The size test comes first so that index n
    // exists.
    if (current_.size() > n && current_.compare(0, n, name) == 0 && current_[n] == '=') {
        value = current_.substr(n + 1);
        return true;
    }
    return false;
}

bool CommandLine::Flag(const char* name, bool& on) {
    if (current_ == name) {
        on = true;
        return true;
    }
    // "--name=..." is claimed here with its own message; otherwise it would fall through to
    // Positional and be called an unknown option.
    if (current_.rfind(std::string(name) + "=", 0) == 0) {
        problem_ = std::string(name) + " takes no value";
        return true;
    }
    return false;
}

// Tries each spelling in turn and names the one used in the message. An empty value, as in
// "--out=", is refused like a missing one, and value then keeps what the caller put there.
bool CommandLine::Text(std::initializer_list<const char*> names, std::string& value) {
    for (const char* name : names) {
        std::string text;
        if (!Matches(name, text)) continue;
        if (Ok() && text.empty()) problem_ = std::string(name) + " needs a value";
        if (Ok()) value = text;
        return true;
    }
    return false;
}

// Range limits are inclusive, and value changes only when the whole text is a number within them,
// so the caller's default survives a refused argument.
bool CommandLine::Int(const char* name, long long low, long long high, long long& value) {
    std::string text;
    if (!Matches(name, text)) return false;
    if (!Ok()) return true;
    long long parsed = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, parsed);
    // from_chars stops at the first character it cannot use, so ptr must have reached the end:
    // "12x" parses as 12 but is refused here.
    if (text.empty() || ptr != end || ec == std::errc::invalid_argument) {
        problem_ = std::string(name) + ": '" + text + "' is not a whole number";
    } else if (ec == std::errc::result_out_of_range || parsed > high) {
        problem_ = std::string(name) + ": " + text + " is above " + std::to_string(high);
    } else if (parsed < low) {
        problem_ = std::string(name) + ": " + text + " is below " + std::to_string(low);
    } else {
        value = parsed;
    }
    return true;
}

// Like Int, for finite decimals. lowIncluded false makes the lower limit itself invalid: with low
// 0, "0" is refused as "is not above 0", whereas high is always allowed.
bool CommandLine::Number(const char* name, double low, double high, double& value,
                         bool lowIncluded) {
    std::string text;
    if (!Matches(name, text)) return false;
    if (!Ok()) return true;
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(text.c_str(), &end);
    // strtod also reads "inf" and "nan" and turns "1e999" into infinity; isfinite refuses all
    // three before the comparisons, which a NaN would pass.
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(parsed)) {
        problem_ = std::string(name) + ": '" + text + "' is not a number";
    } else if (parsed > high) {
        problem_ = std::string(name) + ": " + text + " is above " + Shown(high);
    } else if (parsed < low || (!lowIncluded && parsed == low)) {
        problem_ = std::string(name) + ": " + text +
                   (lowIncluded ? " is below " : " is not above ") + Shown(low);
    } else {
        value = parsed;
    }
    return true;
}

// Both ways to give a key fill the same variable, so the later option on the command line wins.
bool CommandLine::Key(std::string& key) {
    std::string value;
    if (Matches("--key", value)) {
        if (Ok() && (value.empty() || value.size() > std::size_t(pyrelume::Archive::MaxKeyLength)))
            problem_ = "--key: the key must be 1 to 57 bytes";
        if (Ok()) key = value;
        return true;
    }
    if (Matches("--key-file", value)) {
        if (!Ok()) return true;
        std::string error;
        if (!ReadKeyFile(value, key, error)) {
            problem_ = error;
            // Remembering the file makes Status report it through Fail with exit status 1, since
            // the command line itself was well formed.
            failedFile_ = value;
        }
        return true;
    }
    return false;
}

bool CommandLine::Positional(std::vector<std::string>& into) {
    // A lone "-" has size 1 and counts as a file name, which lets a command give it a meaning of
    // its own.
    if (current_.size() > 1 && current_[0] == '-')
        problem_ = "unknown option '" + current_ + "'";
    else
        into.push_back(current_);
    return true;
}

// Accepts "IN", "IN OUT" and "IN -o OUT"; a second name becomes the output only when no -o was
// given. False with Ok still true means a wrong number of files, for which the caller words its
// own message.
bool CommandLine::InAndOut(std::string& in, std::string& out) {
    std::vector<std::string> files;
    while (Next())
        Text({"-o", "--out"}, out) || Positional(files);
    if (out.empty() && files.size() == 2) {
        out = files.back();
        files.pop_back();
    }
    if (!Ok() || files.size() != 1) return false;
    in = files[0];
    return true;
}

// Prints at most once: reported_ silences later calls, which still return the same status.
int CommandLine::Status() {
    if (Ok()) return 0;
    if (!reported_) {
        reported_ = true;
        if (!failedFile_.empty()) return Fail(command_, failedFile_, problem_);
        UsageError(command_, problem_);
    }
    return failedFile_.empty() ? 2 : 1;
}

int CommandLine::Problem(const std::string& problem) {
    // An earlier problem from the readers takes precedence over the caller's new one.
    if (Ok()) problem_ = problem;
    return Status();
}

// ---------------------------------------------------------------------------
// Shared pieces
// ---------------------------------------------------------------------------

bool ReadKeyFile(const std::string& path, std::string& key, std::string& error) {
    // On failure key may already hold the file's text, so callers must go by the return value.
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(path, bytes, error)) return false;
    key.assign(bytes.begin(), bytes.end());
    // Drops one line ending, as an editor leaves it: "abc\r\n" becomes "abc". The '\n' has to go
    // first, because it hides the '\r'. Other white space and further line ends belong to the key.
    if (!key.empty() && key.back() == '\n') key.pop_back();
    if (!key.empty() && key.back() == '\r') key.pop_back();
    if (key.empty()) {
        error = "the key file is empty";
        return false;
    }
    if (key.size() > std::size_t(pyrelume::Archive::MaxKeyLength)) {
        error = "key longer than 57 bytes";
        return false;
    }
    return true;
}

bool SplitArchiveName(const std::string& text, std::string& archive, std::string& name) {
    // Splitting at the last colon lets the path contain colons: "a:b.bas:logo" gives archive
    // "a:b.bas" and name "logo". It also means that a record name with a colon cannot be written
    // this way.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
    archive = text.substr(0, colon);
    name = text.substr(colon + 1);
    return true;
}

// Returns 0 with the archive open, or the exit status after printing why not. A missing file, a
// file of another kind and a damaged archive each get their own message.
int OpenArchiveForReading(const std::string& command, const std::string& path,
                          pyrelume::Archive& archive, const std::string& key) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Tested first because on Linux fopen opens a folder for reading and only the read fails,
    // which would be reported as a missing signature.
    if (fs::is_directory(path, ec)) return Fail(command, path, "a folder, not an archive");
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return Fail(command, path, std::strerror(errno));
    std::uint8_t head[4] = {};
    const std::size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    namespace fmt = pyrelume::archive_format;
    if (got < sizeof head || fmt::GetU32(head) != fmt::Signature)
        return Fail(command, path,
                    "not an archive (it does not start with an archive's signature)");
    archive.SetFileName(path);
    archive.SetOpenMode(pyrelume::opReadOnly);
    if (!key.empty()) archive.SetKey(key);
    // Cleared so that the test below sees only an errno set during OpenArchive, not one left by an
    // earlier call.
    errno = 0;
    if (!archive.OpenArchive()) {
        if (errno == ENOENT || errno == EACCES) return Fail(command, path, std::strerror(errno));
        return Fail(command, path, "damaged archive: cannot read the header and record table");
    }
    return 0;
}

// Describes the archive's latest load, so call it before loading anything else. openErrno is the
// errno the caller saved from that load, or 0 for none.
std::string RecordFailure(const pyrelume::Archive& archive, std::int32_t index, int openErrno) {
    using pyrelume::LoadStatus;
    const LoadStatus status = archive.LastLoadStatus();
    std::string text = pyrelume::LoadStatusText(status);
    if (status == LoadStatus::CannotOpen && openErrno != 0)
        text += std::string(": ") + std::strerror(openErrno);
    const pyrelume::RecordInfo* info = archive.RecordInfoAt(index);
    if (info != nullptr && info->Secure) {
        if (archive.KeyLength() == 0)
            text += " (secure record; no key given)";
        else if (status == LoadStatus::BadZlibStream || status == LoadStatus::SizeMismatch ||
                 status == LoadStatus::DigestMismatch)
            text = "wrong key or damaged record (" + text + ")";
    }
    return text;
}

#ifndef PYRELUME_BUILT_ARCHIVE
#define PYRELUME_BUILT_ARCHIVE ""
#endif
#ifndef PYRELUME_INSTALLED_ARCHIVE
#define PYRELUME_INSTALLED_ARCHIVE "/usr/share/pyrelume/Brightmoor.bas"
#endif

// Returns the first candidate that is a regular file, so the order is the priority: the current
// folder, the built archive, places relative to this program, then the installed one. A program at
// /opt/p/bin/pyrekit looks in /opt/p/bin/dist and then in /opt/p/share/pyrelume.
std::optional<std::string> FindDefaultArchive() {
    namespace fs = std::filesystem;
    std::vector<fs::path> candidates = {kDefaultArchiveName};
    if (*PYRELUME_BUILT_ARCHIVE != '\0') candidates.emplace_back(PYRELUME_BUILT_ARCHIVE);
    // Where this program runs from, also when the build or installation was moved.
    const std::string self = pyrelume::platform::OwnExecutablePath();
    if (!self.empty()) {
        const fs::path folder = fs::path(self).parent_path();
        candidates.push_back(folder / "dist" / kDefaultArchiveName);
        candidates.push_back(folder.parent_path() / "share" / "pyrelume" / kDefaultArchiveName);
    }
    candidates.emplace_back(PYRELUME_INSTALLED_ARCHIVE);
    for (const fs::path& candidate : candidates) {
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec)) return candidate.string();
    }
    return std::nullopt;
}

std::string DefaultArchivePath() {
    // With no archive found, the bare name is returned, so that opening it fails with a message
    // that names a file.
    return FindDefaultArchive().value_or(kDefaultArchiveName);
}

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    // Compares the files themselves, so links and different spellings of a path match. A path that
    // does not exist gives false; callers that need equal names caught as well compare the strings
    // too.
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

} // namespace pyrekit
