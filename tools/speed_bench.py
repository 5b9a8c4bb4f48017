#!/usr/bin/env python3
"""Speed benchmark: Orlax against Glaurung 2.2 at equal time on a set of middle-game positions.

Both engines run on the same processor core (taskset), one at a time: each round searches every position
with Orlax and with Glaurung back to back (the order alternating from round to round), so that load from
other programs falls on both alike. For each position it prints the median ratio of the nodes per second
(Orlax / Glaurung) over the rounds with its spread (lowest and highest round), then the median over the
positions. With --compare, further Orlax binaries run in the same rounds, each with its own ratio and
its nps against the first. Options: Threads 1, Hash 16, no book, no pondering.

Optionally also: the time of `perft DEPTH` from the start position against Stockfish's `go perft DEPTH`
(same core, interleaved), `orlax bench` with its peak resident memory, and Orlax's time to reach a depth
on every bench position.

    tools/speed_bench.py [--orlax build/orlax] [--compare OTHER_ORLAX ...] [--glaurung /usr/games/glaurung]
                         [--movetime 1000] [--rounds 5] [--core N] [--perft 6] [--stockfish /usr/games/stockfish]
                         [--bench] [--depth 12]
"""
import argparse
import os
import statistics
import subprocess
import time

# Middle games from the bench, standard castling only (Glaurung plays no Chess960 here).
MIDDLEGAMES = [
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1B1PPP/R2QKB1R w KQ - 0 8",
    "2rq1rk1/pb1nbppp/1p2pn2/3p4/2PP4/1PN1PN2/PB2BPPP/2RQ1RK1 w - - 0 12",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "3r1rk1/p4ppp/1pq1pn2/2p5/2P1N3/1P2P3/PQ3PPP/3R1RK1 b - - 3 19",
    "r1b2rk1/2q1b1pp/p2ppn2/1p6/3QP3/1BN1B3/PPP3PP/R4RK1 w - - 0 1",
]

OPTIONS = {"Threads": 1, "OwnBook": "false", "Hash": 16, "Ponder": "false"}


