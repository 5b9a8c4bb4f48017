#!/usr/bin/python3
"""Trains Orlax's evaluation network on its self-play records, exports it for the engine's
integer inference, and prints that integer forward pass for FENs.

    nnue_train.py train DATA.bin... --out DIR [--hidden 256 --epochs 8 --wdl 0.3 --init CKPT ...]
    nnue_train.py export CHECKPOINT.pt NET.nnue
    nnue_train.py forward NET.nnue [FEN...] [--fens FILE]   # one "value<TAB>fen" line each

Data: 32-byte little-endian records (see the README): u64 occupied squares (a1 = bit 0), 16
bytes of nibbles (man k of the occupied squares in ascending order: kind + 8 * colour), i16
search score and i8 result (side to move's view), u8 side to move, u8 half-move clock, u8
reserved, u16 full-move number.

Network: 768 inputs per point of view (own men first, then the opponent's; kind * 64 + square,
squares mirrored top to bottom for Black) into one shared layer of HIDDEN sums, clipped to 0..1,
the side to move's half first, into one output. The output times SCALE is centipawns; the loss
is the squared distance in win probability, sigmoid(centipawns / SCALE), to a blend of the
search score's probability and the game's result.
"""
import argparse
import math
import os
import struct
import sys
import time

import numpy as np

# Idle torch threads sleep instead of spinning: on shared cores spinning threads slow every step.
os.environ.setdefault("OMP_WAIT_POLICY", "PASSIVE")

RECORD = np.dtype([("occupied", "<u8"), ("pieces", "u1", 16), ("score", "<i2"), ("result", "i1"),
                   ("stm", "u1"), ("halfmove", "u1"), ("reserved", "u1"), ("fullmove", "<u2")])
assert RECORD.itemsize == 32

INPUTS = 768
PAD = INPUTS  # the index of "no man": a zero row
QA = 255
QB = 64
MAGIC = b"ORLXNNUE"
VERSION = 1
# Float weights are held where their quantized values stay safe in the engine's integers:
# first layer within int16 sums of 32 men, output weights within -255..255.
FEATURE_CLIP = 1.98
OUTPUT_CLIP = 127.0 / QB


def read_records(paths, limit=None):
    """The whole records of the files (a growing file's partial last record left out)."""
    parts = []
    total = 0
    for path in paths:
        size = os.path.getsize(path) // RECORD.itemsize
        if limit is not None:
            size = min(size, limit - total)
        if size <= 0:
            break
        parts.append(np.fromfile(path, dtype=RECORD, count=size))
        total += size
    return np.concatenate(parts) if parts else np.zeros(0, dtype=RECORD)


def decode(records):
    """Feature indices (n, 32) for the side to move and for the other side, PAD where no man."""
    n = len(records)
    occupied = records["occupied"].astype("<u8").view(np.uint8).reshape(n, 8)
    bits = np.unpackbits(occupied, axis=1, bitorder="little").astype(bool)  # (n, 64)
    nibbles = np.empty((n, 32), dtype=np.uint8)
    nibbles[:, 0::2] = records["pieces"] & 15
    nibbles[:, 1::2] = records["pieces"] >> 4
    rows, squares = np.nonzero(bits)  # row-major: ascending squares within each record
    counts = bits.sum(axis=1)
    starts = np.concatenate(([0], np.cumsum(counts)[:-1]))
    k = np.arange(len(rows)) - np.repeat(starts, counts)
    k = np.minimum(k, 31)
    man = nibbles[rows, k].astype(np.int64)
    kind = man & 7
    colour = man >> 3
    stm = records["stm"].astype(np.int64)[rows]
    squares = squares.astype(np.int64)
    white = ((colour != 0) * 6 + kind) * 64 + squares
    black = ((colour != 1) * 6 + kind) * 64 + (squares ^ 56)
    us = np.where(stm == 0, white, black)
    them = np.where(stm == 0, black, white)
    out_us = np.full((n, 32), PAD, dtype=np.int64)
    out_them = np.full((n, 32), PAD, dtype=np.int64)
    valid = k < 32
    out_us[rows[valid], k[valid]] = us[valid]
    out_them[rows[valid], k[valid]] = them[valid]
    return out_us, out_them


