#!/usr/bin/env python3
"""Nodes per second of a UCI engine on the bench positions, each searched for a fixed time.

Every position is searched once for --movetime ms after "ucinewgame" (Threads 1, Hash 16,
UCI_Chess960 on for the Chess960 position); the figure is the sum of the nodes of each search's
last report over the sum of their times. Pin it to one core with taskset.

    taskset -c 1 tools/uci_nps.py build/orlax [--option "Use NNUE=true"]
    taskset -c 1 tools/uci_nps.py /usr/games/stockfish
"""
import argparse
import re
import subprocess


def bench_positions(orlax):
    out = subprocess.run([orlax, "bench", "positions"], capture_output=True, text=True, check=True).stdout
    return [line.strip() for line in out.splitlines() if line.strip()]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("engine")
    parser.add_argument("--orlax", default="build/orlax", help="the binary that lists the bench positions")
    parser.add_argument("--movetime", type=int, default=1000)
    parser.add_argument("--option", action="append", default=[], metavar="NAME=VALUE")
    args = parser.parse_args()
    fens = bench_positions(args.orlax)
    engine = subprocess.Popen([args.engine], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)

    def send(line):
        engine.stdin.write(line + "\n")
        engine.stdin.flush()

    def wait(token):
        lines = []
        while True:
            line = engine.stdout.readline()
            if not line:
                raise SystemExit(f"{args.engine} ended before '{token}'")
            lines.append(line)
            if line.startswith(token):
                return lines

    send("uci")
    wait("uciok")
    for option in ["Threads=1", "Hash=16", "UCI_Chess960=true"] + args.option:
        name, value = option.split("=", 1)
        send(f"setoption name {name} value {value}")
    total_nodes = total_ms = 0
    for fen in fens:
        send("ucinewgame")
        send(f"position fen {fen}")
        send("isready")
        wait("readyok")
        send(f"go movetime {args.movetime}")
        reports = [line for line in wait("bestmove") if " nodes " in line and " time " in line]
        if not reports:
            continue
        total_nodes += int(re.search(r" nodes (\d+)", reports[-1]).group(1))
        total_ms += int(re.search(r" time (\d+)", reports[-1]).group(1))
    send("quit")
    engine.wait()
    print(f"{args.engine} {' '.join(args.option)}: {total_nodes} nodes in {total_ms} ms, "
          f"{total_nodes * 1000 // max(total_ms, 1)} nps")


if __name__ == "__main__":
    main()
