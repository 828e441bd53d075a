#!/usr/bin/python3
"""An org.freedesktop.Notifications server on the session bus for tests.

Appends one JSON line {"app", "summary", "body"} to --out for each Notify
call; writes --ready once it owns its name. With --hold-seconds N it takes
that long to answer each call, as a busy server would. --caps names the
capabilities it reports (default "body"; "body,body-markup" for a server
that reads the body as markup).
"""
import json
import time

import dbus
import dbus.service

import dbus_stub

NAME = "org.freedesktop.Notifications"


class Server(dbus.service.Object):
    def __init__(self, bus, out, hold_seconds, caps):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.caps = caps
        self.out = out
        self.hold_seconds = hold_seconds
        self.next_id = 1

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        time.sleep(self.hold_seconds)
        with open(self.out, "a", encoding="utf-8") as f:
            f.write(json.dumps({"app": str(app), "summary": str(summary), "body": str(body)}) + "\n")
        self.next_id += 1
        return dbus.UInt32(self.next_id - 1)

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return dbus.Array(self.caps, signature="s")

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("stub", "tolvane-tests", "1", "1.2")

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def CloseNotification(self, nid):
        pass


def main():
    parser = dbus_stub.arguments()
    parser.add_argument("--hold-seconds", type=float, default=0)
    parser.add_argument("--caps", default="body")
    args = parser.parse_args()
    caps = [c for c in args.caps.split(",") if c]
    dbus_stub.serve(NAME, lambda bus: Server(bus, args.out, args.hold_seconds, caps), args.ready)


if __name__ == "__main__":
    main()
