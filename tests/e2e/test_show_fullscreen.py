"""The show in its own window covers the whole screen from its origin, on a bare X server
with no window manager (where nobody moves a window for it), whatever the screen's size."""

import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
import xsession  # noqa: E402

SHOW = os.path.join(xsession.DIST_DIR, "Quorvane", "Pyrelume")


def geometry(xs, window):
    info = subprocess.run(["xwininfo", "-id", window], env=xs.env, capture_output=True, text=True).stdout
    fields = {}
    for key, name in (("Absolute upper-left X", "x"), ("Absolute upper-left Y", "y"), ("Width", "w"),
                      ("Height", "h")):
        m = re.search(r"%s:\s+(-?\d+)" % key, info)
        fields[name] = int(m.group(1)) if m else None
    fields["viewable"] = "IsViewable" in info
    return fields


def main():
    for width, height in ((1024, 768), (1280, 1024)):
        with tempfile.TemporaryDirectory() as root, xsession.Xvfb(width, height) as xs:
            os.symlink(os.path.join(xsession.DIST_DIR, "Brightmoor.bas"), os.path.join(root, "Brightmoor.bas"))
            show = xsession.start(xs, SHOW, cwd=root)
            try:
                deadline = time.time() + 30
                seen = None
                while time.time() < deadline:
                    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Pyrelume$"],
                                           env=xs.env, capture_output=True, text=True).stdout.split()
                    if found:
                        seen = geometry(xs, found[0])
                        if seen == {"x": 0, "y": 0, "w": width, "h": height, "viewable": True}:
                            break
                    if show.poll() is not None:
                        xsession.fail("the show ended: %s" % show.stderr.read())
                    time.sleep(0.2)
                else:
                    xsession.fail("on %dx%d the show's window is %s, not the whole screen from (0, 0)" %
                                  (width, height, seen))
            finally:
                xsession.stop(show)
    print("PASS")


if __name__ == "__main__":
    main()
