#!/usr/bin/python3
"""Reads the training records of `orlax datagen` (32 bytes each, layout in README.md).

    tools/datagen_read.py FILE [--fens N]

Prints the record count, the results and score ranges, and the first N positions as FEN.
"""
import struct
import sys

RECORD = struct.Struct("<Q16shbBBBH")
LETTERS = "PNBRQK..pnbrqk"


def decode(raw):
    occupied, pieces, score, result, stm, halfmove, reserved, fullmove = RECORD.unpack(raw)
    board = {}
    k = 0
    for square in range(64):
        if occupied >> square & 1:
            nibble = pieces[k // 2] >> (4 * (k & 1)) & 15
            board[square] = LETTERS[nibble]
            k += 1
    return board, score, result, stm, halfmove, reserved, fullmove


def fen(board, stm, halfmove, fullmove):
    ranks = []
    for rank in range(7, -1, -1):
        row, empty = "", 0
        for file in range(8):
            man = board.get(rank * 8 + file)
            if man is None:
                empty += 1
                continue
            if empty:
                row += str(empty)
                empty = 0
            row += man
        ranks.append(row + (str(empty) if empty else ""))
    return "%s %s - - %d %d" % ("/".join(ranks), "wb"[stm], halfmove, fullmove)


def main():
    path = sys.argv[1]
    shown = int(sys.argv[3]) if len(sys.argv) > 3 and sys.argv[2] == "--fens" else 0
    data = open(path, "rb").read()
    count = len(data) // RECORD.size
    results = {-1: 0, 0: 0, 1: 0}
    low, high = 0, 0
    for i in range(count):
        board, score, result, stm, halfmove, reserved, fullmove = decode(data[i * 32:(i + 1) * 32])
        results[result] += 1
        low, high = min(low, score), max(high, score)
        if i < shown:
            print("%s ; score %d result %d" % (fen(board, stm, halfmove, fullmove), score, result))
    print("records %d (trailing bytes %d)" % (count, len(data) % RECORD.size))
    print("results (side to move) win %d draw %d loss %d" % (results[1], results[0], results[-1]))
    print("scores %d .. %d" % (low, high))


if __name__ == "__main__":
    main()
