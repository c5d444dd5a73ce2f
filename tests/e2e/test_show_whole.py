"""The installed show under Xvfb, started the way the screensaver settings start it:
the launcher with /s starts Quorvane/Pyrelume in its own folder and ends; the show draws
fireworks that change from frame to frame under the palace picture at the top right, and
a key press ends it."""

import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
import xsession  # noqa: E402


def install(root):
    shutil.copy(os.path.join(xsession.DIST_DIR, "Pyrelume.scr"), root)
    os.mkdir(os.path.join(root, "Quorvane"))
    shutil.copy(os.path.join(xsession.DIST_DIR, "Quorvane", "Pyrelume"), os.path.join(root, "Quorvane"))
    shutil.copy(os.path.join(xsession.DIST_DIR, "Brightmoor.bas"), root)
    return os.path.join(root, "Quorvane", "Pyrelume")


def wait_for(predicate, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if predicate():
            return True
        time.sleep(0.1)
    return predicate()


def changed_pixels(a, b, x0, y0, x1, y1):
    width, _, ra = a
    rb = b[2]
    count = 0
    for y in range(y0, y1, 2):
        for x in range(x0, x1, 2):
            i = (y * width + x) * 3
            if abs(ra[i] - rb[i]) + abs(ra[i + 1] - rb[i + 1]) + abs(ra[i + 2] - rb[i + 2]) > 30:
                count += 1
    return count


def main():
    with tempfile.TemporaryDirectory() as root, xsession.Xvfb() as xs:
        show = install(root)
        xs.xdotool("mousemove", 512, 700)
        launcher = xsession.start(xs, os.path.join(root, "Pyrelume.scr"), cwd="/", args=["/s"])
        if xsession.wait_exit(launcher, 5) != 0:
            xsession.fail("the launcher did not end at once with status 0")
        if not wait_for(lambda: xsession.find_processes(show), 5):
            xsession.fail("the launcher did not start the show")
        time.sleep(4)  # start-up plus a few volleys
        if not xsession.find_processes(show):
            xsession.fail("the show ended on its own")
        first = xsession.screenshot(xs)
        time.sleep(1.0)
        second = xsession.screenshot(xs)

        # The palace sits against the top right corner; fireworks burst in the upper
        # screen, so the area left of the palace changes between frames.
        palace = xsession.lit_pixels(first, 400, 380, 1024, 768)
        if palace < 500:
            xsession.fail("no palace picture at the top right (%d lit pixels)" % palace)
        changes = changed_pixels(first, second, 0, 0, 1024, 500)
        if changes < 200:
            xsession.fail("the frames hardly change (%d sampled pixels differ)" % changes)

        xs.xdotool("key", "a")
        if not wait_for(lambda: not xsession.find_processes(show), 5):
            for pid in xsession.find_processes(show):
                os.kill(pid, 9)
            xsession.fail("a key press did not end the show")
    print("ok: palace %d lit pixels, %d changed samples" % (palace, changes))


if __name__ == "__main__":
    main()
