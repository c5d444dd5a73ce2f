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
    return subprocess.Popen([program] + list(args), cwd=cwd, env=xs.env,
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
