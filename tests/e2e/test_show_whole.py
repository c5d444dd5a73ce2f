"""The installed show under Xvfb, started the way the screensaver settings start it:
the launcher with /s starts Quorvane/Pyrelume in its own folder and ends; the show draws
the palace picture at the top right over fireworks that change from frame to frame, and
a key press ends it."""

import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
import xsession  # noqa: E402

# Where fireworks burst: the upper screen. The palace stands against the right edge.
SKY = (0, 0, 1024, 500)


def install(root):
    shutil.copy(os.path.join(xsession.DIST_DIR, "Pyrelume.scr"), root)
    os.mkdir(os.path.join(root, "Quorvane"))
    shutil.copy(os.path.join(xsession.DIST_DIR, "Quorvane", "Pyrelume"), os.path.join(root, "Quorvane"))
    shutil.copy(os.path.join(xsession.DIST_DIR, "Brightmoor.bas"), root)
    return os.path.join(root, "Quorvane", "Pyrelume")


def main():
    archive = os.path.join(xsession.DIST_DIR, "Brightmoor.bas")
    palace = xsession.picture(archive, "palace.image")
    with tempfile.TemporaryDirectory() as root, xsession.Xvfb() as xs:
        show = install(root)
        xs.xdotool("mousemove", 512, 700)
        launcher = xsession.start(xs, os.path.join(root, "Pyrelume.scr"), cwd="/", args=["/s"])
        if xsession.wait_exit(launcher, 5) != 0:
            xsession.fail("the launcher did not end at once with status 0")
        pids = xsession.wait_for(lambda: xsession.find_processes(show), 5)
        if not pids:
            xsession.fail("the launcher did not start the show")
        origin = xsession.wait_mapped(xs, pids[0], "the show")

        # The palace is drawn over the fireworks, so every opaque pixel of it shows the
        # picture's own colour in every frame, whatever bursts behind it.
        seen = [None, None]

        def palace_shown():
            seen[0] = xsession.screenshot(xs)
            seen[1] = xsession.palace_mismatches(seen[0], palace, origin)
            return seen[1][0] > 0 and seen[1][1] == 0

        if not xsession.wait_for(palace_shown, 30):
            compared, differ = seen[1]
            xsession.fail("no palace at the top right: %d of %d opaque palace pixels differ from the picture"
                          % (differ, compared))
        first = seen[0]
        compared = seen[1][0]
        if compared < 1000:
            xsession.fail("too little of the palace is on the screen to check (%d pixels)" % compared)
        second = xsession.wait_changed(xs, first, origin, SKY, "fireworks")
        changes = xsession.changed_pixels(first, second, origin, SKY)
        if not xsession.find_processes(show):
            xsession.fail("the show ended on its own")
        moved = xsession.palace_changes(first, second, palace, origin)
        if moved:
            xsession.fail("the palace changed between two frames (%d pixels)" % moved)
        compared2, differ = xsession.palace_mismatches(second, palace, origin)
        if differ:
            xsession.fail("the palace lost its colours in a later frame (%d of %d pixels)" % (differ, compared2))

        xs.xdotool("key", "a")
        if not xsession.wait_for(lambda: not xsession.find_processes(show), 5):
            for pid in xsession.find_processes(show):
                os.kill(pid, 9)
            xsession.fail("a key press did not end the show")
    print("ok: palace %d opaque pixels as drawn, %d changed samples" % (compared, changes))


if __name__ == "__main__":
    main()
