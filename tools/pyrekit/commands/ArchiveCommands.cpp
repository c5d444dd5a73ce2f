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
#include "ContentFiles.h"
#include "RecordContent.h"

#include "archive/Archive.h"
#include "archive/ArchiveWriter.h"
#include "archive/ImageRecord.h"
#include "particles/EffectSettings.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace pyrekit {

namespace {

using pyrelume::Archive;
using pyrelume::ArchiveWriter;
using pyrelume::LoadStatus;
using pyrelume::RecordOptions;

// Progress for long runs goes to stderr, and only when someone watches it.
class Progress {
public:
    // Keeps the command pointer without copying the text, so the string must outlive the object;
    // the callers hand over literals such as "verify". The counter is shown only for more than one
    // item and when stderr (descriptor 2) is a terminal.
    Progress(const char* command, std::size_t total)
        : command(command), total(total), shown(total > 1 && isatty(2) == 1) {}
    // The carriage return moves back to the start of the line, so each count overwrites the one
    // before it. That works because the count only grows: "9/120" is covered fully by "10/120",
    // with no stale digits left over.
    void Step(std::size_t done) {
        if (shown) std::fprintf(stderr, "\rpyrekit %s: %zu/%zu", command, done, total);
    }
    // Ends the counter's line when the object goes out of scope, on early returns too, so that
    // what is printed afterwards starts on a line of its own.
    ~Progress() {
        if (shown) std::fprintf(stderr, "\n");
    }

private:
    const char* command;
    std::size_t total;
    bool shown;
};

const char* const KeyOptionsHelp =
    "  --key KEY          archive key for secure records (visible in the process list)\n"
    "  --key-file FILE    read the key from FILE (without a trailing line break)\n";

// ---------------------------------------------------------------------------
// list
// ---------------------------------------------------------------------------

std::string ListHelp() {
    return "usage: pyrekit list ARCHIVE\n"
           "\n"
           "Prints one line per entry of the archive's record table, tab-separated:\n"
           "index, name, type, original size, stored size, and 'secure' or 'plain'.\n"
           "Control characters and backslashes in names are shown as \\xNN and \\\\.\n";
}

// Works from the record table alone: no record is loaded and no key is taken, so secure records
// are listed like the others.
int List(const std::vector<std::string>& args) {
    std::vector<std::string> files;
    CommandLine line("list", args);
    while (line.Next())
        line.Positional(files);
    // Next() also returns false after a bad argument, so the end of the loop alone does not mean
    // that the arguments were good.
    if (!line.Ok()) return line.Status();
    if (files.size() != 1) return line.Problem("expected exactly one ARCHIVE");
    const std::string& path = files[0];
    Archive archive;
    if (const int status = OpenArchiveForReading("list", path, archive); status != 0) return status;
    for (std::int32_t i = 0; i < archive.RecordCount(); ++i) {
        const pyrelume::RecordInfo& r = *archive.RecordInfoAt(i);
        // Printable() escapes control characters, tabs and line breaks among them, so a name
        // cannot add a column or a line to the output.
        std::printf("%d\t%s\t%d\t%d\t%d\t%s\n", int(i), Printable(r.Name).c_str(),
                    int(r.RecordType), int(r.OriginalSize), int(r.StoredSize),
                    r.Secure ? "secure" : "plain");
    }
    // printf only fills a buffer, so a full disk or a closed output may show up no earlier than
    // this flush. Without the check the command would exit 0 with a cut-off list.
    if (std::fflush(stdout) != 0) return Fail("list", "<stdout>", std::strerror(errno));
    return 0;
}

// ---------------------------------------------------------------------------
// extract
// ---------------------------------------------------------------------------

std::string ExtractHelp() {
    return std::string(
               "usage: pyrekit extract ARCHIVE:NAME [-o FILE] [--key KEY | --key-file FILE]\n"
               "       pyrekit extract ARCHIVE NAME [-o FILE] ...\n"
               "\n"
               "Reads the record NAME (letter case ignored, first match) exactly as the show "
               "does:\n"
               "decrypted when secure and a key is given, inflated and checked against its "
               "digest.\n"
               "Writes the data to FILE (replaced only once complete) or to standard output;\n"
               "binary data is not written to a terminal.\n"
               "\n"
               "  -o, --out FILE     write to FILE instead of standard output ('-' = stdout)\n") +
           KeyOptionsHelp;
}

// Bytes a terminal would take as commands or garble: anything but printable text.
bool IsBinary(const std::vector<std::uint8_t>& data) {
    // Line feed, carriage return and tab are the control characters let through; an escape (0x1B)
    // makes the data binary. Bytes from 0x80 up count as text, so UTF-8 passes.
    for (std::uint8_t c : data)
        if (c == 0 || c == 0x7F || (c < 0x20 && c != '\n' && c != '\r' && c != '\t')) return true;
    return false;
}

// Loads the whole record into memory before any output is opened, so a record that fails to load
// leaves an existing output file as it was.
int Extract(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    std::string output = "-";
    std::string key;
    CommandLine line("extract", args);
    // The chain stops at the first call that recognises the argument. Positional() has to be last,
    // because it takes whatever is left and treats an unknown option as a problem.
    while (line.Next())
        line.Text({"-o", "--out", "--output"}, output) || line.Key(key) ||
            line.Positional(positional);
    if (!line.Ok()) return line.Status();
    std::string path, name;
    // Two arguments are taken as they stand, which is the way to name a record that has a colon in
    // it: "a.bas:x:y" splits at the last colon into archive "a.bas:x" and record "y", while
    // "a.bas" "x:y" does not get split.
    if (positional.size() == 2) {
        path = positional[0];
        name = positional[1];
    } else if (positional.size() != 1 || !SplitArchiveName(positional[0], path, name)) {
        return line.Problem("expected ARCHIVE:NAME (or ARCHIVE and NAME)");
    }
    // Compared as files and not as text, so a link or a "./" spelling of the archive is caught
    // too. "-" means standard output here and is not looked up as a file.
    if (output != "-" && SameFile(output, path))
        return Fail("extract", output, "the output would replace the archive");

    Archive archive;
    if (const int status = OpenArchiveForReading("extract", path, archive, key); status != 0)
        return status;
    std::vector<std::uint8_t> data;
    // Library calls leave errno alone when they succeed, so it is cleared first; otherwise a value
    // left by an earlier call could be reported as the reason this record failed.
    errno = 0;
    if (!archive.LoadRecord(name, data)) {
        // Saved before the message is put together, because FindRecord() and the string building
        // may change errno, and the order in which arguments are evaluated is not fixed.
        const int openErrno = errno;
        return Fail("extract", path,
                    "record '" + Printable(name) +
                        "': " + RecordFailure(archive, archive.FindRecord(name), openErrno));
    }
    if (output == "-") {
        // Only a terminal (descriptor 1) is refused; the same bytes go through unchanged to a pipe
        // or a redirected file.
        if (isatty(1) == 1 && IsBinary(data))
            return Fail("extract", path,
                        "record '" + Printable(name) +
                            "' holds binary data; not written to the terminal (use -o FILE)");
        // The flush belongs to the check: fwrite can accept every byte into its buffer and the
        // real write still fail afterwards.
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

std::string VerifyHelp() {
    return std::string(
               "usage: pyrekit verify ARCHIVE [--storage-only] [--key KEY | --key-file FILE]\n"
               "\n"
               "Checks the archive as the show reads it: the signature first, then every record\n"
               "(by index, so records whose name repeats an earlier one are checked too): its\n"
               "storage (decrypted, inflated, digest) and its content by kind: .pss records\n"
               "are 136 bytes with every value in the compiler's ranges, picture records decode\n"
               "and fit the limits, sound records are a format the sound system plays, and the\n"
               "sprite sheet (the first picture) has the patterns the effects use. The show\n"
               "loads effects only from names ending in '.pss' in lower case: a '.PSS' name,\n"
               "or an effect record under another name, fails with the name it needs. Prints one\n"
               "line per failing record: index, name and reason. Exit status 1 if any fails.\n"
               "Without a key, secure records fail.\n"
               "\n"
               "  --storage-only     check storage only, not content\n") +
           KeyOptionsHelp;
}

// Runs in two passes. The first loads each record, checks its content and collects the effects;
// the second compares the effects' pattern numbers with the sprite sheet, which may be stored
// after the effects that use it. A failing record is reported and the run goes on, so one call
// lists all the failures.
int Verify(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    std::string key;
    bool storageOnly = false;
    CommandLine line("verify", args);
    while (line.Next())
        line.Key(key) || line.Flag("--storage-only", storageOnly) || line.Positional(positional);
    if (!line.Ok()) return line.Status();
    if (positional.size() != 1) return line.Problem("expected exactly one ARCHIVE");
    const std::string& path = positional[0];

    Archive archive;
    if (const int status = OpenArchiveForReading("verify", path, archive, key); status != 0)
        return status;
    const std::int32_t count = archive.RecordCount();
    std::int32_t failed = 0;
    // Counts and prints together, so the total in the last line agrees with the lines above it. A
    // record is reported at most once: one that fails in the first pass is skipped before it can
    // enter the effects list.
    auto report = [&](std::int32_t i, const std::string& why) {
        ++failed;
        std::printf("%s: record %d '%s': %s\n", path.c_str(), int(i),
                    Printable(archive.RecordNameAt(i)).c_str(), why.c_str());
    };
    // The sprite sheet is the first picture; every effect's patterns must be in it.
    std::int64_t sheetPatterns = -1;
    // Record index and decoded settings of each effect that passed its own checks, held back until
    // the sheet's size is known.
    std::vector<std::pair<std::int32_t, pyrelume::EffectSettings>> effects;
    {
        // The enclosing block ends the progress line before the pattern check and the summary
        // print anything.
        Progress progress("verify", std::size_t(count));
        std::vector<std::uint8_t> data;
        for (std::int32_t i = 0; i < count; ++i) {
            progress.Step(std::size_t(i) + 1);
            // Cleared for every record, so that an error from one record is not given as the
            // reason for the next.
            errno = 0;
            if (!archive.LoadRecordAt(i, data)) {
                report(i, RecordFailure(archive, i, errno));
                continue;
            }
            // Skipping here also leaves the effects list empty, so --storage-only turns off the
            // pattern check after the loop as well.
            if (storageOnly) continue;
            const std::string name = archive.RecordNameAt(i);
            const std::int32_t type = archive.RecordTypeAt(i);
            if (const std::string problem = RecordContentProblem(name, type, data);
                !problem.empty()) {
                report(i, problem);
                continue;
            }
            // -1 means that no picture has been counted yet; once a count is stored, later
            // pictures do not change it.
            if (type == pyrelume::ImageRecordType && sheetPatterns < 0)
                sheetPatterns = PicturePatternCount(data);
            // Decoding comes after RecordContentProblem() has accepted the data, so the settings
            // are read from a record already found to have the right form.
            if (ShowLoadsEffect(name))
                effects.emplace_back(i, pyrelume::DecodeEffectSettings(data));
        }
    }
    // A particle runs from FirstPattern toward LastPattern and reaches it only as it
    // dies, so LastPattern may be the count itself ("to the end of the sheet").
    for (const auto& [index, settings] : effects) {
        const std::int64_t first = settings.FirstPattern, last = settings.LastPattern;
        // Without a counted picture there is no limit to compare with, so the effects are not
        // reported for their patterns.
        if (sheetPatterns < 0) continue;
        // Patterns count from 0, so with 16 patterns the first may be 0 to 15 and the last up to
        // 16. First 16 fails, last 16 passes and last 17 fails. The message names the first
        // pattern when that one is out of range, otherwise the last.
        if (first >= sheetPatterns || last > sheetPatterns)
            report(index, "uses pattern " + std::to_string(first >= sheetPatterns ? first : last) +
                              " but the sprite sheet has " + std::to_string(sheetPatterns));
    }
    // The record lines go to stdout and the summary from Fail() to stderr. Flushing here keeps the
    // summary below them when both end up in the same place.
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
    // Name the record gets, in the spelling given on the command line.
    std::string name;
    // Path of the file that holds the record's data; it is read in MakeRecords(), not while the
    // arguments are parsed.
    std::string file;
    // Type, compression level and key in force where the entry stood on the command line. This is
    // the entry's own copy, which later options do not change.
    RecordOptions options;
    // add: the record this entry replaces, when its name is spelt otherwise (names
    // match without regard to case, and the replacement takes the entry's spelling).
    std::string renames;
};

const char* const EntryOptionsHelp =
    "Entries are NAME=FILE (the name is everything before the first '='). Options\n"
    "apply to every entry that follows them, until given again; put them first to\n"
    "apply them to all entries:\n"
    "  --type N                 record type 0-65535 (1 = image record; default 0)\n"
    "  --level N                zlib compression level 0-9 (default 9)\n"
    "  --secure KEY             encrypt with KEY, 1-57 bytes, and a random\n"
    "                           initialisation vector (KEY is visible in the process list).\n"
    "                           The show sets no key: it cannot read secure records.\n"
    "  --secure-key-file FILE   the same with the key read from FILE\n"
    "  --plain                  do not encrypt the entries that follow (the default)\n"
    "Every new record's data is checked against its kind and name (see 'pyrekit\n"
    "verify'): an effect source under a .pss name, a picture without --type 1, an\n"
    "effect the show will not load by its name, ... are errors, and nothing is\n"
    "written; with --force they are warnings and the records are stored as given\n"
    "(--strict, the default, is still accepted). Two entries of one name (letter case\n"
    "ignored) are an error unless --allow-duplicates.\n"
    "  --force                  store records that do not fit their kind, with a warning\n";

// Settings for the whole run, in contrast to the RecordOptions each entry carries. Entries are
// checked and read only after the whole command line is parsed, so --force or --allow-duplicates
// has the same effect before or after the entries.
struct EntryOptions {
    // Archive given with -o; empty when it was named as a plain argument instead.
    // ArchiveAndEntries() brings the two forms together.
    std::string out;
    // Records that do not fit their kind or name are stored with a warning instead of
    // refused: the show would skip them or run them black, so only on request.
    bool force = false;
    // Turns off the comparison of the new entries' names with each other in CheckEntries().
    bool allowDuplicates = false;
};

// Parses entries and their options. Returns 0, or an exit status.
int ParseEntries(const char* command, const std::vector<std::string>& args,
                 std::vector<std::string>& positional, std::vector<Entry>& entries,
                 EntryOptions& options) {
    // Running state: options change it, and each entry copies it. In "--level 3 a=x --type 1 b=y"
    // both entries get level 3, but only b gets type 1.
    RecordOptions current;
    CommandLine line(command, args);
    while (line.Next()) {
        // Fresh on every turn, so a value that differs from its start shows which option was just
        // read. -1 lies outside both number ranges, which lets 0 be given as a real type or level.
        long long type = -1, level = -1;
        std::string key, keyFile;
        bool plain = false, strict = false;
        if (line.Int("--type", 0, 65535, type) || line.Int("--level", 0, 9, level) ||
            line.Text({"--secure"}, key) || line.Text({"--secure-key-file"}, keyFile) ||
            line.Flag("--plain", plain) || line.Text({"-o", "--out"}, options.out) ||
            line.Flag("--force", options.force) || line.Flag("--strict", strict) ||
            line.Flag("--allow-duplicates", options.allowDuplicates)) {
            if (type >= 0) current.RecordType = std::uint16_t(type);
            if (level >= 0) current.Level = int(level);
            // An empty key is what marks a record as plain, so clearing it ends the effect of an
            // earlier --secure.
            if (plain) current.Key.clear();
            if (!key.empty()) {
                // Checked here so that a key that is too long is reported as a usage error before
                // any file is read. The message gives the limit and leaves the key out.
                if (key.size() > std::size_t(Archive::MaxKeyLength))
                    return line.Problem("--secure: the key must be 1 to 57 bytes");
                current.Key = key;
            }
            if (!keyFile.empty()) {
                std::string error;
                // The key goes straight into the running state, so it applies to the entries that
                // follow just as --secure does. An unreadable key file is a failure (exit 1), not
                // a usage error.
                if (!ReadKeyFile(keyFile, current.Key, error)) return Fail(command, keyFile, error);
            }
            continue;
        }
        std::vector<std::string> one;
        // Collected in a list of its own so the text can be examined first. For an unknown option
        // the list stays empty and the problem is recorded in line; the next call of Next() then
        // ends the loop and Status() gives the exit status.
        line.Positional(one);
        if (one.empty()) continue;
        // Split at the first '=', so "a=b=c" is record "a" from file "b=c". An archive whose own
        // path contains '=' has to be given with -o, since as a plain argument it would be taken
        // for an entry.
        const std::size_t eq = one[0].find('=');
        if (eq == std::string::npos) {
            positional.push_back(one[0]);
            continue;
        }
        if (eq + 1 == one[0].size())
            return line.Problem("expected NAME=FILE, got '" + one[0] + "'");
        // The empty last field is renames, which Add() fills in once it knows the names in the
        // archive.
        entries.push_back({one[0].substr(0, eq), one[0].substr(eq + 1), current, {}});
    }
    return line.Status();
}

// The archive named first (or with -o) and the entries after it. Returns 0, or an exit
// status.
int ArchiveAndEntries(const char* command, const std::vector<std::string>& args,
                      std::string& archive, std::vector<Entry>& entries, EntryOptions& options) {
    std::vector<std::string> positional;
    if (const int status = ParseEntries(command, args, positional, entries, options); status != 0)
        return status;
    // Treating the -o value as one more plain argument lets a single test cover both forms: "-o
    // a.bas b.bas" makes two names and is refused, just as no name at all is.
    if (!options.out.empty()) positional.insert(positional.begin(), options.out);
    if (positional.size() != 1)
        return UsageError(command, "expected ARCHIVE (or -o ARCHIVE), then NAME=FILE entries");
    if (entries.empty()) return UsageError(command, "no NAME=FILE entries given");
    archive = positional[0];
    return 0;
}

// Folds only A to Z, byte by byte and without regard to the locale, so accented letters in two
// cases count as different. Folding does not change the length, which is why unequal sizes can be
// turned down at once.
bool SameNameIgnoringAsciiCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char x = (a[i] >= 'A' && a[i] <= 'Z') ? char(a[i] - 'A' + 'a') : a[i];
        const char y = (b[i] >= 'A' && b[i] <= 'Z') ? char(b[i] - 'A' + 'a') : b[i];
        if (x != y) return false;
    }
    return true;
}

// The checks every new entry passes before anything is written: no entry reads the
// output, names are unique (unless allowed), secure records are flagged.
int CheckEntries(const char* command, const std::string& out, const std::vector<Entry>& entries,
                 const EntryOptions& options) {
    bool secure = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Matters most for pack, where the output may already exist: an entry naming it would put
        // the old archive inside the new one. An output that does not exist yet matches nothing.
        if (SameFile(entries[i].file, out))
            return Fail(command, entries[i].file, "is the output archive itself");
        secure = secure || !entries[i].options.Key.empty();
        // Compares each entry with those before it, so every pair is looked at once and the error
        // names the later of the two.
        for (std::size_t j = 0; j < i && !options.allowDuplicates; ++j)
            if (SameNameIgnoringAsciiCase(entries[i].name, entries[j].name))
                return Fail(command, entries[i].file,
                            "'" + Printable(entries[i].name) +
                                "' repeats an earlier name (letter case ignored; only the first "
                                "is found by name); use --allow-duplicates to keep both");
    }
    // Given once after the loop, however many entries are encrypted. It is a warning, so the
    // command goes on.
    if (secure)
        Warn(command, out,
             "secure records are readable only with their key; the show sets "
             "no key and will not read them");
    return 0;
}

