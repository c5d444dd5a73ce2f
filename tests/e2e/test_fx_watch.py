"""pyrekit fx watch under Xvfb: it draws the effect where it launches, follows a save
with another colour, keeps the last good effect (and names file and line) after a save
that does not compile, says what the content build says of a burst that clips (on stderr
and in amber on the overlay) until a save that does not, launches where a click lands,
shows the palace of the default archive until B, and ends with 0 on Esc, Q and
SIGTERM."""

import os
import signal
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(__file__))
import xsession  # noqa: E402

PYREKIT = os.path.join(xsession.BUILD_DIR, "pyrekit")

# A long, dense burst of large stars: the stage around the launch point stays lit.
SOURCE = """# a test effect
Effect       = Add
EmitRate     = 600
EmitDuration = 30
LifeMin      = 0.6
LifeMax      = 0.8
Spread       = 360 deg
SpeedMin     = 40
SpeedMax     = 90
SizeStart    = 2
SizeMiddle   = 2
SizeEnd      = 1.5
ColorStart   = {color}
ColorMiddle  = {color}
ColorEnd     = {color}
MiddleTime   = 0.5
"""
RED = "#FF2020FF"
GREEN = "#20FF20FF"
# The same in small, sparse stars: where the dense burst washes out to a flat white
# patch, this one keeps its colour.
CALM = (SOURCE.format(color=RED)
        .replace("EmitRate     = 600", "EmitRate     = 100")
        .replace("SizeStart    = 2", "SizeStart    = 0.3")
        .replace("SizeMiddle   = 2", "SizeMiddle   = 0.3")
        .replace("SizeEnd      = 1.5", "SizeEnd      = 0.2"))

# Regions of the frame: around the default launch point (the stage's centre), and
# around the point the test clicks at.
CENTRE = (432, 304, 592, 464)
CLICK = (180, 620)
# The overlay's second line, where an error stands, or else the first warning.
ERROR_LINE = (0, 20, 700, 34)
# The foot of the palace (right-aligned, standing on the bottom edge), far from the effect.
PALACE_FOOT = (420, 600, 1020, 760)
AROUND_CLICK = (CLICK[0] - 60, CLICK[1] - 60, CLICK[0] + 60, CLICK[1] + 60)


def save(path, text):
    """Saves as many editors do: a new file renamed over the old one."""
    temp = path + ".new"
    with open(temp, "w") as f:
        f.write(text)
    os.rename(temp, path)


def colour_pixels(shot, origin, region, channel):
    """Pixels of the frame region whose colour is clearly the given channel's (0 red,
    1 green), sampled every second row and column."""
    width, _, rgb = shot
    x0, y0, x1, y1 = xsession.on_screen(shot, origin, *region)
    other = 1 - channel
    count = 0
    for y in range(y0, y1, 2):
        for x in range(x0, x1, 2):
            i = (y * width + x) * 3
            if rgb[i + channel] > 120 and rgb[i + channel] > 2 * rgb[i + other] + 20:
                count += 1
    return count


def amber_pixels(shot, origin, region):
    """Pixels of the frame region in the overlay's amber (red, some green, little blue),
    sampled every second row and column; the red of an error and the green of the
    status line do not count."""
    width, _, rgb = shot
    x0, y0, x1, y1 = xsession.on_screen(shot, origin, *region)
    count = 0
    for y in range(y0, y1, 2):
        for x in range(x0, x1, 2):
            r, g, b = rgb[(y * width + x) * 3:(y * width + x) * 3 + 3]
            if r > 150 and 0.55 * r < g < 0.9 * r and b < 0.5 * g:
                count += 1
    return count


class StderrLines:
    """Collects a process's stderr lines as they come."""

    def __init__(self, proc):
        self.lines = []
        self.thread = threading.Thread(target=self._read, args=(proc,), daemon=True)
        self.thread.start()

    def _read(self, proc):
        for line in proc.stderr:
            self.lines.append(line.decode(errors="replace").rstrip("\n"))

    def text(self):
        return "\n".join(self.lines)


def start_watch(xs, folder, name, cwd=None, args=("--no-archive",)):
    """Starts fx watch on a new red source; returns once the red effect shows."""
    source = os.path.join(folder, name)
    save(source, SOURCE.format(color=RED))
    proc = xsession.start(xs, PYREKIT, cwd=cwd, args=["fx", "watch", source] + list(args))
    origin = xsession.wait_mapped(xs, proc, "fx watch")
    err = StderrLines(proc)
    wait_colour(xs, origin, CENTRE, 0, "the red effect at the stage's centre", 30)
    return proc, origin, err, source


def wait_colour(xs, origin, region, channel, what, seconds):
    shots = [None]

    def lit():
        shots[0] = xsession.screenshot(xs)
        return colour_pixels(shots[0], origin, region, channel) >= 20

    xsession.wait_or_fail(lit, seconds, what)
    return shots[0]


