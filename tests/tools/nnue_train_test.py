#!/usr/bin/python3
"""The trainer on the committed fixture (tests/data/nnue_fixture.bin, 4096 records written by
tools/nnue_fixture.cpp): a short run lowers the validation loss, draws the loss curve and
exports a network whose header and integer forward pass read back. Exit 77 (skipped) when
python3-torch is not installed."""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools"))

try:
    import torch  # noqa: F401
    import numpy as np
except ImportError:
    print("python3-torch or python3-numpy missing: skipped")
    sys.exit(77)

import nnue_train

FIXTURE = os.path.join(ROOT, "tests", "data", "nnue_fixture.bin")


def check(condition, message):
    if not condition:
        print("FAILED:", message)
        sys.exit(1)


def main():
    records = nnue_train.read_records([FIXTURE])
    check(len(records) == 4096, f"fixture has {len(records)} records")
    # The decoder against a slow reading of the format, record by record.
    us, them = nnue_train.decode(records[:64])
    for i, r in enumerate(records[:64]):
        occupied = int(r["occupied"])
        squares = [s for s in range(64) if occupied >> s & 1]
        stm = int(r["stm"])
        expected = []
        for k, s in enumerate(squares):
            nibble = (int(r["pieces"][k // 2]) >> (4 * (k % 2))) & 15
            kind, colour = nibble & 7, nibble >> 3
            expected.append(((colour != stm) * 6 + kind) * 64 + (s ^ (56 if stm else 0)))
        got = [int(x) for x in us[i] if x != nnue_train.PAD]
        check(got == expected, f"record {i}: features {got} != {expected}")
        check(sum(1 for x in them[i] if x != nnue_train.PAD) == len(squares), f"record {i}: other side's count")

    with tempfile.TemporaryDirectory() as out:
        run = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "nnue_train.py"), "train", FIXTURE,
                              "--out", out, "--hidden", "32", "--epochs", "4", "--batch", "256", "--lr", "3e-3",
                              "--validation", "0.1", "--threads", "2"],
                             capture_output=True, text=True, timeout=600)
        print(run.stdout, run.stderr)
        check(run.returncode == 0, "training failed")
        lines = open(os.path.join(out, "loss.txt")).read().split("\n")
        initial = float(lines[0].split()[2])
        final = float([l for l in lines if l][-1].split()[2])
        check(final < 0.7 * initial, f"validation loss {initial} -> {final}: not lowered")
        check(os.path.getsize(os.path.join(out, "loss.png")) > 1000, "no loss curve")
        net = nnue_train.load_net(os.path.join(out, "network.nnue"))
        check(net[5] == 32, "hidden width in the header")
        value = nnue_train.quantized_forward(net, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1")
        check(isinstance(value, int) and abs(value) < 3000, f"start position value {value}")
    print("trainer: loss lowered, network exported")


main()
