"""A hack that its host pauses, and a hack whose X server goes away.

mate-screensaver pauses its hack with SIGSTOP and lets it go on with SIGCONT: after a
pause of a few seconds the show draws new frames again and keeps running. When the X
server goes away the hack can draw nowhere: it ends by itself within a second or two,
with a non-zero status (it was cut off, it did not finish), through its own handler
(not Xlib's, which prints "X connection ... broken" and runs the exit handlers), and it
leaves no core file in its working folder. That holds for a server that shuts down while
the show runs in a host's window, and for one that is killed while the show is stopped
and drawing on the root window at a pace where much of its time goes to waiting for its
next tick.

How many ticks the first frame after a pause runs, and the particle counts, cannot be
seen from here: the show host's and the frame clock's unit tests look at those.
"""

import os
import resource
import signal
import subprocess
import tempfile
import time

import xsession
from xsession import fail

SHOW = os.path.join(xsession.DIST_DIR, "Quorvane", "Pyrelume")
HOST = os.path.join(xsession.BUILD_DIR, "tests", "StandInHost")
SANITIZED = bool(os.environ.get("PYRELUME_PROGRAM_PRELOAD")) or "asan" in xsession.BUILD_DIR
# A lost display ends the show at once (about 0.05 s on an idle machine); the margin is
# for loaded machines. What this must catch is a show that goes on, or hangs.
END_LIMIT_S = 5.0 if SANITIZED else 2.0
PAUSE_S = 3.0

HX, HY, HW, HH = 100, 100, 400, 300


