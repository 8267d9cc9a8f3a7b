#!/usr/bin/env python3
"""Karvelo as a user installs it: `cmake --install` into a temporary prefix, and the Debian package
made by cpack from the same build folder, unpacked into a temporary root.

Run by CTest with KARVELO_BUILD_DIR, KARVELO_VERSION, KARVELO_CMAKE, KARVELO_CPACK,
KARVELO_SITE_SERVER and KARVELO_WINDOW_NOTE_TESTS set; the argument names the suite (InstalledPrograms or DebianPackage).
The installed karvelo-cli harvests from the loopback site (tests/support/site_server.py) through
http_proxy, started from a folder that is not the program's.
"""

import os
import pwd
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree

BUILD = os.environ.get("KARVELO_BUILD_DIR", "")
VERSION = os.environ.get("KARVELO_VERSION", "")
CMAKE = os.environ.get("KARVELO_CMAKE", "cmake")
CPACK = os.environ.get("KARVELO_CPACK", "cpack")
SITE_SERVER = os.environ.get("KARVELO_SITE_SERVER", "")
WINDOW_NOTE_TESTS = os.environ.get("KARVELO_WINDOW_NOTE_TESTS", "")

KEYWORD = "学习"
# What one result page of the loopback site gives for KEYWORD: ten titles, <em> tags removed.
WORDS = [KEYWORD + "问题%d" % i for i in range(1, 11)]
PNG_SIZES = [16, 22, 24, 32, 48, 64, 128, 256]
NOTE = "karvelo-cli: the word list is kept in %s, not beside the program"


class Site:
    """The loopback site, for as long as the suite runs."""

    def __init__(self, folder):
        port_file = os.path.join(folder, "port")
        self.process = subprocess.Popen(
            [sys.executable, SITE_SERVER, port_file, os.path.join(folder, "requests.log")])
        deadline = time.monotonic() + 20
        while not os.path.exists(port_file):
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise RuntimeError("the loopback site did not start")
            time.sleep(0.05)
        with open(port_file) as f:
            self.proxy = "http://127.0.0.1:%d" % int(f.read())

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def run(command, **kwargs):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120, **kwargs)


def make_folder(*parts, mode=0o755):
    path = os.path.join(*parts)
    os.makedirs(path, exist_ok=True)
    os.chmod(path, mode)
    return path


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", head[16:24])


class Scenario(unittest.TestCase):
    """A temporary folder, readable by everyone so another user can reach the programs in it."""

    @classmethod
    def setUpClass(cls):
        cls.top = tempfile.mkdtemp(prefix="karvelo-install-")
        os.chmod(cls.top, 0o755)
        cls.site = Site(make_folder(cls.top, "site"))

    @classmethod
    def tearDownClass(cls):
        cls.site.stop()
        for folder, dirs, _ in os.walk(cls.top):
            for name in dirs:
                os.chmod(os.path.join(folder, name), 0o755)
        shutil.rmtree(cls.top, ignore_errors=True)

    def home(self, name, documents=None, owner=None):
        """A home folder; with documents, a user-dirs file naming that folder below it."""
        home = make_folder(self.top, name)
        if documents:
            make_folder(home, documents)
            make_folder(home, ".config")
            with open(os.path.join(home, ".config", "user-dirs.dirs"), "w", encoding="utf-8") as f:
                f.write('XDG_DESKTOP_DIR="$HOME/Desktop"\nXDG_DOCUMENTS_DIR="$HOME/%s"\n' % documents)
        if owner:
            for folder, dirs, files in os.walk(home):
                for name in [folder] + [os.path.join(folder, n) for n in dirs + files]:
                    os.chown(name, owner.pw_uid, owner.pw_gid)
        return home

    def harvest(self, program, home, user=None):
        """karvelo-cli --pages 1 KEYWORD, started from a folder of its own."""
        elsewhere = make_folder(self.top, "elsewhere")
        environment = {
            "PATH": "/usr/bin:/bin",
            "HOME": home,
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "http_proxy": self.site.proxy,
            "LANG": "C.UTF-8",
        }
        extra = {}
        if user:
            extra = {"user": user.pw_uid, "group": user.pw_gid, "extra_groups": []}
        result = run([program, "--pages", "1", KEYWORD], cwd=elsewhere, env=environment, **extra)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        self.assertEqual(result.stdout.decode().splitlines(), WORDS)
        self.assertEqual(os.listdir(elsewhere), [], "nothing is written to the current folder")
        return result.stderr.decode()

    def assertWordListAt(self, path):
        with open(path, "rb") as f:
            self.assertEqual(f.read(), "\r\n".join(WORDS).encode("gbk"))

    def assertVersionWithoutDisplay(self, program):
        environment = {"PATH": "/usr/bin:/bin", "HOME": self.top}
        result = run([program, "--version"], env=environment)
        self.assertEqual((result.returncode, result.stdout.decode()), (0, "karvelo %s\n" % VERSION))

    def otherUser(self, program_folder):
        """Someone who may not write to the program's folder. Root writes anywhere, so root's tests
        run the program as nobody; anyone else gets the folder made read-only."""
        if os.geteuid() == 0:
            return pwd.getpwnam("nobody")
        os.chmod(program_folder, 0o555)
        return None

    def movedWordList(self, program_folder, program):
        """The word list goes to the documents folder and one stderr line says where."""
        user = self.otherUser(program_folder)
        home = self.home("user-home", documents="文档", owner=user)
        stderr = self.harvest(program, home, user)
        moved = os.path.join(home, "文档", "Karvelo.doc")
        self.assertWordListAt(moved)
        self.assertFalse(os.path.exists(os.path.join(program_folder, "Karvelo.doc")))
        self.assertEqual([line for line in stderr.splitlines() if "word list" in line], [NOTE % moved])


