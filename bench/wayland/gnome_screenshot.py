#!/usr/bin/python3
# Times GNOME's own screenshot, as another application takes it: the desktop portal's Screenshot,
# not interactive, from the call to its answer, when the file is saved. Prints
# "gnome screenshot: N ms" and removes the file.
import os
import sys
import time
from urllib.parse import unquote, urlparse

from gi.repository import Gio, GLib

bus = Gio.bus_get_sync(Gio.BusType.SESSION)
sender = bus.get_unique_name()[1:].replace(".", "_")
token = "korvel_bench"
path = f"/org/freedesktop/portal/desktop/request/{sender}/{token}"
loop = GLib.MainLoop()
answer = {}


def on_response(_c, _s, _p, _i, _n, params):
    answer["code"], answer["results"] = params.unpack()
    answer["at"] = time.monotonic()
    loop.quit()


bus.signal_subscribe("org.freedesktop.portal.Desktop", "org.freedesktop.portal.Request",
                     "Response", path, None, 0, on_response)
started = time.monotonic()
bus.call_sync("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
              "org.freedesktop.portal.Screenshot", "Screenshot",
              GLib.Variant("(sa{sv})", ("", {"handle_token": GLib.Variant("s", token),
                                             "interactive": GLib.Variant("b", False)})),
              None, 0, 30000, None)
GLib.timeout_add_seconds(30, loop.quit)
loop.run()
if answer.get("code") != 0:
    sys.exit(f"Screenshot answered {answer.get('code')}")
file = unquote(urlparse(answer["results"]["uri"]).path)
print(f"gnome screenshot: {(answer['at'] - started) * 1000:.0f} ms, {os.path.getsize(file)} bytes")
os.remove(file)
