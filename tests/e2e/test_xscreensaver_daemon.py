"""The show as a hack of the real xscreensaver daemon, run as an ordinary user under Xvfb.

The daemon is given one GL: entry for the built show and told to blank with it. The
visual of the window it gives a GL: hack is named by the helper xscreensaver-gl-visual,
from the package xscreensaver-gl, which a fresh install lacks: then the daemon logs "no
GL visuals" and the window has depth 32 (ARGB). With a stand-in helper on the daemon's
PATH, naming the screen's own visual, the window has depth 24. In both the show draws
on the daemon's window (the screen shows fireworks under the palace), a key press makes
the daemon end the show, and no file appears in the user's home.

The pieces that run the daemon are shared with the test of a display of two screens.
"""

import contextlib
import os
import pwd
import shutil
import subprocess
import tempfile

import xsession
from xsession import fail

SHOW = os.path.realpath(os.path.join(xsession.DIST_DIR, "Quorvane", "Pyrelume"))
TEST_USER = "pyrelume-hack-test"
GL_VISUAL_STAND_IN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "hosts", "xscreensaver-gl-visual")
# The daemon puts its own folder first on the PATH it runs the helper with: a helper
# installed there hides the stand-in, and the fresh-machine case cannot be had.
INSTALLED_GL_VISUAL = "/usr/libexec/xscreensaver/xscreensaver-gl-visual"

# (label, stand-in xscreensaver-gl-visual on the daemon's PATH, depth of the hack's window)
CASES = [
    ("fresh install, no GL visual helper", False, 32),
    ("GL visual helper naming the screen's visual", True, 24),
]

XSCREENSAVER_FILE = """mode: one
selected: 0
lock: False
splash: False
fade: False
unfade: False
dpmsEnabled: False
cycle: 0:00:00
timeout: 0:30:00
programs: \\
  GL: %s --root --seed 7 \\n\\

"""


def as_user(user, home, display, argv, env=()):
    """argv run as the test user with the clean environment the daemon expects, plus
    env's NAME=value words (PATH among them replaces the default)."""
    words = ["HOME=" + home, "USER=" + user, "LOGNAME=" + user, "DISPLAY=" + display] + list(env)
    if not any(word.startswith("PATH=") for word in words):
        words.append("PATH=/usr/bin:/bin")
    if os.geteuid() == 0:
        return ["runuser", "-u", user, "--", "env", "-i"] + words + argv
    return ["env", "-i"] + words + argv


def ensure_user():
    """The daemon refuses to run hacks as root: run it as an ordinary user."""
    if os.geteuid() != 0:
        return pwd.getpwuid(os.geteuid()).pw_name
    try:
        pwd.getpwnam(TEST_USER)
    except KeyError:
        subprocess.run(["useradd", "-M", "-d", "/nonexistent", "-s", "/bin/bash", TEST_USER], check=True)
    return TEST_USER


@contextlib.contextmanager
def staged_show():
    """The test user must be able to reach the show wherever the build tree lies (a
    checkout under /root is not): the launcher's layout is copied to a folder of its own.
    Yields (stage folder, the show's path there, the daemon's entry for it)."""
    stage = tempfile.mkdtemp(prefix="pyrelume-hack-")
    try:
        os.chmod(stage, 0o755)
        os.mkdir(os.path.join(stage, "Quorvane"))
        show = os.path.join(stage, "Quorvane", "Pyrelume")
        shutil.copy2(SHOW, show)
        shutil.copy2(os.path.join(xsession.DIST_DIR, "Brightmoor.bas"), stage)
        entry = show
        preload = os.environ.get("PYRELUME_PROGRAM_PRELOAD")
        if preload:  # the sanitizer build's GL driver, kept loaded as in the other tests
            entry = "env LD_PRELOAD=%s %s" % (preload, show)
        yield stage, show, entry
    finally:
        shutil.rmtree(stage, ignore_errors=True)


