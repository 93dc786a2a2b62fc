#!/usr/bin/python3
"""Local render-farm service for the client's tests and demo.

    /usr/bin/python3 vns_farm_service.py [--port N] [--seed state.json] [--verbose]

Listens on 127.0.0.1 (port 0, the default, takes a free one) and prints one
line "VNS_FARM_SERVICE http://127.0.0.1:<port>" once it accepts requests.
It starts with a demo account ("demo", password "demo") unless --seed names a
JSON state to start with. It stops on SIGTERM or SIGINT, and by itself when
the process that started it goes away. See farmservice/control.py for the
control interface.
"""

import argparse
import json
import os
import signal
import sys

# Runs from the source tree: leave no compiled files behind in it.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from farmservice.server import FarmServer, watch_parent  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--seed", help="JSON file with the state to start with")
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()

    server = FarmServer(args.port, args.verbose)
    if args.seed:
        with open(args.seed, encoding="utf-8") as seed:
            server.farm.load(json.load(seed))

    def stop(signum, frame):
        raise SystemExit(0)

    signal.signal(signal.SIGTERM, stop)
    watch_parent(server)
    print("VNS_FARM_SERVICE %s" % server.farm.base, flush=True)
    try:
        server.serve_forever(poll_interval=0.2)
    except (KeyboardInterrupt, SystemExit):
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
