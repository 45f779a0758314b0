#!/usr/bin/python3
"""A stand-in for udisks2 on a private D-Bus bus, for the eject's tests.

It owns the name org.freedesktop.UDisks2 on the bus given with --address (never the system
bus) and serves what the eject uses, under udisks2's object paths, interfaces, methods and
errors:

  /org/freedesktop/UDisks2                          org.freedesktop.DBus.ObjectManager
                                                    GetManagedObjects() -> a{oa{sa{sv}}}
  /org/freedesktop/UDisks2/block_devices/NAME       org.freedesktop.UDisks2.Block (Drive: o)
                                                    org.freedesktop.UDisks2.Filesystem
                                                    (MountPoints: aay), Unmount(a{sv})
  /org/freedesktop/UDisks2/drives/NAME              org.freedesktop.UDisks2.Drive
                                                    (CanPowerOff: b), PowerOff(a{sv})

The scenario is a JSON file:

  {"blocks": [{"name": "sdb1", "mountPoints": ["/media/anna/STICK"], "drive": "Stick_1",
               "unmountError": "org.freedesktop.UDisks2.Error.DeviceBusy"}],
   "drives": [{"name": "Stick_1", "canPowerOff": true,
               "powerOffError": "org.freedesktop.UDisks2.Error.Failed"}]}

"drive" may be left out (no drive: the object path "/"); "unmountError" and
"powerOffError" make the call fail with that D-Bus error; "unmountHangs" and
"powerOffHangs" (true) make it never answer, as a udisks2 stuck on a dead device does. A successful Unmount empties the
block's mount points, as udisks2 does; PowerOff on a drive whose CanPowerOff is false fails
as udisks2's does. Every call is written to --log as one line ("Unmount PATH OPTIONS")
before it is answered. "READY" on standard output says the name is owned; the stand-in
ends when its bus goes away (or with a signal).

Needs Debian's python3-gi (GLib's own D-Bus code, as the program's client uses).
"""
import argparse
import json
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

ROOT = "/org/freedesktop/UDisks2"
BLOCKS = ROOT + "/block_devices/"
DRIVES = ROOT + "/drives/"
SERVICE = "org.freedesktop.UDisks2"

XML = """
<node>
  <interface name="org.freedesktop.DBus.ObjectManager">
    <method name="GetManagedObjects">
      <arg name="objects" type="a{oa{sa{sv}}}" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.UDisks2.Block">
    <property name="Drive" type="o" access="read"/>
    <property name="Device" type="ay" access="read"/>
  </interface>
  <interface name="org.freedesktop.UDisks2.Filesystem">
    <method name="Unmount">
      <arg name="options" type="a{sv}" direction="in"/>
    </method>
    <property name="MountPoints" type="aay" access="read"/>
  </interface>
  <interface name="org.freedesktop.UDisks2.Drive">
    <method name="PowerOff">
      <arg name="options" type="a{sv}" direction="in"/>
    </method>
    <property name="CanPowerOff" type="b" access="read"/>
    <property name="Removable" type="b" access="read"/>
  </interface>
</node>
"""


def byte_path(text):
    """A path as udisks2 sends it: its bytes and a closing NUL."""
    return GLib.Variant("ay", list(text.encode("utf-8")) + [0])


