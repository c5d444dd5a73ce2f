"""The real show under Xvfb ends on a key press or a large mouse move, not a small one."""

import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
import xsession  # noqa: E402

SHOW = os.path.join(xsession.DIST_DIR, "Quorvane", "Pyrelume")
ARCHIVE = os.path.join(xsession.DIST_DIR, "Brightmoor.bas")
SKY = (0, 0, 1024, 500)
PALACE = []


def show_frame(origin):
    """A test for a frame of the show: the palace stands with its own colours."""
    def check(shot):
        compared, differ = xsession.palace_mismatches(shot, PALACE[0], origin, step=4)
        return compared > 0 and differ == 0
    return check


def start_show(xs, label):
    """Starts the show and returns once its window is up and its frames change (the
    loop that takes input is running), with the last screenshot."""
    xs.xdotool("mousemove", 500, 400)
    # In the launcher's folder, beside the archive, as the launcher starts it.
    proc = xsession.start(xs, SHOW, cwd=xsession.DIST_DIR)
    origin = xsession.wait_mapped(xs, proc, label)
    shot = xsession.wait_changed(xs, xsession.screenshot(xs), origin, SKY, label, accept=show_frame(origin))
    return proc, origin, shot


def check_key_ends_show(xs):
    proc, _, _ = start_show(xs, "key")
    xs.xdotool("key", "a")
    status = xsession.wait_exit(proc, 10)
    xsession.stop(proc)
    if status != 0:
        xsession.fail("a key press did not end the show with status 0 (got %r)" % status)


def check_mouse_rule(xs):
    proc, origin, shot = start_show(xs, "mouse")
    x = 500
    for step in range(6):  # moves of 3 pixels per event never end the show
        x += 3
        xs.xdotool("mousemove", x, 400)
        # The show draws on after each move: it took the move and is still running.
        shot = xsession.wait_changed(xs, shot, origin, SKY, "after small move %d" % (step + 1),
                                     accept=show_frame(origin))
    for _ in range(2):  # two frames more, then the show must still be there
        shot = xsession.wait_changed(xs, shot, origin, SKY, "after the small moves", accept=show_frame(origin))
    if proc.poll() is not None or not xsession.window_mapped(xs, proc.pid):
        xsession.fail("moves of 3 pixels ended the show")
    xs.xdotool("mousemove", x + 4, 400)
    status = xsession.wait_exit(proc, 10)
    xsession.stop(proc)
    if status != 0:
        xsession.fail("a move of 4 pixels did not end the show with status 0 (got %r)" % status)


def main():
    if not os.path.exists(SHOW):
        xsession.fail("show program not built: " + SHOW)
    PALACE.append(xsession.picture(ARCHIVE, "palace.image"))
    with xsession.Xvfb() as xs:
        check_key_ends_show(xs)
        check_mouse_rule(xs)
    print("ok")


if __name__ == "__main__":
    main()
