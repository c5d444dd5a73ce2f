// pyrekit's archive commands: list, extract, verify, pack and add.
//
// They read through the show's own reader (Archive), so what they accept is what the
// show accepts, and write through ArchiveWriter, which replaces a file only once the
// new one is complete. Failures are one line on stderr naming the file and the
// problem, exit status 1; usage errors exit 2.
//
// Keys: --key/--secure take the key on the command line, where other local users can
// see it in the process list; --key-file/--secure-key-file read it from a file instead
// (its bytes, without one trailing line break).
#include "Command.h"

#include "archive/Archive.h"
#include "archive/ArchiveWriter.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace pyrekit {

namespace {

using pyrelume::Archive;
using pyrelume::ArchiveWriter;
using pyrelume::LoadStatus;
using pyrelume::RecordOptions;

// ---------------------------------------------------------------------------
// Reporting
// ---------------------------------------------------------------------------

int Fail(const char* command, const std::string& file, const std::string& problem) {
    std::fprintf(stderr, "pyrekit %s: %s: %s\n", command, file.c_str(), problem.c_str());
    return 1;
}

int UsageError(const char* command, const std::string& problem) {
    std::fprintf(stderr, "pyrekit %s: %s (see 'pyrekit %s --help')\n", command, problem.c_str(),
                 command);
    return 2;
}

// Names come from the file: control characters and backslashes are escaped so that
// one entry stays one line and a name cannot move the terminal's cursor.
std::string Printable(const std::string& name) {
    std::string out;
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

// Progress for long runs goes to stderr, and only when someone watches it.
class Progress {
public:
    Progress(const char* command, std::size_t total)
        : command(command), total(total), shown(total > 1 && isatty(2) == 1) {}
    void Step(std::size_t done) {
        if (shown) std::fprintf(stderr, "\rpyrekit %s: %zu/%zu", command, done, total);
    }
    ~Progress() {
        if (shown) std::fprintf(stderr, "\n");
    }

private:
    const char* command;
    std::size_t total;
    bool shown;
};

// ---------------------------------------------------------------------------
// Arguments
// ---------------------------------------------------------------------------

// Reads a whole input file; a record holds at most 2^31 - 1 bytes.
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    bytes.clear();
    std::uint8_t chunk[65536];
    bool ok = true;
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, file);
        if (bytes.size() + got > std::size_t(std::numeric_limits<std::int32_t>::max())) {
            error = "file too large for an archive record";
            ok = false;
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (got < sizeof chunk) {
            if (std::ferror(file)) {
                error = std::strerror(errno);
                ok = false;
            }
            break;
        }
    }
    std::fclose(file);
    return ok;
}

// A key read from a file: its bytes without one trailing line break.
bool ReadKeyFile(const std::string& path, std::string& key, std::string& error) {
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(path, bytes, error)) return false;
    key.assign(bytes.begin(), bytes.end());
    if (!key.empty() && key.back() == '\n') key.pop_back();
    if (!key.empty() && key.back() == '\r') key.pop_back();
    if (key.empty()) {
        error = "the key file is empty";
        return false;
    }
    if (key.size() > std::size_t(Archive::MaxKeyLength)) {
        error = "key longer than 57 bytes";
        return false;
    }
    return true;
}

// The reader's key options: --key KEY or --key-file FILE. Returns 0 when args[i] was
// not one of them, -1 when it was and was taken, or an exit status for an error.
int TakeReadKey(const char* command, const std::vector<std::string>& args, std::size_t& i,
                std::string& key) {
    std::string value;
    bool missing = false;
    if (TakeOption(args, i, "--key", value, missing)) {
        if (missing) return UsageError(command, "--key needs a value");
        if (value.empty() || value.size() > std::size_t(Archive::MaxKeyLength))
            return UsageError(command, "the key must be 1 to 57 bytes");
        key = value;
        return -1;
    }
    if (TakeOption(args, i, "--key-file", value, missing)) {
        if (missing) return UsageError(command, "--key-file needs a file");
        std::string error;
        if (!ReadKeyFile(value, key, error)) return Fail(command, value, error);
        return -1;
    }
    return 0;
}

