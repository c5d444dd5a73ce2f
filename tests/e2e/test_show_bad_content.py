"""The show on damaged or missing content, under Xvfb: it never crashes, runs what it
can and ends on a key with status 0.

Cases: no archive (an empty 12-byte archive is written and the show runs black), the
default archive truncated at several points, a damaged picture record, a sound record
that is not sound, and an archive that cannot be written (a folder stands in its place,
which stops even root)."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
import xsession  # noqa: E402

SHOW = os.path.join(xsession.DIST_DIR, "Quorvane", "Pyrelume")
ARCHIVE = os.path.join(xsession.DIST_DIR, "Brightmoor.bas")
PYREKIT = os.path.join(xsession.BUILD_DIR, "pyrekit")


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
    pyrekit("pack", os.path.join(folder, "Brightmoor.bas"), *entries)
    shutil.rmtree(work)


def run_show(xs, folder, label):
    xs.xdotool("mousemove", 512, 700)
    proc = xsession.start(xs, SHOW, cwd=folder)
    time.sleep(2.5)
    if proc.poll() is not None:
        out, err = proc.communicate()
        xsession.fail("%s: the show ended on its own with %s: %s" % (label, proc.returncode, err.decode(errors="replace")))
    shot = xsession.screenshot(xs)
    xs.xdotool("key", "a")
    status = xsession.wait_exit(proc, 5)
    xsession.stop(proc)
    if status != 0:
        xsession.fail("%s: a key did not end the show with status 0 (got %r)" % (label, status))
    return shot


def main():
    for needed in (SHOW, ARCHIVE, PYREKIT):
        if not os.path.exists(needed):
            xsession.fail("not built: " + needed)
    size = os.path.getsize(ARCHIVE)
    kinds = records()
    picture = next(name for name, kind in kinds if kind == 1)
    sound = next((name for name, kind in kinds if name.lower().endswith((".wav", ".ogg", ".mp3", ".mod", ".xm", ".s3m", ".it"))), None)

    with xsession.Xvfb() as xs:
        with tempfile.TemporaryDirectory() as folder:
            shot = run_show(xs, folder, "no archive")
            written = os.path.join(folder, "Brightmoor.bas")
            if not os.path.isfile(written) or os.path.getsize(written) != 12:
                xsession.fail("no archive: the empty 12-byte archive was not written")
            lit = xsession.lit_pixels(shot, 0, 0, 1024, 768, threshold=20)
            if lit > 0:
                xsession.fail("no archive: the screen is not black (%d lit pixels)" % lit)

        for cut in (3, 12, 40, size // 3, size // 2, size - 1):
            with tempfile.TemporaryDirectory() as folder:
                with open(ARCHIVE, "rb") as f:
                    data = f.read(cut)
                with open(os.path.join(folder, "Brightmoor.bas"), "wb") as f:
                    f.write(data)
                run_show(xs, folder, "archive cut at %d bytes" % cut)

        def damage_picture(data):
            # Keep the header's name and format, garble the geometry and the pixels.
            data = bytearray(data)
            for i in range(1, len(data), 7):
                data[i] ^= 0x5A
            return bytes(data)

        with tempfile.TemporaryDirectory() as folder:
            repack(folder, {picture: damage_picture})
            run_show(xs, folder, "damaged picture record")

        if sound is not None:
            with tempfile.TemporaryDirectory() as folder:
                repack(folder, {sound: lambda data: b"this is not a sound " * 50})
                run_show(xs, folder, "sound record that is not sound")

        with tempfile.TemporaryDirectory() as folder:
            os.mkdir(os.path.join(folder, "Brightmoor.bas"))
            run_show(xs, folder, "archive that cannot be written")
    print("ok")


if __name__ == "__main__":
    main()
