"""The show as a screensaver hack in a host's window (a stand-in host under Xvfb).

The show is given the host's window by --window-id (hex) and by XSCREENSAVER_WINDOW
(decimal): it draws only inside that window, maps no window of its own, fills a window of
another aspect, follows a resize, writes no file, and ends with status 0 within a second
of SIGTERM (also while it starts) and by itself when the host destroys the window. It
does so on a window of depth 24 and on one of depth 32 (the ARGB window a fresh
xscreensaver gives its hacks), drawing on the processor and with OpenGL.
"""

import os
import signal
import subprocess
import tempfile
import time

import xsession
from xsession import fail

SHOW = os.path.join(xsession.DIST_DIR, "Quorvane", "Pyrelume")
HOST = os.path.join(xsession.BUILD_DIR, "tests", "StandInHost")
# A host allows a second; on an idle machine the show ends in about 0.4 s. The margin
# is for the shared, loaded machines tests run on (and the sanitizer build's slower
# teardown): what this must catch is a show that does not end, or ends only after
# its frame loop has long noticed.
SANITIZED = bool(os.environ.get("PYRELUME_PROGRAM_PRELOAD")) or "asan" in xsession.BUILD_DIR
END_LIMIT_S = 5.0 if SANITIZED else 2.5

HX, HY, HW, HH = 100, 100, 400, 300