std::string LoadFailure(const Archive& archive, int openErrno) {
    std::string text = pyrelume::LoadStatusText(archive.LastLoadStatus());
    if (archive.LastLoadStatus() == LoadStatus::CannotOpen && openErrno != 0)
        text += std::string(": ") + std::strerror(openErrno);
    return text;
}

// Why a record failed, with a hint when it is secure and no key was given.
std::string RecordFailure(const Archive& archive, std::int32_t index, int openErrno) {
    std::string text = LoadFailure(archive, openErrno);
    const pyrelume::RecordInfo* info = archive.RecordInfoAt(index);
    if (info != nullptr && info->Secure && archive.KeyLength() == 0)
        text += " (secure record; no key given)";
    return text;
}

// ---------------------------------------------------------------------------
// list
// ---------------------------------------------------------------------------

const char* const ListHelp =
    "usage: pyrekit list ARCHIVE\n"
    "\n"
    "Prints one line per entry of the archive's record table, tab-separated:\n"
    "index, name, type, original size, stored size, and 'secure' or 'plain'.\n"
    "Control characters and backslashes in names are shown as \\xNN and \\\\.\n";

int List(const std::vector<std::string>& args) {
    if (WantsHelp(args)) {
        std::fputs(ListHelp, stdout);
        return 0;
    }
    if (args.size() != 1) return UsageError("list", "expected exactly one ARCHIVE");
    if (!args[0].empty() && args[0][0] == '-')
        return UsageError("list", "unknown option '" + args[0] + "'");
    const std::string& path = args[0];
    Archive archive;
    archive.SetFileName(path);
    archive.SetOpenMode(pyrelume::opReadOnly);
    errno = 0;
    if (!archive.OpenArchive()) {
        if (errno == ENOENT) return Fail("list", path, std::strerror(errno));
        return Fail("list", path,
                    "cannot read the header and record table (not an archive, or damaged)");
    }
    for (std::int32_t i = 0; i < archive.RecordCount(); ++i) {
        const pyrelume::RecordInfo& r = *archive.RecordInfoAt(i);
        std::printf("%d\t%s\t%d\t%d\t%d\t%s\n", int(i), Printable(r.Name).c_str(),
                    int(r.RecordType), int(r.OriginalSize), int(r.StoredSize),
                    r.Secure ? "secure" : "plain");
    }
    if (std::fflush(stdout) != 0) return Fail("list", "<stdout>", std::strerror(errno));
    return 0;
}

// ---------------------------------------------------------------------------
// extract
// ---------------------------------------------------------------------------

const char* const ExtractHelp =
    "usage: pyrekit extract ARCHIVE NAME [-o FILE] [--key KEY | --key-file FILE]\n"
    "\n"
    "Reads the record NAME (letter case ignored, first match) exactly as the show does:\n"
    "decrypted when secure and a key is given, inflated and checked against its digest.\n"
    "Writes the data to FILE (replaced only once complete) or to standard output.\n"
    "\n"
    "  -o, --output FILE  write to FILE instead of standard output ('-' = stdout)\n"
    "  --key KEY          archive key for secure records (visible in the process list)\n"
    "  --key-file FILE    read the key from FILE (without a trailing line break)\n";

