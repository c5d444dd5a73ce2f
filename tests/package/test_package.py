#!/usr/bin/env python3
"""The Debian package: built by cpack from a configured, built tree into a scratch
folder, unpacked with dpkg-deb -x, and checked: every file in its place (programs
executable, links resolving inside the package), the xscreensaver settings XML well
formed with the options and defaults the show accepts, the MATE entry's keys, and
dependencies computed from the shared libraries.

Usage: test_package.py BUILD_DIR
"""
import configparser
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

BUILD = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else os.environ.get(
    "PYRELUME_BUILD_DIR", "build")

def install_prefix():
    """The tree's install prefix without its leading slash ("usr" as make configures it;
    the hosts look only there, but a tree configured by hand may say otherwise)."""
    with open(os.path.join(BUILD, "CMakeCache.txt")) as cache:
        for line in cache:
            if line.startswith("CMAKE_INSTALL_PREFIX:"):
                return line.split("=", 1)[1].strip().strip("/")
    return "usr/local"


PREFIX = install_prefix()
HACK = PREFIX + "/libexec/xscreensaver/pyrelume"
# Debian's xsecurelock runs xscreensaver hacks only from this folder.
XSECURELOCK_HACK = PREFIX + "/lib/xscreensaver/pyrelume"
PROGRAMS = [HACK, PREFIX + "/bin/pyrekit", PREFIX + "/bin/pyrelume-xscreensaver",
            PREFIX + "/lib/pyrelume/Pyrelume.scr", PREFIX + "/lib/pyrelume/Quorvane/Pyrelume",
            XSECURELOCK_HACK, PREFIX + "/bin/pyrelume-settings"]
DATA = [PREFIX + "/share/xscreensaver/config/pyrelume.xml",
        PREFIX + "/share/applications/screensavers/pyrelume.desktop",
        PREFIX + "/share/pyrelume/Brightmoor.bas", PREFIX + "/lib/pyrelume/Brightmoor.bas",
        PREFIX + "/share/applications/pyrelume-settings.desktop"]