def build_model(hidden):
    import torch

    class Network(torch.nn.Module):
        def __init__(self):
            super().__init__()
            self.features = torch.nn.EmbeddingBag(INPUTS + 1, hidden, mode="sum")
            self.feature_bias = torch.nn.Parameter(torch.zeros(hidden))
            self.output = torch.nn.Linear(2 * hidden, 1)
            with torch.no_grad():
                self.features.weight.normal_(0.0, 0.1)
                self.features.weight[PAD].zero_()
                self.feature_bias.fill_(0.1)
                self.output.weight.normal_(0.0, 1.0 / math.sqrt(2 * hidden))
                self.output.bias.zero_()

        def forward(self, us, them):
            """us, them: (n, 32) feature indices, PAD where no man."""
            n = us.shape[0]
            both = torch.cat([us, them])
            mask = both != PAD
            counts = mask.sum(dim=1)
            offsets = torch.zeros(2 * n, dtype=torch.int64)
            offsets[1:] = torch.cumsum(counts, 0)[:-1]
            sums = self.features(both[mask].long(), offsets) + self.feature_bias
            a = torch.clamp(sums, 0.0, 1.0)
            return self.output(torch.cat([a[:n], a[n:]], dim=1)).squeeze(1)

        def clip(self):
            with torch.no_grad():
                self.features.weight.clamp_(-FEATURE_CLIP, FEATURE_CLIP)
                self.feature_bias.clamp_(-FEATURE_CLIP, FEATURE_CLIP)
                self.output.weight.clamp_(-OUTPUT_CLIP, OUTPUT_CLIP)

    return Network()


def targets(records, scale, wdl):
    score = np.clip(records["score"].astype(np.float32), -4000, 4000)
    p_score = 1.0 / (1.0 + np.exp(-score / scale))
    p_result = (records["result"].astype(np.float32) + 1.0) / 2.0
    return ((1.0 - wdl) * p_score + wdl * p_result).astype(np.float32)


class dataset:
    """Records decoded once: int16 feature indices of both sides and the targets."""

    def __init__(self, records, scale, wdl, chunk=1 << 18):
        n = len(records)
        self.us = np.empty((n, 32), dtype=np.int16)
        self.them = np.empty((n, 32), dtype=np.int16)
        for i in range(0, n, chunk):
            us, them = decode(records[i:i + chunk])
            self.us[i:i + chunk] = us
            self.them[i:i + chunk] = them
        self.target = targets(records, scale, wdl)

    def __len__(self):
        return len(self.target)


def batch_loss(model, data, index):
    import torch
    out = model(torch.from_numpy(data.us[index]), torch.from_numpy(data.them[index]))
    target = torch.from_numpy(data.target[index])
    return torch.mean((torch.sigmoid(out) - target) ** 2)


def evaluate(model, data, batch):
    total = 0.0
    import torch
    with torch.no_grad():
        for i in range(0, len(data), batch):
            index = np.arange(i, min(i + batch, len(data)))
            total += batch_loss(model, data, index).item() * len(index)
    return total / max(1, len(data))