int Extract(const std::vector<std::string>& args) {
    if (WantsHelp(args)) {
        std::fputs(ExtractHelp, stdout);
        return 0;
    }
    std::vector<std::string> positional;
    std::string output = "-";
    std::string key;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string value;
        bool missing = false;
        if (TakeOption(args, i, "-o", value, missing) ||
            TakeOption(args, i, "--output", value, missing)) {
            if (missing || value.empty()) return UsageError("extract", "-o needs a file");
            output = value;
            continue;
        }
        const int keyResult = TakeReadKey("extract", args, i, key);
        if (keyResult > 0) return keyResult;
        if (keyResult < 0) continue;
        if (args[i].size() > 1 && args[i][0] == '-')
            return UsageError("extract", "unknown option '" + args[i] + "'");
        positional.push_back(args[i]);
    }
    if (positional.size() != 2) return UsageError("extract", "expected ARCHIVE and NAME");
    const std::string& path = positional[0];
    const std::string& name = positional[1];

    Archive archive;
    archive.SetFileName(path);
    if (!key.empty()) archive.SetKey(key);
    std::vector<std::uint8_t> data;
    errno = 0;
    if (!archive.LoadRecord(name, data)) {
        const int openErrno = errno;
        return Fail("extract", path,
                    "record '" + Printable(name) +
                        "': " + RecordFailure(archive, archive.FindRecord(name), openErrno));
    }
    if (output == "-") {
        if (std::fwrite(data.data(), 1, data.size(), stdout) != data.size() ||
            std::fflush(stdout) != 0)
            return Fail("extract", "<stdout>", std::strerror(errno));
        return 0;
    }
    std::string error;
    if (!pyrelume::WriteFileReplacing(output, data.data(), data.size(), error))
        return Fail("extract", output, error);
    return 0;
}

// ---------------------------------------------------------------------------
// verify
// ---------------------------------------------------------------------------

const char* const VerifyHelp =
    "usage: pyrekit verify ARCHIVE [--key KEY | --key-file FILE]\n"
    "\n"
    "Reads every record of the archive as the show would (by index, so records whose\n"
    "name repeats an earlier one are checked too) and prints one line per failing\n"
    "record: index, name and reason. Exit status 1 if any record fails.\n"
    "Without a key, secure records fail.\n"
    "\n"
    "  --key KEY          archive key for secure records (visible in the process list)\n"
    "  --key-file FILE    read the key from FILE (without a trailing line break)\n";

int Verify(const std::vector<std::string>& args) {
    if (WantsHelp(args)) {
        std::fputs(VerifyHelp, stdout);
        return 0;
    }
    std::vector<std::string> positional;
    std::string key;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const int keyResult = TakeReadKey("verify", args, i, key);
        if (keyResult > 0) return keyResult;
        if (keyResult < 0) continue;
        if (args[i].size() > 1 && args[i][0] == '-')
            return UsageError("verify", "unknown option '" + args[i] + "'");
        positional.push_back(args[i]);
    }
    if (positional.size() != 1) return UsageError("verify", "expected exactly one ARCHIVE");
    const std::string& path = positional[0];

    Archive archive;
    archive.SetFileName(path);
    archive.SetOpenMode(pyrelume::opReadOnly);
    if (!key.empty()) archive.SetKey(key);
    errno = 0;
    if (!archive.OpenArchive()) {
        if (errno == ENOENT) return Fail("verify", path, std::strerror(errno));
        return Fail("verify", path,
                    "cannot read the header and record table (not an archive, or damaged)");
    }
    const std::int32_t count = archive.RecordCount();
    std::int32_t failed = 0;
    {
        Progress progress("verify", std::size_t(count));
        std::vector<std::uint8_t> data;
        for (std::int32_t i = 0; i < count; ++i) {
            progress.Step(std::size_t(i) + 1);
            errno = 0;
            if (archive.LoadRecordAt(i, data)) continue;
            const int openErrno = errno;
            ++failed;
            std::printf("%s: record %d '%s': %s\n", path.c_str(), int(i),
                        Printable(archive.RecordNameAt(i)).c_str(),
                        RecordFailure(archive, i, openErrno).c_str());
        }
    }
    std::fflush(stdout);
    if (failed > 0)
        return Fail("verify", path,
                    std::to_string(failed) + " of " + std::to_string(count) + " records failed");
    std::printf("%s: %d records ok\n", path.c_str(), int(count));
    return 0;
}

