// Endgame knowledge on top of the material table: scale-factor rules for drawish pawn
// structures and small signatures, and the dead-draw recognizer used by the search.
#include "board/attack.h"
#include "board/board.h"
#include "board/distance.h"
#include "eval/eval.h"
#include "eval/terms.h"

// Square of file 0..7 (a..h) and rank 1..8.
static constexpr int square_at(int file, int rank) { return ((rank + 3) << 4) | (file + 4); }

static const int A7 = square_at(0, 7), A8 = square_at(0, 8), B7 = square_at(1, 7), B8 = square_at(1, 8);
static const int C7 = square_at(2, 7), C8 = square_at(2, 8), D7 = square_at(3, 7), D8 = square_at(3, 8);
static const int E7 = square_at(4, 7), E8 = square_at(4, 8), G7 = square_at(6, 7), H7 = square_at(7, 7);

static const int FILE_A = 4;
static const int FILE_H = 11;

// 0 or 1; equal values mean squares of the same colour.
static int square_colour(int square) { return (square_rank(square) + square_file(square)) & 1; }
// Board rank 1..8 of a (normalised) square.
static int rank_of(int square) { return square_rank(square) - 3; }
// Board file 0..7 (a..h) of a square.
static int file_of(int square) { return square_file(square) - 4; }

// True when a bishop of the colour stands on a square of the given square colour.
static bool has_bishop_on_colour(const board_state* board, int colour, int shade) {
    for (const int* sq = board->piece_list[colour] + 1; *sq != 0; sq++) {
        if (piece_kind[board->cells[*sq]] == KIND_BISHOP && square_colour(*sq) == shade) return true;
    }
    return false;
}

// The list of the strong side's men, then the weak side's, mirrored so the strong side is White
// with its first pawn on files a..d.
void draw_list_build(const board_state* board, int strong, draw_list* list) {
    int weak = strong ^ 1;
    int n = 0;
    const int* groups[4] = {board->piece_list[strong], board->pawn_list[strong], board->piece_list[weak],
                            board->pawn_list[weak]};
    for (const int* group : groups) {
        for (const int* sq = group; *sq != 0 && n < 7; sq++) list->squares[n++] = *sq;
    }
    list->squares[n] = 0;
    list->count = n;
    int flip = 0;
    if (board->pawn_list_len[strong] > 0 && square_file(board->pawn_list[strong][0]) >= 8) flip ^= 0x0F;
    if (strong == BLACK) flip ^= 0xF0;
    for (int i = 0; i < n; i++) list->squares[i] ^= flip;
    list->side_to_move = board->side_to_move == strong ? 0 : 1;
}

// True when the bishop stands on the target or sees it along a diagonal blocked only by the king.
static bool bishop_covers(int bishop, int target, int blocker) {
    if (bishop == target) return true;
    if ((delta_mask(target - bishop) & BIT_DIAGONAL) == 0) return false;
    int step = delta_step_any(target - bishop);
    for (int s = bishop + step;; s += step) {
        if (s == target) return true;
        if (s == blocker) return false;
    }
}

// True when the bishop covers some square of the pawn's path, stop square to promotion square.
static bool bishop_covers_path(int pawn, int bishop, int own_king) {
    for (int t = pawn + 16; rank_of(t) <= 8; t += 16) {
        if (bishop_covers(bishop, t, own_king)) return true;
    }
    return false;
}

// True when the knight stands on or jumps to a square of the pawn's path; an a-pawn's
// promotion square does not count (the knight cannot hold the corner alone).
static bool knight_covers_path(int pawn, int knight) {
    for (int t = pawn + 16; rank_of(t) <= 8; t += 16) {
        if (file_of(pawn) == 0 && rank_of(t) == 8) break;
        if (knight == t || (delta_mask(t - knight) & BIT_KNIGHT) != 0) return true;
    }
    return false;
}

