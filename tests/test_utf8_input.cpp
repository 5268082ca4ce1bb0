// The message line under a UTF-8 locale: messages, notices, questions and
// typed answers take the cells the terminal gives each character, are cut
// between characters, show bytes that make none in their hex form, and the
// answer's cursor and editing keys go by whole characters. Without the
// locale every byte keeps its cell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats.h"
#include "harness.h"
#include "input.h"
#include "records.h"
#include "terminal.h"

namespace {

const std::string E_ACUTE = "\xc3\xa9";    // é, one cell
const std::string NICHI = "\xe6\x97\xa5";  // 日, two cells
const std::string HON = "\xe6\x9c\xac";    // 本, two cells
const std::string ACUTE = "\xcc\x81";      // a combining acute, no cell
const std::string LEFT = "\x1b[D", RIGHT = "\x1b[C", HOME = "\x1b[H", END = "\x1b[F", DEL = "\x1b[3~";
const std::string UP = "\x1b[A";
const std::string PROMPT = "Which file [ESC]:";  // the answer goes at column 26

std::string times(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

void ask_at_26() {
    user_msg(0, PROMPT.c_str());
    tbgetstr(pbot, 26, H_FILE, NAME_MAX_ANSWER);
}

// Types keys into the question asked at column 26, leaving it waiting:
// what the row shows from there, and the cursor's column.
void expect_typed(const std::vector<std::string>& typed, const std::string& shown, int cursor) {
    harness_start();
    term.utf8 = 1;
    for (const std::string& k : typed) key(k);
    EXPECT_FALSE(run_fn(ask_at_26));
    EXPECT_EQ(row(24), PROMPT + std::string(26 - PROMPT.size(), ' ') + shown);
    EXPECT_EQ(cursor_col(), cursor);
}

// What run_fn's functions take; it takes no closures.
std::string text_arg;
int key_got;

}  // namespace

// A message takes one cell for most characters, two for a wide one, none
// for a mark; a byte that makes no character shows as "<ff>" against the
// message's reverse video. Without the locale each byte is a cell of its
// glyph.
TEST(Utf8Message, AMessageTakesTheCellsOfItsCharacters) {
    const struct {
        const char* name;
        int utf8;
        std::string text;
        std::string shown;  // row 24
        int cells;          // the cursor's column behind it
        int plain_at;       // a column shown plain inside the message, -1 for none
    } cases[] = {
        {"accents", 1, "caf" + E_ACUTE + " na" + "\xc3\xaf" + "ve", "caf\u00e9 na\u00efve", 10, -1},
        {"wide", 1, NICHI + HON + " end", "\u65e5\u672c end", 8, -1},
        {"combining mark", 1, "e" + ACUTE + "x", "ex", 2, -1},
        {"invalid byte", 1, "bad \xff name", "bad <ff> name", 13, 5},
        {"cut sequence", 1,
         "a\xe6\x97"
         "b",
         "a<e6><97>b", 10, 1},
        {"C1 control in UTF-8", 1,
         "a\xc2\x9b"
         "b",
         "a<9b>b", 6, 2},
        {"C locale: a byte a cell", 0, "caf" + E_ACUTE, "caf\u251c\u2310", 5, -1},
        {"C locale: wide", 0, NICHI, "\u00b5\u00f9\u00d1", 3, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        harness_start();
        term.utf8 = c.utf8;
        user_msg(0, c.text.c_str());
        term_flush();
        EXPECT_EQ(row(24), c.shown);
        // Sent as itself only when every byte of it makes a character to show.
        bool raw = bytes_written().find(c.text) != std::string::npos;
        EXPECT_EQ(raw, c.utf8 && c.plain_at < 0);
        EXPECT_EQ(cursor_col(), c.cells);
        EXPECT_TRUE(attr(24, 0).reverse);
        if (c.plain_at >= 0) {
            EXPECT_FALSE(attr(24, c.plain_at).reverse);
        }
        // Drawn again from what the line holds after a change of size.
        resize(25, 70);
        keys("q");
        EXPECT_TRUE(run_fn([] { key_got = get_key(); }));
        EXPECT_EQ(key_got, 'q');
        EXPECT_EQ(row(24), c.shown);
        if (c.plain_at >= 0) {
            EXPECT_FALSE(attr(24, c.plain_at).reverse);
        }
        EXPECT_TRUE(attr(24, 0).reverse);
    }
}

// Nothing goes past the last column, and a wide character that would stand
// half in it is left out, never sent to wrap.
TEST(Utf8Message, AWideCharacterAtTheRightEdgeIsLeftOut) {
    harness_start(25, 20);
    term.utf8 = 1;
    user_msg(0, (std::string(18, 'x') + NICHI).c_str());
    term_flush();
    EXPECT_EQ(row(24), std::string(18, 'x') + "\u65e5");
    harness_start(25, 20);
    term.utf8 = 1;
    user_msg(0, (std::string(19, 'x') + NICHI + "y").c_str());
    term_flush();
    EXPECT_EQ(row(24), std::string(19, 'x'));
    EXPECT_EQ(row(23), "");
}

// A notice is cut to its room in cells, between characters.
TEST(Utf8Message, ANoticeIsCutToItsCells) {
    const struct {
        const char* name;
        int utf8;
        std::string text;
        std::string shown;
    } cases[] = {
        {"accents", 1, times(E_ACUTE, 80), times("\u00e9", 67) + " [hit a key]"},
        {"wide: no half at the cut", 1, times(NICHI, 40), times("\u65e5", 33) + " [hit a key]"},
        {"invalid bytes: their forms count", 1, times("\xff", 20), times("<ff>", 16) + " [hit a key]"},
        {"C locale: bytes", 0, times(E_ACUTE, 40), times("\u251c\u2310", 33) + "\u251c [hit a key]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        harness_start(25, 100);
        term.utf8 = c.utf8;
        text_arg = c.text;
        EXPECT_FALSE(run_fn([] { promptw(0, text_arg.c_str()); }));
        EXPECT_EQ(row(24), c.shown);
    }
}

// A file name too long for a notice loses its start, cut between characters,
// and the words after it stay whole; the room is counted in cells.
TEST(Utf8Message, ALongNameIsCutToFitOnACharacterBoundary) {
    const std::string after = " changed on disk";
    const struct {
        const char* name;
        int utf8;
        std::string file;
        std::string shown;  // the notice
    } cases[] = {
        {"wide", 1, "/tmp/" + times(NICHI, 60), "..." + times("\u65e5", 24) + after},
        {"wide, odd room", 1, "/tmp/" + times(NICHI, 60) + "x", "..." + times("\u65e5", 23) + "x" + after},
        {"accents", 1, times("d" + E_ACUTE, 40), "..." + times("d\u00e9", 24) + after},
        {"combining marks go with their letter", 1, times("e" + ACUTE, 60), "..." + times("e", 48) + after},
        {"invalid byte", 1, times("\xff", 20), "..." + times("<ff>", 12) + after},
        {"short: whole", 1, NICHI + ".txt", "\u65e5.txt" + after},
        {"C locale: bytes", 0, "/tmp/" + times("ab", 40), "..." + times("ab", 24) + after},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        harness_start(25, 100);
        term.utf8 = c.utf8;
        text_arg = naming("", c.file, after, NOTICE_ROOM);
        EXPECT_FALSE(run_fn([] { promptw(0, text_arg.c_str()); }));
        EXPECT_EQ(row(24), c.shown + " [hit a key]");
    }
}

// Each key is one key as the terminal sends it: a UTF-8 character comes
// whole. The cursor stands on the first cell of its character, and the
// editing keys go by whole characters.
TEST(Utf8Answer, TypedCharactersTakeTheirCellsAndEditWhole) {
    struct answer_case {
        const char* name;
        std::vector<std::string> keys;
        std::string ans;
        std::string shown;  // from column 26 on
        int cursor;         // its column before Enter
    };
    // clang-format off
    const answer_case cases[] = {
        {"accent", {"caf", E_ACUTE}, "caf" + E_ACUTE, "caf\u00e9", 30},
        {"wide", {NICHI, HON}, NICHI + HON, "\u65e5\u672c", 30},
        {"mark joins the letter", {"e", ACUTE, "x"}, "e" + ACUTE + "x", "ex", 28},
        {"left over a wide character", {NICHI, HON, LEFT}, NICHI + HON, "\u65e5\u672c", 28},
        {"insert before a wide character", {NICHI, HON, LEFT, "x"}, NICHI + "x" + HON, "\u65e5x\u672c", 29},
        {"right over a wide character", {NICHI, HON, HOME, RIGHT}, NICHI + HON, "\u65e5\u672c", 28},
        {"left over a mark's letter", {"e", ACUTE, LEFT, "a"}, "ae" + ACUTE, "ae", 27},
        {"backspace takes a wide character", {"a", NICHI, "\x7f"}, "a", "a", 27},
        {"backspace takes a letter with its mark", {"a", "e", ACUTE, "\x7f"}, "a", "a", 27},
        {"backspace in the middle", {E_ACUTE, NICHI, "x", LEFT, "\x7f"}, E_ACUTE + "x", "\u00e9x", 27},
        {"delete a wide character", {NICHI, HON, HOME, DEL}, HON, "\u672c", 26},
        {"end behind the last", {NICHI, E_ACUTE, HOME, END}, NICHI + E_ACUTE, "\u65e5\u00e9", 29},
    };
    // clang-format on
    for (const answer_case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_typed(c.keys, c.shown, c.cursor);
        EXPECT_EQ(bells(), 0);
        harness_start();
        term.utf8 = 1;
        for (const std::string& k : c.keys) key(k);
        key("\r");
        EXPECT_TRUE(run_fn(ask_at_26));
        EXPECT_EQ(std::string(ans), c.ans);
    }
}

// An answer recalled from the history may hold bytes that make no
// character (a name read from the disk): they show in their hex form, the
// cursor steps over the form whole, and Backspace takes exactly that byte.
TEST(Utf8Answer, ABytesHexFormIsOneCharacterOfTheAnswer) {
    const struct {
        std::vector<std::string> keys;  // after Up
        int cursor;
    } moves[] = {
        {{}, 32},
        {{LEFT}, 31},
        {{LEFT, LEFT}, 27},
        {{HOME, RIGHT, RIGHT}, 31},
    };
    // The answer "a", 0xff, "b" recalled into a fresh question.
    auto recall = [] {
        harness_start();
        term.utf8 = 1;
        remember_answer(H_FILE,
                        "a\xff"
                        "b");
        key(UP);
    };
    for (const auto& m : moves) {
        SCOPED_TRACE(m.cursor);
        recall();
        for (const std::string& k : m.keys) key(k);
        EXPECT_FALSE(run_fn(ask_at_26));
        EXPECT_EQ(row(24), PROMPT + "         a<ff>b");
        EXPECT_NE(attr(24, 27).reverse, attr(24, 26).reverse);
        EXPECT_EQ(cursor_col(), m.cursor);
    }
    // The answer recalled, and Backspace behind its hex form.
    auto take_the_byte_back = [&recall] {
        recall();
        key(LEFT);
        key("\x7f");
    };
    take_the_byte_back();
    EXPECT_FALSE(run_fn(ask_at_26));
    EXPECT_EQ(row(24), PROMPT + "         ab");
    take_the_byte_back();
    key("\r");
    EXPECT_TRUE(run_fn(ask_at_26));
    EXPECT_EQ(std::string(ans), "ab");
}

// An answer wider than its room scrolls along the row by whole characters:
// never half a wide character at either end, the cursor behind the last.
TEST(Utf8Answer, AWideAnswerScrollsByWholeCharacters) {
    const struct {
        const char* name;
        std::vector<std::string> keys;
        std::string shown;  // from column 26 on (54 cells of room)
        int cursor;
    } cases[] = {
        {"fits", std::vector<std::string>(26, NICHI), times("\u65e5", 26), 78},
        {"one more: the first goes", std::vector<std::string>(27, NICHI), times("\u65e5", 26), 78},
        {"taken back: the start comes again",
         [] {
             std::vector<std::string> k(27, NICHI);
             k.push_back("\x7f");
             return k;
         }(),
         times("\u65e5", 26), 78},
        {"an odd cell before: the cut still falls between characters",
         [] {
             std::vector<std::string> k(1, "x");
             for (int i = 0; i < 30; ++i) k.push_back(NICHI);
             return k;
         }(),
         times("\u65e5", 26), 78},
        {"home: the start in view",
         [] {
             std::vector<std::string> k(30, NICHI);
             k.push_back(HOME);
             return k;
         }(),
         times("\u65e5", 27), 26},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_typed(c.keys, c.shown, c.cursor);
    }
}

// A character is refused whole, with one bell, when all its bytes do not fit
// in the answer; nothing of it goes in.
TEST(Utf8Answer, ACharacterBeyondTheLimitIsRefusedWhole) {
    harness_start(25, 132);
    term.utf8 = 1;
    keys(std::string(97, 'x'));
    key(NICHI);
    key(E_ACUTE);
    keys("\r");
    EXPECT_TRUE(run_fn([] { tbgetstr(pbot, 0, H_LINE); }));
    EXPECT_EQ(std::string(ans), std::string(97, 'x') + E_ACUTE);
    EXPECT_EQ(bells(), 1);
}

// A standing text (the status line) with wide characters: what changed is
// written, and the characters before it are not sent again.
TEST(Utf8Message, TheStatusLineIsWrittenWhereItChangedInCells) {
    harness_start();
    term.utf8 = 1;
    standing_msg(("FILE:" + NICHI + HON + ".txt  COL:5").c_str());
    term_flush();
    EXPECT_EQ(row(24), "FILE:\u65e5\u672c.txt  COL:5");
    bytes_reset();
    standing_msg(("FILE:" + NICHI + HON + ".txt  COL:12").c_str());
    term_flush();
    EXPECT_EQ(row(24), "FILE:\u65e5\u672c.txt  COL:12");
    EXPECT_EQ(bytes_written().find(NICHI), std::string::npos) << bytes_written();
    EXPECT_NE(bytes_written().find("12"), std::string::npos);
    // A shorter name moves everything after it: the old cells past it go.
    standing_msg(("FILE:" + NICHI + ".txt  COL:12").c_str());
    term_flush();
    EXPECT_EQ(row(24), "FILE:\u65e5.txt  COL:12");
    standing_msg("FILE:a.txt");
    term_flush();
    EXPECT_EQ(row(24), "FILE:a.txt");
}

// A question wider than the line shows its end, counted in cells.
TEST(Utf8Message, AWideQuestionShowsItsEndInCells) {
    harness_start(25, 30);
    term.utf8 = 1;
    text_arg = times(NICHI, 20) + " exists. Overwrite [N]?";
    EXPECT_FALSE(run_fn([] { yes_no(0, text_arg.c_str()); }));
    // 28 cells: a second wide character would make 30.
    EXPECT_EQ(row(24), "...\u65e5 exists. Overwrite [N]?");
}

// The buffer list shows the first part of each buffer's line in 20 cells,
// cut between characters, so the names after it line up.
TEST(Utf8Message, TheBufferListCutsTheLineInCells) {
    const struct {
        std::string line;
        std::string part;  // as shown, 20 cells
    } cases[] = {
        {times(NICHI, 15), times("\u65e5", 10)},
        {"a" + times(NICHI, 15), "a" + times("\u65e5", 9) + " "},
        {times("caf" + E_ACUTE, 8), "caf\u00e9caf\u00e9caf\u00e9caf\u00e9caf\u00e9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part);
        harness_start();
        term.utf8 = 1;
        harness_buffer({c.line});
        keys(" X");
        run();
        EXPECT_EQ(row(4), "   1     1     1   0   0  " + c.part + "  SCRATCH2");
    }
}

// The incremental search's field shows the string in cells: a wide string
// longer than its room scrolls by whole characters, and "Sorry" stands
// where it fits behind it.
TEST(Utf8Answer, TheSearchFieldShowsItsStringInCells) {
    for (bool unmatched : {false, true}) {
        SCOPED_TRACE(unmatched ? "then a character that matches nothing" : "matching");
        harness_start(25, 40);
        term.utf8 = 1;
        harness_buffer({"start", times(NICHI, 30)});
        keys("/");
        for (int i = 0; i < 15; ++i) key(NICHI);
        if (unmatched) key(E_ACUTE);
        run();
        std::string shown = row(24);
        if (!unmatched) {
            // 22 cells of room behind "Searching For:": ten wide characters
            // and the cell the cursor stands on after them.
            EXPECT_EQ(shown, "    Searching For:" + times("\u65e5", 10));
            continue;
        }
        // The notice takes the last 16 cells but one: a third wide character
        // would reach into it, so a blank stands in its place.
        EXPECT_EQ(shown, "    Searching For:" + times("\u65e5", 2) + " Sorry. No Match.");
    }
}

// The substitute's first question names the word under the cursor; the
// answer starts in the cell after the question, however wide the word.
TEST(Utf8Answer, TheSubstituteQuestionCountsTheWordsCells) {
    harness_start();
    term.utf8 = 1;
    harness_buffer({NICHI + HON + " x"});
    keys("S");
    run();
    EXPECT_EQ(row(24), "Change from [\u65e5\u672c]:");
    EXPECT_EQ(cursor_col(), 20);
    keys("\x1b");
    run();
}