// ---------------------------------------------------------------------------
// pack and add
// ---------------------------------------------------------------------------

struct Entry {
    std::string name;
    std::string file;
    RecordOptions options;
};

const char* const EntryOptionsHelp =
    "Entries are NAME=FILE (the name is everything before the first '='). Options\n"
    "apply to every entry that follows them, until given again; put them first to\n"
    "apply them to all entries:\n"
    "  --type N                 record type 0-65535 (1 = image record; default 0)\n"
    "  --level N                zlib compression level 0-9 (default 9)\n"
    "  --secure KEY             encrypt with KEY, 1-57 bytes, and a random\n"
    "                           initialisation vector (KEY is visible in the process list)\n"
    "  --secure-key-file FILE   the same with the key read from FILE\n"
    "  --plain                  do not encrypt the entries that follow (the default)\n";

// Parses entries and their options from args[first..]. Returns 0, or an exit status.
int ParseEntries(const char* command, const std::vector<std::string>& args, std::size_t first,
                 std::vector<Entry>& entries) {
    RecordOptions current;
    for (std::size_t i = first; i < args.size(); ++i) {
        std::string value;
        bool missing = false;
        if (TakeOption(args, i, "--type", value, missing)) {
            long type = 0;
            if (missing || !ParseInt(value, 0, 65535, type))
                return UsageError(command, "--type needs a number 0 to 65535");
            current.RecordType = std::uint16_t(type);
        } else if (TakeOption(args, i, "--level", value, missing)) {
            long level = 0;
            if (missing || !ParseInt(value, 0, 9, level))
                return UsageError(command, "--level needs a number 0 to 9");
            current.Level = int(level);
        } else if (TakeOption(args, i, "--secure", value, missing)) {
            if (missing || value.empty() || value.size() > std::size_t(Archive::MaxKeyLength))
                return UsageError(command, "--secure needs a key of 1 to 57 bytes");
            current.Key = value;
        } else if (TakeOption(args, i, "--secure-key-file", value, missing)) {
            if (missing) return UsageError(command, "--secure-key-file needs a file");
            std::string error;
            if (!ReadKeyFile(value, current.Key, error)) return Fail(command, value, error);
        } else if (args[i] == "--plain") {
            current.Key.clear();
        } else if (args[i].size() > 1 && args[i][0] == '-') {
            return UsageError(command, "unknown option '" + args[i] + "'");
        } else {
            const std::size_t eq = args[i].find('=');
            if (eq == std::string::npos || eq + 1 == args[i].size())
                return UsageError(command, "expected NAME=FILE, got '" + args[i] + "'");
            entries.push_back({args[i].substr(0, eq), args[i].substr(eq + 1), current});
        }
    }
    return 0;
}

// Reads each entry's file and makes its record. Returns 0, or an exit status.
int MakeRecords(const char* command, const std::vector<Entry>& entries,
                std::vector<pyrelume::StoredRecord>& records) {
    Progress progress(command, entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        progress.Step(i + 1);
        const Entry& e = entries[i];
        std::vector<std::uint8_t> data;
        std::string error;
        if (!ReadWholeFile(e.file, data, error)) return Fail(command, e.file, error);
        if (data.empty())
            return Fail(command, e.file, "empty file: a record holds at least one byte");
        pyrelume::StoredRecord record;
        if (!ArchiveWriter::MakeRecord(e.name, data, e.options, record, error))
            return Fail(command, e.file, error);
        records.push_back(std::move(record));
    }
    return 0;
}

bool SameNameIgnoringAsciiCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char x = (a[i] >= 'A' && a[i] <= 'Z') ? char(a[i] - 'A' + 'a') : a[i];
        const char y = (b[i] >= 'A' && b[i] <= 'Z') ? char(b[i] - 'A' + 'a') : b[i];
        if (x != y) return false;
    }
    return true;
}