def hack_environment(pid):
    """The environment the daemon gave process pid, as a dict ({} once it has ended)."""
    try:
        with open("/proc/%d/environ" % pid, "rb") as f:
            words = f.read().split(b"\0")
    except OSError:
        return {}
    return dict(word.decode(errors="replace").split("=", 1) for word in words if b"=" in word)


def hack_window(pid):
    """(DISPLAY, XSCREENSAVER_WINDOW) the daemon gave process pid."""
    env = hack_environment(pid)
    if "XSCREENSAVER_WINDOW" not in env or "DISPLAY" not in env:
        fail("pid %d has no XSCREENSAVER_WINDOW or DISPLAY in its environment: %r" % (pid, sorted(env)))
    return env["DISPLAY"], env["XSCREENSAVER_WINDOW"]


def window_depth(display, window):
    info = subprocess.run(["xwininfo", "-id", window], env=dict(os.environ, DISPLAY=display),
                          capture_output=True, text=True)
    for line in info.stdout.splitlines():
        if line.strip().startswith("Depth:"):
            return int(line.split()[1])
    fail("xwininfo -id %s on %s gave no depth: %s" % (window, display, info.stderr.strip()))


class Daemon:
    """The daemon as the test user on xs's display, with the entry as its one hack. path:
    folders put before /usr/bin:/bin on its PATH; env: more NAME=value words, which the
    daemon passes on to its hacks."""

    def __init__(self, xs, user, home, entry, path=(), env=()):
        self.xs, self.user, self.home = xs, user, home
        self.env = ["PATH=" + ":".join(list(path) + ["/usr/bin", "/bin"])] + list(env)
        uid = pwd.getpwnam(user).pw_uid
        os.chown(home, uid, -1)
        with open(os.path.join(home, ".xscreensaver"), "w") as f:
            f.write(XSCREENSAVER_FILE % entry)
        os.chown(os.path.join(home, ".xscreensaver"), uid, -1)
        self.log = os.path.join(home, "xss.log")
        self.files_before = set(os.listdir(home)) | {"xss.log"}
        self.proc = subprocess.Popen(self.argv(["dbus-run-session", "--", "xscreensaver", "--no-splash",
                                                "--log", self.log]),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def argv(self, argv):
        return as_user(self.user, self.home, self.xs.display, argv, self.env)

    def command(self, *args):
        return subprocess.run(self.argv(["xscreensaver-command"] + list(args)),
                              capture_output=True, text=True, timeout=20)

    def blank(self):
        xsession.wait_or_fail(lambda: self.command("-time").returncode == 0, 30, "the daemon to answer")
        if self.command("-select", "1").returncode != 0:
            fail("xscreensaver-command -select 1 failed")

    def log_text(self):
        try:
            with open(self.log, errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def exit(self):
        if self.proc.poll() is not None:
            return
        self.command("-exit")
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()

    def new_files(self):
        """The files that appeared in the user's home since the daemon started."""
        paths = []
        for name in set(os.listdir(self.home)) - self.files_before:
            for folder, _, files in os.walk(os.path.join(self.home, name)):
                paths += [os.path.relpath(os.path.join(folder, f), self.home) for f in files] or \
                    [os.path.relpath(folder, self.home) + "/"]
        return sorted(paths)


@contextlib.contextmanager
def running_daemon(xs, entry, show, path=(), env=()):
    """A Daemon for the test user in a home of its own; when the block ends the daemon
    exits and any show it left is killed."""
    user = ensure_user()
    with tempfile.TemporaryDirectory() as home, tempfile.TemporaryDirectory() as runtime:
        # Every login session has a runtime folder of its own (/run/user/UID); without
        # one, the sound server's client library that ALSA asks (where PulseAudio is
        # installed) would make ~/.config/pulse to stand in for it.
        os.chown(runtime, pwd.getpwnam(user).pw_uid, -1)
        os.chmod(runtime, 0o700)
        daemon = Daemon(xs, user, home, entry, path, list(env) + ["XDG_RUNTIME_DIR=" + runtime])
        try:
            yield daemon
        except BaseException:  # a failed check (SystemExit) too: what the daemon did
            print("the daemon's log ends:\n" + daemon.log_text()[-3000:], flush=True)
            raise
        finally:
            daemon.exit()
            for pid in xsession.find_processes(show):
                os.kill(pid, 9)


def white_pixels(shot):
    width, height, rgb = shot
    return sum(1 for i in range(0, width * height * 3, 3 * 7) if rgb[i] > 250 and rgb[i + 1] > 250 and rgb[i + 2] > 250)


def fireworks(shot):
    """The daemon's window covers the (white) root; fireworks in the sky left of the
    palace picture (whose stars reach x 450, so the sky is looked at short of it, above
    the logo), lit windows in the palace at the bottom right."""
    return white_pixels(shot) < 1000 and \
        xsession.lit_pixels(shot, 0, 0, 380, 700) > 300 and \
        xsession.lit_pixels(shot, 700, 450, 1024, 768) > 300


def wait_hacks(show, count, label):
    """The pids of the count shows the daemon started."""
    hacks = []

    def running():
        hacks[:] = xsession.find_processes(show)
        return len(hacks) >= count
    xsession.wait_or_fail(running, 30, "%s: the daemon to start %d show(s)" % (label, count))
    if len(hacks) != count:
        fail("%s: %d shows running, not %d: %r" % (label, len(hacks), count, hacks))
    return hacks


def alive(pid):
    """True while process pid runs (an ended hack the daemon has not reaped yet is a
    zombie)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def wait_drawn(xs, pids, label, screen=None):
    """Waits for fireworks on the screen; a show that ends meanwhile has failed (the
    daemon would start it again and again)."""
    def drawn():
        for pid in pids:
            if not alive(pid):
                fail("%s: the show (pid %d) ended before it drew" % (label, pid))
        return fireworks(xsession.screenshot(xs, screen))
    where = "" if screen is None else " of screen %d" % screen
    xsession.wait_or_fail(drawn, 120, "%s: fireworks on the daemon's window%s" % (label, where))


def check_depth(pid, want, label):
    display, window = hack_window(pid)
    depth = window_depth(display, window)
    if depth != want:
        why = ""
        if want == 32 and os.path.exists(INSTALLED_GL_VISUAL):
            why = " (%s is installed: the daemon finds GL visuals with it, which a fresh machine cannot)" \
                % INSTALLED_GL_VISUAL
        fail("%s: the daemon's window %s on %s has depth %d, not %d%s" % (label, window, display, depth, want, why))
    print("%s: the show draws on %s, depth %d" % (label, window, depth), flush=True)


def run_case(stage, show, entry, label, helper, depth):
    path = []
    if helper:
        folder = os.path.join(stage, "bin")
        os.mkdir(folder)
        os.chmod(folder, 0o755)
        shutil.copy(GL_VISUAL_STAND_IN, folder)
        os.chmod(os.path.join(folder, "xscreensaver-gl-visual"), 0o755)
        path.append(folder)
    with xsession.Xvfb() as xs, running_daemon(xs, entry, show, path) as daemon:
        daemon.blank()
        pid = wait_hacks(show, 1, label)[0]
        check_depth(pid, depth, label)
        wait_drawn(xs, [pid], label)

        # The daemon ignores input for a moment after it blanks: press until it listens.
        def key_ends_show():
            xs.xdotool("key", "space")
            return xsession.wait_for(lambda: not xsession.find_processes(show), 2)
        xsession.wait_or_fail(key_ends_show, 20, label + ": the daemon to end the show after a key")
        daemon.exit()
        appeared = daemon.new_files()
        if appeared:
            fail("%s: files appeared in the user's home: %s" % (label, appeared))
    print("%s: passed" % label, flush=True)


def main():
    for tool in ("xscreensaver", "xscreensaver-command", "dbus-run-session", "xwininfo"):
        if shutil.which(tool) is None:
            fail(tool + " is needed (run scripts/install-deps.sh)")
    for label, helper, depth in CASES:
        with staged_show() as (stage, show, entry):
            run_case(stage, show, entry, label, helper, depth)
    print("PASS")


if __name__ == "__main__":
    main()
