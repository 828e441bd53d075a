"""What the stub services on the session bus share: their --out and --ready
arguments, and serving one object under a well-known name until killed."""
import argparse

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib


def arguments():
    """A parser with the --out and --ready every stub takes."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--ready", required=True)
    return parser


def serve(name, make, ready):
    """Exports make(bus) on the session bus, owns name (failing if another
    process holds it), writes the file ready, then runs until killed."""
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    service = make(bus)
    owned = dbus.service.BusName(name, bus, do_not_queue=True)
    with open(ready, "w") as f:
        f.write("ready\n")
    GLib.MainLoop().run()
    del owned, service
