#!/usr/bin/env python3
"""Speed benchmark: Orlax against Glaurung 2.2 at equal time on the bench positions.

Runs `orlax bench`, then Orlax and Glaurung alternately (Threads 1, OwnBook false, Hash 16) for a fixed
time per position over several rounds, and prints the nodes per second of each with their ratio (median of
the rounds); also Orlax's time to reach depth 12 on each bench position and the peak resident memory of
`orlax bench` with the default Hash.

    tools/speed_bench.py [--orlax build/orlax] [--glaurung /usr/games/glaurung] [--movetime 1000] [--rounds 3]
"""
import argparse
import resource
import statistics
import subprocess
import time


class Engine:
    def __init__(self, command, options):
        self.process = subprocess.Popen([command], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.send("uci")
        names = []
        for line in self.read_until("uciok"):
            if line.startswith("option name "):
                names.append(line[len("option name "):].split(" type ")[0])
        for name, value in options.items():
            if name in names:
                self.send(f"setoption name {name} value {value}")
        self.send("isready")
        self.read_until("readyok")

    def send(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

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
        self.send("ucinewgame")
        self.send("position fen " + fen)
        self.send("isready")
        self.read_until("readyok")
        start = time.monotonic()
        lines = self.read_until_after(go)
        wall = time.monotonic() - start
        nodes, ms = 0, 0
        for line in lines:
            words = line.split()
            if words[:1] == ["info"] and "nodes" in words and "time" in words:
                nodes = int(words[words.index("nodes") + 1])
                ms = int(words[words.index("time") + 1])
        return nodes, ms, wall

    def read_until_after(self, go):
        self.send(go)
        return self.read_until("bestmove")

    def quit(self):
        self.send("quit")
        self.process.wait(timeout=10)


def standard_fen(fen):
    castling = fen.split()[2]
    return all(c in "KQkq-" for c in castling)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--orlax", default="build/orlax")
    parser.add_argument("--glaurung", default="/usr/games/glaurung")
    parser.add_argument("--movetime", type=int, default=1000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--depth", type=int, default=12)
    args = parser.parse_args()

    bench = subprocess.run([args.orlax, "bench"], capture_output=True, text=True, check=True)
    peak_kb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    print("orlax bench:", bench.stdout.strip().splitlines()[-1], f"(peak resident {peak_kb / 1024:.1f} MB)")

    fens = subprocess.run([args.orlax, "bench", "positions"], capture_output=True, text=True,
                          check=True).stdout.split("\n")
    fens = [f for f in fens if f.strip()]
    common = [f for f in fens if standard_fen(f)]

    options = {"Threads": 1, "OwnBook": "false", "Hash": 16, "Ponder": "false"}
    ratios = []
    per_position = {fen: [] for fen in common}
    for round_number in range(args.rounds):
        totals = {}
        speeds = {}
        for name, command in (("orlax", args.orlax), ("glaurung", args.glaurung)):
            engine = Engine(command, options)
            nodes = ms = 0
            for fen in common:
                n, t, _ = engine.search(fen, f"go movetime {args.movetime}")
                nodes += n
                ms += t
                speeds[(name, fen)] = n * 1000.0 / max(t, 1)
            engine.quit()
            totals[name] = nodes * 1000.0 / max(ms, 1)
        for fen in common:
            per_position[fen].append(speeds[("orlax", fen)] / max(speeds[("glaurung", fen)], 1.0))
        ratio = totals["orlax"] / totals["glaurung"]
        ratios.append((ratio, totals))
        print(f"round {round_number + 1}: orlax {totals['orlax']:.0f} nps, glaurung {totals['glaurung']:.0f} nps,"
              f" ratio {ratio:.2f}")
    ratios.sort(key=lambda r: r[0])
    median = ratios[len(ratios) // 2]
    print(f"median: orlax {median[1]['orlax']:.0f} nps, glaurung {median[1]['glaurung']:.0f} nps,"
          f" ratio {median[0]:.2f} (all nodes over all time)")
    position_medians = []
    for fen in common:
        m = statistics.median(per_position[fen])
        position_medians.append(m)
        print(f"  ratio {m:5.2f}  {fen}")
    print(f"median of the per-position ratios: {statistics.median(position_medians):.2f}")

    engine = Engine(args.orlax, options)
    total = 0.0
    for fen in fens:
        _, _, wall = engine.search(fen, f"go depth {args.depth}")
        total += wall
        print(f"depth {args.depth}: {wall:6.2f} s  {fen}")
    engine.quit()
    print(f"depth {args.depth} total: {total:.2f} s")


if __name__ == "__main__":
    main()
