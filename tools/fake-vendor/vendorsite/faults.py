"""The fault catalogue: the faults a test sets through /_fault and the table that holds them
until they are used up. How a fault bends an answer is in respond.py and ranges.py."""
import threading

from .params import parse_byte_count, parse_count

FAULT_KINDS = ("status", "nolength", "truncate", "drop", "stall", "html200", "small", "redirect", "slow",
               "changed", "norange", "badrange", "endless")
# What a "badrange" answer gets wrong.
BAD_RANGE_LIES = ("start", "total", "validator")
FAULT_WHERES = ("direct", "forced", "both")


class Fault:
    def __init__(self, name, kind, where="both", arg=None, to="", times=None):
        self.name, self.kind, self.where = name, kind, where
        self.arg = arg      # number or None
        self.to = to        # redirect target
        self.times = times  # remaining uses; None: until reset

    def covers(self, request_kind):
        if request_kind == "page":
            return True
        return request_kind in ("direct", "forced") and self.where in (request_kind, "both")

    def as_json(self):
        item = {"name": self.name, "where": self.where, "kind": self.kind}
        if self.arg is not None:
            item["arg"] = self.arg
        if self.to:
            item["to"] = self.to
        if self.times is not None:
            item["times"] = self.times
        return item


class FaultError(Exception):
    pass


def parse_fault_command(params):
    """(reset, fault to set or None, name whose faults to remove or None) from the decoded
    query of /_fault; raises FaultError for a command that makes no sense."""
    reset, name, kind = False, None, None
    where, arg, to, times = "both", None, "", None
    for key, value in params:
        if key == "reset":
            reset = value != "0"
        elif key == "name":
            name = value
        elif key == "kind":
            kind = value
        elif key == "where":
            if value not in FAULT_WHERES:
                raise FaultError("where muss direct, forced oder both sein")
            where = value
        elif key == "arg":
            arg = parse_byte_count(value)
            if arg is None:
                raise FaultError("arg ist keine Zahl: " + value)
        elif key == "to":
            to = value
        elif key == "times":
            times = parse_count(value)
            if not times:
                raise FaultError("times muss eine positive Zahl sein")
        else:
            raise FaultError("unbekannter Parameter: " + key)
    if name is None and kind is None:
        return reset, None, None  # only a reset, or a look at the list
    if not name:
        raise FaultError("name fehlt")
    if kind is None:
        raise FaultError("kind fehlt")
    if kind == "none":
        return reset, None, name
    if kind not in FAULT_KINDS:
        raise FaultError("unbekannte Fehlerart: " + kind)
    if kind == "status" and (arg is None or not 200 <= arg <= 599):
        raise FaultError("status braucht arg zwischen 200 und 599")
    if kind == "redirect":
        if not to:
            raise FaultError("redirect braucht to")
        if arg is not None and not 300 <= arg <= 399:
            raise FaultError("redirect-Status muss 3xx sein")
    if kind == "slow" and arg == 0:
        raise FaultError("slow braucht mindestens 1 Byte/s")
    if kind == "badrange" and to not in BAD_RANGE_LIES:
        raise FaultError("badrange braucht to=start, to=total oder to=validator")
    return reset, Fault(name, kind, where, arg, to, times), None


class FaultTable:
    """The faults set through /_fault, oldest first. Thread-safe."""

    def __init__(self):
        self.lock = threading.Lock()
        self.faults = []

    def apply(self, reset, new, remove):
        with self.lock:
            if reset:
                self.faults.clear()
            if remove is not None:
                self.faults = [f for f in self.faults if f.name != remove]
            if new is not None:
                self.faults.append(new)
            return [f.as_json() for f in self.faults]

    def take(self, name, request_kind):
        """The newest fault for this name and kind of request, with one use counted off."""
        with self.lock:
            for i in range(len(self.faults) - 1, -1, -1):
                fault = self.faults[i]
                if fault.name == name and fault.covers(request_kind):
                    found = Fault(fault.name, fault.kind, fault.where, fault.arg, fault.to, fault.times)
                    if fault.times is not None:
                        fault.times -= 1
                        if fault.times == 0:
                            del self.faults[i]
                    return found
        return None
