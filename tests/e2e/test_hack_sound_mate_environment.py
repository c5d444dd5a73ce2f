"""The hack started with mate-screensaver's cut environment finds the user's sound server.

MATE gives its hacks only DISPLAY, HOME, PATH, LANG, XAUTHORITY, SESSION_MANAGER,
DBUS_SESSION_BUS_ADDRESS and XSCREENSAVER_WINDOW: no XDG_RUNTIME_DIR. A PulseAudio server
runs as an ordinary test user on that user's runtime folder /run/user/UID (with a null
sink); the hack, started as that user with `env -i` and only those variables in a
stand-in host's window, becomes a client of that server and its output is not silence.
It writes no file in the user's home.
"""

import array
import os
import pwd
import shutil
import signal
import subprocess
import tempfile

import xsession
from xsession import fail
from test_xscreensaver_daemon import ensure_user, staged_show

HOST = os.path.join(xsession.BUILD_DIR, "tests", "StandInHost")


def user_env(home, runtime, extra=()):
    return ["HOME=" + home, "PATH=/usr/bin:/bin", "XDG_RUNTIME_DIR=" + runtime] + list(extra)


def as_user(user, words, argv):
    return ["runuser", "-u", user, "--", "env", "-i"] + words + argv


def files_under(folder):
    found = set()
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            found.add(os.path.relpath(os.path.join(root, name), folder))
    return found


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


def main():
    if shutil.which("pulseaudio") is None or shutil.which("pactl") is None:
        fail("pulseaudio and pactl are needed (run scripts/install-deps.sh)")
    if os.geteuid() != 0:
        # As anyone else it would start a second server on the user's own runtime folder.
        print("skipped: needs root, to run the server and the hack as a test user")
        return
    user = ensure_user()
    uid = pwd.getpwnam(user).pw_uid
    runtime = "/run/user/%d" % uid
    made_runtime = not os.path.exists(runtime)
    if made_runtime:
        # As the session manager makes it at login.
        os.makedirs("/run/user", exist_ok=True)
        os.mkdir(runtime, 0o700)
        os.chown(runtime, uid, -1)
    home = tempfile.mkdtemp(prefix="pyrelume-sound-home-")
    os.chmod(home, 0o755)
    os.chown(home, uid, -1)
    server = hack = None
    try:
        server = subprocess.Popen(
            as_user(user, user_env(home, runtime),
                    ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                     "--disable-shm=yes", "--log-target=stderr",
                     "--load=module-native-protocol-unix",
                     "--load=module-null-sink sink_name=out"]),
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

        def pactl(*args):
            return subprocess.run(as_user(user, user_env(home, runtime), ["pactl"] + list(args)),
                                  capture_output=True, text=True)

        def ready():
            if server.poll() is not None:
                fail("pulseaudio ended: %s" % server.stderr.read().decode(errors="replace"))
            return pactl("info").returncode == 0

        xsession.wait_or_fail(ready, 30, "the PulseAudio server")
        before = files_under(home)

        with xsession.Xvfb() as xs, staged_show() as (stage, show, entry):
            host = subprocess.Popen([HOST, "0", "0", "320", "240"], env=xs.env,
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            window = host.stdout.readline().strip()
            try:
                cut = ["DISPLAY=" + xs.display, "HOME=" + home, "PATH=/usr/bin:/bin",
                       "LANG=C.UTF-8", "XSCREENSAVER_WINDOW=" + window]
                # The Sanitize build's own variables come on top of MATE's.
                preload = os.environ.get("PYRELUME_PROGRAM_PRELOAD")
                if preload:
                    cut.append("LD_PRELOAD=" + preload)
                leaks = leak_options(["libpulse.so", "libpulsecommon"], stage)
                if leaks:
                    cut.append("LSAN_OPTIONS=" + leaks)
                hack = subprocess.Popen(as_user(user, cut, [show, "--root", "--seed", "7"]),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

                def client():
                    if hack.poll() is not None:
                        fail("the hack ended with %s: %s"
                             % (hack.returncode, hack.stderr.read().decode(errors="replace")))
                    return pactl("list", "short", "sink-inputs").stdout.strip()

                xsession.wait_or_fail(client, 60, "the hack to play on the user's server")

                # What the null sink plays, read through its monitor until a sample is
                # not silence (the background sound starts with the show).
                record = subprocess.Popen(
                    as_user(user, user_env(home, runtime),
                            ["parec", "--raw", "--format=s16le", "--channels=2",
                             "--rate=44100", "-d", "out.monitor"]),
                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
                loudest = 0
                try:
                    for _ in range(60):  # half a second each: 30 s at most
                        chunk = record.stdout.read(44100 * 2)
                        if not chunk:
                            break
                        samples = array.array("h", chunk[:len(chunk) // 2 * 2])
                        loudest = max(loudest, max(abs(s) for s in samples))
                        if loudest > 300:
                            break
                finally:
                    record.kill()
                    record.wait()
                if loudest <= 300:
                    fail("the hack's sound is silence on the server (loudest sample %d)" % loudest)

                # The host signals the hack itself, not runuser (which passes its
                # child's status on).
                for pid in xsession.find_processes(show):
                    os.kill(pid, signal.SIGTERM)
                if xsession.wait_exit(hack, 20) != 0:
                    fail("the hack did not end with 0 on SIGTERM: %s: %s"
                         % (hack.returncode, hack.stderr.read().decode(errors="replace")))
                new = files_under(home) - before
                if new:
                    fail("the hack wrote into the user's home: %r" % sorted(new))
            finally:
                host.stdin.close()
                host.wait(timeout=10)
    finally:
        # runuser passes SIGTERM on to the program it runs; SIGKILL would orphan it.
        for proc in (hack, server):
            if proc is not None and proc.poll() is None:
                proc.terminate()
                if xsession.wait_exit(proc, 10) is None:
                    proc.kill()
                    proc.wait()
        # The server keeps its socket and files in the runtime folder.
        if made_runtime:
            shutil.rmtree(runtime, ignore_errors=True)
        shutil.rmtree(home, ignore_errors=True)
    print("ok: the hack plays on the user's sound server with MATE's environment")


if __name__ == "__main__":
    main()
