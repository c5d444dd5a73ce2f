"""The installed launcher under Xvfb: the run switch starts the show from Quorvane/ in the
launcher's folder and ends at once; configure, preview and password end at once; anything
else shows the empty window "Form1"."""

import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
import xsession  # noqa: E402

LAUNCHER = os.path.join(xsession.DIST_DIR, "Pyrelume.scr")

# Stands in for the show: writes down its folder and arguments, then ends. The marker is
# written aside and renamed into place, so the test never reads it half-written.
STUB_SHOW = """#!/bin/sh
{ pwd; sleep 0.3; echo "args:$#"; } > "$(pwd)/started.tmp" && mv "$(pwd)/started.tmp" "$(pwd)/started.txt"
"""


def make_install(root, launcher_name="Pyrelume.scr", show_name="Pyrelume"):
    shutil.copy(LAUNCHER, os.path.join(root, launcher_name))
    os.mkdir(os.path.join(root, "Quorvane"))
    show = os.path.join(root, "Quorvane", show_name)
    with open(show, "w") as f:
        f.write(STUB_SHOW)
    os.chmod(show, os.stat(show).st_mode | stat.S_IXUSR)


def wait_for_file(path, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if os.path.exists(path) and os.path.getsize(path) > 0:
            return True
        time.sleep(0.05)
    return False


def check_switches(xs):
    cases = [("/s", True), ("-S", True), ("/SAVER", True), ("xs", True),
             ("/c", False), ("/c:1234", False), ("/p", False), ("/a", False)]
    for switch, starts in cases:
        with tempfile.TemporaryDirectory() as root:
            make_install(root, "Night.scr", "Night")
            proc = xsession.start(xs, os.path.join(root, "Night.scr"), cwd="/", args=[switch])
            status = xsession.wait_exit(proc, 5)
            xsession.stop(proc)
            if status != 0:
                xsession.fail("%s: launcher did not end at once with status 0 (got %r)" % (switch, status))
            marker = os.path.join(root, "started.txt")
            started = wait_for_file(marker, 3 if starts else 0.5)
            if started != starts:
                xsession.fail("%s: show %s" % (switch, "not started" if starts else "started"))
            if starts:
                with open(marker) as f:
                    folder, args = f.read().split("\n")[:2]
                if os.path.realpath(folder) != os.path.realpath(root) or args != "args:0":
                    xsession.fail("%s: show ran in %r with %r" % (switch, folder, args))


def check_missing_show_is_silent(xs):
    with tempfile.TemporaryDirectory() as root:
        shutil.copy(LAUNCHER, os.path.join(root, "Pyrelume.scr"))
        proc = xsession.start(xs, os.path.join(root, "Pyrelume.scr"), args=["/s"])
        status = xsession.wait_exit(proc, 5)
        out, err = proc.communicate()
        if status != 0 or out or err:
            xsession.fail("missing show: status %r, output %r %r" % (status, out, err))


def check_empty_window(xs):
    for args in ([], ["s"], ["/x"]):
        proc = xsession.start(xs, LAUNCHER, args=args)
        found = None
        deadline = time.time() + 5
        while time.time() < deadline and not found:
            result = subprocess.run(["xdotool", "search", "--name", "^Form1$"], env=xs.env,
                                    capture_output=True, text=True)
            found = result.stdout.split()
            time.sleep(0.1)
        still_running = proc.poll() is None
        xsession.stop(proc)
        if not found or not still_running:
            xsession.fail("%r: the empty window Form1 was not shown and kept open" % (args,))


def main():
    if not os.path.exists(LAUNCHER):
        xsession.fail("launcher not built: " + LAUNCHER)
    with xsession.Xvfb() as xs:
        check_switches(xs)
        check_missing_show_is_silent(xs)
        check_empty_window(xs)
    print("ok")


if __name__ == "__main__":
    main()
