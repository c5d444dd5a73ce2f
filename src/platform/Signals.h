// Signals: how the show ends when it is asked to by a signal.
//
// A screensaver host ends its program with SIGTERM and never follows with SIGKILL, also
// while the program is still loading; a program that does not end keeps running after
// the user is back. Until the show's loop runs, SIGTERM and SIGINT end the process at
// once with status 0 (the show writes nothing, so nothing is lost); once the loop runs
// they only raise a flag that the loop reads within a frame, so the show shuts down in
// order, and a deadline (SIGALRM) ends whatever still runs 0.6 s later. SIGPIPE is ignored: a host
// may close the pipe of our stderr before it ends us.
//
// Windows has no such signals for a windowed program (it closes the window instead), so
// there the handlers are none and only the flag works (SignalsWindows.cpp).
#pragma once

namespace pyrelume::platform {

// Installs the handlers (before SDL starts, so that SDL leaves them alone).
void InstallEndSignals();
// From now on a signal only raises the flag.
void DeferEndSignals();
// A signal asked the program to end.
bool EndRequested();
// Raises the flag from inside the program (tests; the host's window going away).
void RequestEnd();

} // namespace pyrelume::platform
