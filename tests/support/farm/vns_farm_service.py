#!/usr/bin/python3
"""Local render-farm service for the client's tests and demo.

    /usr/bin/python3 vns_farm_service.py [--port N] [--seed state.json] [--state-file FILE]
        [--verbose] [--render] [--render-ms-per-frame MS] [--render-slots N] [--fail-frames N,N,...]

Listens on 127.0.0.1 (port 0, the default, takes a free one) and prints one
line "VNS_FARM_SERVICE http://127.0.0.1:<port>" once it accepts requests.
It starts with a demo account ("demo", password "demo") unless --seed names a
JSON state to start with. It stops on SIGTERM or SIGINT, and by itself when
the process that started it goes away. See farmservice/control.py for the
control interface.

With --state-file it keeps its state (jobs, groups, job numbers) in FILE: a
FILE there is taken at the start, over --seed, and FILE is written while the
service runs and when it stops (farmservice/statefile.py). Without it every
start is a fresh one.

With --render, submitted jobs render (farmservice/simulation.py): each frame
takes --render-ms-per-frame (default 1000), at most --render-slots jobs run
at once (default 2), and frames whose numbers --fail-frames lists fail.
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
from farmservice.simulation import Simulation  # noqa: E402
from farmservice.statefile import StateFile  # noqa: E402


def frame_numbers(text):
    try:
        return [int(part) for part in text.split(",") if part.strip()]
    except ValueError:
        raise argparse.ArgumentTypeError("frame numbers separated by commas: %r" % text)


def not_negative(text):
    value = int(text)
    if value < 0:
        raise argparse.ArgumentTypeError("not a count: %r" % text)
    return value


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--seed", help="JSON file with the state to start with")
    parser.add_argument("--state-file", help="JSON file the state is kept in from one run to the next")
    parser.add_argument("--verbose", action="store_true")
    parser.add_argument("--render", action="store_true", help="submitted jobs render")
    parser.add_argument("--render-ms-per-frame", type=not_negative, default=1000)
    parser.add_argument("--render-slots", type=not_negative, default=2)
    parser.add_argument("--fail-frames", type=frame_numbers, default=[])
    args = parser.parse_args()
    if args.render_slots < 1:
        parser.error("--render-slots needs at least 1")

    server = FarmServer(args.port, args.verbose)
    server.farm.simulation_defaults = {"enabled": args.render, "ms_per_frame": args.render_ms_per_frame,
                                       "slots": args.render_slots, "fail_frames": args.fail_frames}
    simulation = Simulation(server.farm)
    if args.seed:
        with open(args.seed, encoding="utf-8") as seed:
            server.farm.load(json.load(seed))
    kept = StateFile(server.farm, args.state_file) if args.state_file else None
    if kept is not None:
        kept.load()
        kept.start()

    def stop(signum, frame):
        raise SystemExit(0)

    signal.signal(signal.SIGTERM, stop)
    watch_parent(server)
    simulation.start()
    print("VNS_FARM_SERVICE %s" % server.farm.base, flush=True)
    try:
        server.serve_forever(poll_interval=0.2)
    except (KeyboardInterrupt, SystemExit):
        pass
    finally:
        simulation.stop()
        if kept is not None:
            kept.stop()
        server.server_close()


if __name__ == "__main__":
    main()