def plot(history, initial, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    epochs = [h[0] for h in history]
    plt.figure(figsize=(6, 4))
    plt.plot(epochs, [h[1] for h in history], marker="o", label="training")
    plt.plot([0] + epochs, [initial] + [h[2] for h in history], marker="o", label="validation")
    plt.xlabel("epoch")
    plt.ylabel("loss (squared win-probability error)")
    plt.yscale("log")
    plt.title("Orlax network training")
    plt.grid(alpha=0.3)
    plt.legend()
    plt.tight_layout()
    plt.savefig(path, dpi=100)
    plt.close()


def command_train(args):
    import torch
    torch.manual_seed(args.seed)
    torch.set_num_threads(args.threads)
    rng = np.random.default_rng(args.seed)
    records = read_records(args.data, args.max_positions)
    # Mate scores teach nothing about the evaluation.
    records = records[np.abs(records["score"].astype(np.int32)) < args.score_limit]
    if len(records) < 2:
        sys.exit("no usable records")
    order = rng.permutation(len(records))
    records = records[order]
    val_size = max(1, int(len(records) * args.validation))
    validation = dataset(records[:val_size], args.scale, args.wdl)
    training = dataset(records[val_size:], args.scale, args.wdl)
    del records
    print(f"positions: {len(training)} training, {len(validation)} validation", flush=True)

    model = build_model(args.hidden)
    if args.init:
        saved = torch.load(args.init)
        if saved["hidden"] != args.hidden:
            sys.exit(f"{args.init} has {saved['hidden']} sums, not {args.hidden}")
        model.load_state_dict(saved["state"])
        print(f"starting from {args.init}", flush=True)
    optimiser = torch.optim.Adam(model.parameters(), lr=args.lr)
    decay = torch.optim.lr_scheduler.StepLR(optimiser, step_size=max(1, args.decay_every), gamma=args.decay)
    os.makedirs(args.out, exist_ok=True)
    history = []
    start = time.time()
    initial = evaluate(model, validation, args.batch)
    print(f"epoch 0 validation {initial:.6f}", flush=True)
    for epoch in range(1, args.epochs + 1):
        order = rng.permutation(len(training))
        model.train()
        total = 0.0
        for i in range(0, len(training), args.batch):
            index = np.sort(order[i:i + args.batch])
            optimiser.zero_grad()
            loss = batch_loss(model, training, index)
            loss.backward()
            optimiser.step()
            model.clip()
            total += loss.item() * len(index)
        decay.step()
        train_loss = total / len(training)
        val_loss = evaluate(model, validation, args.batch)
        history.append((epoch, train_loss, val_loss))
        rate = epoch * len(training) / (time.time() - start)
        print(f"epoch {epoch} training {train_loss:.6f} validation {val_loss:.6f} ({rate:.0f} positions/s)",
              flush=True)
        torch.save({"state": model.state_dict(), "hidden": args.hidden, "scale": args.scale},
                   os.path.join(args.out, "network.pt"))
    plot(history, initial, os.path.join(args.out, "loss.png"))
    with open(os.path.join(args.out, "loss.txt"), "w") as f:
        f.write(f"0 - {initial:.6f}\n")
        for epoch, t, v in history:
            f.write(f"{epoch} {t:.6f} {v:.6f}\n")
    export(model, args.hidden, args.scale, os.path.join(args.out, "network.nnue"))
    print(f"wrote {args.out}/network.nnue", flush=True)


def fnv1a(data):
    # FNV-1a over the payload, vectorised a block at a time would be faster; 400 KB is quick.
    h = 2166136261
    for b in data:
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return h


def export(model, hidden, scale, path):
    state = model.state_dict()
    ft_w = state["features.weight"].numpy()[:INPUTS]
    ft_b = state["feature_bias"].numpy()
    out_w = state["output.weight"].numpy().reshape(-1)
    out_b = state["output.bias"].numpy()[0]
    q_ft_w = np.clip(np.round(ft_w * QA), -32767, 32767).astype("<i2")
    q_ft_b = np.clip(np.round(ft_b * QA), -32767, 32767).astype("<i2")
    q_out_w = np.clip(np.round(out_w * QB), -255, 255).astype("<i2")
    q_out_b = np.array([int(round(out_b * QA * QB))], dtype="<i4")
    payload = q_ft_w.tobytes() + q_ft_b.tobytes() + q_out_w.tobytes() + q_out_b.tobytes()
    header = MAGIC + struct.pack("<IIIIiIII", VERSION, INPUTS, hidden, 1, int(scale), QA, QB, fnv1a(payload))
    with open(path, "wb") as f:
        f.write(header + payload)


def command_export(args):
    import torch
    saved = torch.load(args.checkpoint)
    model = build_model(saved["hidden"])
    model.load_state_dict(saved["state"])
    export(model, saved["hidden"], saved["scale"], args.net)


def load_net(path):
    data = open(path, "rb").read()
    if data[:8] != MAGIC:
        sys.exit(f"{path}: not an Orlax network")
    version, inputs, hidden, outputs, scale, qa, qb, checksum = struct.unpack("<IIIIiIII", data[8:40])
    p = 40
    ft_w = np.frombuffer(data, "<i2", inputs * hidden, p).reshape(inputs, hidden).astype(np.int64)
    p += 2 * inputs * hidden
    ft_b = np.frombuffer(data, "<i2", hidden, p).astype(np.int64)
    p += 2 * hidden
    out_w = np.frombuffer(data, "<i2", 2 * hidden, p).astype(np.int64)
    p += 4 * hidden
    out_b = int(np.frombuffer(data, "<i4", 1, p)[0])
    return ft_w, ft_b, out_w, out_b, scale, hidden


PIECE_LETTERS = "PNBRQK"


def fen_men(fen):
    """(square, kind, colour) of each man, and the side to move (0 White, 1 Black)."""
    fields = fen.split()
    men = []
    rank = 7
    file = 0
    for c in fields[0]:
        if c == "/":
            rank -= 1
            file = 0
        elif c.isdigit():
            file += int(c)
        else:
            men.append((rank * 8 + file, PIECE_LETTERS.index(c.upper()), 0 if c.isupper() else 1))
            file += 1
    return men, (0 if len(fields) < 2 or fields[1] == "w" else 1)


def quantized_forward(net, fen):
    """The engine's integer value of the position, in centipawns for the side to move."""
    ft_w, ft_b, out_w, out_b, scale, hidden = net
    men, stm = fen_men(fen)
    acc = []
    for side in (0, 1):
        a = ft_b.copy()
        for square, kind, colour in men:
            index = ((colour != side) * 6 + kind) * 64 + (square ^ (56 if side == 1 else 0))
            a += ft_w[index]
        # The engine's sums are int16 (they never leave its range for our networks).
        acc.append(((a + 32768) % 65536) - 32768)
    us, them = acc[stm], acc[1 - stm]
    total = int(np.dot(np.clip(us, 0, QA), out_w[:hidden]) + np.dot(np.clip(them, 0, QA), out_w[hidden:]))
    total += out_b
    scaled = total * scale
    unit = QA * QB
    return scaled // unit if scaled >= 0 else -((-scaled) // unit)


def command_forward(args):
    net = load_net(args.net)
    fens = list(args.fen)
    if args.fens:
        fens += [line.strip() for line in open(args.fens) if line.strip() and not line.startswith("#")]
    for fen in fens:
        print(f"{quantized_forward(net, fen)}\t{fen}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    t = sub.add_parser("train", help="train on record files, then export")
    t.add_argument("data", nargs="+")
    t.add_argument("--out", required=True, help="directory for network.pt, network.nnue, loss.png, loss.txt")
    t.add_argument("--hidden", type=int, default=256)
    t.add_argument("--epochs", type=int, default=8)
    t.add_argument("--batch", type=int, default=4096)
    t.add_argument("--lr", type=float, default=2e-3)
    t.add_argument("--decay", type=float, default=0.3, help="learning-rate factor every --decay-every epochs")
    t.add_argument("--decay-every", type=int, default=3)
    t.add_argument("--wdl", type=float, default=0.0, help="weight of the game result in the target (0..1)")
    t.add_argument("--scale", type=float, default=400, help="centipawns of one output unit (sigmoid scale)")
    t.add_argument("--validation", type=float, default=0.02, help="share of the positions kept for validation")
    t.add_argument("--score-limit", type=int, default=10000, help="records with |score| at or above are skipped")
    t.add_argument("--max-positions", type=int, default=None)
    t.add_argument("--threads", type=int, default=4)
    t.add_argument("--seed", type=int, default=1)
    t.add_argument("--init", help="checkpoint (network.pt) to start from instead of random weights")
    e = sub.add_parser("export", help="quantize a checkpoint into a network file")
    e.add_argument("checkpoint")
    e.add_argument("net")
    f = sub.add_parser("forward", help="the integer forward pass for FENs")
    f.add_argument("net")
    f.add_argument("fen", nargs="*")
    f.add_argument("--fens", help="file of FENs, one a line")
    args = parser.parse_args()
    {"train": command_train, "export": command_export, "forward": command_forward}[args.command](args)


if __name__ == "__main__":
    main()
