#!/usr/bin/env bash
# A scripted session under valgrind memcheck: no invalid access, nothing definitely lost.
set -eu
engine="$1"
book="${2:-}"
session=$(cat <<END
uci
setoption name Hash value 8
isready
setoption name Hash value 32
setoption name Hash value 4
setoption name Pawn Structure value 120
setoption name Queen value 90
setoption name BookFile value $book
position startpos moves e2e4 e7e5
go depth 4
setoption name OwnBook value false
go depth 5
ucinewgame
position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1
setoption name MultiPV value 2
go depth 3
position fen 8/8/8/8/8/3k4/3p4/3K4 w - - 0 1
go depth 5
setoption name BookFile value /nonexistent/book.bin
setoption name Hash value 2
ucinewgame
quit
END
)
printf '%s\n' "$session" | valgrind --quiet --error-exitcode=3 --leak-check=full --errors-for-leak-kinds=definite \
  --show-leak-kinds=definite "$engine" > /dev/null
echo "memcheck: clean"