def expect_ended(proc, by, err):
    status = xsession.wait_exit(proc, 10)
    if status != 0:
        xsession.fail("%s did not end fx watch with 0 (got %r): %s" % (by, status, err.text()))


def check_reload_and_keys(xs, folder):
    proc, origin, err, source = start_watch(xs, folder, "flare.fx")
    try:
        # Another colour: the window follows the save within two seconds.
        save(source, SOURCE.format(color=GREEN))
        wait_colour(xs, origin, CENTRE, 1, "the green effect within 2 s of the save", 2)

        # A source that does not compile: the error names file and line, the green
        # effect runs on (it is relaunched after it ends, so it is lit later too).
        broken = SOURCE.format(color=GREEN).replace("SpeedMin     = 40", "SpeedMin     = fast")
        save(source, broken)
        line = broken.splitlines().index("SpeedMin     = fast") + 1
        expected = "%s:%d:" % (source, line)
        xsession.wait_or_fail(lambda: expected in err.text(), 2,
                              "the error naming %s on stderr (got %r)" % (expected, err.text()))
        if proc.poll() is not None:
            xsession.fail("a source that does not compile ended fx watch")
        shot = xsession.screenshot(xs)
        if colour_pixels(shot, origin, CENTRE, 1) < 20:
            wait_colour(xs, origin, CENTRE, 1, "the last good (green) effect after the bad save", 2)
        # The error stands in red on the overlay's second line until the next good save.
        wait_colour(xs, origin, ERROR_LINE, 0, "the error on the overlay", 2)
        save(source, SOURCE.format(color=GREEN))
        xsession.wait_or_fail(
            lambda: colour_pixels(xsession.screenshot(xs), origin, ERROR_LINE, 0) == 0, 2,
            "the overlay's error line to go after a good save")

        # A click launches the effect where the pointer is.
        xs.xdotool("mousemove", origin[0] + CLICK[0], origin[1] + CLICK[1], "click", 1)
        wait_colour(xs, origin, AROUND_CLICK, 1, "the effect where the click landed", 5)

        xs.xdotool("key", "Escape")
        expect_ended(proc, "Esc", err)
    finally:
        xsession.stop(proc)


def check_look_warnings(xs, folder):
    """The dense burst clips: the content build's warning on stderr and on the overlay's
    line below the status; a save of small stars takes it away."""
    proc, origin, err, source = start_watch(xs, folder, "dense.fx")
    try:
        expected = "warning: %s: the burst clips to a flat patch" % source
        # The watch measures the burst a tick per frame (seconds of a dense one, several
        # times that in the sanitizer build): the limits only catch a warning that never comes.
        xsession.wait_or_fail(lambda: expected in err.text(), 60,
                              "%r on stderr (got %r)" % (expected, err.text()))
        xsession.wait_or_fail(
            lambda: amber_pixels(xsession.screenshot(xs), origin, ERROR_LINE) >= 20, 10,
            "the warning in amber on the overlay")
        save(source, CALM)
        xsession.wait_or_fail(
            lambda: amber_pixels(xsession.screenshot(xs), origin, ERROR_LINE) == 0, 10,
            "the warning to go after a save whose burst does not clip")
        if err.text().count(expected) != 1:
            xsession.fail("the burst of small stars was warned about: %s" % err.text())
        xs.xdotool("key", "Escape")
        expect_ended(proc, "Esc", err)
    finally:
        xsession.stop(proc)


def check_sigterm(xs, folder):
    proc, _, err, _ = start_watch(xs, folder, "calm.fx")
    try:
        proc.send_signal(signal.SIGTERM)
        expect_ended(proc, "SIGTERM", err)
    finally:
        xsession.stop(proc)


def check_background(xs, folder):
    """Beside the default archive the palace stands where the show draws it; B takes it
    away and brings it back."""
    proc, origin, err, _ = start_watch(xs, folder, "palace.fx", cwd=xsession.DIST_DIR, args=())
    try:
        def palace_lit():
            shot = xsession.screenshot(xs)
            return xsession.lit_pixels(shot, *xsession.on_screen(shot, origin, *PALACE_FOOT))

        xsession.wait_or_fail(lambda: palace_lit() > 50, 10, "the palace's lit windows")
        xs.xdotool("key", "b")
        xsession.wait_or_fail(lambda: palace_lit() == 0, 5, "the palace to go on B")
        xs.xdotool("key", "b")
        xsession.wait_or_fail(lambda: palace_lit() > 50, 5, "the palace back on B again")
        xs.xdotool("key", "q")
        expect_ended(proc, "Q", err)
    finally:
        xsession.stop(proc)


def main():
    with xsession.Xvfb() as xs, tempfile.TemporaryDirectory() as folder:
        xs.xdotool("mousemove", 0, 0)
        check_reload_and_keys(xs, folder)
        check_look_warnings(xs, folder)
        check_sigterm(xs, folder)
        check_background(xs, folder)
    print("ok")


if __name__ == "__main__":
    main()