// Reads each entry's file and makes its record. Returns 0, or an exit status.
int MakeRecords(const char* command, const std::vector<Entry>& entries, const EntryOptions& options,
                std::vector<pyrelume::StoredRecord>& records) {
    // Works in memory only. The callers write the archive after this has returned 0, so one bad
    // entry means that nothing is written, even if the entries before it were fine.
    Progress progress(command, entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        progress.Step(i + 1);
        const Entry& e = entries[i];
        std::vector<std::uint8_t> data;
        std::string error;
        if (!ReadWholeFile(e.file, data, error)) return Fail(command, e.file, error);
        if (data.empty())
            return Fail(command, e.file, "empty file: a record holds at least one byte");
        std::string problem = RecordContentProblem(e.name, e.options.RecordType, data);
        // renames is set only by Add(), and only when the spelling differs; for pack this part
        // does nothing.
        if (!e.renames.empty()) {
            const std::string renames = "replaces '" + Printable(e.renames) + "' and renames it";
            // Covers a replacement that would take a working effect out of the show: with
            // "peony.pss" in the archive and an entry "peony.PSS", the plain problem text would
            // not mention the record being replaced, so the message names it and gives the
            // spelling to use.
            if (ShowLoadsEffect(e.renames) && !ShowLoadsEffect(e.name) && !problem.empty())
                problem = renames +
                          ", and the show will not load it under the new name (to "
                          "replace it, name it '" +
                          Printable(e.renames) + "')";
            else if (problem.empty())
                Warn(command, e.file,
                     "as '" + Printable(e.name) + "': " + renames +
                         " (names match without regard to case)");
        }
        if (!problem.empty()) {
            const std::string text = "as '" + Printable(e.name) + "': " + problem;
            if (!options.force) return Fail(command, e.file, text + " (--force stores it anyway)");
            Warn(command, e.file, text);
        }
        pyrelume::StoredRecord record;
        // Gets the entry's own options, so type, level and key can differ from one record to the
        // next.
        if (!ArchiveWriter::MakeRecord(e.name, data, e.options, record, error))
            return Fail(command, e.file, error);
        records.push_back(std::move(record));
    }
    return 0;
}

