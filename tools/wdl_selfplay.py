#!/usr/bin/env python3
"""Self-play games of the engine against itself, recording every search score.

Each worker runs one engine process that plays both sides at a fixed time per move.
Games start from the lines of an openings file (UCI moves, '#' comments) followed by a
few random legal plies, so that repeated lines still give different games. Game ends are
judged from the engine's own "d" (FEN, checkers) and "go perft 1" (legal moves) answers:
checkmate, stalemate, threefold repetition, the fifty-move rule, bare kings or a single
minor piece, and a ply cap (a draw).

Output: one JSON object per game and line:
  {"result": 1 | 0 | -1 (White's view), "plies": N,
   "records": [[ply, side, cp or null, mate or null, material], ...]}
where cp / mate is the engine's final score for the move it played, from the side to
move's point of view, and material counts the men left (pawn 1, minor 3, rook 5, queen 9).

  python3 tools/wdl_selfplay.py --engine build/orlax --games 300 --concurrency 3 \
      --movetime 25 --openings openings.txt --out games.jsonl
"""
import argparse
import json
import random
import subprocess
import sys
import threading

MATERIAL = {"p": 1, "n": 3, "b": 3, "r": 5, "q": 9, "k": 0}


class Engine:
    def __init__(self, path):
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.send("uci")
        self.until("uciok")
        self.send("setoption name OwnBook value false")
        self.send("isready")
        self.until("readyok")

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def until(self, prefix):
        lines = []
        while True:
            line = self.proc.stdout.readline()
            if not line:
                raise RuntimeError("engine ended")
            line = line.rstrip("\n")
            lines.append(line)
            if line.startswith(prefix):
                return lines

    def board(self, moves):
        self.send("position startpos moves " + " ".join(moves) if moves else "position startpos")
        self.send("d")
        lines = self.until("Checkers:")
        fen = next(l[5:] for l in lines if l.startswith("Fen: "))
        return fen, lines[-1] != "Checkers:"

    def legal_moves(self):
        self.send("go perft 1")
        lines = self.until("Nodes searched:")
        return [l.split(":")[0] for l in lines if ":" in l and not l.startswith("Nodes")]

    def search(self, movetime):
        self.send("go movetime %d" % movetime)
        lines = self.until("bestmove")
        cp = mate = None
        for line in lines:
            words = line.split()
            if "score" in words:
                i = words.index("score")
                if words[i + 1] == "cp":
                    cp, mate = int(words[i + 2]), None
                else:
                    cp, mate = None, int(words[i + 2])
        return lines[-1].split()[1], cp, mate

    def quit(self):
        self.send("quit")
        self.proc.wait()


def material_of(fen):
    return sum(MATERIAL[c.lower()] for c in fen.split()[0] if c.isalpha())


def insufficient(fen):
    men = [c.lower() for c in fen.split()[0] if c.isalpha() and c.lower() != "k"]
    return len(men) == 0 or (len(men) == 1 and men[0] in "nb")


def play_game(engine, opening, random_plies, movetime, ply_cap, rng):
    engine.send("ucinewgame")
    moves = list(opening)
    for _ in range(random_plies):
        engine.board(moves)
        legal = engine.legal_moves()
        if not legal:
            return None
        moves.append(rng.choice(legal))
    records = []
    seen = {}
    while True:
        fen, in_check = engine.board(moves)
        fields = fen.split()
        side = 0 if fields[1] == "w" else 1
        key = " ".join(fields[:4])
        seen[key] = seen.get(key, 0) + 1
        if seen[key] >= 3 or int(fields[4]) >= 100 or insufficient(fen) or len(moves) >= ply_cap:
            return 0, records, len(moves)
        best, cp, mate = engine.search(movetime)
        if best == "0000":
            if not in_check:
                return 0, records, len(moves)
            return (-1 if side == 0 else 1), records, len(moves)
        records.append([len(moves), side, cp, mate, material_of(fen)])
        moves.append(best)


def read_openings(path):
    if path is None:
        return [[]]
    lines = []
    for line in open(path):
        line = line.split("#")[0].split()
        if line:
            lines.append(line)
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--engine", default="build/orlax")
    parser.add_argument("--games", type=int, default=100)
    parser.add_argument("--concurrency", type=int, default=3)
    parser.add_argument("--movetime", type=int, default=25, help="milliseconds per move")
    parser.add_argument("--random-plies", type=int, default=2)
    parser.add_argument("--ply-cap", type=int, default=400)
    parser.add_argument("--openings", default=None)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    openings = read_openings(args.openings)
    lock = threading.Lock()
    counter = {"next": 0, "done": 0}
    out = open(args.out, "a")

    def worker(worker_id):
        rng = random.Random(args.seed * 1000 + worker_id)
        engine = Engine(args.engine)
        while True:
            with lock:
                index = counter["next"]
                if index >= args.games:
                    break
                counter["next"] += 1
            game = play_game(engine, openings[index % len(openings)], args.random_plies, args.movetime,
                             args.ply_cap, rng)
            if game is None:
                continue
            result, records, plies = game
            with lock:
                out.write(json.dumps({"result": result, "plies": plies, "records": records}) + "\n")
                out.flush()
                counter["done"] += 1
                print("game %d: %+d in %d plies" % (counter["done"], result, plies), file=sys.stderr)
        engine.quit()

    threads = [threading.Thread(target=worker, args=(i,)) for i in range(args.concurrency)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


if __name__ == "__main__":
    main()
