"""The show as the saver of the real xsecurelock, under Xvfb.

xsecurelock's saver_xscreensaver reads programs, mode and selected of ~/.xscreensaver and
runs an entry only when its program lies in $XSECURELOCK_XSCREENSAVER_PATH (Debian's
default is /usr/lib/xscreensaver, where the package links the hack). The stage copies
the installed layout: the show in libexec/xscreensaver, its archive beside it, and
lib/xscreensaver/pyrelume a relative link to it; that folder is xsecurelock's hack path.

Each ~/.xscreensaver is edited by the built pyrelume-xscreensaver, as users are told to:
once as the command creates it (Pyrelume the only hack, no mode: xsecurelock picks among
the listed hacks), once after another hack, with Pyrelume picked the way
xscreensaver-settings records it (mode one, its index). That other hack lies in the hack
path too and draws nothing, so a wrong pick shows a black screen. With no key pressed
xsecurelock shows the saver, with no prompt: fireworks in the sky and lit windows in the
palace. SIGTERM to xsecurelock ends it and the show.
"""

import os
import shutil
import signal
import subprocess
import tempfile

import xsession
from xsession import fail

SHOW = os.path.realpath(os.path.join(xsession.DIST_DIR, "Quorvane", "Pyrelume"))
EDITOR = os.path.join(xsession.BUILD_DIR, "src", "hostconfig", "pyrelume-xscreensaver")

# (label, ~/.xscreensaver before `pyrelume-xscreensaver add`, or None for no file)
CASES = [
    ("created by pyrelume-xscreensaver", None),
    ("picked after another hack", "mode:\t\tone\n"
                                  "selected:\t1\n"
                                  "programs:\t\t\\\n"
                                  "  \"Decoy\" decoy -root \\n\\\n"
                                  "\n"),
]


def stage_hacks(stage):
    """The hack path: pyrelume as the package installs it, and a hack that draws nothing."""
    libexec = os.path.join(stage, "libexec", "xscreensaver")
    hacks = os.path.join(stage, "lib", "xscreensaver")
    os.makedirs(libexec)
    os.makedirs(hacks)
    show = os.path.join(libexec, "pyrelume")
    shutil.copy2(SHOW, show)
    shutil.copy2(os.path.join(xsession.DIST_DIR, "Brightmoor.bas"), libexec)
    preload = os.environ.get("PYRELUME_PROGRAM_PRELOAD")
    if preload:
        # The sanitizer build's GL driver, kept loaded as in the other tests; the entry's
        # first word must name a program in the hack path, so a script stands for the link.
        write_script(os.path.join(hacks, "pyrelume"),
                     'exec env LD_PRELOAD="%s" "%s" "$@"\n' % (preload, show))
    else:
        os.symlink(os.path.relpath(show, hacks), os.path.join(hacks, "pyrelume"))
    write_script(os.path.join(hacks, "decoy"), "exec sleep 600\n")
    return hacks, show


def write_script(path, body):
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body)
    os.chmod(path, 0o755)


def descendants(root):
    """Process ids of every live descendant of process root."""
    children = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/stat" % pid) as f:
                state, ppid = f.read().rsplit(")", 1)[1].split()[:2]
        except OSError:
            continue
        if state != "Z":
            children.setdefault(int(ppid), []).append(int(pid))
    found, todo = [], [root]
    while todo:
        kids = children.get(todo.pop(), [])
        found += kids
        todo += kids
    return found


def white_pixels(shot):
    width, height, rgb = shot
    return sum(1 for i in range(0, width * height * 3, 3 * 7)
               if rgb[i] > 250 and rgb[i + 1] > 250 and rgb[i + 2] > 250)


def main():
    if shutil.which("xsecurelock") is None:
        fail("xsecurelock is needed (run scripts/install-deps.sh)")
    with tempfile.TemporaryDirectory(prefix="pyrelume-xsecurelock-") as stage:
        hacks, show = stage_hacks(stage)
        for label, before in CASES:
            with tempfile.TemporaryDirectory(dir=stage) as home:
                run(label, before, home, hacks, show)
    print("PASS")


def run(label, before, home, hacks, show):
    xss = os.path.join(home, ".xscreensaver")
    if before is not None:
        with open(xss, "w") as f:
            f.write(before)
    subprocess.run([EDITOR, "add", "--file", xss], check=True, capture_output=True)

    err_path = os.path.join(home, "xsecurelock.err")
    with xsession.Xvfb() as xs, open(err_path, "w+") as err:
        env = {k: v for k, v in xs.env.items() if not k.startswith("XSECURELOCK_")}
        env.update(HOME=home, XSECURELOCK_SAVER="saver_xscreensaver",
                   XSECURELOCK_XSCREENSAVER_PATH=hacks)
        # The saver's stderr (the show's included) comes through xsecurelock's.
        locker = subprocess.Popen(["xsecurelock"], env=env, stdout=err, stderr=err)

        def failed(what):
            err.flush()
            err.seek(0)
            fail("%s: %s; xsecurelock's output:\n%s" % (label, what, err.read()))

        try:
            # The saver windows cover the (white) root; fireworks in the sky left of the
            # palace (as in the daemon's test), lit windows in the palace at the bottom right.
            def fireworks():
                if locker.poll() is not None:
                    failed("xsecurelock ended by itself with %s" % locker.returncode)
                shot = xsession.screenshot(xs)
                return white_pixels(shot) < 1000 and \
                    xsession.lit_pixels(shot, 0, 0, 380, 700) > 300 and \
                    xsession.lit_pixels(shot, 700, 450, 1024, 768) > 300
            if not xsession.wait_for(fireworks, 120, interval=0.5):
                failed("no fireworks on xsecurelock's saver window within 120 s (show running: %s)"
                       % bool(xsession.find_processes(show)))

            locker.send_signal(signal.SIGTERM)
            if xsession.wait_exit(locker, 20) is None:
                failed("xsecurelock still runs 20 s after SIGTERM")
            if not xsession.wait_for(lambda: not xsession.find_processes(show), 10):
                failed("the show still runs 10 s after xsecurelock ended")
        finally:
            # After a failure: every saver runs in a session of its own, so what xsecurelock
            # started is found through the process tree, before it ends.
            left = descendants(locker.pid) if locker.poll() is None else []
            xsession.stop(locker)
            for pid in left + xsession.find_processes(show):
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass


if __name__ == "__main__":
    main()