const std::string PackHelp = std::string("usage: pyrekit pack OUT NAME=FILE... [options]\n"
                                         "\n"
                                         "Builds the archive OUT from the given files, in the "
                                         "order given. OUT is replaced\n"
                                         "only once the new archive is complete.\n"
                                         "\n") +
                             EntryOptionsHelp;

int Pack(const std::vector<std::string>& args) {
    if (WantsHelp(args)) {
        std::fputs(PackHelp.c_str(), stdout);
        return 0;
    }
    if (args.empty() || (args[0].size() > 1 && args[0][0] == '-'))
        return UsageError("pack", "expected OUT first, then NAME=FILE entries");
    const std::string& out = args[0];
    std::vector<Entry> entries;
    if (const int status = ParseEntries("pack", args, 1, entries); status != 0) return status;
    if (entries.empty()) return UsageError("pack", "no NAME=FILE entries given");

    for (std::size_t i = 0; i < entries.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (SameNameIgnoringAsciiCase(entries[i].name, entries[j].name)) {
                std::fprintf(stderr,
                             "pyrekit pack: warning: '%s' repeats an earlier name (letter case "
                             "ignored); only the first is found by name\n",
                             Printable(entries[i].name).c_str());
                break;
            }

    std::vector<pyrelume::StoredRecord> records;
    if (const int status = MakeRecords("pack", entries, records); status != 0) return status;
    ArchiveWriter writer;
    for (auto& record : records)
        writer.Add(std::move(record));
    std::string error;
    if (!writer.Write(out, error)) return Fail("pack", out, error);
    std::printf("%s: %zu records written\n", out.c_str(), writer.Records().size());
    return 0;
}

const std::string AddHelp = std::string("usage: pyrekit add ARCHIVE NAME=FILE... [options]\n"
                                        "\n"
                                        "Adds records to an existing archive. A record whose "
                                        "name matches an entry's\n"
                                        "(letter case ignored) is replaced in its place; "
                                        "otherwise the record is appended.\n"
                                        "The other records are kept exactly as stored. ARCHIVE "
                                        "is replaced only once the\n"
                                        "new archive is complete.\n"
                                        "\n") +
                            EntryOptionsHelp;

int Add(const std::vector<std::string>& args) {
    if (WantsHelp(args)) {
        std::fputs(AddHelp.c_str(), stdout);
        return 0;
    }
    if (args.empty() || (args[0].size() > 1 && args[0][0] == '-'))
        return UsageError("add", "expected ARCHIVE first, then NAME=FILE entries");
    const std::string& path = args[0];
    std::vector<Entry> entries;
    if (const int status = ParseEntries("add", args, 1, entries); status != 0) return status;
    if (entries.empty()) return UsageError("add", "no NAME=FILE entries given");

    ArchiveWriter writer;
    std::string error;
    if (std::FILE* probe = std::fopen(path.c_str(), "rb")) {
        std::fclose(probe);
    } else {
        return Fail("add", path,
                    std::string(std::strerror(errno)) +
                        " (use 'pyrekit pack' to make a new archive)");
    }
    if (!writer.LoadExisting(path, error)) return Fail("add", path, error);
    std::vector<pyrelume::StoredRecord> records;
    if (const int status = MakeRecords("add", entries, records); status != 0) return status;
    for (auto& record : records)
        writer.Replace(std::move(record));
    if (!writer.Write(path, error)) return Fail("add", path, error);
    std::printf("%s: %zu records written\n", path.c_str(), writer.Records().size());
    return 0;
}

} // namespace

const std::vector<Command>& ArchiveCommands() {
    static const std::vector<Command> commands = {
        {"list", "list the records of an archive", &List},
        {"extract", "write one record's data to a file or stdout", &Extract},
        {"verify", "read and check every record of an archive", &Verify},
        {"pack", "build an archive from files", &Pack},
        {"add", "add or replace records of an archive", &Add},
    };
    return commands;
}

} // namespace pyrekit