// Queen against a pawn on a7 or c7 (normalised): the queen side cannot win in time.
static bool draw_queen_pawn(const draw_list* list) {
    int kp = list->squares[0], p = list->squares[1], kq = list->squares[2], q = list->squares[3];
    bool pawn_moves = list->side_to_move == 0;
    bool queen_moves = !pawn_moves;
    int q_file = file_of(q);
    if (p == A7) {
        int far = square_distance(kq - A8);
        if (kp == B7 || kp == B8) return far > (pawn_moves ? 3 : 4);
        if (kp == C7 || kp == C8) {
            if (q == A8 || (queen_moves && q_file != 1)) return false;
            return far > 4;
        }
        if (kp == A8) {
            if (queen_moves && q_file != 1) return false;
            return far > 4;
        }
        return false;
    }
    if (p == C7) {
        int far = square_distance(kq - C8);
        bool aligned = kp - p == delta_step_line(p - q);
        if (kp == A7 || kp == A8) {
            if (q == C8 || (queen_moves && q_file != 1)) return false;
            return far > 3;
        }
        if (kp == B7 || kp == B8) return far > (aligned ? 4 : 3) - (pawn_moves ? 1 : 0);
        if (kp == C8) return far > (pawn_moves ? 4 : 5);
        if (kp == D7 || kp == D8) return far > (aligned ? 5 : 4) - (pawn_moves ? 1 : 0);
        if (kp == E7 || kp == E8) {
            if (q == C8 || (queen_moves && q_file != 3)) return false;
            return far > 4;
        }
    }
    return false;
}

// Rook against a pawn escorted by its king: the rook's king arrives too late.
static bool draw_rook_pawn(const draw_list* list) {
    int kp = list->squares[0], p = list->squares[1], kr = list->squares[2], r = list->squares[3];
    bool pawn_moves = list->side_to_move == 0;
    int gap = square_distance(kp - p);
    if (gap == 2) {
        int rank_gap = rank_of(kp) - rank_of(p);
        if (rank_gap > 1 || rank_gap < -1) return false;
        if (!pawn_moves && file_of(r) != (file_of(kp) + file_of(p)) / 2) return false;
    } else if (gap != 1) {
        return false;
    }
    int prom = square_at(file_of(p), 8);
    int n = square_distance(kp - prom) + square_distance(p - prom) + (kp == prom ? 1 : 0);
    if (kp == p + 16) {
        if (file_of(p) == 0) return false;
        n += 1;
    }
    if (file_of(r) != file_of(p) && rank_of(r) != 8) n -= 1;
    if (pawn_moves) n -= 1;
    return n < square_distance(kr - prom);
}

// Rook and pawn against rook: the defending king blocks the pawn or the attacking rook is boxed in.
static bool draw_rook_pawn_rook(const draw_list* list) {
    int ks = list->squares[0], rs = list->squares[1], p = list->squares[2];
    int kw = list->squares[3], rw = list->squares[4];
    int prom = square_at(file_of(p), 8);
    if (kw == prom) return file_of(rw) > file_of(p);
    if (file_of(kw) == file_of(p) && rank_of(kw) > rank_of(p)) return true;
    if (rs == prom && rank_of(p) == 7 && (kw == G7 || kw == H7) && file_of(rw) == file_of(p)) {
        return square_distance(ks - p) > (rank_of(rw) <= 3 ? 1 : 2);
    }
    return false;
}

// True when the rule of the material signature recognises the position as drawish for both sides.
static bool draw_by_signature(const board_state* board, int kind) {
    draw_list list;
    int strong = board->pawn_list_len[WHITE] > 0 ? WHITE : BLACK;
    switch (kind) {
    case ENDING_KPKQ:
    case ENDING_KQKP:
        draw_list_build(board, strong, &list);
        return draw_queen_pawn(&list);
    case ENDING_KPKR:
    case ENDING_KRKP:
        draw_list_build(board, strong, &list);
        return draw_rook_pawn(&list);
    case ENDING_KPKB:
    case ENDING_KBKP:
        draw_list_build(board, strong, &list);
        return bishop_covers_path(list.squares[1], list.squares[3], list.squares[2]);
    case ENDING_KPKN:
    case ENDING_KNKP:
        draw_list_build(board, strong, &list);
        return knight_covers_path(list.squares[1], list.squares[3]);
    case ENDING_KNPK:
    case ENDING_KKNP:
        draw_list_build(board, strong, &list);
        return list.squares[2] == A7 && square_distance(list.squares[3] - A8) <= 1;
    case ENDING_KRPKR:
    case ENDING_KRKRP:
        draw_list_build(board, strong, &list);
        return draw_rook_pawn_rook(&list);
    case ENDING_KBPKB:
    case ENDING_KBKBP:
        draw_list_build(board, strong, &list);
        return square_colour(list.squares[1]) != square_colour(list.squares[4]) &&
               bishop_covers_path(list.squares[2], list.squares[4], list.squares[3]);
    default:
        return false;
    }
}

