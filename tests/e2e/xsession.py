"""Shared helpers for end-to-end tests: a private Xvfb display and xdotool input."""

import os
import shutil
import subprocess
import sys
import time

BUILD_DIR = os.environ.get("PYRELUME_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
DIST_DIR = os.path.join(BUILD_DIR, "dist")


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


class Xvfb:
    """Starts Xvfb on a free display; -noreset keeps the pointer where tests put it."""

    def __init__(self, width=1024, height=768):
        if shutil.which("Xvfb") is None or shutil.which("xdotool") is None:
            fail("Xvfb and xdotool are needed (run scripts/install-deps.sh)")
        for number in range(90, 190):
            if not os.path.exists("/tmp/.X11-unix/X%d" % number) and not os.path.exists("/tmp/.X%d-lock" % number):
                break
        self.display = ":%d" % number
        self.proc = subprocess.Popen(
            ["Xvfb", self.display, "-screen", "0", "%dx%dx24" % (width, height), "-noreset", "-nolisten", "tcp"],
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


def screenshot(xs):
    """The whole screen as (width, height, rgb bytes), through xwd and ImageMagick."""
    xwd = subprocess.run(["xwd", "-root", "-silent"], env=xs.env, capture_output=True, check=True)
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