class InstalledPrograms(Scenario):
    """cmake --install into a temporary prefix."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.prefix = os.path.join(cls.top, "prefix")
        result = run([CMAKE, "--install", BUILD, "--prefix", cls.prefix])
        if result.returncode != 0:
            raise RuntimeError("cmake --install failed: " + result.stderr.decode(errors="replace"))
        os.chmod(cls.prefix, 0o755)

    def path(self, *parts):
        return os.path.join(self.prefix, *parts)

    def test_every_file_is_in_place(self):
        for name in ["bin/karvelo", "bin/karvelo-cli"]:
            self.assertTrue(os.access(self.path(name), os.X_OK), name)
        for name in ["share/applications/karvelo.desktop", "share/metainfo/karvelo.metainfo.xml",
                     "share/man/man1/karvelo-cli.1", "share/man/man1/karvelo.1",
                     "share/icons/hicolor/scalable/apps/karvelo.svg"]:
            self.assertTrue(os.path.isfile(self.path(name)), name)

    def test_each_png_icon_has_the_size_its_folder_names(self):
        for size in PNG_SIZES:
            icon = self.path("share/icons/hicolor/%dx%d/apps/karvelo.png" % (size, size))
            self.assertEqual(png_size(icon), (size, size), icon)

    def test_installed_cli_run_from_another_folder_keeps_the_word_list_beside_itself(self):
        stderr = self.harvest(self.path("bin", "karvelo-cli"), self.home("home"))
        self.assertWordListAt(self.path("bin", "Karvelo.doc"))
        self.assertNotIn("word list", stderr)
        os.remove(self.path("bin", "Karvelo.doc"))

    def test_a_program_folder_the_user_may_not_write_sends_the_word_list_to_documents(self):
        # A prefix of its own, since its bin folder is made unwritable.
        prefix = os.path.join(self.top, "read-only-prefix")
        result = run([CMAKE, "--install", BUILD, "--prefix", prefix])
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        os.chmod(prefix, 0o755)
        self.movedWordList(os.path.join(prefix, "bin"), os.path.join(prefix, "bin", "karvelo-cli"))

    def test_the_window_says_where_the_word_list_went(self):
        # The window's own tests, copied where the user may not write: the help and the note
        # after the first run that saved must name the documents folder.
        folder = make_folder(self.top, "read-only-window")
        shutil.copy(WINDOW_NOTE_TESTS, folder)
        user = self.otherUser(folder)
        home = self.home("window-home", documents="Documents", owner=user)
        environment = {
            "PATH": "/usr/bin:/bin",
            "HOME": home,
            "LANG": "C.UTF-8",
            "QT_QPA_PLATFORM": "offscreen",
            "XDG_RUNTIME_DIR": home,
            "KARVELO_EXPECTED_WORD_LIST": os.path.join(home, "Documents", "Karvelo.doc"),
            "KARVELO_SITE_PROXY": self.site.proxy,
        }
        extra = {"user": user.pw_uid, "group": user.pw_gid, "extra_groups": []} if user else {}
        program = os.path.join(folder, os.path.basename(WINDOW_NOTE_TESTS))
        result = run([program], cwd=home, env=environment, **extra)
        self.assertEqual(result.returncode, 0, result.stdout.decode(errors="replace"))

    def test_window_program_tells_its_version_without_a_display(self):
        self.assertVersionWithoutDisplay(self.path("bin", "karvelo"))

    def test_manual_page_shows_the_project_version(self):
        with open(self.path("share/man/man1/karvelo-cli.1"), encoding="utf-8") as f:
            heading = [line for line in f if line.startswith(".TH ")]
        self.assertEqual(len(heading), 1)
        self.assertIn('"Karvelo %s"' % VERSION, heading[0])

    def test_manual_pages_document_every_command_option_and_exit_status(self):
        with open(self.path("share/man/man1/karvelo-cli.1"), encoding="utf-8") as f:
            page = f.read().replace("\\-", "-")
        for command in ["mine", "library", "analyse"]:
            self.assertIn(".SH %s\n" % command.upper(), page)
        # Every option that `mine --help` offers is in the page, so none is added without a word.
        result = run([self.path("bin", "karvelo-cli"), "mine", "--help"])
        self.assertEqual(result.returncode, 0)
        options = set(re.findall(r"(?<![\w-])(--[a-z][a-z-]*)", result.stdout.decode()))
        self.assertIn("--state", options)
        for option in sorted(options):
            self.assertIn(option, page)
        statuses = page[page.index(".SH EXIT STATUS"):page.index(".SH ENVIRONMENT")]
        for status in ["0", "2", "3", "4", "5", "64", "74", "75", "128+"]:
            self.assertRegex(statuses, r"\n\.BR? %s" % re.escape(status))
        with open(self.path("share/man/man1/karvelo.1"), encoding="utf-8") as f:
            page = f.read()
        for said in ["THE MINING WORKBENCH", "karvelo/workbench.ini", "karvelo/library.sqlite"]:
            self.assertIn(said, page)

    def test_desktop_file_is_valid_and_named_in_chinese_and_english(self):
        desktop = self.path("share/applications/karvelo.desktop")
        result = run(["desktop-file-validate", desktop])
        self.assertEqual(result.returncode, 0, result.stdout.decode() + result.stderr.decode())
        self.assertEqual(result.stdout.decode().strip(), "", "no error, warning or hint")
        with open(desktop, encoding="utf-8") as f:
            entries = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        self.assertEqual(entries["Name"], "Karvelo")
        self.assertRegex(entries["Name[zh_CN]"], "[\u4e00-\u9fff]")
        self.assertIn("Network", entries["Categories"].split(";"))
        self.assertEqual((entries["Exec"], entries["Icon"]), ("karvelo", "karvelo"))

    def test_metainfo_is_valid_with_chinese_and_english_texts(self):
        metainfo = self.path("share/metainfo/karvelo.metainfo.xml")
        result = run(["appstreamcli", "validate", "--no-net", "--pedantic", metainfo])
        self.assertEqual(result.returncode, 0, result.stdout.decode() + result.stderr.decode())
        root = ElementTree.parse(metainfo).getroot()
        lang = "{http://www.w3.org/XML/1998/namespace}lang"
        for path in ["description/p", "screenshots/screenshot/caption"]:
            languages = {element.get(lang) for element in root.findall(path)}
            self.assertEqual(languages, {None, "zh-CN"}, path)
        self.assertEqual(root.find("launchable").text, "karvelo.desktop")
        self.assertEqual(root.find("releases/release").get("version"), VERSION)
        # The workbench first, as software centres show the default screenshot first; then the main window.
        screenshots = root.findall("screenshots/screenshot")
        self.assertEqual([s.get("type") for s in screenshots], ["default", None])
        images = [s.find("image").text for s in screenshots]
        self.assertRegex(images[0], r"^https://\S+/docs/workbench\.png$")
        self.assertRegex(images[1], r"^https://\S+/docs/window\.png$")
        description = " ".join(p.text for p in root.findall("description/p") if p.get(lang) is None)
        for said in ["five sources", "workbench", "Excel, CSV or text", "karvelo-cli mine"]:
            self.assertIn(said, " ".join(description.split()))


class DebianPackage(Scenario):
    """cpack -G DEB on the build folder, then the package as dpkg sees it."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        out = make_folder(cls.top, "package")
        result = run([CPACK, "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-G", "DEB", "-B", out])
        if result.returncode != 0:
            raise RuntimeError("cpack failed: " + result.stdout.decode(errors="replace"))
        cls.architecture = run(["dpkg", "--print-architecture"]).stdout.decode().strip()
        cls.deb = os.path.join(out, "karvelo_%s_%s.deb" % (VERSION, cls.architecture))
        if not os.path.isfile(cls.deb):
            raise RuntimeError("no %s among %s" % (cls.deb, os.listdir(out)))

    def test_control_fields(self):
        result = run(["dpkg-deb", "--field", self.deb])
        self.assertEqual(result.returncode, 0)
        fields = dict(re.findall(r"^(\S+): (.*(?:\n .*)*)", result.stdout.decode(), re.M))
        self.assertEqual(fields["Package"], "karvelo")
        self.assertEqual(fields["Version"], VERSION)
        self.assertEqual(fields["Architecture"], self.architecture)
        self.assertEqual(fields["Section"], "net")
        self.assertRegex(fields["Maintainer"], r"^[^<>]+ <[^@<>\s]+@[^@<>\s]+>$")
        synopsis, *extended = fields["Description"].split("\n")
        self.assertTrue(synopsis and extended, "a synopsis and a long description")
        long_description = " ".join(" ".join(extended).split())
        for said in ["five sources", "workbench", "Excel, CSV or text", "karvelo-cli mine"]:
            self.assertIn(said, long_description)
        self.assertIn("libcurl4 (>= 7.85.0)", [d.strip() for d in fields["Depends"].split(",")])
        names = [re.sub(r"\s*\(.*\)", "", d.strip()) for d in fields["Depends"].split(",")]
        self.assertEqual(sorted(n for n in set(names) if names.count(n) > 1), [], "each package named once")
        depends = set(names)
        # The font by hand; the libraries as dpkg-shlibdeps found them in the programs.
        for package in ["fonts-wqy-microhei", "libc6", "libcurl4", "libqt6widgets6", "libqt6svg6"]:
            self.assertIn(package, depends)
        self.assertTrue(any(d.startswith("libboost-regex") for d in depends), depends)

    def test_contents(self):
        result = run(["dpkg-deb", "--contents", self.deb])
        self.assertEqual(result.returncode, 0)
        entries = {}
        for line in result.stdout.decode().splitlines():
            fields = line.split()
            entries[fields[-1].lstrip(".")] = (fields[0], fields[1])
        expected = ["/usr/bin/karvelo", "/usr/bin/karvelo-cli", "/usr/share/applications/karvelo.desktop",
                    "/usr/share/metainfo/karvelo.metainfo.xml", "/usr/share/man/man1/karvelo-cli.1.gz",
                    "/usr/share/man/man1/karvelo.1.gz", "/usr/share/doc/karvelo/copyright",
                    "/usr/share/doc/karvelo/changelog.gz", "/usr/share/icons/hicolor/scalable/apps/karvelo.svg"]
        expected += ["/usr/share/icons/hicolor/%dx%d/apps/karvelo.png" % (s, s) for s in PNG_SIZES]
        for name in expected:
            self.assertIn(name, entries)
        for name in ["/usr/bin/karvelo", "/usr/bin/karvelo-cli"]:
            self.assertEqual(entries[name][0], "-rwxr-xr-x", name)
        for name, (mode, owner) in entries.items():
            self.assertEqual(owner, "root/root", name)
            self.assertFalse(name.startswith("/usr/local") or not name.startswith("/usr/"), name)

    def test_unpacked_programs_run(self):
        root = make_folder(self.top, "root")
        result = run(["dpkg-deb", "-x", self.deb, root])
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        os.chmod(root, 0o755)
        bin_folder = os.path.join(root, "usr", "bin")
        self.assertVersionWithoutDisplay(os.path.join(bin_folder, "karvelo"))
        self.movedWordList(bin_folder, os.path.join(bin_folder, "karvelo-cli"))
        result = run(["sh", "-c", 'gzip -dc "$1" | grep "^\\.TH"', "sh",
                      os.path.join(root, "usr/share/man/man1/karvelo-cli.1.gz")])
        self.assertIn('"Karvelo %s"' % VERSION, result.stdout.decode())

    @unittest.skipUnless(shutil.which("lintian"), "lintian is not installed")
    def test_lintian_finds_no_error(self):
        result = run(["lintian", "--tag-display-limit", "0", self.deb])
        errors = [line for line in result.stdout.decode().splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [])


if __name__ == "__main__":
    unittest.main()
