"""The Windows screensaver file under Wine and Xvfb, started as Windows' screensaver
settings start it: Pyrelume.scr /s starts Quorvane\\Pyrelume.exe from its own folder and
ends; the show fills the screen with fireworks behind the palace picture, and a key or a
mouse move of more than 3 pixels ends it. /c, /c:4567, /p <window> and /a end at once
with status 0 and start nothing.

PYRELUME_WINDOWS_DIST names the Windows dist folder (Pyrelume.scr, Quorvane/Pyrelume.exe,
Brightmoor.bas); PYRELUME_BUILD_DIR the Linux build, whose pyrekit reads the palace
picture out of the archive. PYRELUME_WINEPREFIX, when set, is the Wine prefix to run in
(tests/windows/run-stage makes one per run)."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import xsession  # noqa: E402

WINE_RUN = os.path.join(HERE, "wine-run")
DIST = os.environ.get("PYRELUME_WINDOWS_DIST",
                      os.path.join(HERE, "..", "..", "build-windows", "dist"))
SHOW = os.path.join("Quorvane", "Pyrelume.exe")
# Where fireworks burst: the upper screen. The palace stands against the right edge.
SKY = (0, 0, 1024, 500)
# Wine starts a program in well under a second once its prefix is made; these leave room
# for a loaded machine, not for a slow program.
START_SECONDS = 20


def install(root):
    """A copy of the dist folder, so each run starts from the three files alone."""
    for name in ("Pyrelume.scr", "Brightmoor.bas", SHOW):
        source = os.path.join(DIST, name)
        if not os.path.isfile(source):
            xsession.fail("not in the Windows dist folder: " + source)
        os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
        shutil.copy(source, os.path.join(root, name))


def shows_of(root):
    """Process ids of Wine processes running root's Quorvane\\Pyrelume.exe. Wine puts the
    program's Windows path first in its command line (Z:\\... for a Unix folder)."""
    wanted = ("z:" + os.path.join(os.path.realpath(root), SHOW)).replace("/", "\\").lower()
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                argv0 = f.read().split(b"\0")[0].decode(errors="replace").lower()
        except OSError:
            continue
        if argv0 == wanted or argv0.replace("/", "\\") == wanted:
            found.append(int(pid))
    return found


def kill_all(pids):
    for pid in pids:
        try:
            os.kill(pid, 9)
        except OSError:
            pass


def visible_windows(xs):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", ""], env=xs.env,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return found.stdout.split()