class StandInHost:
    """The stand-in host's window (its own tests are in test_hack_window.py). Its
    stderr is dropped: it dies with the server too, and says so."""

    def __init__(self, xs):
        self.proc = subprocess.Popen([HOST, str(HX), str(HY), str(HW), str(HH)], env=xs.env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
        self.window = self.proc.stdout.readline().strip()
        if not self.window.startswith("0x"):
            fail("the stand-in host gave no window id")

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
        try:
            self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def allow_core_files():
    # The core file of a crash would land in the working folder (where the test looks
    # for it) as far as this machine's settings allow; a crash shows in the exit status
    # either way.
    _, hard = resource.getrlimit(resource.RLIMIT_CORE)
    resource.setrlimit(resource.RLIMIT_CORE, (hard, hard))


class Show:
    """The show in hack mode, working in `home`; its stderr goes to a file beside it, so
    that what it says at the end can be told from what it said before."""

    def __init__(self, xs, home, args):
        env = dict(xs.env, HOME=home)
        env.pop("XSCREENSAVER_WINDOW", None)
        preload = os.environ.get("PYRELUME_PROGRAM_PRELOAD")
        if preload:
            env["LD_PRELOAD"] = preload
        self.err_path = home + ".stderr"
        with open(self.err_path, "wb") as err:
            self.proc = subprocess.Popen([SHOW] + list(args), cwd=home, env=env,
                                         stdout=subprocess.DEVNULL, stderr=err,
                                         preexec_fn=allow_core_files)

    def said(self, since=0):
        with open(self.err_path, "rb") as err:
            err.seek(since)
            return err.read().decode(errors="replace")

    def said_so_far(self):
        return os.path.getsize(self.err_path)

    def close(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGCONT)
        xsession.stop(self.proc)
        os.remove(self.err_path)


def check_running(show, what):
    if show.proc.poll() is not None:
        fail("%s: the show ended with %s; stderr: %s" % (what, show.proc.returncode, show.said()))


def wait_animating(xs, show, untouched, origin, region, what):
    """Waits until the show has drawn over `untouched` (the screen before it started)
    and there is light in region, then until its picture moves; returns the last
    screenshot."""
    x0, y0, x1, y1 = region

    def fireworks():
        check_running(show, what)
        shot = xsession.screenshot(xs)
        drawn = xsession.changed_pixels(untouched, shot, origin, region) > 1000
        lit = xsession.lit_pixels(shot, origin[0] + x0, origin[1] + y0, origin[0] + x1,
                                  origin[1] + y1) > 200
        return shot if drawn and lit else None

    first = xsession.wait_for(fireworks, 30)
    if not first:
        fail(what + ": no fireworks within 30 s")
    return xsession.wait_changed(xs, first, origin, region, what + ": moving fireworks", least=50)


def pause_and_continue(xs, show, origin, region, what):
    """SIGSTOP for PAUSE_S seconds, SIGCONT: the picture stands still meanwhile, and
    moves again after."""
    show.proc.send_signal(signal.SIGSTOP)
    # A frame sent just before the stop may still be on its way to the server.
    time.sleep(0.5)
    stopped = xsession.screenshot(xs)
    time.sleep(PAUSE_S - 0.5)
    still = xsession.screenshot(xs)
    moved = xsession.changed_pixels(stopped, still, origin, region)
    if moved:
        fail("%s: %d sampled pixels changed while the show was stopped: the stop did not hold"
             % (what, moved))
    show.proc.send_signal(signal.SIGCONT)
    resumed = time.time()
    after = xsession.wait_changed(xs, still, origin, region, what + ": a new frame after SIGCONT",
                                  seconds=10, least=50)
    print("%s: drawing again %.2f s after SIGCONT" % (what, time.time() - resumed), flush=True)
    # Not a last frame on the way out: it keeps running and drawing.
    time.sleep(2)
    check_running(show, what + ": 2 s after SIGCONT")
    xsession.wait_changed(xs, after, origin, region, what + ": still drawing 2 s after SIGCONT",
                          seconds=10, least=50)


def check_cut_off(show, since, said_before, home, what):
    """The show ended by itself within END_LIMIT_S of `since`, with a non-zero status of
    its own, by its own handler, without a message, and left no core file. said_before:
    how much it had said on stderr when its server went."""
    status = xsession.wait_exit(show.proc, END_LIMIT_S + 10)
    took = time.time() - since
    if status is None:
        fail(what + ": the show kept running without its X server")
    err = show.said(said_before)
    if status < 0:
        fail("%s: the show died of signal %d; stderr: %s" % (what, -status, err))
    if status == 0:
        fail(what + ": exit status 0, as if the show had ended as asked")
    if "XIO" in err or "X connection to" in err:
        fail(what + ": Xlib's own handler ended the show: " + err)
    # Under a host a message box (nobody could close it) is one line of ours on stderr.
    said = [line for line in err.splitlines() if line.startswith("Pyrelume")]
    if said:
        fail("%s: the show had something to say on its way out: %s" % (what, said))
    if took > END_LIMIT_S:
        fail("%s: the show took %.2f s to end" % (what, took))
    cores = [name for name in os.listdir(home) if name.startswith("core")]
    if cores:
        fail("%s: core files in the working folder: %s" % (what, cores))
    print("%s: ended %.2f s after, with status %d" % (what, took, status), flush=True)


def remove_server_files(xs):
    """A server killed outright leaves its lock and socket behind."""
    number = xs.display.lstrip(":")
    for path in ("/tmp/.X%s-lock" % number, "/tmp/.X11-unix/X%s" % number):
        try:
            os.remove(path)
        except FileNotFoundError:
            pass


def host_window_server_ends(home):
    """In a host's window at the hack's own pace: paused and continued, then the server
    shuts down under the running show."""
    what = "host's window"
    with xsession.Xvfb() as xs:
        host = StandInHost(xs)
        untouched = xsession.screenshot(xs)
        show = Show(xs, home, ["--window-id", host.window, "--seed", "7"])
        try:
            origin, region = (HX, HY), (0, 0, HW, HH)
            wait_animating(xs, show, untouched, origin, region, what)
            pause_and_continue(xs, show, origin, region, what)
            said = show.said_so_far()
            xs.proc.terminate()
            ended = time.time()
            check_cut_off(show, ended, said, home, what + ", server shut down")
        finally:
            show.close()
            host.close()


def root_window_server_killed_while_stopped(home):
    """On the root window with the frame cap at its highest, where the show spends much
    of its time waiting for its next tick: paused and continued, then stopped again, the
    server killed outright, and continued."""
    what = "root window"
    with xsession.Xvfb() as xs:
        untouched = xsession.screenshot(xs)
        show = Show(xs, home, ["--root", "--fps-cap", "240", "--seed", "7"])
        try:
            origin = (0, 0)
            region = (0, 0, xsession.FRAME_WIDTH, xsession.FRAME_HEIGHT)
            wait_animating(xs, show, untouched, origin, region, what)
            pause_and_continue(xs, show, origin, region, what)
            show.proc.send_signal(signal.SIGSTOP)
            said = show.said_so_far()
            xs.proc.kill()
            xs.proc.wait()
            remove_server_files(xs)
            show.proc.send_signal(signal.SIGCONT)
            resumed = time.time()
            check_cut_off(show, resumed, said, home,
                          what + ", server killed while the show was stopped")
        finally:
            show.close()


def main():
    for program in (SHOW, HOST):
        if not os.path.exists(program):
            fail(program + " is not built")
    with tempfile.TemporaryDirectory() as scratch:
        home = os.path.join(scratch, "home")
        os.mkdir(home)
        host_window_server_ends(home)
        root_window_server_killed_while_stopped(home)
    print("PASS")


if __name__ == "__main__":
    main()
