"""The show under the real xscreensaver daemon on a display of two X screens.

The daemon runs one show per screen, each with DISPLAY naming its screen and a window of
its own there. Both draw fireworks on their screen; exactly one of them plays sound
(the shows of a user agree on one owner of the sound); each ends within the host's
second, give or take a loaded machine, after SIGTERM, with status 0.

Which show opened the audio device is seen from outside: the daemon passes its
environment on to its hacks, and with SDL's disk driver the device is a file, so the
show that opened it holds that file open.
"""

import os
import pwd
import re
import signal
import time

import xsession
from xsession import fail
import test_xscreensaver_daemon as daemon_test

# A host allows a second; the margin is for loaded machines and the sanitizer build's
# slower teardown (as in test_hack_window.py). What this must catch is a show that does
# not end.
SANITIZED = bool(os.environ.get("PYRELUME_PROGRAM_PRELOAD")) or "asan" in xsession.BUILD_DIR
END_LIMIT_S = 5.0 if SANITIZED else 2.5
SCREENS = 2
LABEL = "two screens"


def screen_of(display):
    """The screen number of a DISPLAY value such as :93.1."""
    host_display = display.rsplit(":", 1)[1]
    return int(host_display.split(".")[1]) if "." in host_display else 0


def holds_open(pid, path):
    try:
        fds = os.listdir("/proc/%d/fd" % pid)
    except OSError:
        return False
    for fd in fds:
        try:
            if os.readlink("/proc/%d/fd/%s" % (pid, fd)) == path:
                return True
        except OSError:
            pass
    return False


def end_all(pids):
    """SIGTERM to every show at once; fails unless each has ended within the limit."""
    for pid in pids:
        os.kill(pid, signal.SIGTERM)
    sent = time.time()
    ended = {}

    def all_ended():
        for pid in pids:
            if pid not in ended and not daemon_test.alive(pid):
                ended[pid] = time.time() - sent
        return len(ended) == len(pids)
    xsession.wait_for(all_ended, END_LIMIT_S + 5, interval=0.02)
    for pid in pids:
        if pid not in ended:
            fail("%s: the show (pid %d) still runs %.1f s after SIGTERM" % (LABEL, pid, END_LIMIT_S + 5))
        if ended[pid] > END_LIMIT_S:
            fail("%s: the show (pid %d) took %.2f s to end after SIGTERM" % (LABEL, pid, ended[pid]))
    print("%s: ended %s s after SIGTERM" % (LABEL, ", ".join("%.2f" % ended[pid] for pid in pids)), flush=True)


def main():
    with daemon_test.staged_show() as (stage, show, entry), xsession.Xvfb(screens=SCREENS) as xs:
        # The sound file lies outside the user's home, in a folder the test user may write.
        sound_folder = os.path.join(stage, "sound")
        os.mkdir(sound_folder)
        os.chown(sound_folder, pwd.getpwnam(daemon_test.ensure_user()).pw_uid, -1)
        sound = os.path.join(sound_folder, "audio.raw")
        env = ["SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + sound]
        with daemon_test.running_daemon(xs, entry, show, env=env) as daemon:
            daemon.blank()
            pids = daemon_test.wait_hacks(show, SCREENS, LABEL)

            # One show per screen, each on a window of its own on its screen.
            screens = {}
            for pid in pids:
                display, window = daemon_test.hack_window(pid)
                screens[screen_of(display)] = (pid, window)
                daemon_test.check_depth(pid, 32, "%s: screen %d" % (LABEL, screen_of(display)))
            if sorted(screens) != list(range(SCREENS)):
                fail("%s: the shows' DISPLAYs name screens %s, not one each of %d"
                     % (LABEL, sorted(screens), SCREENS))

            for screen in range(SCREENS):
                daemon_test.wait_drawn(xs, pids, LABEL, screen)

            # A show drawing has decided whether it plays sound: that comes before its
            # first frame. The owner holds the device for as long as it runs.
            openers = xsession.wait_for(lambda: [pid for pid in pids if holds_open(pid, sound)], 10)
            if len(openers) != 1:
                fail("%s: %d shows opened the audio device (%s), not exactly one; shows %r"
                     % (LABEL, len(openers), sound, pids))
            print("%s: pid %d of %r plays sound" % (LABEL, openers[0], pids), flush=True)

            end_all(pids)
            daemon.exit()
            # The daemon reaps its hacks and logs how each ended (6.06 calls any end it
            # did not ask for abnormal, whatever the status).
            log = daemon.log_text()
            for pid in pids:
                line = next((l for l in log.splitlines() if re.search(r"child pid %d \(.*\) " % pid, l)), None)
                if line is None or not re.search(r"exited (normally|abnormally with status 0)$", line):
                    fail("%s: the show (pid %d) did not end with status 0 after SIGTERM; the daemon logged: %s"
                         % (LABEL, pid, line))
            appeared = daemon.new_files()
            if appeared:
                fail("%s: files appeared in the user's home: %s" % (LABEL, appeared))
    print("PASS")


if __name__ == "__main__":
    main()
