#!/usr/bin/env python3
"""Plots the fitted win/draw/loss model against the observed self-play results.

One panel per material band: dots are the observed win, draw and loss fractions of the
positions in 50-centipawn score bins (side to move), lines the model at the band's mean
material. Needs matplotlib (Debian: python3-matplotlib).

  python3 tools/wdl_plot.py games.jsonl params.json wdl_fit.png
"""
import json
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

sys.path.insert(0, __import__("os").path.dirname(__file__))
from wdl_fit import load_bins, model  # noqa: E402

BANDS = [(0, 19), (20, 39), (40, 59), (60, 78)]
BIN = 50
LIMIT = 800


def main():
    games_path, params_path, out_path = sys.argv[1:4]
    fitted = json.load(open(params_path))
    params = [fitted["A0"], fitted["A1"], fitted["B0"], fitted["B1"]]
    bins, games, positions = load_bins([games_path])
    figure, axes = plt.subplots(2, 2, figsize=(11, 8), sharex=True, sharey=True)
    for axis, (low, high) in zip(axes.flat, BANDS):
        observed = {}
        material_sum = count_sum = 0
        for (score, material), counts in bins.items():
            if not (low <= material <= high) or abs(score) > LIMIT:
                continue
            key = int(round(score / BIN)) * BIN
            cell = observed.setdefault(key, [0, 0, 0])
            for i in range(3):
                cell[i] += counts[i]
            material_sum += material * sum(counts)
            count_sum += sum(counts)
        if count_sum == 0:
            continue
        mean_material = material_sum / count_sum
        keys = sorted(k for k, c in observed.items() if sum(c) >= 20)
        for i, (name, colour) in enumerate((("win", "tab:green"), ("draw", "tab:grey"), ("loss", "tab:red"))):
            axis.plot(keys, [observed[k][i] / sum(observed[k]) for k in keys], "o", color=colour, markersize=4,
                      label="observed " + name)
            curve_x = list(range(-LIMIT, LIMIT + 1, 10))
            axis.plot(curve_x, [model(params, x, mean_material)[i] for x in curve_x], "-", color=colour,
                      label="model " + name)
        axis.set_title("material %d-%d (mean %.0f), %d positions" % (low, high, mean_material, count_sum))
        axis.grid(alpha=0.3)
    for axis in axes[1]:
        axis.set_xlabel("score (centipawns, side to move)")
    for axis in axes[:, 0]:
        axis.set_ylabel("fraction of results")
    axes[0][0].legend(fontsize=8)
    figure.suptitle("Orlax win/draw/loss model: %d self-play games, %d positions\n"
                    "a = %.1f %+.1f t, b = %.1f %+.1f t, t = material / 78" % (games, positions, *params))
    figure.tight_layout()
    figure.savefig(out_path, dpi=90)


if __name__ == "__main__":
    main()
