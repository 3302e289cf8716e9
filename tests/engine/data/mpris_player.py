#!/usr/bin/python3
# A test media player on the session bus: org.mpris.MediaPlayer2.<name>. Its state comes from a
# JSON file that it reads again every 50 ms: {"status": "Playing", "title": ..., "artist": ...,
# "album": ..., "albumArtist": ..., "track": 3, "art": "/path/cover.png", "hang": false}.
# With "hang" set it stops answering for 30 s.
import json
import sys
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PLAYER = "org.mpris.MediaPlayer2.Player"
PROPS = "org.freedesktop.DBus.Properties"


class Player(dbus.service.Object):
    def __init__(self, bus, state_file):
        super().__init__(bus, "/org/mpris/MediaPlayer2")
        self.state_file = state_file
        self.state = {}

    def reload(self):
        try:
            with open(self.state_file) as f:
                self.state = json.load(f)
        except (OSError, ValueError):
            pass
        if self.state.get("hang"):
            time.sleep(30)
        return True

    def metadata(self):
        s = self.state
        m = {"mpris:trackid": dbus.ObjectPath("/track/1")}
        if "title" in s:
            m["xesam:title"] = dbus.String(s["title"])
        if "artist" in s:
            m["xesam:artist"] = dbus.Array([s["artist"]], signature="s")
        if "album" in s:
            m["xesam:album"] = dbus.String(s["album"])
        if "albumArtist" in s:
            m["xesam:albumArtist"] = dbus.Array([s["albumArtist"]], signature="s")
        if "track" in s:
            m["xesam:trackNumber"] = dbus.Int32(s["track"])
        if "art" in s:
            m["mpris:artUrl"] = dbus.String("file://" + s["art"])
        return dbus.Dictionary(m, signature="sv")

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        if prop == "PlaybackStatus":
            return dbus.String(self.state.get("status", "Stopped"))
        if prop == "Metadata":
            return self.metadata()
        raise dbus.exceptions.DBusException("org.freedesktop.DBus.Error.UnknownProperty")

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {"PlaybackStatus": self.state.get("status", "Stopped"), "Metadata": self.metadata()}


def main():
    name, state_file = sys.argv[1], sys.argv[2]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    player = Player(bus, state_file)
    player.reload()
    bus_name = dbus.service.BusName("org.mpris.MediaPlayer2." + name, bus)
    GLib.timeout_add(50, player.reload)
    print("ready", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