class Standin:
    def __init__(self, scenario, log_path):
        self.blocks = {b["name"]: dict(b) for b in scenario.get("blocks", [])}
        self.drives = {d["name"]: dict(d) for d in scenario.get("drives", [])}
        self.log_path = log_path
        self.info = Gio.DBusNodeInfo.new_for_xml(XML)
        # Calls left without an answer, kept so that GLib never answers them on its own.
        self.unanswered = []

    def log(self, line):
        with open(self.log_path, "a", encoding="utf-8") as f:
            f.write(line + "\n")

    def drive_path(self, block):
        return DRIVES + block["drive"] if block.get("drive") else "/"

    def block_properties(self, block):
        return {
            "org.freedesktop.UDisks2.Block": {
                "Drive": GLib.Variant("o", self.drive_path(block)),
                "Device": byte_path("/dev/" + block["name"]),
            },
            "org.freedesktop.UDisks2.Filesystem": {
                "MountPoints": GLib.Variant("aay", [list(p.encode("utf-8")) + [0] for p in block.get("mountPoints", [])]),
            },
        }

    def drive_properties(self, drive):
        return {
            "org.freedesktop.UDisks2.Drive": {
                "CanPowerOff": GLib.Variant("b", bool(drive.get("canPowerOff"))),
                "Removable": GLib.Variant("b", True),
            },
        }

    def managed_objects(self):
        objects = {BLOCKS + name: self.block_properties(b) for name, b in self.blocks.items()}
        objects.update({DRIVES + name: self.drive_properties(d) for name, d in self.drives.items()})
        return objects

    def register(self, conn):
        def iface(name):
            return self.info.lookup_interface(name)

        conn.register_object(ROOT, iface("org.freedesktop.DBus.ObjectManager"), self.on_call, None, None)
        for name in self.blocks:
            for i in ("org.freedesktop.UDisks2.Block", "org.freedesktop.UDisks2.Filesystem"):
                conn.register_object(BLOCKS + name, iface(i), self.on_call, self.on_get, None)
        for name in self.drives:
            conn.register_object(DRIVES + name, iface("org.freedesktop.UDisks2.Drive"), self.on_call, self.on_get, None)

    def on_get(self, conn, sender, path, interface, prop):
        if path.startswith(BLOCKS):
            return self.block_properties(self.blocks[path[len(BLOCKS):]])[interface][prop]
        return self.drive_properties(self.drives[path[len(DRIVES):]])[interface][prop]

    def on_call(self, conn, sender, path, interface, method, params, invocation):
        self.log(f"{method} {path} {params.print_(False)}")
        if method == "GetManagedObjects":
            invocation.return_value(GLib.Variant("(a{oa{sa{sv}}})", (self.managed_objects(),)))
        elif method == "Unmount":
            block = self.blocks[path[len(BLOCKS):]]
            if block.get("unmountHangs"):
                self.unanswered.append(invocation)
            elif block.get("unmountError"):
                invocation.return_dbus_error(block["unmountError"], "Stand-in: unmount refused")
            elif not block.get("mountPoints"):
                invocation.return_dbus_error("org.freedesktop.UDisks2.Error.NotMounted", "Stand-in: not mounted")
            else:
                block["mountPoints"] = []
                invocation.return_value(None)
        elif method == "PowerOff":
            drive = self.drives[path[len(DRIVES):]]
            if drive.get("powerOffHangs"):
                self.unanswered.append(invocation)
            elif drive.get("powerOffError"):
                invocation.return_dbus_error(drive["powerOffError"], "Stand-in: power-off refused")
            elif not drive.get("canPowerOff"):
                invocation.return_dbus_error("org.freedesktop.UDisks2.Error.Failed", "Stand-in: cannot power off")
            else:
                drive["poweredOff"] = True
                invocation.return_value(None)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--address", required=True, help="D-Bus address of the private bus")
    parser.add_argument("--scenario", required=True, help="JSON file with the blocks and drives")
    parser.add_argument("--log", required=True, help="file the calls are appended to")
    args = parser.parse_args()
    with open(args.scenario, encoding="utf-8") as f:
        standin = Standin(json.load(f), args.log)

    conn = Gio.DBusConnection.new_for_address_sync(
        args.address,
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)
    standin.register(conn)
    # DO_NOT_QUEUE (4): owning the name now or failing is all a test wants.
    owned = conn.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                           GLib.Variant("(su)", (SERVICE, 4)), GLib.VariantType("(u)"),
                           Gio.DBusCallFlags.NONE, 10000, None)
    if owned.unpack()[0] != 1:
        print("NAME TAKEN", flush=True)
        return 1

    loop = GLib.MainLoop()
    conn.connect("closed", lambda *_: loop.quit())
    print("READY", flush=True)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
