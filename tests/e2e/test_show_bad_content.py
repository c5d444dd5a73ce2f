"""The show on damaged or missing content, under Xvfb: it never crashes, shows what it
can, leaves the archive file as it found it, and ends on a key with status 0.

Cases: no archive (an empty 12-byte archive is written and the show runs black), the
default archive truncated at several points (unreadable: black), a damaged first
picture record (no pictures load: black), a sound record that is not sound (palace
and fireworks as usual), and an archive that cannot be written (a folder stands in
its place, which stops even root: black, and the folder stays)."""

import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
import xsession  # noqa: E402

SHOW = os.path.join(xsession.DIST_DIR, "Quorvane", "Pyrelume")
ARCHIVE = os.path.join(xsession.DIST_DIR, "Brightmoor.bas")
PYREKIT = os.path.join(xsession.BUILD_DIR, "pyrekit")
SKY = (0, 0, 1024, 500)
EMPTY_ARCHIVE = struct.pack("<Iii", 0x62445341, 0, 12)


def pyrekit(*args):
    return subprocess.run([PYREKIT] + [str(a) for a in args], capture_output=True, check=True).stdout


def records():
    """(name, type) of every record of the default archive, in archive order."""
    rows = []
    for line in pyrekit("list", ARCHIVE).decode().splitlines():
        fields = line.split("\t")
        rows.append((fields[1], int(fields[2])))
    return rows


def repack(folder, replace):
    """The default archive rebuilt into folder/Brightmoor.bas with some payloads replaced:
    replace maps a record name to a function from the old payload to the new one."""
    work = os.path.join(folder, "records")
    os.mkdir(work)
    entries = []
    for index, (name, kind) in enumerate(records()):
        path = os.path.join(work, "%d" % index)
        pyrekit("extract", ARCHIVE, name, "-o", path)
        if name in replace:
            with open(path, "rb") as f:
                data = f.read()
            with open(path, "wb") as f:
                f.write(replace[name](data))
        entries += ["--type", kind, "%s=%s" % (name, path)]
    # --force: the damage is on purpose, and pack refuses records that do not fit.
    pyrekit("pack", os.path.join(folder, "Brightmoor.bas"), "--force", *entries)
    shutil.rmtree(work)


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


# What each case must show, waited for with a deadline once the window is up.

def black(xs, origin, label):
    shot = [None]

    def all_black():
        shot[0] = xsession.screenshot(xs)
        return xsession.frame_black(shot[0], origin)

    if not xsession.wait_for(all_black, 30):
        x0, y0, x1, y1 = xsession.on_screen(shot[0], origin, 0, 0, xsession.FRAME_WIDTH, xsession.FRAME_HEIGHT)
        lit = xsession.lit_pixels(shot[0], x0, y0, x1, y1, threshold=8)
        xsession.fail("%s: the show's window is not black (%d lit pixels)" % (label, lit))


def palace_and_fireworks(xs, origin, label):
    """The palace with its own colours, unchanged between two frames taken apart while
    the sky behind it changes."""
    palace = PALACE[0]
    seen = [None, (0, 0)]

    def palace_shown():
        seen[0] = xsession.screenshot(xs)
        seen[1] = xsession.palace_mismatches(seen[0], palace, origin)
        return seen[1][0] > 0 and seen[1][1] == 0

    if not xsession.wait_for(palace_shown, 30):
        xsession.fail("%s: no palace: %d of %d opaque palace pixels differ from the picture"
                      % (label, seen[1][1], seen[1][0]))
    first = seen[0]
    second = xsession.wait_changed(xs, first, origin, SKY, label + ": fireworks")
    moved = xsession.palace_changes(first, second, palace, origin)
    if moved:
        xsession.fail("%s: the palace changed between two frames (%d pixels)" % (label, moved))


PALACE = []


def run_show(xs, folder, label, shows):
    """Runs the show in folder, checks what it shows, ends it with a key."""
    xs.xdotool("mousemove", 512, 700)
    proc = xsession.start(xs, SHOW, cwd=folder)
    try:
        origin = xsession.wait_mapped(xs, proc, label)
        shows(xs, origin, label)
        if proc.poll() is not None:
            xsession.fail("%s: the show ended on its own with %s" % (label, proc.returncode))
        xs.xdotool("key", "a")
        status = xsession.wait_exit(proc, 10)
    finally:
        xsession.stop(proc)
    if status != 0:
        xsession.fail("%s: a key did not end the show with status 0 (got %r)" % (label, status))


def run_on_file(xs, folder, label, shows):
    """run_show, and the archive file is byte for byte what it was before."""
    path = os.path.join(folder, "Brightmoor.bas")
    before = digest(path)
    run_show(xs, folder, label, shows)
    if digest(path) != before:
        xsession.fail("%s: the show changed the archive file" % label)


def main():
    for needed in (SHOW, ARCHIVE, PYREKIT):
        if not os.path.exists(needed):
            xsession.fail("not built: " + needed)
    PALACE.append(xsession.picture(ARCHIVE, "palace.image", PYREKIT))
    size = os.path.getsize(ARCHIVE)
    kinds = records()
    picture = next(name for name, kind in kinds if kind == 1)
    sound = next((name for name, kind in kinds if name.lower().endswith((".wav", ".ogg", ".mp3", ".mod", ".xm", ".s3m", ".it"))), None)
    if sound is None:
        xsession.fail("the default archive has no sound record")

    with xsession.Xvfb() as xs:
        with tempfile.TemporaryDirectory() as folder:
            run_show(xs, folder, "no archive", black)
            with open(os.path.join(folder, "Brightmoor.bas"), "rb") as f:
                if f.read() != EMPTY_ARCHIVE:
                    xsession.fail("no archive: the empty 12-byte archive was not written")

        for cut in (3, 12, 40, size // 3, size // 2, size - 1):
            with tempfile.TemporaryDirectory() as folder:
                with open(ARCHIVE, "rb") as f:
                    data = f.read(cut)
                with open(os.path.join(folder, "Brightmoor.bas"), "wb") as f:
                    f.write(data)
                run_on_file(xs, folder, "archive cut at %d bytes" % cut, black)

        def damage_picture(data):
            # Keep the header's name and format, garble the geometry and the pixels.
            data = bytearray(data)
            for i in range(1, len(data), 7):
                data[i] ^= 0x5A
            return bytes(data)

        # The first picture is the particles' sprite; picture loading stops at the first
        # record that fails, so neither sprite nor palace nor logo is there: black.
        with tempfile.TemporaryDirectory() as folder:
            repack(folder, {picture: damage_picture})
            run_on_file(xs, folder, "damaged first picture record %s" % picture, black)

        with tempfile.TemporaryDirectory() as folder:
            repack(folder, {sound: lambda data: b"this is not a sound " * 50})
            run_on_file(xs, folder, "sound record that is not sound", palace_and_fireworks)

        with tempfile.TemporaryDirectory() as folder:
            blocked = os.path.join(folder, "Brightmoor.bas")
            os.mkdir(blocked)
            run_show(xs, folder, "archive that cannot be written", black)
            if not os.path.isdir(blocked) or os.listdir(blocked):
                xsession.fail("archive that cannot be written: the folder in its place was changed")
    print("ok")


if __name__ == "__main__":
    main()
