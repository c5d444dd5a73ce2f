// pyrekit's command table and the one way its commands read options and speak.
//
// Every command:
//   - reads its arguments with CommandLine: "--opt value" and "--opt=value" alike, a
//     number out of range named with its allowed range ("--fps: 100 is above 50");
//   - reports a failure as one line "pyrekit CMD: FILE: problem" on stderr and exits 1,
//     a usage error as "pyrekit CMD: problem (see 'pyrekit CMD --help')" with exit 2;
//   - has a help text that ends with one example (the dispatcher prints both).
#pragma once

#include "archive/Archive.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace pyrekit {

// Runs a subcommand with the arguments after its name. Returns the exit status:
// 0 success, 1 failure, 2 usage error.
using CommandFn = int (*)(const std::vector<std::string>& args);

struct Command {
    const char* name;    // e.g. "list" or "fx simulate"
    const char* summary; // one line for the overview
    CommandFn run;
    // The text of --help (usage line first) and one example command line printed
    // after it. A command without them answers --help itself.
    std::string (*help)() = nullptr;
    const char* example = nullptr;
};

// Defined by each command group (ArchiveCommands.cpp, FxCommands.cpp, ...).
const std::vector<Command>& ArchiveCommands();
const std::vector<Command>& FxCommands();
const std::vector<Command>& ContentCommands();
const std::vector<Command>& ImageCommands();
const std::vector<Command>& ShowCommands();

// True when args holds -h or --help.
bool WantsHelp(const std::vector<std::string>& args);

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

// "pyrekit CMD: FILE: problem" on stderr; returns 1. A problem that already starts with
// "FILE: " (a reader's or writer's own error) names the file once.
int Fail(const std::string& command, const std::string& file, const std::string& problem);
// "pyrekit CMD: FILE: warning: problem" on stderr.
void Warn(const std::string& command, const std::string& file, const std::string& problem);
// "pyrekit CMD: problem (see 'pyrekit CMD --help')" on stderr; returns 2.
int UsageError(const std::string& command, const std::string& problem);

// Names come from files: control characters and backslashes are escaped so that one
// entry stays one line and a name cannot move the terminal's cursor.
std::string Printable(const std::string& name);

// ---------------------------------------------------------------------------
// Options
// ---------------------------------------------------------------------------

// Walks a command's arguments once. Each Take* call looks at the current argument and
// returns true when it was that option (taking its value), also when the value was
// wrong: the first problem is kept, Next() then stops and Status() answers 2.
//
//     CommandLine line("capture", args);
//     while (line.Next())
//         line.Number("--fps", 0, 50, fps, false) || line.Text({"-o", "--out"}, out) ||
//             line.Positional(files);
//     if (!line.Ok()) return line.Status();
class CommandLine {
public:
    CommandLine(std::string command, const std::vector<std::string>& args);

    // Moves to the next argument; false at the end or once a problem was found.
    bool Next();

    // A switch without a value.
    bool Flag(const char* name, bool& on);
    // An option with a text value; names such as {"-o", "--out"}.
    bool Text(std::initializer_list<const char*> names, std::string& value);
    // A whole number in low..high.
    bool Int(const char* name, long long low, long long high, long long& value);
    // A finite number in low..high; with lowIncluded false it must lie above low.
    bool Number(const char* name, double low, double high, double& value, bool lowIncluded = true);
    // The reader's key: --key KEY (visible in the process list) or --key-file FILE.
    bool Key(std::string& key);
    // Anything else: a positional argument, or an unknown option (a problem).
    bool Positional(std::vector<std::string>& into);

    // Walks the rest as "IN OUT" or "IN -o OUT" (the output may be left out). False
    // when a problem was found or there is not exactly one IN.
    bool InAndOut(std::string& in, std::string& out);

    bool Ok() const { return problem_.empty(); }
    // 2 for a usage problem, 1 when a file named by an option could not be read.
    int Status();
    // Records a usage problem found after the walk and returns Status().
    int Problem(const std::string& problem);
    const std::string& Name() const { return command_; }

private:
    bool Matches(const char* name, std::string& value);

    std::string command_;
    const std::vector<std::string>& args_;
    std::size_t next_ = 0;
    std::string current_;
    std::string problem_;
    std::string failedFile_; // set when the problem is a file's (exit 1)
    bool reported_ = false;
};

// ---------------------------------------------------------------------------
// Shared pieces of the commands
// ---------------------------------------------------------------------------

// A key read from a file: its bytes without one trailing line break, 1 to 57 bytes.
bool ReadKeyFile(const std::string& path, std::string& key, std::string& error);

// "ARCHIVE:NAME" split at its last colon; false when either part is empty.
bool SplitArchiveName(const std::string& text, std::string& archive, std::string& name);

// Opens an archive for reading. On failure prints the one message every command gives
// for it ("No such file or directory", "not an archive (...)") and returns 1; else 0.
int OpenArchiveForReading(const std::string& command, const std::string& path,
                          pyrelume::Archive& archive, const std::string& key = "");

// Why a record did not load, with a hint for secure records (no key, or a wrong one).
std::string RecordFailure(const pyrelume::Archive& archive, std::int32_t index, int openErrno);

// The archive a command reads when none is given: the first file there is of
// Brightmoor.bas in the current folder, the one this tool was built with, dist/ beside
// this program (its build folder), share/pyrelume/ beside this program's folder (an
// installation under any prefix) and the installed one. None when there is none.
std::optional<std::string> FindDefaultArchive();
// The name a command uses (and its help shows) when no default archive is there.
inline constexpr const char* kDefaultArchiveName = "Brightmoor.bas";
// The archive a command reads when none is given: the one found, else the bare name
// (which the command then reports as missing).
std::string DefaultArchivePath();

// True when both names lead to the same existing file (links and "./" included).
bool SameFile(const std::string& a, const std::string& b);

} // namespace pyrekit
