#!/usr/bin/env python3
"""Camera simulator for tests in the network lab.

Plays one camera in the namespace it is started in. Each protocol is a module of its own
(probe.py: the LAN detection probe on UDP port 600; lanconf.py: the LAN configuration protocol;
factory.py: the factory test service); a module gives its command-line options and
its sockets, and camsim runs them all in one select loop.

Output, one line per event, flushed: "ready" once every socket is bound, then
"<module> <event> key=value ..." lines that tests read.
"""
import argparse
import importlib
import selectors
import signal
import sys

MODULES = ["probe", "lanconf", "factory"]  # further protocols add their module name here
DEFAULT_MODULES = ["probe", "lanconf"]  # the factory service runs only when asked for


def log(*parts):
    print(" ".join(str(p) for p in parts), flush=True)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--modules", default=",".join(DEFAULT_MODULES),
                        help="comma-separated modules to run (default: %s)" % ",".join(DEFAULT_MODULES))
    parser.add_argument("--serial", default="VQCAM0001", help="the camera's serial number")
    parser.add_argument("--max-seconds", type=float, default=120.0,
                        help="end after this long even if nobody stops us")
    loaded = {}
    for name in MODULES:
        mod = importlib.import_module(name)
        mod.add_arguments(parser)
        loaded[name] = mod
    args = parser.parse_args(argv)

    sel = selectors.DefaultSelector()
    handlers = []
    for name in args.modules.split(","):
        name = name.strip()
        if not name:
            continue
        if name not in loaded:
            parser.error("unknown module " + name)
        handler = loaded[name].Handler(args, log)
        handlers.append(handler)
        for sock, callback in handler.sockets():
            sel.register(sock, selectors.EVENT_READ, callback)

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    log("ready")
    import time
    end = time.monotonic() + args.max_seconds
    while time.monotonic() < end:
        for key, _ in sel.select(timeout=0.2):
            key.data(key.fileobj)
    log("camsim timeout")
    return 0


if __name__ == "__main__":
    sys.path.insert(0, __file__.rsplit("/", 1)[0])
    sys.exit(main())
