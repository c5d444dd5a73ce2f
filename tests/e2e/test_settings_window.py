"""The settings window under Xvfb, driven by key presses.

It opens with the user's settings file as it is, runs the show as its preview in a child
window (silent) where fireworks then show, writes a slider moved with the keyboard into
the file (the user's other lines kept) and restarts the preview, puts the file back as it
was on Revert, and on Escape ends its preview with the window, leaving no process.
"""

import os
import signal
import subprocess
import tempfile

import xsession
from xsession import fail

SETTINGS = os.path.join(xsession.BUILD_DIR, "pyrelume-settings")
SHOW = os.path.join(xsession.DIST_DIR, "Quorvane", "Pyrelume")
BEFORE = "# mine: the same show every night\nseed = 7\nvolume = 50\n"


def alive(pid):
    """True while pid runs (a zombie has ended)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def previews(parent):
    """Process ids of shows started by parent."""
    found = []
    for pid in xsession.find_processes(SHOW):
        try:
            with open("/proc/%d/stat" % pid) as f:
                if int(f.read().rsplit(")", 1)[1].split()[1]) == parent:
                    found.append(pid)
        except OSError:
            pass
    return found


def arguments(pid):
    with open("/proc/%d/cmdline" % pid, "rb") as f:
        return [w.decode() for w in f.read().split(b"\0") if w]


def area_geometry(xs, window):
    """(x, y, width, height) of an X window on the screen."""
    info = subprocess.run(["xwininfo", "-id", window], env=xs.env, capture_output=True,
                          text=True, check=True).stdout
    values = {}
    for line in info.splitlines():
        key, _, value = line.strip().partition(":")
        values[key] = value.strip()
    return tuple(int(values[k]) for k in ("Absolute upper-left X", "Absolute upper-left Y",
                                          "Width", "Height"))


def coloured_pixels(shot, x0, y0, x1, y1):
    """Bright pixels of clearly one colour (sparks; the palace and sky are greys and
    dark blues)."""
    width, _, rgb = shot
    count = 0
    for y in range(y0, y1):
        for x in range(x0, x1):
            i = (y * width + x) * 3
            r, g, b = rgb[i], rgb[i + 1], rgb[i + 2]
            if max(r, g, b) > 90 and max(r, g, b) - min(r, g, b) > 60:
                count += 1
    return count


def window_ended(proc, seconds):
    """Waits until proc has ended, leaving it to be reaped (WNOWAIT), so that what it
    left running can be looked at the moment it ends; False at the deadline."""
    def deadline(*_):
        raise TimeoutError()

    signal.signal(signal.SIGALRM, deadline)
    signal.alarm(seconds)
    try:
        os.waitid(os.P_PID, proc.pid, os.WEXITED | os.WNOWAIT)
        return True
    except TimeoutError:
        return False
    finally:
        signal.alarm(0)


def leak_options(libraries, folder):
    """LSAN_OPTIONS for the Sanitize build (empty otherwise): the build's suppressions
    plus the libraries named, whose own blocks are still held at exit."""
    given = os.environ.get("LSAN_OPTIONS")
    if not given:
        return None
    lines = ["leak:%s" % name for name in libraries]
    options = []
    for option in given.split(":"):
        if option.startswith("suppressions="):
            with open(option.split("=", 1)[1]) as f:
                lines.append(f.read())
        else:
            options.append(option)
    path = os.path.join(folder, "lsan.supp")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    os.chmod(path, 0o644)
    return ":".join(["suppressions=" + path] + options)


def read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return None


def main():
    home = tempfile.mkdtemp(prefix="pyrelume-settings-")
    folder = os.path.join(home, ".config", "pyrelume")
    os.makedirs(folder)
    path = os.path.join(folder, "settings")
    with open(path, "w") as f:
        f.write(BEFORE)
    with xsession.Xvfb(1280, 800) as xs:
        env = dict(xs.env, HOME=home)
        env.pop("XDG_CONFIG_HOME", None)
        env.pop("XSCREENSAVER_WINDOW", None)
        preload = os.environ.get("PYRELUME_PROGRAM_PRELOAD")
        if preload:
            env["LD_PRELOAD"] = preload
        # GTK's libraries keep their caches to the end.
        leaks = leak_options(["libfontconfig.so", "libglib-2.0.so", "libgobject-2.0.so",
                              "libgio-2.0.so", "libgtk-3.so", "libgdk-3.so", "libpango",
                              "libcairo.so", "libharfbuzz.so", "libatk"], home)
        if leaks:
            env["LSAN_OPTIONS"] = leaks
        window = subprocess.Popen([SETTINGS], env=env, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE)
        seen = set()
        try:
            def preview():
                if window.poll() is not None:
                    fail("the settings window ended with %s: %s"
                         % (window.returncode, window.communicate()[1].decode(errors="replace")))
                found = previews(window.pid)
                seen.update(found)
                return found[0] if len(found) == 1 else None

            xsession.wait_or_fail(preview, 30, "the preview's show")
            first = preview()
            args = arguments(first)
            if "--window-id" not in args:
                fail("the preview was started without --window-id: %r" % args)
            if args[-2:] != ["--volume", "0"]:
                fail("the preview is not silent: %r" % args)
            x, y, w, h = area_geometry(xs, args[args.index("--window-id") + 1])
            if (w, h) != (480, 300):
                fail("the preview area is %dx%d, not 480x300" % (w, h))

            # Sparks come and go: some screenshot within the wait shows a few dozen.
            best = [0]

            def fireworks():
                best[0] = max(best[0], coloured_pixels(xsession.screenshot(xs), x, y, x + w, y + h))
                return best[0] >= 40

            if not xsession.wait_for(fireworks, 60, interval=0.2):
                fail("no fireworks in the preview area (at most %d coloured pixels)" % best[0])

            found = subprocess.run(["xdotool", "search", "--name", "^Pyrelume settings$"],
                                   env=xs.env, capture_output=True, text=True).stdout.split()
            if not found:
                fail("no window named 'Pyrelume settings'")
            xs.xdotool("windowfocus", "--sync", found[0])
            # The frame rate limit has the focus; Tab moves to the volume.
            xs.xdotool("key", "--delay", "50", "Tab", "Left", "Left", "Left", "Left", "Left")
            after = BEFORE.replace("volume = 50", "volume = 45")
            xsession.wait_or_fail(lambda: read(path) == after, 20,
                                  "'volume = 45' in the file (it reads %r)" % read(path))
            xsession.wait_or_fail(lambda: not alive(first) and preview(), 20,
                                  "the preview to restart after the change")
            second = preview()

            xs.xdotool("key", "alt+r")
            xsession.wait_or_fail(lambda: read(path) == BEFORE, 20,
                                  "Revert to put the file back (it reads %r)" % read(path))
            xsession.wait_or_fail(lambda: not alive(second) and preview(), 20,
                                  "the preview to restart after Revert")

            xs.xdotool("key", "Escape")
            if not window_ended(window, 20):
                fail("the settings window did not end on Escape")
            # The window has ended but is not reaped yet: its preview must be gone
            # already, ended by the window rather than left to notice its X window is.
            left = [pid for pid in seen if alive(pid)]
            if left:
                fail("previews still running when the window ended: %r" % left)
            status = window.wait()
            if status != 0:
                fail("the settings window ended with %d: %s"
                     % (status, window.communicate()[1].decode(errors="replace")))
            if sorted(os.listdir(folder)) != ["settings"]:
                fail("files left beside the settings: %r" % os.listdir(folder))
        finally:
            xsession.stop(window)
            for pid in seen:
                if alive(pid):
                    os.kill(pid, 9)
    print("ok: the settings window previews, writes, reverts and ends its preview")


if __name__ == "__main__":
    main()
