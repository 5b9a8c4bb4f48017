// The PGN reader: one pass over the bytes with a small buffer, so a file of any size costs
// the memory of one game.
#include "book/pgn.h"

#include <cerrno>
#include <cstring>

namespace {

const int END = -1;
const size_t BUFFER_SIZE = 1 << 16;

// Longest move text and tag value kept: a file of garbage costs no more than a game.
const size_t TOKEN_LIMIT = 64;
const size_t VALUE_LIMIT = 4096;

int next_char(pgn_reader* reader) {
    if (reader->pushed_count > 0) return reader->pushed[--reader->pushed_count];
    if (reader->pos == reader->filled) {
        if (reader->failed || reader->file == nullptr) return END;
        reader->filled = fread(reader->buffer.data(), 1, BUFFER_SIZE, reader->file);
        reader->pos = 0;
        if (reader->filled == 0) {
            if (ferror(reader->file)) {
                reader->failed = true;
                reader->error_number = errno;
            }
            return END;
        }
    }
    return reader->buffer[reader->pos++];
}

void give_back(pgn_reader* reader, int c) {
    if (c != END && reader->pushed_count < 2) reader->pushed[reader->pushed_count++] = c;
}

// Counts the line ends it passes.
int next_counted(pgn_reader* reader) {
    int c = next_char(reader);
    if (c == '\n') {
        reader->line++;
        reader->line_start = true;
    }
    return c;
}

void skip_line(pgn_reader* reader) {
    int c;
    do c = next_counted(reader);
    while (c != '\n' && c != END);
}

// The next character inside a comment or variation, or END at a line that begins with "[" and a
// capital letter: the tags of the next game, which an unclosed comment must not swallow (both
// characters are left to be read again).
int next_in_comment(pgn_reader* reader) {
    bool at_line_start = reader->line_start;
    int c = next_counted(reader);
    if (c != '\n') reader->line_start = false;
    if (at_line_start && c == '[') {
        int next = next_char(reader);
        give_back(reader, next);
        if (next >= 'A' && next <= 'Z') {
            give_back(reader, c);
            reader->line_start = true;
            return END;
        }
    }
    return c;
}

void skip_brace_comment(pgn_reader* reader) {
    int c;
    do c = next_in_comment(reader);
    while (c != '}' && c != END);
}

// A variation with the variations, comments and escape lines inside it.
void skip_variation(pgn_reader* reader) {
    int depth = 1;
    while (depth > 0) {
        int c = next_in_comment(reader);
        if (c == END) return;
        if (c == '(') depth++;
        if (c == ')') depth--;
        if (c == '{') skip_brace_comment(reader);
        if (c == ';') skip_line(reader);
    }
}

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// A tag pair after its "[": name, quoted value with \" and \\ escapes, up to "]". A pair
// that breaks off at the end of its line is read as far as it goes.
void read_tag(pgn_reader* reader, pgn_tag* tag) {
    tag->name.clear();
    tag->value.clear();
    int c = next_counted(reader);
    while (c == ' ' || c == '\t') c = next_counted(reader);
    while (c != END && !is_space(c) && c != '"' && c != ']') {
        if (tag->name.size() < TOKEN_LIMIT) tag->name.push_back((char)c);
        c = next_counted(reader);
    }
    while (c == ' ' || c == '\t') c = next_counted(reader);
    if (c == '"') {
        for (c = next_counted(reader); c != END && c != '"' && c != '\n'; c = next_counted(reader)) {
            if (c == '\\') {
                int escaped = next_counted(reader);
                if (escaped == '"' || escaped == '\\') {
                    c = escaped;
                } else {
                    give_back(reader, escaped);
                }
            }
            if (tag->value.size() < VALUE_LIMIT) tag->value.push_back((char)c);
        }
        if (c == '"') c = next_counted(reader);
    }
    while (c != END && c != ']' && c != '\n') c = next_counted(reader);
}

bool has_tag(const pgn_game* game, const std::string& name) {
    for (const pgn_tag& tag : game->tags) {
        if (tag.name == name) return true;
    }
    return false;
}

bool result_token(const std::string& token, pgn_outcome* outcome) {
    if (token == "1-0") {
        *outcome = PGN_WHITE_WINS;
    } else if (token == "0-1") {
        *outcome = PGN_BLACK_WINS;
    } else if (token == "1/2-1/2" || token == "\xC2\xBD-\xC2\xBD") {
        *outcome = PGN_DRAW;
    } else {
        return false;
    }
    return true;
}

// Annotation glyphs some programs write as words of their own.
bool glyph_token(const std::string& token) {
    static const char* const GLYPHS[] = {"+-", "-+", "+=", "=+", "=", "+/-", "-/+", "+/=", "=/+", "e.p.", "ep", "N"};
    if (token.find_first_not_of("!?") == std::string::npos) return true;
    for (const char* glyph : GLYPHS) {
        if (token == glyph) return true;
    }
    return false;
}

pgn_outcome tag_outcome(const pgn_game* game) {
    const char* result = pgn_tag_value(game, "Result");
    pgn_outcome outcome = PGN_UNKNOWN;
    if (result != nullptr) result_token(result, &outcome);
    return outcome;
}

}  // namespace