std::string PackHelp() {
    return std::string("usage: pyrekit pack [-o] OUT NAME=FILE... [options]\n"
                       "\n"
                       "Builds the archive OUT from the given files, in the order given. OUT is\n"
                       "replaced only once the new archive is complete.\n"
                       "\n") +
           EntryOptionsHelp;
}

// Steps run from cheap to costly: arguments, then names and paths, then reading and encoding the
// files, and the write last. Until Write() the output path has only been compared, not changed.
int Pack(const std::vector<std::string>& args) {
    std::string out;
    std::vector<Entry> entries;
    EntryOptions options;
    if (const int status = ArchiveAndEntries("pack", args, out, entries, options); status != 0)
        return status;
    if (const int status = CheckEntries("pack", out, entries, options); status != 0) return status;

    std::vector<pyrelume::StoredRecord> records;
    if (const int status = MakeRecords("pack", entries, options, records); status != 0)
        return status;
    ArchiveWriter writer;
    // Records are added in command-line order. That order counts: among repeated names only the
    // first is found by name, and the first picture serves as the sprite sheet.
    for (auto& record : records)
        writer.Add(std::move(record));
    std::string error;
    if (!writer.Write(out, error)) return Fail("pack", out, error);
    std::printf("%s: %zu records written\n", out.c_str(), writer.Records().size());
    return 0;
}

