// Process: starting another program and finding our own file.
//
// The launcher hands the screen over to the show by starting it as a separate process and
// ending at once, so the start here never waits for the child and never goes through a
// shell: the program file is executed directly with no arguments, in the given working
// folder, with its standard input and output on /dev/null. Relies on POSIX posix_spawn
// (with glibc's addchdir extension) and Linux's /proc/self/exe.
#pragma once

#include <string>

namespace pyrelume::platform {

// What the platform appends to a program's base name to make its file name
// ("" here; a Windows build would say ".exe").
const char* ExecutableSuffix();

// The full path of the running program's own file, symbolic links resolved; empty when it
// cannot be read.
std::string OwnExecutablePath();

// Processor time (user and system, all threads) the program has used, in seconds.
double ProcessCpuSeconds();

// Starts `programPath` as a new process with no arguments besides its own name, working
// folder `workingFolder`, standard input, output and error on /dev/null, signal mask and
// dispositions back at their defaults. Does not wait for it. Returns the child's process
// id, or -1 when the program could not be started (missing, not executable, bad folder);
// a failed start leaves no child behind. The caller that stays alive is the one to reap
// the child; a caller that ends at once leaves that to whoever inherits it.
int StartProcess(const std::string& programPath, const std::string& workingFolder);

} // namespace pyrelume::platform
