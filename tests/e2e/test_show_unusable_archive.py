"""The show refuses an archive it could only run black, under Xvfb: named with --archive
(as a host's hack on the root window, and in its own window) or found beside the program
in hack mode, a file that is not an archive, an empty archive, one whose pictures are not
of the picture type, one whose effects are named in capitals and one whose first picture
is damaged each end the show with one "Pyrelume: FILE: ..." line on stderr and status 1,
before any window is made: the white root stays white and no window appears. The same
archives at the start with no arguments keep the quiet black show (see
test_show_bad_content.py); the default archive, named, still runs."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib
import hashlib

sys.path.insert(0, os.path.dirname(__file__))
import xsession  # noqa: E402

SHOW = os.path.join(xsession.DIST_DIR, "Quorvane", "Pyrelume")
ARCHIVE = os.path.join(xsession.DIST_DIR, "Brightmoor.bas")
PYREKIT = os.path.join(xsession.BUILD_DIR, "pyrekit")


def pyrekit(*args):
    return subprocess.run([PYREKIT] + [str(a) for a in args], capture_output=True, check=True).stdout


def default_records():
    """[(name, type, data)] of the default archive, in archive order."""
    rows = []
    for line in pyrekit("list", ARCHIVE).decode().splitlines():
        fields = line.split("\t")
        rows.append((fields[1], int(fields[2]), pyrekit("extract", ARCHIVE, fields[1])))
    return rows


def write_archive(path, records):
    """An archive of (name, type, data) records, written here rather than by pyrekit, which
    refuses most of these mistakes."""
    body = b""
    table = b""
    offset = 12
    for name, kind, data in records:
        stored = zlib.compress(data, 9)
        head = struct.pack("<HiId16sH8s", kind, len(data), len(stored), 0.0,
                           hashlib.md5(data).digest(), 0, bytes(8))
        table += struct.pack("<I", len(name)) + name.encode() + struct.pack("<i", offset)
        body += head + stored
        offset += len(head) + len(stored)
    with open(path, "wb") as f:
        f.write(struct.pack("<Iii", 0x62445341, len(records), offset) + body + table)


def viewable_windows(xs):
    out = subprocess.run(["xwininfo", "-root", "-children"], env=xs.env, capture_output=True,
                         text=True, check=True).stdout
    ids = [line.split()[0] for line in out.splitlines() if line.strip().startswith("0x")]
    return [w for w in ids if "IsViewable" in subprocess.run(
        ["xwininfo", "-id", w], env=xs.env, capture_output=True, text=True).stdout]


def all_white(shot):
    return shot[2].count(b"\xff") == len(shot[2])


def refused(xs, label, path, says, args, cwd, program=SHOW):
    """The show ends with status 1 and one line naming path and the problem, and has drawn
    nothing and mapped no window."""
    proc = xsession.start(xs, program, cwd=cwd, args=args)
    try:
        status = xsession.wait_exit(proc, 30)
        if status is None:
            xsession.fail("%s: the show runs instead of refusing the archive" % label)
        err = proc.stderr.read().decode()
    finally:
        xsession.stop(proc)
    if status != 1:
        xsession.fail("%s: status %r, expected 1 (stderr: %r)" % (label, status, err))
    lines = err.splitlines()
    expected = "Pyrelume: %s: " % path
    if len(lines) != 1 or not lines[0].startswith(expected) or says not in lines[0]:
        xsession.fail("%s: expected one line starting %r and holding %r, got %r"
                      % (label, expected, says, err))
    if not all_white(xsession.screenshot(xs)):
        xsession.fail("%s: something was drawn on the root window" % label)
    if viewable_windows(xs):
        xsession.fail("%s: a window was mapped" % label)


def main():
    for needed in (SHOW, ARCHIVE, PYREKIT):
        if not os.path.exists(needed):
            xsession.fail("not built: " + needed)
    records = default_records()
    first_picture = next(r for r in records if r[1] == 1)

    def damaged(data):
        data = bytearray(data)
        data[21:25] = struct.pack("<i", -5)  # a texture width below 1
        return bytes(data)

    with tempfile.TemporaryDirectory() as folder, xsession.Xvfb() as xs:
        def at(name):
            return os.path.join(folder, name)

        with open(at("some.png"), "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR" + b"\x7f" * 200)
        write_archive(at("empty.bas"), [])
        write_archive(at("untyped.bas"), [(n, 0, d) for n, _, d in records])
        write_archive(at("capitals.bas"),
                      [(n.upper() if n.endswith(".pss") else n, k, d) for n, k, d in records])
        write_archive(at("damaged.bas"),
                      [(n, k, damaged(d) if n == first_picture[0] else d) for n, k, d in records])
        cases = [
            ("a picture", "some.png", "not an archive"),
            ("an empty archive", "empty.bas",
             "holds no picture (no record of type 1) and no effect (no record named *.pss)"),
            ("pictures of type 0", "untyped.bas",
             "holds no picture ('%s' is of type 0; pictures are packed with --type 1)"
             % first_picture[0]),
            ("effects named in capitals", "capitals.bas",
             "is not loaded: effects are named *.pss, in lower case"),
            ("a damaged first picture", "damaged.bas",
             "a first picture '%s' that does not decode" % first_picture[0]),
        ]
        before = {name: open(at(name), "rb").read() for _, name, _ in cases}
        for label, name, says in cases:
            refused(xs, "--root, " + label, at(name), says, ["--root", "--archive", at(name)], folder)
            refused(xs, "own window, " + label, at(name), says, ["--archive", at(name)], folder)

        # Found beside the program in hack mode: the launcher's layout, archive above
        # Quorvane/.
        os.mkdir(at("Quorvane"))
        program = at("Quorvane/Pyrelume")
        shutil.copy(SHOW, program)
        shutil.copy(at("empty.bas"), at("Brightmoor.bas"))
        refused(xs, "found in hack mode, an empty archive", at("Brightmoor.bas"),
                "holds no picture", ["--root"], folder, program)

        for _, name, _ in cases:
            if open(at(name), "rb").read() != before[name]:
                xsession.fail("%s: the show changed the file" % name)

        # The default archive, named, still gives a show.
        proc = xsession.start(xs, SHOW, cwd=folder, args=["--root", "--archive", ARCHIVE])
        try:
            if not xsession.wait_for(lambda: not all_white(xsession.screenshot(xs)), 30):
                xsession.fail("the default archive, named: nothing drawn on the root window")
            if proc.poll() is not None:
                xsession.fail("the default archive, named: the show ended with %s (%r)"
                              % (proc.returncode, proc.stderr.read()))
        finally:
            xsession.stop(proc)
    print("ok")


if __name__ == "__main__":
    main()
