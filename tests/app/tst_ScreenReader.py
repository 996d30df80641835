#!/usr/bin/python3
"""Korvel as a screen reader meets it over the accessibility bus, and as a keyboard user drives it.

Runs on a headless desktop started with --a11y: Korvel joins the accessibility bus, this test
finds its controls there by role and name, presses them through their action interface, reads the
meter's value and the timer's text, and sends real key presses with xdotool, reading the focus
back from the bus. Usage: tst_ScreenReader.py KORVEL_EXECUTABLE
"""

import os
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import pyatspi
from gi.repository import Gio, GLib

KORVEL = sys.argv.pop(1)
TIMEOUT_S = 30

HOME_CONTROLS = ["Korvel options", "Record Audio", "Record Video", "Take Snapshot"]


def wait_for(what, probe, timeout_s=TIMEOUT_S):
    """Polls probe until it gives something true, and returns that."""
    deadline = time.monotonic() + timeout_s
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"{what}: not within {timeout_s} s")
        time.sleep(0.05)


def showing(accessible):
    try:
        return accessible.getState().contains(pyatspi.STATE_SHOWING)
    except GLib.GError:
        return False  # gone while the tree was walked


def role_name(accessible):
    return accessible.getRoleName()


def press(accessible):
    """What a screen reader's activation does: the Press action of the action interface."""
    actions = accessible.queryAction()
    names = [actions.getName(index) for index in range(actions.nActions)]
    index = next(i for i, name in enumerate(names) if name.lower() in ("press", "click"))
    assert actions.doAction(index)


def key(*keys):
    subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=True)


class FileManager(threading.Thread):
    """The desktop's file manager as Korvel calls it: records the files it is asked to show."""

    INTERFACE = Gio.DBusNodeInfo.new_for_xml(
        "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
        "<arg type='as' direction='in'/><arg type='s' direction='in'/></method></interface></node>"
    ).interfaces[0]

    def __init__(self):
        super().__init__(daemon=True)
        self.shown = []
        self.ready = threading.Event()

    def run(self):
        context = GLib.MainContext.new()
        context.push_thread_default()
        address = Gio.dbus_address_get_for_bus_sync(Gio.BusType.SESSION, None)
        flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
                 | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
        bus = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
        bus.register_object("/org/freedesktop/FileManager1", self.INTERFACE, self.call)
        bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "RequestName", GLib.Variant("(su)", ("org.freedesktop.FileManager1", 4)),
                      None, Gio.DBusCallFlags.NONE, -1, None)
        self.ready.set()
        GLib.MainLoop(context).run()

    def call(self, connection, sender, path, interface, method, parameters, invocation):
        self.shown.extend(parameters.unpack()[0])
        invocation.return_value(None)


class ScreenReaderTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.TemporaryDirectory()
        cls.downloads = os.path.join(cls.home.name, "Downloads")
        os.mkdir(cls.downloads)
        cls.files = FileManager()
        cls.files.start()
        cls.files.ready.wait(TIMEOUT_S)
        environment = dict(os.environ, HOME=cls.home.name, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                           XDG_CONFIG_HOME=os.path.join(cls.home.name, ".config"))
        cls.korvel = subprocess.Popen([KORVEL], env=environment)
        cls.app = wait_for("Korvel on the accessibility bus", cls.find_app)
        # Without a tray the window comes up on the home screen; keys go to it.
        wait_for("the home screen", lambda: cls.control("Record Audio"))
        window = wait_for("Korvel's window", lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--pid", str(cls.korvel.pid)],
            capture_output=True, text=True).stdout.split())
        subprocess.run(["xdotool", "windowactivate", "--sync", window[0]], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.korvel.terminate()
        cls.korvel.wait(TIMEOUT_S)
        cls.home.cleanup()

    @classmethod
    def find_app(cls):
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.get_process_id() == cls.korvel.pid:
                return app
        return None

    @classmethod
    def control(cls, name, role=pyatspi.ROLE_PUSH_BUTTON):
        """The showing control of that role and name, or None."""
        return pyatspi.findDescendant(
            cls.app, lambda a: a.getRole() == role and a.name == name and showing(a))

    @classmethod
    def control_named(cls, matches):
        return pyatspi.findDescendant(
            cls.app, lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON and matches(a.name)
            and showing(a))

    def wait_control(self, name, role=pyatspi.ROLE_PUSH_BUTTON):
        return wait_for(f"{role} {name!r}", lambda: self.control(name, role))

    def focused(self):
        found = pyatspi.findDescendant(
            self.app, lambda a: a.getState().contains(pyatspi.STATE_FOCUSED) and showing(a))
        return found.name if found else None

    def focused_in(self, names):
        return lambda: self.focused() if self.focused() in names else None

    def wait_focus(self, name):
        wait_for(f"the focus on {name!r} (it is on {self.focused()!r})",
                 lambda: self.focused() == name)

    def wait_home(self):
        for name in HOME_CONTROLS:
            self.wait_control(name)

    def setUp(self):
        self.wait_home()

    SETUP_SCREENS = [
        # row, its description, setup screen's title, start button, format, how to leave
        ("Record Audio", "Record system audio, Ctrl+R", "Record Audio", "Start Recording", "M4A",
         "Escape"),
        ("Record Video", "Record screen area, Ctrl+V", "Record Video", "Start Recording", None,
         "Close"),
        ("Take Snapshot", "Capture entire screen, Ctrl+S", "Take Screen Snapshot", "Take Snapshot",
         "PNG", "Escape"),
    ]

    def test_setup_screens(self):
        """Each home row opens its setup screen, read as it is shown; Escape or Close leaves."""
        for row, description, title, start, format_name, leave in self.SETUP_SCREENS:
            with self.subTest(row=row):
                row_button = self.wait_control(row)
                self.assertEqual(row_button.description, description)
                press(row_button)
                self.wait_control(title, pyatspi.ROLE_LABEL)
                start_button = self.wait_control(start)
                self.assertEqual(role_name(start_button), "push button")
                save_to = self.wait_control("Save To")
                self.assertEqual(save_to.description, "Downloads")
                self.assertIsNotNone(self.control("Close"))
                if format_name:
                    self.assertEqual(self.wait_control("Format").description, format_name)
                else:
                    self.assertIsNone(self.control("Format"))
                    self.wait_control("MP4", pyatspi.ROLE_LABEL)
                if leave == "Escape":
                    key("Escape")
                else:
                    press(self.control("Close"))
                self.wait_home()

    TAB_ORDERS = [
        # screen, the row that opens it (none: home), the controls in Tab order
        ("home", None, HOME_CONTROLS),
        ("audio setup", "Record Audio", ["Close", "Save To", "Format", "Start Recording"]),
        ("video setup", "Record Video", ["Close", "Save To", "Start Recording"]),
    ]

    def test_tab_order(self):
        """Tab walks the screen's controls and wraps, Shift+Tab walks back, as the bus reports."""
        for screen, opener, order in self.TAB_ORDERS:
            with self.subTest(screen=screen):
                if opener:
                    press(self.wait_control(opener))
                    self.wait_control(order[-1])
                if not opener:
                    # After a capture the footer's button to show it comes last.
                    shown = self.control_named(lambda name: name.startswith("Show "))
                    order = order + ([shown.name] if shown else [])
                # The screen keeps the control it had last; Tab goes on from there.
                key("Tab")
                start = order.index(wait_for("a control focused", self.focused_in(order)))
                for step in range(1, len(order) + 1):
                    key("Tab")
                    self.wait_focus(order[(start + step) % len(order)])
                for step in range(1, len(order) + 1):
                    key("shift+Tab")
                    self.wait_focus(order[(start - step) % len(order)])
                key("Escape")
                self.wait_home()

    def test_keys_open_and_leave(self):
        """Enter on a focused row opens its screen, Space opens the format menu, Escape leaves."""
        for step in range(3):
            key("Tab")
        self.wait_focus("Record Video")
        key("shift+Tab")
        self.wait_focus("Record Audio")
        key("Return")
        self.wait_control("Start Recording")
        for step in range(3):
            key("Tab")
        self.wait_focus("Format")
        key("space")
        for name in ("M4A", "WAV", "MP3"):
            self.wait_control(name, pyatspi.ROLE_MENU_ITEM)
        key("Down", "Down", "Return")
        wait_for("MP3 chosen", lambda: self.control("Format").description == "MP3")
        self.assertIsNone(self.control("WAV", pyatspi.ROLE_MENU_ITEM))
        key("Escape")
        self.wait_home()
        # The choice stays for the next recording; the menu back to what it was.
        press(self.wait_control("Record Audio"))
        press(self.wait_control("Format"))
        press(self.wait_control("M4A", pyatspi.ROLE_MENU_ITEM))
        wait_for("M4A chosen", lambda: self.control("Format").description == "M4A")
        press(self.control("Close"))

    def test_recording_read_and_stopped(self):
        """A recording as a screen reader follows it: the meter's value, the running timer."""
        press(self.wait_control("Record Audio"))
        press(self.wait_control("Start Recording"))
        stop = self.wait_control("Stop Capture")
        meter = self.wait_control("Audio Level", pyatspi.ROLE_PROGRESS_BAR)
        value = meter.queryValue()
        self.assertEqual((value.minimumValue, value.maximumValue), (0.0, 1.0))
        timer = pyatspi.findDescendant(
            self.app, lambda a: a.description == "Elapsed time" and showing(a))
        self.assertRegex(timer.name, r"^\d\d:\d\d:\d\d$")
        # The level follows the recording's clock; each reading lies within the meter's range.
        first = value.currentValue
        self.assertTrue(0.0 <= first <= 1.0, first)
        later = wait_for("the level moving", lambda: value.currentValue != first and value.currentValue)
        self.assertTrue(0.0 <= later <= 1.0, later)
        wait_for("the timer running", lambda: timer.name not in ("", "00:00:00"))
        self.assertRegex(timer.name, r"^00:00:\d\d$")
        press(stop)
        self.wait_home()
        shown = wait_for("the recording shown in the file manager", lambda: self.files.shown)
        self.assertRegex(shown[-1], r"^file://.*/Downloads/.*\.m4a$")
        name = os.path.basename(GLib.filename_from_uri(shown[-1])[0])
        self.wait_control(f"Show {name}")



if __name__ == "__main__":
    # pyatspi calls libatspi's functions by their older, deprecated names.
    unittest.main(verbosity=2, warnings="ignore")