def run(*args, **kw):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kw).stdout


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="pyrelume-package-")
        out = os.path.join(cls.scratch, "out")
        # cpack runs the install rules of the tree; the .deb lands in `out`.
        result = subprocess.run(
            ["cpack", "-G", "DEB", "-B", out, "--config",
             os.path.join(BUILD, "CPackConfig.cmake")],
            cwd=BUILD, capture_output=True, text=True)
        if result.returncode != 0:
            raise AssertionError("cpack failed:\n" + result.stdout + result.stderr)
        debs = glob.glob(os.path.join(out, "*.deb"))
        if len(debs) != 1:
            raise AssertionError("expected one .deb in %s, found %s" % (out, debs))
        cls.deb = debs[0]
        cls.root = os.path.join(cls.scratch, "root")
        run("dpkg-deb", "-x", cls.deb, cls.root)
        cls.info = run("dpkg-deb", "-I", cls.deb)
        cls.listing = run("dpkg-deb", "-c", cls.deb)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def path(self, rel):
        return os.path.join(self.root, rel)

    def field(self, name):
        m = re.search(r"^ %s: (.*)$" % re.escape(name), self.info, re.M)
        return m.group(1) if m else None

    def test_file_name_has_version_and_architecture(self):
        arch = run("dpkg", "--print-architecture").strip()
        version = self.field("Version")
        self.assertEqual("pyrelume_%s_%s.deb" % (version, arch), os.path.basename(self.deb))
        self.assertEqual("pyrelume", self.field("Package"))
        self.assertEqual(arch, self.field("Architecture"))

    def test_programs_are_in_place_and_executable(self):
        for rel in PROGRAMS:
            with self.subTest(rel):
                p = self.path(rel)
                self.assertTrue(os.path.isfile(p), rel + " missing (or a dangling link)")
                self.assertTrue(os.access(p, os.X_OK), rel + " not executable")
                self.assertIn("ELF", run("file", "-L", p), rel)

    def test_data_files_are_in_place_and_not_executable(self):
        for rel in DATA:
            with self.subTest(rel):
                p = self.path(rel)
                self.assertTrue(os.path.isfile(p), rel + " missing (or a dangling link)")
                self.assertFalse(os.access(p, os.X_OK), rel + " is executable")
                self.assertGreater(os.path.getsize(p), 0, rel)

    def test_links_stay_inside_the_package(self):
        # Relative links, so that they hold wherever the tree is unpacked; a link (not a
        # second copy) is a file of the package, so dpkg removes it with the package.
        for rel, target in [(PROGRAMS[4], HACK), (DATA[3], DATA[2]), (XSECURELOCK_HACK, HACK)]:
            with self.subTest(rel):
                p = self.path(rel)
                self.assertTrue(os.path.islink(p))
                self.assertFalse(os.path.isabs(os.readlink(p)))
                self.assertEqual(os.path.realpath(self.path(target)), os.path.realpath(p))

    def test_nothing_outside_the_expected_folders(self):
        allowed = tuple("./%s/%s/" % (PREFIX, d) for d in (
            "bin", "lib/pyrelume", "lib/xscreensaver", "libexec/xscreensaver", "share/pyrelume",
            "share/xscreensaver/config", "share/applications/screensavers"))
        # The menu's own folder is shared with every program: only our entry goes there.
        files = ("./" + DATA[4],)
        for line in self.listing.splitlines():
            name = line.split()[5]
            if name.endswith("/"):
                continue
            with self.subTest(name):
                self.assertTrue(name.startswith(allowed) or name in files, name)

    def test_no_maintainer_scripts(self):
        # Removing the package then leaves nothing behind: nothing writes files of its own.
        control = os.path.join(self.scratch, "control")
        run("dpkg-deb", "-e", self.deb, control)
        scripts = [n for n in os.listdir(control)
                   if n in ("preinst", "postinst", "prerm", "postrm", "conffiles")]
        self.assertEqual([], scripts)

    def test_dependencies_come_from_the_shared_libraries(self):
        depends = self.field("Depends") or ""
        names = {re.split(r"[ (]", d.strip())[0] for d in depends.split(",") if d.strip()}
        # Each linked library shows up; libGL is opened at run time and named by hand.
        for lib in ("libc6", "libstdc++6", "libsdl2-2.0-0", "libsdl2-mixer-2.0-0",
                    "libepoxy0", "zlib1g", "libgl1", "libgtk-3-0"):
            self.assertIn(lib, names, depends)
        for key in ("Maintainer", "Description", "Section"):
            self.assertTrue(self.field(key), key)

    def test_settings_xml(self):
        root = ET.parse(self.path(DATA[0])).getroot()
        self.assertEqual("screensaver", root.tag)
        self.assertEqual({"name": "pyrelume", "_label": "Pyrelume", "gl": "yes"}, root.attrib)
        self.assertEqual(["--root"], [c.get("arg") for c in root.findall("command")])
        numbers = {n.get("arg"): n.attrib for n in root.findall("number")}
        for arg, kind, low, high, default in [("--fps-cap %", "slider", 15, 60, 30),
                                              ("--volume %", "slider", 0, 100, 50),
                                              ("--seed %", "spinbutton", 0, None, 0)]:
            with self.subTest(arg):
                n = numbers.pop(arg)
                self.assertEqual(kind, n["type"])
                self.assertEqual(low, int(n["low"]))
                if high is not None:
                    self.assertEqual(high, int(n["high"]))
                self.assertEqual(default, int(n["default"]))
                self.assertTrue(n.get("_label"))
                self.assertNotIn("convert", n)
        self.assertEqual({}, numbers)
        booleans = [b.attrib for b in root.findall("boolean")]
        # Smooth motion is on in hack mode: the dialog's switch starts ticked and only
        # its unticking adds an option.
        self.assertEqual([{"id": "showfps", "_label": "Show frame rate", "arg-set": "--fps"},
                          {"id": "burstsounds", "_label": "Burst sounds",
                           "arg-set": "--burst-sounds"},
                          {"id": "smooth", "_label": "Smooth motion", "arg-unset": "--no-smooth"}],
                         booleans)
        resolution = [o.get("arg-set") for o in root.findall("select[@id='resolution']/option")]
        # The first choice adds nothing: the show picks by its renderer.
        self.assertEqual([None, "--resolution native", "--resolution stage"], resolution)
        renderer = [o.get("arg-set") for o in root.findall("select[@id='renderer']/option")]
        # The first choice adds nothing: the show looks for a graphics card.
        self.assertEqual([None, "--renderer cpu", "--renderer gl"], renderer)
        # Every switch the dialog can add is one the installed show accepts.
        switches = [b.get("arg-set") or b.get("arg-unset") for b in booleans]
        for arg in switches + resolution[1:] + renderer[1:]:
            with self.subTest(arg):
                run(self.path(HACK), *arg.split(), "--help")
        self.assertTrue(root.findtext("_description", "").strip())

    def test_mate_entry(self):
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(self.path(DATA[1]))
        e = entry["Desktop Entry"]
        self.assertEqual("Application", e["Type"])
        self.assertEqual("Pyrelume", e["Name"])
        self.assertEqual("Screensaver;", e["Categories"])
        self.assertEqual("MATE;", e["OnlyShowIn"])
        # MATE looks the bare name up in its hack folders (HACK is one of them).
        self.assertEqual(os.path.basename(HACK), e["TryExec"])
        self.assertEqual([os.path.basename(HACK), "--root"], e["Exec"].split())
        # MATE has no settings of its own for a hack: its entry says where ours are.
        self.assertIn("pyrelume-settings", e["Comment"])
        self.assertIn("~/.config/pyrelume/settings", e["Comment"])

    def test_settings_entry(self):
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(self.path(DATA[4]))
        e = entry["Desktop Entry"]
        self.assertEqual("Application", e["Type"])
        self.assertIn("Settings", e["Categories"].split(";"))
        # Found on PATH, where the package puts it.
        self.assertEqual("pyrelume-settings", e["Exec"])
        self.assertEqual("pyrelume-settings", e["TryExec"])
        self.assertNotIn("OnlyShowIn", e)
        out = run(self.path(PROGRAMS[6]), "--help")
        self.assertIn("pyrelume/settings", out)

    def test_editor_runs(self):
        out = run(self.path(PROGRAMS[2]), "--help")
        self.assertIn("add|remove", out)


if __name__ == "__main__":
    unittest.main(verbosity=2)
