"""The real show under Xvfb ends on a key press or a large mouse move, not a small one."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
import xsession  # noqa: E402

SHOW = os.path.join(xsession.DIST_DIR, "Quorvane", "Pyrelume")
STARTUP_SECONDS = 2.0


def start_show(xs):
    xs.xdotool("mousemove", 500, 400)
    proc = xsession.start(xs, SHOW, cwd=os.path.dirname(SHOW))
    time.sleep(STARTUP_SECONDS)
    if proc.poll() is not None:
        out, err = proc.communicate()
        xsession.fail("show ended on its own with %s: %s" % (proc.returncode, err.decode(errors="replace")))
    return proc


def check_key_ends_show(xs):
    proc = start_show(xs)
    xs.xdotool("key", "a")
    status = xsession.wait_exit(proc, 5)
    xsession.stop(proc)
    if status != 0:
        xsession.fail("a key press did not end the show with status 0 (got %r)" % status)


def check_mouse_rule(xs):
    proc = start_show(xs)
    x = 500
    for _ in range(6):  # moves of 3 pixels per event never end the show
        x += 3
        xs.xdotool("mousemove", x, 400)
        time.sleep(0.15)
    if xsession.wait_exit(proc, 1.0) is not None:
        xsession.fail("moves of 3 pixels ended the show")
    xs.xdotool("mousemove", x + 4, 400)
    status = xsession.wait_exit(proc, 5)
    xsession.stop(proc)
    if status != 0:
        xsession.fail("a move of 4 pixels did not end the show with status 0 (got %r)" % status)


def main():
    if not os.path.exists(SHOW):
        xsession.fail("show program not built: " + SHOW)
    with xsession.Xvfb() as xs:
        check_key_ends_show(xs)
        check_mouse_rule(xs)
    print("1 passed, 0 failed")


if __name__ == "__main__":
    main()