class Engine:
    def __init__(self, command, core, options):
        self.process = subprocess.Popen(["taskset", "-c", str(core), command], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True, bufsize=1)
        self.send("uci")
        names = []
        for line in self.read_until("uciok"):
            if line.startswith("option name "):
                names.append(line[len("option name "):].split(" type ")[0])
        for name, value in options.items():
            if name in names:
                self.send(f"setoption name {name} value {value}")
        self.ready()

    def send(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def ready(self):
        self.send("isready")
        self.read_until("readyok")

    def read_until(self, prefix):
        lines = []
        while True:
            line = self.process.stdout.readline()
            if not line:
                raise RuntimeError("engine ended")
            line = line.strip()
            lines.append(line)
            if line.startswith(prefix):
                return lines

    def search(self, fen, go):
        """Searches from a fresh table; returns nodes, engine-reported milliseconds and wall seconds."""
        self.send("ucinewgame")
        self.send("position fen " + fen)
        self.ready()
        start = time.monotonic()
        self.send(go)
        lines = self.read_until("bestmove")
        wall = time.monotonic() - start
        nodes, ms = 0, 0
        for line in lines:
            words = line.split()
            if words[:1] == ["info"] and "nodes" in words and "time" in words:
                nodes = int(words[words.index("nodes") + 1])
                ms = int(words[words.index("time") + 1])
        return nodes, ms, wall

    def quit(self):
        self.send("quit")
        self.process.wait(timeout=10)


def spread(values):
    return f"{statistics.median(values):5.2f}  ({min(values):.2f}..{max(values):.2f})"


def nps_rounds(args):
    # Orlax binaries by label: the one under test first, then any given with --compare.
    orlaxes = {"orlax": args.orlax}
    for number, path in enumerate(args.compare, 1):
        orlaxes[f"orlax{number + 1}"] = path
    engines = {name: Engine(path, args.core, OPTIONS) for name, path in orlaxes.items()}
    engines["glaurung"] = Engine(args.glaurung, args.core, OPTIONS)
    names = list(engines)
    ratios = {name: {fen: [] for fen in MIDDLEGAMES} for name in orlaxes}
    speeds = {name: {fen: [] for fen in MIDDLEGAMES} for name in engines}
    for round_number in range(args.rounds):
        order = names if round_number % 2 == 0 else names[::-1]
        for fen in MIDDLEGAMES:
            nps = {}
            for name in order:
                nodes, ms, _ = engines[name].search(fen, f"go movetime {args.movetime}")
                nps[name] = nodes * 1000.0 / max(ms, 1)
                speeds[name][fen].append(nps[name])
            for name in orlaxes:
                ratios[name][fen].append(nps[name] / max(nps["glaurung"], 1.0))
        print(f"round {round_number + 1}/{args.rounds} done", flush=True)
    for engine in engines.values():
        engine.quit()

    print(f"\nnodes per second, movetime {args.movetime} ms, core {args.core}, {args.rounds} rounds"
          " (median, lowest..highest round)")
    for name, path in orlaxes.items():
        if len(orlaxes) > 1:
            print(f"\n{name}: {path}")
        print(f"{'orlax nps':>10} {'glaurung nps':>12}  ratio")
        medians = []
        for fen in MIDDLEGAMES:
            medians.append(statistics.median(ratios[name][fen]))
            print(f"{statistics.median(speeds[name][fen]):10.0f} {statistics.median(speeds['glaurung'][fen]):12.0f}"
                  f"  {spread(ratios[name][fen])}  {fen}")
        print(f"median ratio over the positions: {statistics.median(medians):.2f}"
              f" (positions from {min(medians):.2f} to {max(medians):.2f})")
    if len(orlaxes) > 1:
        # Binary against binary in the same rounds: the median over the positions of the per-position
        # median nps ratio.
        print()
        for name, path in list(orlaxes.items())[1:]:
            per_position = [statistics.median([other / max(first, 1.0)
                                               for other, first in zip(speeds[name][fen], speeds["orlax"][fen])])
                            for fen in MIDDLEGAMES]
            print(f"{name} / orlax nps: {statistics.median(per_position):.3f}"
                  f" (positions from {min(per_position):.3f} to {max(per_position):.3f})  {path}")


def timed(command, core, stdin_text=None):
    start = time.monotonic()
    result = subprocess.run(["taskset", "-c", str(core)] + command, input=stdin_text, capture_output=True,
                            text=True, check=True)
    wall = time.monotonic() - start
    counts = [line for line in result.stdout.splitlines() if line.startswith("Nodes searched")]
    return wall, counts[-1] if counts else "?"


def perft_rounds(args):
    times = {"orlax": [], "stockfish": []}
    counts = {}
    session = f"position startpos\ngo perft {args.perft}\nisready\nquit\n"
    for round_number in range(args.rounds):
        runs = [("orlax", [args.orlax, "perft", str(args.perft)], None),
                ("stockfish", [args.stockfish], session)]
        if round_number % 2:
            runs.reverse()
        for name, command, stdin_text in runs:
            wall, count = timed(command, args.core, stdin_text)
            times[name].append(wall)
            counts[name] = count
    ratios = [o / s for o, s in zip(times["orlax"], times["stockfish"])]
    print(f"\nperft {args.perft} from the start position, core {args.core}, {args.rounds} rounds:"
          f" orlax {statistics.median(times['orlax']):.3f} s ({counts['orlax']}),"
          f" stockfish {statistics.median(times['stockfish']):.3f} s ({counts['stockfish']});"
          f" time ratio {spread(ratios)}")


def bench_and_depths(args):
    # The bench's own peak, read from its own exit (the children's figure would be the largest of
    # every engine run so far, Stockfish's perft among them).
    bench = subprocess.Popen(["taskset", "-c", str(args.core), args.orlax, "bench"], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True)
    output = bench.stdout.read()
    _, status, usage = os.wait4(bench.pid, 0)
    bench.returncode = os.waitstatus_to_exitcode(status)
    if bench.returncode != 0:
        raise SystemExit(f"orlax bench failed with status {bench.returncode}")
    peak_kb = usage.ru_maxrss
    print(f"\norlax bench: {output.strip().splitlines()[-1]} (peak resident {peak_kb / 1024:.1f} MB)")
    if args.depth <= 0:
        return
    fens = [f for f in subprocess.run([args.orlax, "bench", "positions"], capture_output=True, text=True,
                                      check=True).stdout.split("\n") if f.strip()]
    engine = Engine(args.orlax, args.core, OPTIONS)
    total = 0.0
    for fen in fens:
        _, _, wall = engine.search(fen, f"go depth {args.depth}")
        total += wall
        print(f"depth {args.depth}: {wall:6.2f} s  {fen}")
    engine.quit()
    print(f"depth {args.depth} total: {total:.2f} s")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--orlax", default="build/orlax")
    parser.add_argument("--compare", action="append", default=[], metavar="ORLAX",
                        help="another Orlax binary searched in the same rounds (repeatable)")
    parser.add_argument("--glaurung", default="/usr/games/glaurung")
    parser.add_argument("--stockfish", default="/usr/games/stockfish")
    parser.add_argument("--movetime", type=int, default=1000)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--core", type=int, default=(os.cpu_count() or 1) - 1, help="processor core (default: the last)")
    parser.add_argument("--perft", type=int, default=0, help="also time perft to this depth against Stockfish")
    parser.add_argument("--bench", action="store_true", help="also run orlax bench and the depth times")
    parser.add_argument("--depth", type=int, default=12, help="depth of the bench-position times (0: none)")
    parser.add_argument("--no-nps", action="store_true", help="skip the Glaurung comparison")
    args = parser.parse_args()

    if not args.no_nps:
        nps_rounds(args)
    if args.perft > 0:
        perft_rounds(args)
    if args.bench:
        bench_and_depths(args)


if __name__ == "__main__":
    main()
