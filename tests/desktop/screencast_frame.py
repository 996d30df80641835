#!/usr/bin/python3
# Opens a ScreenCast session of the monitor through the desktop portal (with the grant in
# KORVEL_TEST_SCREENCAST_RESTORE_TOKEN, so no dialog is shown) and runs a GStreamer pipeline on its
# PipeWire stream: "{fd}" and "{node}" in the pipeline are replaced by the remote's file
# descriptor and the stream's node. Exits with the pipeline's status. After "--", a whole command
# instead of a pipeline for gst-launch-1.0.
#
#   screencast_frame.py 'pipewiresrc fd={fd} path={node} num-buffers=1 ! pngenc ! filesink location=x.png'
#   screencast_frame.py -- timeout -s INT 10 gst-launch-1.0 -e pipewiresrc fd={fd} path={node} ! …
import os
import subprocess
import sys

from gi.repository import Gio, GLib

bus = Gio.bus_get_sync(Gio.BusType.SESSION)
sender = bus.get_unique_name()[1:].replace(".", "_")
portal = ("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
          "org.freedesktop.portal.ScreenCast")
counter = 0


def request(method, args_before, options, args_after=()):
    """Calls a portal method and waits for its Request's Response; returns its results."""
    global counter
    counter += 1
    token = f"korvel_check{counter}"
    path = f"/org/freedesktop/portal/desktop/request/{sender}/{token}"
    loop = GLib.MainLoop()
    answer = {}

    def on_response(_c, _s, _p, _i, _n, params):
        answer["code"], answer["results"] = params.unpack()
        loop.quit()

    subscription = bus.signal_subscribe("org.freedesktop.portal.Desktop",
                                        "org.freedesktop.portal.Request", "Response", path,
                                        None, 0, on_response)
    options = dict(options, handle_token=GLib.Variant("s", token))
    signature = "(" + "".join(t for t, _ in args_before) + "a{sv}" + \
        "".join(t for t, _ in args_after) + ")"
    values = tuple(v for _, v in args_before) + (options,) + tuple(v for _, v in args_after)
    bus.call_sync(*portal, method, GLib.Variant(signature, values), None, 0, 30000, None)
    GLib.timeout_add_seconds(60, loop.quit)
    loop.run()
    bus.signal_unsubscribe(subscription)
    if answer.get("code") != 0:
        sys.exit(f"{method} answered {answer.get('code')}")
    return answer["results"]


session = request("CreateSession", [], {
    "session_handle_token": GLib.Variant("s", "korvel_check")})["session_handle"]
select = {"types": GLib.Variant("u", 1), "cursor_mode": GLib.Variant("u", 2),
          "persist_mode": GLib.Variant("u", 1)}
token = os.environ.get("KORVEL_TEST_SCREENCAST_RESTORE_TOKEN")
if token:
    select["restore_token"] = GLib.Variant("s", token)
request("SelectSources", [("o", session)], select)
streams = request("Start", [("o", session), ("s", "")], {})["streams"]
node = streams[0][0]
reply, fds = bus.call_with_unix_fd_list_sync(
    *portal, "OpenPipeWireRemote", GLib.Variant("(oa{sv})", (session, {})),
    GLib.VariantType("(h)"), 0, 30000, None, None)
fd = fds.get(reply.unpack()[0])
if sys.argv[1] == "--":
    command = [word.format(fd=fd, node=node) for word in sys.argv[2:]]
else:
    command = ["gst-launch-1.0", "-q"] + sys.argv[1].format(fd=fd, node=node).split()
status = subprocess.call(command, pass_fds=[fd])
sys.exit(status)