def launch(xs, root, switch):
    """Runs root's Pyrelume.scr with the arguments in switch under Wine, from an unrelated
    folder. SDL on Windows has its own video driver; the Linux tests' choice of x11 would
    leave it none."""
    env = {k: v for k, v in xs.env.items() if k != "SDL_VIDEODRIVER"}
    return subprocess.Popen([WINE_RUN, os.path.join(root, "Pyrelume.scr")] + switch.split(),
                            cwd="/", env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def check_show(xs, palace):
    with tempfile.TemporaryDirectory() as root:
        install(root)
        xs.xdotool("mousemove", 512, 700)
        launcher = launch(xs, root, "/s")
        status = xsession.wait_exit(launcher, START_SECONDS)
        if status != 0:
            xsession.stop(launcher)
            kill_all(shows_of(root))
            xsession.fail("/s: the launcher did not end at once with status 0 (got %r): %s"
                          % (status, launcher.communicate()[1].decode(errors="replace")))
        pids = xsession.wait_for(lambda: shows_of(root), START_SECONDS)
        if not pids:
            xsession.fail("/s: the launcher did not start " + SHOW)
        try:
            # Wine marks its windows with the pid of the process that shows them.
            origin = xsession.wait_mapped(xs, pids[0], "the show", START_SECONDS)
            if origin != (0, 0):
                xsession.fail("the show's window is at %r, not over the whole screen" % (origin,))

            # The palace is drawn over the fireworks, so every opaque pixel of it shows the
            # picture's own colour in every frame, whatever bursts behind it.
            seen = [None, (0, 0)]

            def palace_shown():
                seen[0] = xsession.screenshot(xs)
                seen[1] = xsession.palace_mismatches(seen[0], palace, origin)
                return seen[1][0] > 0 and seen[1][1] == 0

            if not xsession.wait_for(palace_shown, 30):
                compared, differ = seen[1]
                xsession.fail("no palace at the top right: %d of %d opaque palace pixels differ from the picture"
                              % (differ, compared))
            first, compared = seen[0], seen[1][0]
            if compared < 1000:
                xsession.fail("too little of the palace is on the screen to check (%d pixels)" % compared)
            second = xsession.wait_changed(xs, first, origin, SKY, "fireworks")
            changes = xsession.changed_pixels(first, second, origin, SKY)
            if xsession.lit_pixels(second, *xsession.on_screen(second, origin, *SKY)) < 50:
                xsession.fail("the sky changed but shows no fireworks")
            if not shows_of(root):
                xsession.fail("the show ended on its own")

            xs.xdotool("key", "a")
            if not xsession.wait_for(lambda: not shows_of(root), 10):
                xsession.fail("a key press did not end the show")
        finally:
            kill_all(shows_of(root))
    return compared, changes


def check_mouse(xs):
    """Mouse moves of at most 3 pixels between two events leave the show running; one of
    more ends it (Windows' mouse messages, through Wine, not X's)."""
    with tempfile.TemporaryDirectory() as root:
        install(root)
        xs.xdotool("mousemove", 300, 600)
        launcher = launch(xs, root, "/s")
        if xsession.wait_exit(launcher, START_SECONDS) != 0:
            xsession.fail("/s: the launcher did not end at once with status 0")
        pids = xsession.wait_for(lambda: shows_of(root), START_SECONDS)
        if not pids:
            xsession.fail("/s: the launcher did not start " + SHOW)
        try:
            xsession.wait_mapped(xs, pids[0], "the show", START_SECONDS)
            # Let the show run a moment, so the moves below reach a running show.
            time.sleep(1)
            x = 300
            for _ in range(8):
                x += 3
                xs.xdotool("mousemove", x, 600)
                time.sleep(0.1)
            if xsession.wait_for(lambda: not shows_of(root), 1):
                xsession.fail("moves of 3 pixels ended the show")
            xs.xdotool("mousemove", x + 40, 600)
            if not xsession.wait_for(lambda: not shows_of(root), 10):
                xsession.fail("a mouse move of 40 pixels did not end the show")
        finally:
            kill_all(shows_of(root))


def check_ends_at_once(xs, switch):
    with tempfile.TemporaryDirectory() as root:
        install(root)
        before = set(visible_windows(xs))
        launcher = launch(xs, root, switch)
        status = xsession.wait_exit(launcher, START_SECONDS)
        xsession.stop(launcher)
        if status != 0:
            kill_all(shows_of(root))
            xsession.fail("%s: the launcher did not end at once with status 0 (got %r)" % (switch, status))
        # A started show would be running well within this time (see check_show).
        started = xsession.wait_for(lambda: shows_of(root), 3)
        kill_all(shows_of(root))
        if started:
            xsession.fail("%s: the launcher started the show" % switch)
        opened = set(visible_windows(xs)) - before
        if opened:
            xsession.fail("%s: windows were shown: %s" % (switch, b" ".join(sorted(opened)).decode()))


def main():
    archive = os.path.join(DIST, "Brightmoor.bas")
    if not os.path.isfile(archive):
        xsession.fail("not in the Windows dist folder: " + archive)
    palace = xsession.picture(archive, "palace.image")
    with xsession.Xvfb() as xs:
        compared, changes = check_show(xs, palace)
        check_mouse(xs)
        # /p names the preview window by its handle; 12345 is none, and nothing is drawn.
        for switch in ("/c", "/c:4567", "/p 12345", "/a"):
            check_ends_at_once(xs, switch)
    print("ok: palace %d opaque pixels as drawn, %d changed samples; mouse; /c /c:4567 /p /a start nothing"
          % (compared, changes))


if __name__ == "__main__":
    main()
