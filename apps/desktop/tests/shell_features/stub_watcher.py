#!/usr/bin/python3
"""A StatusNotifierWatcher on the session bus for tray tests.

Appends one line "<sender> <item>" to --out for each registration it
accepts. With --reject-first N it answers the first N registrations with a
D-Bus error, as a host that lost track of an item would. With --list-suffix S
it lists each item under its sender's name followed by S (":1.4" becomes
":1.4S"), as if another client had registered it. Writes --ready once it owns
its name.
"""
import dbus
import dbus.service

import dbus_stub

NAME = "org.kde.StatusNotifierWatcher"
IFACE = "org.kde.StatusNotifierWatcher"


class Watcher(dbus.service.Object):
    def __init__(self, bus, out, reject_first, list_suffix):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.out = out
        self.reject_left = reject_first
        self.list_suffix = list_suffix
        self.items = []

    @dbus.service.method(IFACE, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        if self.reject_left > 0:
            self.reject_left -= 1
            with open(self.out + ".rejected", "a") as f:
                f.write(f"{sender} {service}\n")
            raise dbus.exceptions.DBusException("stub: registration refused", name="org.example.Refused")
        self.items.append(f"{sender}{self.list_suffix}{service}")
        with open(self.out, "a") as f:
            f.write(f"{sender} {service}\n")
        self.StatusNotifierItemRegistered(service)

    @dbus.service.method(IFACE, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(IFACE, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        return self.GetAll(interface)[prop]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }


def main():
    parser = dbus_stub.arguments()
    parser.add_argument("--reject-first", type=int, default=0)
    parser.add_argument("--list-suffix", default="")
    args = parser.parse_args()
    dbus_stub.serve(NAME, lambda bus: Watcher(bus, args.out, args.reject_first, args.list_suffix), args.ready)


if __name__ == "__main__":
    main()