// Lowers the scale factors (never raises them) by the side rules, then by the signature rules.
void eval_scale_draws(const board_state* board, const material_entry* material, const pawn_entry* pawns,
                      int scale[2]) {
    // Most positions have neither a side rule's material nor a recognised signature.
    const int side_rules = SIDE_PAWNS_BISHOPS | SIDE_PAWNS_ONE_BISHOP | SIDE_KNIGHT_PAWN;
    if (((material->side_flags[WHITE] | material->side_flags[BLACK]) & side_rules) == 0 &&
        material->endgame_kind == ENDING_NONE) {
        return;
    }
    for (int me = 0; me < 2; me++) {
        int opp = me ^ 1;
        int flags = material->side_flags[me];
        int s = pawns->single_file_square[me];
        int enemy_king = board->piece_list[opp][0];
        if ((flags & SIDE_PAWNS_BISHOPS) && s != 0 && (square_file(s) == FILE_A || square_file(s) == FILE_H)) {
            int prom = (me == WHITE ? 0xB0 : 0x40) | square_file(s);
            if (square_distance(enemy_king - prom) <= 1 && !has_bishop_on_colour(board, me, square_colour(prom))) {
                scale[me] = 0;
            }
        }
        if ((flags & SIDE_PAWNS_ONE_BISHOP) && s != 0) {
            if (square_file(enemy_king) == square_file(s) && relative_rank(enemy_king, me) > relative_rank(s, me) &&
                !has_bishop_on_colour(board, me, square_colour(enemy_king)) && scale[me] > 1) {
                scale[me] = 1;
            }
        }
        if (flags & SIDE_KNIGHT_PAWN) {
            int p = board->pawn_list[me][0];
            if (square_file(enemy_king) == square_file(p) && relative_rank(enemy_king, me) > relative_rank(p, me) &&
                relative_rank(p, me) <= RELATIVE_RANK_6 && scale[me] > 1) {
                scale[me] = 1;
            }
        }
    }
    if (draw_by_signature(board, material->endgame_kind)) {
        for (int c = 0; c < 2; c++) {
            if (scale[c] > 1) scale[c] = 1;
        }
    }
}

// King and pawn against king (normalised squares; mover 0 = the pawn side is to move).
bool draw_king_pawn(int pawn, int strong_king, int weak_king, int mover) {
    bool pawn_moves = mover == 0;
    int rank = rank_of(pawn);
    bool behind = strong_king == pawn - 15 || strong_king == pawn - 17;
    bool beside = strong_king == pawn - 1 || strong_king == pawn + 1;
    if (weak_king == pawn + 16) {
        if (rank <= 6) return true;
        if (pawn_moves) {
            if (behind) return true;
        } else if (!behind) {
            return true;
        }
    } else if (weak_king == pawn + 32) {
        if (rank <= 5) return true;
        if (!pawn_moves) return true;
        if (!beside) return true;
    } else if (beside) {
        if (weak_king == strong_king + 32 && pawn_moves) return true;
    } else if (strong_king == pawn + 15 || strong_king == pawn + 16 || strong_king == pawn + 17) {
        if (rank <= 4 && weak_king == strong_king + 32 && pawn_moves) return true;
    }
    if (file_of(pawn) != 0) return false;
    if (square_distance(weak_king - A8) <= 1) return true;
    // A king on the rook file in front of its pawn is shut in by a defender on the c-file;
    // from behind the pawn it is not, and the pawn may simply run.
    if (file_of(strong_king) == 0 && rank_of(strong_king) > rank) {
        int r = rank == 2 ? 3 : rank;
        return file_of(weak_king) == 2 && rank_of(weak_king) > r;
    }
    return false;
}

// True for the dead draws of at most four men that the search may score without searching.
bool eval_known_draw(const board_state* board) {
    if (board->total_count > 4) return false;
    material_entry material;
    material_probe(board, &material);
    if ((material.draw_flags & DRAW_RECOGNIZABLE) == 0) return false;
    draw_list list;
    int strong = board->pawn_list_len[WHITE] > 0 ? WHITE : BLACK;
    switch (material.endgame_kind) {
    case ENDING_KK:
    case ENDING_KBK:
    case ENDING_KKB:
    case ENDING_KNK:
    case ENDING_KKN:
        return true;
    case ENDING_KPK:
    case ENDING_KKP:
        draw_list_build(board, strong, &list);
        return draw_king_pawn(list.squares[1], list.squares[0], list.squares[2], list.side_to_move);
    case ENDING_KBKB:
        return square_colour(board->piece_list[WHITE][1]) == square_colour(board->piece_list[BLACK][1]);
    case ENDING_KBPK:
    case ENDING_KKBP:
        draw_list_build(board, strong, &list);
        return file_of(list.squares[2]) == 0 && square_distance(list.squares[3] - A8) <= 1 &&
               square_colour(list.squares[1]) != square_colour(A8);
    default:
        return false;
    }
}