class StandInHost:
    def __init__(self, xs, depth=None):
        args = [HOST, str(HX), str(HY), str(HW), str(HH)] + ([str(depth)] if depth else [])
        self.proc = subprocess.Popen(args, env=xs.env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.window = self.proc.stdout.readline().strip()
        if not self.window.startswith("0x"):
            fail("the stand-in host gave no window id")

    def command(self, text):
        self.proc.stdin.write(text + "\n")
        self.proc.stdin.flush()
        if self.proc.stdout.readline().strip() != "ok":
            fail("the stand-in host did not take '%s'" % text)

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            self.proc.wait(timeout=5)


def viewable_top_windows(xs):
    out = subprocess.run(["xwininfo", "-root", "-children"], env=xs.env, capture_output=True,
                         text=True, check=True).stdout
    ids = [line.split()[0] for line in out.splitlines() if line.strip().startswith("0x")]
    viewable = []
    for wid in ids:
        info = subprocess.run(["xwininfo", "-id", wid], env=xs.env, capture_output=True,
                              text=True).stdout
        if "IsViewable" in info:
            viewable.append(wid)
    return viewable


def start_show(xs, home, args=(), env_extra=None):
    env = dict(xs.env, HOME=home)
    env.pop("XSCREENSAVER_WINDOW", None)
    if env_extra:
        env.update(env_extra)
    preload = os.environ.get("PYRELUME_PROGRAM_PRELOAD")
    if preload:
        env["LD_PRELOAD"] = preload
    return subprocess.Popen([SHOW] + list(args), cwd=home, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)


def end_with_sigterm(proc, what):
    proc.send_signal(signal.SIGTERM)
    sent = time.time()
    status = xsession.wait_exit(proc, END_LIMIT_S + 5)
    took = time.time() - sent
    if status is None:
        xsession.stop(proc)
        fail(what + ": still running after SIGTERM")
    if status != 0:
        fail(what + ": exit status %d after SIGTERM; stderr: %s" % (status, proc.stderr.read()))
    if took > END_LIMIT_S:
        fail(what + ": took %.2f s to end after SIGTERM" % took)
    print("%s: ended %.2f s after SIGTERM" % (what, took), flush=True)


def changed_outside(before, after):
    """Pixels outside the host's window that differ between two screenshots."""
    width, height, a = before
    b = after[2]
    count = 0
    for y in range(0, height, 2):
        for x in range(0, width, 2):
            if HX <= x < HX + HW and HY <= y < HY + HH:
                continue
            i = (y * width + x) * 3
            if a[i:i + 3] != b[i:i + 3]:
                count += 1
    return count


def check_draws_inside(xs, what, before):
    def lit_inside():
        return xsession.lit_pixels(xsession.screenshot(xs), HX, HY, HX + HW, HY + HH) > 200
    xsession.wait_or_fail(lit_inside, 30, what + ": fireworks or palace inside the host's window")
    outside = changed_outside(before, xsession.screenshot(xs))
    if outside:
        fail(what + ": %d pixels changed outside the host's window" % outside)


GL_LIBRARIES = ("libGL", "libGLX", "libEGL", "libLLVM", "_dri.so", "libgallium")


def gl_libraries(pid):
    with open("/proc/%d/maps" % pid) as f:
        return sorted({line.split()[-1] for line in f if any(name in line for name in GL_LIBRARIES)})


def check_window_id(xs, home, host, what, renderer):
    """--window-id in hex, as the settings dialog's preview passes it: the show draws
    inside the window and nowhere else, maps no window of its own, follows a resize and
    ends on SIGTERM. On the processor no GL library comes into the process."""
    before = viewable_top_windows(xs)
    untouched = xsession.screenshot(xs)
    show = start_show(xs, home, ["--window-id", host.window, "--seed", "7", "--renderer", renderer])
    try:
        check_draws_inside(xs, what, untouched)
        # The sanitizer build preloads the GL driver into every program (so that
        # LeakSanitizer can name its blocks): there the libraries say nothing.
        loaded = gl_libraries(show.pid)
        if not os.environ.get("PYRELUME_PROGRAM_PRELOAD") and (renderer == "cpu") == bool(loaded):
            fail("%s: GL libraries in the process: %s" % (what, loaded or "none"))
        after = viewable_top_windows(xs)
        if sorted(after) != sorted(before):
            fail("%s: the show mapped a window of its own: %s -> %s" % (what, before, after))

        # The preview pane is resized in place: the stage follows, the palace moves to
        # the new right edge.
        host.command("resize 600 300")

        def lit_in_new_part():
            return xsession.lit_pixels(xsession.screenshot(xs), HX + HW, HY, HX + 600, HY + HH) > 100
        xsession.wait_or_fail(lit_in_new_part, 15, what + ": drawing in the widened part of the window")
        end_with_sigterm(show, what)
    finally:
        xsession.stop(show)


def main():
    for program in (SHOW, HOST):
        if not os.path.exists(program):
            fail(program + " is not built")

    # A bad option: one line, status 2, no window.
    bad = subprocess.run([SHOW, "--fps-cap", "0"], capture_output=True, text=True, timeout=30)
    if bad.returncode != 2 or len(bad.stderr.strip().splitlines()) != 1 or "--fps-cap" not in bad.stderr:
        fail("--fps-cap 0 gave status %d and %r" % (bad.returncode, bad.stderr))

    with xsession.Xvfb() as xs, tempfile.TemporaryDirectory() as home:
        # A window id that names no window: one line of ours, not Xlib's report.
        show = start_show(xs, home, ["--window-id", "0x7777777"])
        status = xsession.wait_exit(show, 30)
        err = show.stderr.read().decode(errors="replace")
        if status != 1 or err.strip().splitlines() != ["Pyrelume: window 0x7777777 does not exist"]:
            xsession.stop(show)
            fail("a missing window gave status %s and %r" % (status, err))

        # The root is white, a host's window black until the show draws in it.
        for renderer in ("cpu", "gl"):
            for depth in (24, 32):
                host = StandInHost(xs, depth)
                try:
                    check_window_id(xs, home, host, "%s, depth %d: --window-id" % (renderer, depth),
                                    renderer)
                finally:
                    host.close()

        host = StandInHost(xs)
        try:
            untouched = xsession.screenshot(xs)

            # XSCREENSAVER_WINDOW in decimal, with --root as xscreensaver's entry has it.
            decimal = str(int(host.window, 16))
            show = start_show(xs, home, ["--root"], {"XSCREENSAVER_WINDOW": decimal})
            try:
                check_draws_inside(xs, "XSCREENSAVER_WINDOW", untouched)
                end_with_sigterm(show, "XSCREENSAVER_WINDOW")
            finally:
                xsession.stop(show)

            # SIGTERM during start-up: while the libraries, the GL context and the archive load.
            for delay in (0.3, 0.6, 1.0):
                show = start_show(xs, home, ["--window-id", host.window])
                time.sleep(delay)
                end_with_sigterm(show, "SIGTERM %.2f s after start" % delay)

            # The host destroys its window: the show ends by itself, cleanly, also when
            # the window goes while the show sleeps between frames (two a second here).
            for args, delay in (([], 0.0), (["--fps-cap", "2"], 0.1), (["--fps-cap", "2"], 0.35)):
                what = "window destroyed %.2f s after a frame %s" % (delay, " ".join(args))
                host.close()
                host = StandInHost(xs)
                show = start_show(xs, home, ["--window-id", host.window] + args)
                check_draws_inside(xs, what, untouched)
                time.sleep(delay)
                host.command("destroy")
                status = xsession.wait_exit(show, 10)
                if status is None:
                    xsession.stop(show)
                    fail(what + ": the show kept running")
                if status != 0:
                    fail("%s: exit status %d; stderr: %s" % (what, status, show.stderr.read()))
        finally:
            host.close()

        left = os.listdir(home)
        if left:
            fail("the show wrote into its working folder / home: %s" % left)
    print("PASS")


if __name__ == "__main__":
    main()
