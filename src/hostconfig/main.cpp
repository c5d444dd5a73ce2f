// pyrelume-xscreensaver: adds Pyrelume to, or removes it from, the hacks of the user's
// ~/.xscreensaver. A package may not edit that file (it is the user's), so this command
// is the step between installing Pyrelume and finding it in xscreensaver-settings.
#include "hostconfig/XscreensaverConfig.h"
#include "hostconfig/XscreensaverFile.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The temporary string made from kEntry lives until fprintf returns, so its c_str() stays valid
// for the call. The text is a format string: a literal percent sign in it would have to be
// doubled.
void PrintUsage(std::FILE* out) {
    std::fprintf(
        out,
        "usage: pyrelume-xscreensaver add|remove [--file PATH]\n"
        "\n"
        "Adds the entry '%s' to the programs list of your xscreensaver\n"
        "preferences, or removes every Pyrelume entry from it. Every other line stays as it\n"
        "is; the old file is kept as FILE.bak. Running it twice changes nothing more.\n"
        "\n"
        "  add      add the entry; an entry already there (also one you disabled with a\n"
        "           leading '-') is left as it is; a missing file is created\n"
        "  remove   remove every Pyrelume entry\n"
        "  --file PATH  edit PATH instead of $HOME/.xscreensaver\n"
        "  --help       show this text\n"
        "  --version    show the version\n"
        "\n"
        "Exit status: 0 done (or nothing to do), 1 the file could not be read, parsed or\n"
        "written (it is then unchanged), 2 bad command line.\n",
        std::string(pyrelume::hostconfig::kEntry).c_str());
}

// Returns the exit status, so main can report and leave in one statement; 2 keeps a bad command
// line apart from a failed edit, which gives 1.
int UsageError(const std::string& what) {
    std::fprintf(stderr, "pyrelume-xscreensaver: %s (try --help)\n", what.c_str());
    return 2;
}

} // namespace

// Reads all arguments before touching the preferences file, so a bad command line changes nothing.
// Command and option may come in either order.
int main(int argc, char** argv) {
    using namespace pyrelume::hostconfig;
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string command, file;
    bool haveFile = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Acts at once, so "add --help" prints the text and edits nothing, while a mistake earlier
        // on the line is reported first.
        if (a == "-h" || a == "--help") {
            PrintUsage(stdout);
            return 0;
        }
        if (a == "--version") {
            std::printf("pyrelume-xscreensaver %s\n", PYRELUME_VERSION);
            return 0;
        }
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. "--files" fits neither form and ends as an unknown option.
        if (a == "--file" || a.rfind("--file=", 0) == 0) {
            if (haveFile) return UsageError("--file given twice");
            if (a == "--file") {
                if (i + 1 >= args.size()) return UsageError("--file needs a path");
                // The next argument is the path whatever it looks like: "--file --help" names a
                // file called "--help". The increment keeps the loop from reading it again.
                file = args[++i];
            } else {
                // 7 is the length of "--file=", so "--file=/tmp/x" gives "/tmp/x"; a bare
                // "--file=" gives an empty path, refused below.
                file = a.substr(7);
            }
            if (file.empty()) return UsageError("--file needs a path");
            haveFile = true;
        } else if (a == "add" || a == "remove") {
            // Refuses the same command given twice as well as add together with remove.
            if (!command.empty()) return UsageError("give one of add or remove, once");
            command = a;
        } else if (!a.empty() && a[0] == '-') {
            return UsageError("unknown option '" + a + "'");
        } else {
            return UsageError("unknown command '" + a + "'");
        }
    }
    if (command.empty()) return UsageError("say add or remove");
    // HOME is consulted only without --file, so an explicit path works even when HOME is unset.
    if (!haveFile) {
        file = DefaultPreferencesPath();
        if (file.empty()) return UsageError("HOME is not set; name the file with --file");
    }

    const FileEditReport report =
        EditPreferencesFile(file, command == "add" ? FileCommand::Add : FileCommand::Remove);
    std::fprintf(report.exitStatus == 0 ? stdout : stderr, "pyrelume-xscreensaver: %s\n",
                 report.message.c_str());
    return report.exitStatus;
}
