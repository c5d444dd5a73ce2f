"""Shared helpers for end-to-end tests: a private Xvfb display and xdotool input."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

BUILD_DIR = os.environ.get("PYRELUME_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
DIST_DIR = os.path.join(BUILD_DIR, "dist")


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


class Xvfb:
    """Starts Xvfb on a free display; -noreset keeps the pointer where tests put it.
    The root window is white (-wr), so a screen that reads black was drawn black by the
    show, not left empty."""

    def __init__(self, width=1024, height=768, screens=1):
        """screens: how many X screens of that size (a host runs one hack per screen);
        the display's default screen is screen 0."""
        if shutil.which("Xvfb") is None or shutil.which("xdotool") is None:
            fail("Xvfb and xdotool are needed (run scripts/install-deps.sh)")
        for number in range(90, 190):
            if not os.path.exists("/tmp/.X11-unix/X%d" % number) and not os.path.exists("/tmp/.X%d-lock" % number):
                break
        self.display = ":%d" % number
        self.screens = screens
        screen_args = []
        for screen in range(screens):
            screen_args += ["-screen", str(screen), "%dx%dx24" % (width, height)]
        self.proc = subprocess.Popen(
            ["Xvfb", self.display] + screen_args + ["-noreset", "-wr", "-nolisten", "tcp"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 10
        while not os.path.exists("/tmp/.X11-unix/X%d" % number):
            if time.time() > deadline or self.proc.poll() is not None:
                fail("Xvfb did not start on " + self.display)
            time.sleep(0.05)
        self.env = dict(os.environ, DISPLAY=self.display, SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="dummy")

    def xdotool(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env, check=True)

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.kill()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def start(xs, program, cwd=None, args=()):
    env = xs.env
    # The Sanitize build keeps the GL driver loaded in our programs (not in this
    # interpreter or the X tools), so that LeakSanitizer can tell its blocks apart.
    preload = os.environ.get("PYRELUME_PROGRAM_PRELOAD")
    if preload:
        env = dict(env, LD_PRELOAD=preload)
    return subprocess.Popen([program] + list(args), cwd=cwd, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def wait_exit(proc, seconds):
    """Returns the exit status, or None when the program is still running."""
    try:
        return proc.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        return None


def stop(proc):
    if proc.poll() is None:
        proc.kill()
        proc.wait()


def wait_for(predicate, seconds, interval=0.1):
    """Polls predicate until it holds or seconds have passed; returns its last answer."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        result = predicate()
        if result:
            return result
        time.sleep(interval)
    return predicate()


def wait_or_fail(predicate, seconds, what):
    """wait_for, failing the test with "timed out waiting for <what>"."""
    if not wait_for(predicate, seconds):
        fail("timed out waiting for " + what)


# The show's frame: the back buffer is 1024 x 768 and a window of that size shows it
# pixel for pixel. Checks name places in the frame and find them on the screen through
# the window's origin, so they hold wherever the window sits (with no window manager,
# a full-screen request is not honoured and the window may hang over the screen edge).
FRAME_WIDTH, FRAME_HEIGHT = 1024, 768


def window_geometry(xs, pid):
    """(x, y, width, height) of the largest viewable window of process pid, or None."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=xs.env,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    best = None
    for wid in found.stdout.split():
        shell = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], env=xs.env,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        if shell.returncode != 0:
            continue
        values = dict(line.split("=", 1) for line in shell.stdout.decode().split() if "=" in line)
        try:
            geometry = tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
        except (KeyError, ValueError):
            continue
        if best is None or geometry[2] * geometry[3] > best[2] * best[3]:
            best = geometry
    return best


def window_mapped(xs, pid):
    """True when process pid has a viewable window of the frame's size."""
    geometry = window_geometry(xs, pid)
    return geometry is not None and geometry[2:] == (FRAME_WIDTH, FRAME_HEIGHT)


def wait_mapped(xs, proc, label, seconds=30):
    """Waits until the show's window is viewable at the frame's size and returns its
    origin (x, y) on the screen; fails when the show ends or the deadline passes. proc
    is a Popen or a process id."""
    pid = proc if isinstance(proc, int) else proc.pid

    def mapped():
        if not isinstance(proc, int) and proc.poll() is not None:
            err = proc.communicate()[1]
            fail("%s: the show ended on its own with %s: %s" % (label, proc.returncode, err.decode(errors="replace")))
        return window_mapped(xs, pid)

    if not wait_for(mapped, seconds):
        fail("%s: no %dx%d window of the show within %d s (found %r)"
             % (label, FRAME_WIDTH, FRAME_HEIGHT, seconds, window_geometry(xs, pid)))
    return window_geometry(xs, pid)[:2]


def on_screen(shot, origin, x0, y0, x1, y1):
    """The frame rectangle [x0, x1) x [y0, y1) as screen coordinates, cut to the screen."""
    width, height = shot[0], shot[1]
    ox, oy = origin
    return (max(0, ox + x0), max(0, oy + y0), min(width, ox + x1), min(height, oy + y1))


def changed_pixels(a, b, origin, region):
    """How many pixels of every second row and column of the frame rectangle region
    (x0, y0, x1, y1) differ clearly between two screenshots."""
    width, _, ra = a
    rb = b[2]
    x0, y0, x1, y1 = on_screen(a, origin, *region)
    count = 0
    for y in range(y0, y1, 2):
        for x in range(x0, x1, 2):
            i = (y * width + x) * 3
            if abs(ra[i] - rb[i]) + abs(ra[i + 1] - rb[i + 1]) + abs(ra[i + 2] - rb[i + 2]) > 30:
                count += 1
    return count


def frame_black(shot, origin, threshold=8):
    """True when every pixel of the frame that is on the screen is black."""
    width, _, rgb = shot
    x0, y0, x1, y1 = on_screen(shot, origin, 0, 0, FRAME_WIDTH, FRAME_HEIGHT)
    if x0 >= x1 or y0 >= y1:
        return False
    return all(max(rgb[(y * width + x0) * 3:(y * width + x1) * 3]) <= threshold for y in range(y0, y1))


def wait_changed(xs, since, origin, region, label, seconds=30, least=200, accept=None):
    """Takes screenshots until one differs from `since` in at least `least` sampled
    pixels of the frame rectangle region (x0, y0, x1, y1), and satisfies accept(shot)
    when given; returns it. Fails at the deadline."""
    last = [since, 0]

    def changed():
        last[0] = screenshot(xs)
        last[1] = changed_pixels(since, last[0], origin, region)
        return last[1] >= least and (accept is None or accept(last[0]))

    if not wait_for(changed, seconds, interval=0.05):
        fail("%s: no new frame of the show (%d sampled pixels differ after %d s)" % (label, last[1], seconds))
    return last[0]


def screenshot(xs, screen=None, attempts=6):
    """The whole screen as (width, height, rgb bytes), through xwd and ImageMagick; with
    screen, that screen of the display (xwd reads the default screen's root window).
    xwd asks after every window on the screen for its visual: a window that a host
    destroys meanwhile (a screensaver daemon replaces its windows) fails the grab with
    BadWindow, so a failed grab is tried again a few times before the test fails."""
    env = xs.env if screen is None else dict(xs.env, DISPLAY="%s.%d" % (xs.display, screen))
    for attempt in range(attempts):
        xwd = subprocess.run(["xwd", "-root", "-silent"], env=env, capture_output=True)
        if xwd.returncode == 0:
            break
        time.sleep(0.1 * (attempt + 1))
    else:
        fail("xwd -root on %s failed %d times; the last said: %s"
             % (env["DISPLAY"], attempts, xwd.stderr.decode(errors="replace").strip()))
    ppm = subprocess.run(["/usr/bin/convert", "xwd:-", "-depth", "8", "ppm:-"], input=xwd.stdout,
                         capture_output=True, check=True).stdout
    # P6 header: magic, width, height, maxval, each followed by whitespace; comments may
    # come between them.
    fields = []
    pos = 0
    while len(fields) < 4:
        while ppm[pos:pos + 1].isspace():
            pos += 1
        if ppm[pos:pos + 1] == b"#":  # a comment runs to the end of its line
            pos = ppm.index(b"\n", pos)
            continue
        end = pos
        while not ppm[end:end + 1].isspace():
            end += 1
        fields.append(ppm[pos:end])
        pos = end
    width, height = int(fields[1]), int(fields[2])
    return width, height, ppm[pos + 1:pos + 1 + width * height * 3]


def lit_pixels(shot, x0, y0, x1, y1, threshold=40):
    """How many pixels of the rectangle [x0, x1) x [y0, y1) are brighter than threshold."""
    width, _, rgb = shot
    count = 0
    for y in range(y0, y1):
        row = y * width * 3
        for x in range(x0, x1):
            i = row + x * 3
            if rgb[i] + rgb[i + 1] + rgb[i + 2] > threshold * 3:
                count += 1
    return count


def find_processes(path):
    """Process ids whose executable is the file at path."""
    found = []
    real = os.path.realpath(path)
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            if os.path.realpath("/proc/%s/exe" % pid) == real:
                found.append(int(pid))
        except OSError:
            pass
    return found


def picture(archive, name, pyrekit=None):
    """The textures of an image record of archive, stacked, as (width, height, rgba
    bytes), read back through pyrekit image export and ImageMagick. The palace is one
    texture that is its one pattern."""
    pyrekit = pyrekit or os.path.join(BUILD_DIR, "pyrekit")
    with tempfile.TemporaryDirectory() as folder:
        png = os.path.join(folder, "picture.png")
        subprocess.run([pyrekit, "image", "export", archive, name, png], capture_output=True, check=True)
        size = subprocess.run(["/usr/bin/convert", png, "-format", "%w %h", "info:"], capture_output=True,
                              check=True).stdout.split()
        rgba = subprocess.run(["/usr/bin/convert", png, "-depth", "8", "rgba:-"], capture_output=True,
                              check=True).stdout
    return int(size[0]), int(size[1]), rgba


def _palace_pixels(shot, palace, origin, step):
    """(picture offset, screen offset) of every opaque palace pixel on the screen (every
    step-th row and column); the palace stands at the frame's top right corner."""
    width, height = shot[0], shot[1]
    pw, ph, rgba = palace
    left = origin[0] + FRAME_WIDTH - pw
    top = origin[1]
    for y in range(0, ph, step):
        sy = top + y
        if sy < 0 or sy >= height:
            continue
        for x in range(0, pw, step):
            sx = left + x
            if sx < 0 or sx >= width:
                continue
            p = (y * pw + x) * 4
            if rgba[p + 3] == 255:
                yield p, (sy * width + sx) * 3


def palace_mismatches(shot, palace, origin, step=2):
    """Compares the screen with the palace picture: every opaque pixel of it shows the
    picture's own colour (nothing drawn before it shows through). Returns (opaque pixels
    compared, how many differ)."""
    rgb = shot[2]
    rgba = palace[2]
    compared = differ = 0
    for p, s in _palace_pixels(shot, palace, origin, step):
        compared += 1
        if abs(rgb[s] - rgba[p]) + abs(rgb[s + 1] - rgba[p + 1]) + abs(rgb[s + 2] - rgba[p + 2]) > 6:
            differ += 1
    return compared, differ


def palace_changes(a, b, palace, origin, step=2):
    """How many opaque palace pixels differ at all between two screenshots."""
    return sum(1 for _, s in _palace_pixels(a, palace, origin, step) if a[2][s:s + 3] != b[2][s:s + 3])