std::string AddHelp() {
    return std::string(
               "usage: pyrekit add ARCHIVE NAME=FILE... [options]\n"
               "\n"
               "Adds records to an existing archive. A record whose name matches an entry's\n"
               "(letter case ignored) is replaced in its place; otherwise the record is\n"
               "appended. The other records are kept exactly as stored. ARCHIVE is replaced\n"
               "only once the new archive is complete, keeps its permissions and owner, is\n"
               "refused when you may not write it, and a symbolic link stays a link.\n"
               "\n") +
           EntryOptionsHelp;
}

// Reads the whole existing archive into a writer, swaps in or appends the new records in memory,
// then writes everything back to the same path. A failure before Write() leaves the archive on
// disk untouched.
int Add(const std::vector<std::string>& args) {
    std::string path;
    std::vector<Entry> entries;
    EntryOptions options;
    if (const int status = ArchiveAndEntries("add", args, path, entries, options); status != 0)
        return status;

    std::error_code ec;
    // Tested separately so that the message for a missing archive can point to pack. The form
    // taking an error_code reports trouble through ec and does not throw.
    if (!std::filesystem::exists(path, ec))
        return Fail("add", path,
                    std::string(std::strerror(ENOENT)) +
                        " (use 'pyrekit pack' to make a new archive)");
    // Opened only for the check and its message, which are the same as in the reading commands;
    // the records themselves come from LoadExisting() below. No key is needed, as no record is
    // loaded through it.
    Archive probe;
    if (const int status = OpenArchiveForReading("add", path, probe); status != 0) return status;
    if (const int status = CheckEntries("add", path, entries, options); status != 0) return status;
    ArchiveWriter writer;
    std::string error;
    if (!writer.LoadExisting(path, error)) return Fail("add", path, error);
    // Must run after LoadExisting(), which supplies the old names, and before MakeRecords(), which
    // reads renames. The new records are not in the writer yet, so entries are compared only with
    // what the archive already held.
    for (Entry& e : entries)
        for (const pyrelume::StoredRecord& r : writer.Records())
            if (SameNameIgnoringAsciiCase(r.Name, e.name)) {
                // With "peony.pss" stored and an entry "Peony.pss", renames becomes "peony.pss";
                // with equal spelling it stays empty and nothing is said about a new name. The
                // search ends at the first match, the one a lookup by name finds.
                if (r.Name != e.name) e.renames = r.Name;
                break;
            }
    std::vector<pyrelume::StoredRecord> records;
    if (const int status = MakeRecords("add", entries, options, records); status != 0)
        return status;
    // Starts only when every new record has been made, so the writer does not hold a half-finished
    // set of changes.
    for (auto& record : records)
        writer.Replace(std::move(record));
    if (!writer.Write(path, error)) return Fail("add", path, error);
    // The count covers the whole archive, kept records included: adding one new name to an archive
    // of 40 prints 41.
    std::printf("%s: %zu records written\n", path.c_str(), writer.Records().size());
    return 0;
}

} // namespace

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference. Each row follows the field order of Command: name, summary, function, help text,
// example.
const std::vector<Command>& ArchiveCommands() {
    static const std::vector<Command> commands = {
        {"list", "list the records of an archive", &List, &ListHelp, "pyrekit list Brightmoor.bas"},
        {"extract", "write one record's data to a file or stdout", &Extract, &ExtractHelp,
         "pyrekit extract Brightmoor.bas:peony_red.pss -o peony.pss"},
        {"verify", "check an archive's storage and content", &Verify, &VerifyHelp,
         "pyrekit verify Brightmoor.bas"},
        {"pack", "build an archive from files", &Pack, &PackHelp,
         "pyrekit pack -o mine.bas --type 1 particles.image=sheet.image peony.pss=peony.pss"},
        {"add", "add or replace records of an archive", &Add, &AddHelp,
         "pyrekit add mine.bas willow.pss=willow.pss"},
    };
    return commands;
}

} // namespace pyrekit
