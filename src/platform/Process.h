// Process: starting another program and finding our own file.
//
// The launcher hands the screen over to the show by starting it as a separate process and
// ending at once, so the start here never waits for the child and never goes through a
// shell: the program file is executed directly with no arguments, in the given working
// folder, with its standard input and output on /dev/null. On Linux: POSIX posix_spawn
// (with glibc's addchdir extension) and /proc/self/exe (ProcessPosix.cpp). On Windows:
// the shell's "open" of the file with its window hidden, and GetModuleFileNameW
// (ProcessWindows.cpp). Paths are UTF-8 on both.
#pragma once

#include <string>

namespace pyrelume::platform {

// What the platform appends to a program's base name to make its file name
// ("" on Linux, ".exe" on Windows).
const char* ExecutableSuffix();

// What parts the folders of a path the system hands out ('/' on Linux, '\\' on Windows).
char PathSeparator();

// The full path of the running program's own file, symbolic links resolved; empty when it
// cannot be read.
std::string OwnExecutablePath();

// Processor time (user and system, all threads) the program has used, in seconds.
double ProcessCpuSeconds();

// Starts `programPath` as a new process with no arguments besides its own name, working
// folder `workingFolder`. On Linux: standard input, output and error on /dev/null, signal
// mask and dispositions back at their defaults. On Windows: the shell's "open" action,
// an empty parameter text, the window-show command hidden, no owner window. Does not
// wait for it. Returns the child's process id, or -1 when the program could not be
// started (missing, not executable, bad folder); a failed start leaves no child behind.
// On Linux the caller that stays alive is the one to reap the child; a caller that ends
// at once leaves that to whoever inherits it.
int StartProcess(const std::string& programPath, const std::string& workingFolder);

} // namespace pyrelume::platform
