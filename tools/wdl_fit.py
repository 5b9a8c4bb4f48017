#!/usr/bin/env python3
"""Fits the engine's win/draw/loss model to self-play games (tools/wdl_selfplay.py).

Model, for a score s (centipawns, side to move) and material m (pawn 1, minor 3, rook 5,
queen 9; 78 at the start), with t = m / 78:

    a = A0 + A1 * t      b = B0 + B1 * t
    P(win)  = 1 / (1 + exp((a - s) / b))
    P(loss) = 1 / (1 + exp((a + s) / b))
    P(draw) = 1 - P(win) - P(loss)

Every recorded position of every game is one observation of the game's final result from
the side to move's point of view; mate scores are left out (the engine reports them as
certain results). The four parameters maximise the likelihood of the observed results
(Nelder-Mead on the positions binned by score and material). Pure Python, no packages.

  python3 tools/wdl_fit.py games.jsonl [--json params.json]
"""
import argparse
import json
import math
from collections import defaultdict

MATERIAL_MAX = 78
SCORE_CLAMP = 2000


def load_bins(paths):
    """(score, material) -> [wins, draws, losses] for the side to move; also the game count."""
    bins = defaultdict(lambda: [0, 0, 0])
    games = positions = 0
    for path in paths:
        for line in open(path):
            game = json.loads(line)
            games += 1
            for ply, side, cp, mate, material in game["records"]:
                if cp is None:
                    continue
                result = game["result"] if side == 0 else -game["result"]
                score = max(-SCORE_CLAMP, min(SCORE_CLAMP, cp))
                bins[(score, min(material, MATERIAL_MAX))][1 - result] += 1
                positions += 1
    return bins, games, positions


def model(params, score, material):
    a0, a1, b0, b1 = params
    t = material / MATERIAL_MAX
    a = max(0.0, a0 + a1 * t)
    b = max(1.0, b0 + b1 * t)
    win = 1.0 / (1.0 + math.exp(max(-700.0, min(700.0, (a - score) / b))))
    loss = 1.0 / (1.0 + math.exp(max(-700.0, min(700.0, (a + score) / b))))
    return win, max(0.0, 1.0 - win - loss), loss


def negative_log_likelihood(params, items):
    total = 0.0
    for (score, material), counts in items:
        probs = model(params, score, material)
        for n, p in zip(counts, probs):
            if n:
                total -= n * math.log(max(p, 1e-12))
    return total


def nelder_mead(f, start, step, iterations=2000, tolerance=1e-7):
    n = len(start)
    simplex = [list(start)]
    for i in range(n):
        point = list(start)
        point[i] += step[i]
        simplex.append(point)
    values = [f(p) for p in simplex]
    for _ in range(iterations):
        order = sorted(range(n + 1), key=lambda i: values[i])
        simplex = [simplex[i] for i in order]
        values = [values[i] for i in order]
        if abs(values[-1] - values[0]) <= tolerance * (abs(values[0]) + 1e-12):
            break
        centroid = [sum(p[j] for p in simplex[:-1]) / n for j in range(n)]
        worst = simplex[-1]
        reflected = [centroid[j] + (centroid[j] - worst[j]) for j in range(n)]
        fr = f(reflected)
        if fr < values[0]:
            expanded = [centroid[j] + 2.0 * (centroid[j] - worst[j]) for j in range(n)]
            fe = f(expanded)
            simplex[-1], values[-1] = (expanded, fe) if fe < fr else (reflected, fr)
        elif fr < values[-2]:
            simplex[-1], values[-1] = reflected, fr
        else:
            contracted = [centroid[j] + 0.5 * (worst[j] - centroid[j]) for j in range(n)]
            fc = f(contracted)
            if fc < values[-1]:
                simplex[-1], values[-1] = contracted, fc
            else:
                best = simplex[0]
                simplex = [best] + [[best[j] + 0.5 * (p[j] - best[j]) for j in range(n)] for p in simplex[1:]]
                values = [values[0]] + [f(p) for p in simplex[1:]]
    best = min(range(n + 1), key=lambda i: values[i])
    return simplex[best], values[best]


def fit(bins):
    items = list(bins.items())
    params, nll = nelder_mead(lambda p: negative_log_likelihood(p, items), [100.0, 100.0, 60.0, 40.0],
                              [30.0, 30.0, 20.0, 20.0])
    # A restart from the optimum guards against a collapsed simplex.
    params, nll = nelder_mead(lambda p: negative_log_likelihood(p, items), params, [10.0, 10.0, 5.0, 5.0])
    return params, nll


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("games", nargs="+")
    parser.add_argument("--json", help="write the parameters and the data counts here")
    args = parser.parse_args()
    bins, games, positions = load_bins(args.games)
    params, nll = fit(bins)
    wins = sum(c[0] for c in bins.values())
    draws = sum(c[1] for c in bins.values())
    losses = sum(c[2] for c in bins.values())
    print("games %d, positions %d (side to move: %d won, %d drawn, %d lost)" % (games, positions, wins, draws,
                                                                                losses))
    print("A0 %.2f A1 %.2f B0 %.2f B1 %.2f  (mean log loss %.4f)" % (*params, nll / positions))
    for name, value in zip(("A0", "A1", "B0", "B1"), params):
        print("static const double WDL_%s = %.2f;" % (name, value))
    if args.json:
        with open(args.json, "w") as out:
            json.dump({"A0": params[0], "A1": params[1], "B0": params[2], "B1": params[3], "games": games,
                       "positions": positions, "mean_log_loss": nll / positions}, out, indent=2)


if __name__ == "__main__":
    main()