bool pgn_open(pgn_reader* reader, const char* path) {
    reader->file = fopen(path, "rb");
    if (reader->file == nullptr) return false;
    reader->buffer.assign(BUFFER_SIZE, 0);
    reader->filled = reader->pos = 0;
    reader->pushed_count = 0;
    reader->move_limit = (size_t)-1;
    reader->line = 1;
    reader->line_start = true;
    reader->failed = false;
    reader->error_number = 0;
    reader->games = 0;
    reader->has_pending_tag = false;
    return true;
}

void pgn_close(pgn_reader* reader) {
    if (reader->file != nullptr) fclose(reader->file);
    reader->file = nullptr;
}

const char* pgn_tag_value(const pgn_game* game, const char* name) {
    for (const pgn_tag& tag : game->tags) {
        if (tag.name == name) return tag.value.c_str();
    }
    return nullptr;
}

bool pgn_read_game(pgn_reader* reader, pgn_game* game) {
    game->tags.clear();
    game->moves.clear();
    game->outcome = PGN_UNKNOWN;
    game->first_line = reader->line;
    bool started = false;
    bool in_moves = false;
    if (reader->has_pending_tag) {
        game->tags.push_back(reader->pending_tag);
        reader->has_pending_tag = false;
        started = true;
    }
    std::string token;
    for (;;) {
        bool at_line_start = reader->line_start;
        int c = next_counted(reader);
        if (c == END) break;
        if (c != '\n') reader->line_start = false;
        if (is_space(c) || c == '\0') continue;
        if (at_line_start && c == '%') {
            skip_line(reader);
            continue;
        }
        if (c == 0xEF) {
            // A byte-order mark, at the start of a file or of a file appended to another.
            int second = next_char(reader);
            if (second == 0xBB) {
                int third = next_char(reader);
                if (third == 0xBF) continue;
                give_back(reader, third);
                give_back(reader, second);
            } else {
                give_back(reader, second);
            }
        }
        if (!started) game->first_line = reader->line;
        if (c == '[') {
            if (started && in_moves) {
                // A game without a termination marker ends where the next one's tags begin.
                give_back(reader, c);
                reader->line_start = at_line_start;
                break;
            }
            pgn_tag tag;
            read_tag(reader, &tag);
            if (started && has_tag(game, tag.name)) {
                // A game of tags alone: the repeated name begins the next game.
                reader->pending_tag = tag;
                reader->has_pending_tag = true;
                break;
            }
            game->tags.push_back(tag);
            started = true;
            continue;
        }
        if (c == '{') {
            skip_brace_comment(reader);
            continue;
        }
        if (c == ';') {
            skip_line(reader);
            continue;
        }
        if (c == '(') {
            skip_variation(reader);
            continue;
        }
        if (c == ')' || c == '}' || c == ']') continue;
        if (c == '$') {
            do c = next_char(reader);
            while (c >= '0' && c <= '9');
            give_back(reader, c);
            continue;
        }
        if (c == '<') {
            do c = next_counted(reader);
            while (c != '>' && c != END);
            continue;
        }
        started = true;
        in_moves = true;
        if (c == '*') {
            game->outcome = PGN_UNKNOWN;
            reader->games++;
            game->number = reader->games;
            return true;
        }
        // Any other character that cannot begin a move (a stray quote) is passed over, so every
        // turn of this loop reads at least one character.
        if (c == '"') continue;
        token.clear();
        while (c != END && c != '\0' && !is_space(c) && strchr("{}()[];$*\"<", c) == nullptr) {
            if (token.size() < TOKEN_LIMIT) token.push_back((char)c);
            c = next_char(reader);
        }
        give_back(reader, c);
        pgn_outcome outcome;
        if (result_token(token, &outcome)) {
            game->outcome = outcome;
            reader->games++;
            game->number = reader->games;
            return true;
        }
        // A move number with one dot or three, alone or written against its move.
        size_t digits = 0;
        while (digits < token.size() && token[digits] >= '0' && token[digits] <= '9') digits++;
        if (digits == token.size()) continue;
        if (digits > 0 && token[digits] == '.') {
            size_t dots = digits;
            while (dots < token.size() && token[dots] == '.') dots++;
            token.erase(0, dots);
            if (token.empty()) continue;
        }
        if (token.find_first_not_of('.') == std::string::npos) continue;
        if (glyph_token(token)) continue;
        if (game->moves.size() < reader->move_limit) game->moves.push_back(token);
    }
    if (!started) return false;
    game->outcome = tag_outcome(game);
    reader->games++;
    game->number = reader->games;
    return true;
}

std::string pgn_text_utf8(const std::string& text) {
    // Valid UTF-8 is kept as it is.
    bool valid = true;
    for (size_t i = 0; i < text.size() && valid;) {
        unsigned char c = (unsigned char)text[i];
        size_t more = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 4;
        if (more == 4 || i + more >= text.size() + (more == 0 ? 1 : 0)) {
            valid = false;
            break;
        }
        for (size_t k = 1; k <= more; k++) {
            if (((unsigned char)text[i + k] >> 6) != 2) valid = false;
        }
        i += more + 1;
    }
    if (valid) return text;
    std::string out;
    for (char ch : text) {
        unsigned char c = (unsigned char)ch;
        if (c < 0x80) {
            out.push_back(ch);
        } else {
            out.push_back((char)(0xC0 | (c >> 6)));
            out.push_back((char)(0x80 | (c & 0x3F)));
        }
    }
    return out;
}
