"""The show as a hack of the real xscreensaver daemon, run as an ordinary user under Xvfb.

The daemon is given one GL: entry for the built show and told to blank with it: it runs
the show on its own window (the screen shows fireworks under the palace), a key press
makes it end the show, and no file appears in the user's home.
"""

import os
import pwd
import shutil
import subprocess
import tempfile

import xsession
from xsession import fail

SHOW = os.path.realpath(os.path.join(xsession.DIST_DIR, "Quorvane", "Pyrelume"))
TEST_USER = "pyrelume-hack-test"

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


def as_user(user, home, display, argv):
    """argv run as the test user with the clean environment the daemon expects."""
    env = ["env", "-i", "HOME=" + home, "USER=" + user, "LOGNAME=" + user, "PATH=/usr/bin:/bin",
           "DISPLAY=" + display]
    if os.geteuid() == 0:
        return ["runuser", "-u", user, "--"] + env + argv
    return env + argv


def ensure_user():
    """The daemon refuses to run hacks as root: run it as an ordinary user."""
    if os.geteuid() != 0:
        return pwd.getpwuid(os.geteuid()).pw_name
    try:
        pwd.getpwnam(TEST_USER)
    except KeyError:
        subprocess.run(["useradd", "-M", "-d", "/nonexistent", "-s", "/bin/bash", TEST_USER], check=True)
    return TEST_USER


def white_pixels(shot):
    width, height, rgb = shot
    return sum(1 for i in range(0, width * height * 3, 3 * 7) if rgb[i] > 250 and rgb[i + 1] > 250 and rgb[i + 2] > 250)


def main():
    for tool in ("xscreensaver", "xscreensaver-command", "dbus-run-session"):
        if shutil.which(tool) is None:
            fail(tool + " is needed (run scripts/install-deps.sh)")
    user = ensure_user()
    # The test user must be able to reach the show wherever the build tree lies (a
    # checkout under /root is not): the launcher's layout is copied to a folder of its own.
    stage = tempfile.mkdtemp(prefix="pyrelume-hack-")
    os.chmod(stage, 0o755)
    os.mkdir(os.path.join(stage, "Quorvane"))
    show = os.path.join(stage, "Quorvane", "Pyrelume")
    shutil.copy2(SHOW, show)
    shutil.copy2(os.path.join(xsession.DIST_DIR, "Brightmoor.bas"), stage)
    entry = show
    preload = os.environ.get("PYRELUME_PROGRAM_PRELOAD")
    if preload:  # the sanitizer build's GL driver, kept loaded as in the other tests
        entry = "env LD_PRELOAD=%s %s" % (preload, show)
    try:
        run(user, entry, show)
    finally:
        shutil.rmtree(stage, ignore_errors=True)
    print("PASS")


def run(user, entry, show):
    with xsession.Xvfb() as xs, tempfile.TemporaryDirectory() as home:
        uid = pwd.getpwnam(user).pw_uid
        os.chown(home, uid, -1)
        with open(os.path.join(home, ".xscreensaver"), "w") as f:
            f.write(XSCREENSAVER_FILE % entry)
        os.chown(os.path.join(home, ".xscreensaver"), uid, -1)
        log = os.path.join(home, "xss.log")
        before = set(os.listdir(home)) | {"xss.log"}

        daemon = subprocess.Popen(as_user(user, home, xs.display,
                                          ["dbus-run-session", "--", "xscreensaver", "--no-splash",
                                           "--log", log]),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        hack = []
        try:
            def command(*args):
                return subprocess.run(as_user(user, home, xs.display, ["xscreensaver-command"] + list(args)),
                                      capture_output=True, text=True, timeout=20)

            xsession.wait_or_fail(lambda: command("-time").returncode == 0, 30, "the daemon to answer")
            if command("-select", "1").returncode != 0:
                fail("xscreensaver-command -select 1 failed")

            def running():
                hack[:] = xsession.find_processes(show)
                return bool(hack)
            xsession.wait_or_fail(running, 30, "the daemon to start the show")

            # The daemon's window covers the (white) root; fireworks in the sky left of
            # the palace picture (whose stars reach x 450, so the sky is looked at short of
            # it, above the logo), lit windows in the palace at the bottom right.
            def fireworks():
                shot = xsession.screenshot(xs)
                return white_pixels(shot) < 1000 and \
                    xsession.lit_pixels(shot, 0, 0, 380, 700) > 300 and \
                    xsession.lit_pixels(shot, 700, 450, 1024, 768) > 300
            xsession.wait_or_fail(fireworks, 120, "fireworks on the daemon's window")

            # The daemon ignores input for a moment after it blanks: press until it listens.
            def key_ends_show():
                xs.xdotool("key", "space")
                return xsession.wait_for(lambda: not xsession.find_processes(show), 2)
            xsession.wait_or_fail(key_ends_show, 20, "the daemon to end the show after a key")
        finally:
            subprocess.run(as_user(user, home, xs.display, ["xscreensaver-command", "-exit"]),
                           capture_output=True, timeout=20)
            try:
                daemon.wait(timeout=10)
            except subprocess.TimeoutExpired:
                daemon.kill()
                daemon.wait()
            for pid in xsession.find_processes(show):
                os.kill(pid, 9)
        with open(log, errors="replace") as f:
            text = f.read()
        if "forked" not in text and "launch" not in text.lower():
            print(text[-2000:])
        appeared = set(os.listdir(home)) - before
        if appeared:
            paths = []
            for name in appeared:
                for folder, _, files in os.walk(os.path.join(home, name)):
                    paths += [os.path.relpath(os.path.join(folder, f), home) for f in files] or \
                        [os.path.relpath(folder, home) + "/"]
            fail("files appeared in the user's home: %s" % sorted(paths))


if __name__ == "__main__":
    main()
