"""A show on a machine with no sound leaves one line of its own on stderr, saying why, and
nothing of the audio libraries': a hack's stderr is its host's log.

The show runs with no SDL_AUDIODRIVER, as a host starts it, so SDL picks the output
itself. Its runtime folder is empty (no PulseAudio or PipeWire server to find) and ALSA
is pointed at a card no machine has, so that on any machine the output fails as it does
on one without a sound card, where libasound reports a dozen configuration errors.
"""

import os
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
import xsession  # noqa: E402
from xsession import fail  # noqa: E402

SHOW = os.path.join(xsession.DIST_DIR, "Quorvane", "Pyrelume")
ARCHIVE = os.path.join(xsession.DIST_DIR, "Brightmoor.bas")
OUR_LINE = "Pyrelume: no sound: "
# Shows of one user take turns with the sound through this abstract socket name; a hack
# that finds it taken runs silent and opens no output at all.
SOUND_OWNER = "@pyrelume-sound-%d" % os.getuid()


def holds_sound_owner(pid):
    """True when process pid has the sound owner's socket open."""
    with open("/proc/net/unix") as table:
        inodes = {fields[6] for fields in (line.split() for line in table)
                  if len(fields) > 7 and fields[7] == SOUND_OWNER}
    fd_dir = "/proc/%d/fd" % pid
    for fd in os.listdir(fd_dir):
        try:
            target = os.readlink(os.path.join(fd_dir, fd))
        except OSError:
            continue
        if target.startswith("socket:[") and target[8:-1] in inodes:
            return True
    return False


def show_env(xs, home, runtime):
    env = dict(xs.env, HOME=home, XDG_RUNTIME_DIR=runtime, ALSA_CARD="PyrelumeNoSuchCard")
    env.pop("SDL_AUDIODRIVER")
    env.pop("PULSE_SERVER", None)
    env.pop("XSCREENSAVER_WINDOW", None)
    preload = os.environ.get("PYRELUME_PROGRAM_PRELOAD")
    if preload:
        env["LD_PRELOAD"] = preload
    return env


def wait_drawn_on_root(xs, proc, before):
    # The root is white until the show draws on it.
    xsession.wait_changed(xs, before, (0, 0), (0, 0, 1024, 768), "the hack on the root window")


def wait_own_window(xs, proc, before):
    xsession.wait_mapped(xs, proc, "the show in its own window")


# (what, arguments, waiting until it draws, whether it tried to open the sound): a hack
# opens the sound only while it holds the sound owner, a show in its own window always.
RUNS = (
    ("the hack on the root window", ["--root", "--archive", ARCHIVE], wait_drawn_on_root, holds_sound_owner),
    ("the show in its own window", ["--archive", ARCHIVE], wait_own_window, lambda pid: True),
)


def main():
    for what, args, wait_running, tried_sound in RUNS:
        with tempfile.TemporaryDirectory() as home, tempfile.TemporaryDirectory() as runtime, \
                xsession.Xvfb() as xs:
            before = xsession.screenshot(xs)
            proc = subprocess.Popen([SHOW] + args, cwd=home, env=show_env(xs, home, runtime),
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            try:
                # The sound starts before the first frame: by then its report is out.
                wait_running(xs, proc, before)
                tried = tried_sound(proc.pid)
                proc.send_signal(signal.SIGTERM)
                if xsession.wait_exit(proc, 10) is None:
                    fail(what + ": still running after SIGTERM")
                err = proc.stderr.read().decode(errors="replace")
            finally:
                xsession.stop(proc)
        lines = err.splitlines()
        ours = [line for line in lines if line.startswith(OUR_LINE)]
        if "ALSA lib" in err or len(ours) != len(lines):
            fail("%s: more than our own line on stderr:\n%s" % (what, err))
        if len(ours) > 1 or (tried and not ours):
            fail("%s: %d lines saying why there is no sound, not one:\n%s" % (what, len(ours), err))
        print("%s: %s" % (what, ours[0] if ours else "silent (another show had the sound)"), flush=True)
    print("PASS")


if __name__ == "__main__":
    main()
