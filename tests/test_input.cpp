// The message line and the key reader: messages, notices, menu prompts,
// questions, typed answers, the recording and replay of the 'e' key, and the
// keys typed ahead while a command runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "input.h"
#include "records.h"
#include "terminal.h"

namespace {

std::vector<std::string> numbered(int n) {
    std::vector<std::string> lines;
    for (int i = 1; i <= n; ++i) lines.push_back("line " + std::to_string(i));
    return lines;
}

// Puts keys into the recording as if they had been trained.
void recorded(const std::vector<int>& k) {
    for (size_t i = 0; i < k.size(); ++i) key_stack[i] = k[i];
    key_cnt = static_cast<int>(k.size());
}

// What the functions run under run_fn take and give; run_fn takes no closures.
int result;
int dflt_arg;
std::vector<int> got;
const std::string long_text(120, 'n');

// ---- messages ----

TEST(MessageLine, MessageIsReverseVideoAndKeepsTheLeftColumns) {
    harness_start();
    harness_buffer(numbered(3));
    user_msg(0, "0123456789");
    user_msg(4, "abc");
    term_flush();
    EXPECT_EQ(row(24), "0123abc");
    EXPECT_TRUE(attr(24, 4).reverse);
    EXPECT_FALSE(attr(24, 7).reverse);
    EXPECT_EQ(cursor_col(), 7);
    EXPECT_EQ(showing_user_msg, 1);

    sx = 2;
    sy = 1;
    clear_user_msg();
    term_flush();
    EXPECT_EQ(row(24), "");
    EXPECT_EQ(showing_user_msg, 0);
    EXPECT_EQ(cursor_row(), 1);
    EXPECT_EQ(cursor_col(), 2);
}

TEST(MessageLine, OddBytesInAMessageStayOnTheLine) {
    harness_start();
    user_msg(0, "Can't open \x1b[2Jname");
    term_flush();
    EXPECT_EQ(row(24), "Can't open \u2190[2Jname");
}

TEST(MessageLine, MessageIsClearedByTheNextKeyWhichStillActs) {
    harness_start();
    harness_buffer(numbered(5));
    user_msg(0, "hello");
    keys("j");
    run();
    EXPECT_TRUE(message_line_free()) << row(24);
    EXPECT_EQ(on_lnum, 1);
}

// ---- notices and menu prompts ----

TEST(MessageLine, NoticeAsksForAKeyWithTheBell) {
    harness_start();
    harness_buffer(numbered(3));
    EXPECT_FALSE(run_fn([] { result = promptw(0, "Sorry, nothing here"); }));
    EXPECT_EQ(row(24), "Sorry, nothing here [hit a key]");
    EXPECT_EQ(bells(), 1);
    EXPECT_TRUE(attr(24, 0).reverse);

    keys("q");
    EXPECT_TRUE(run_fn([] { result = promptw(0, "Sorry, nothing here"); }));
    EXPECT_EQ(result, 'q');
    EXPECT_EQ(row(24), "");
    EXPECT_EQ(bells(), 2);
}

TEST(MessageLine, MenuPromptWaitsOnItsQuestionMark) {
    harness_start();
    EXPECT_FALSE(run_fn(
        [] { promptw(5, "blok-? (Start, End, Box, Norm, Move, Copy, Kill, Unset, Fold, Line <ESC>)"); }));
    EXPECT_EQ(row(24), "blok-? (Start, End, Box, Norm, Move, Copy, Kill, Unset, Fold, Line <ESC>)");
    EXPECT_EQ(cursor_col(), 5);
    EXPECT_EQ(bells(), 0);

    harness_start();
    EXPECT_FALSE(run_fn([] { promptw(80, "Tag key?"); }));
    EXPECT_EQ(cursor_col(), 8);  // right behind the text
}

TEST(MessageLine, OverlongPromptsAreCutToTheirBuffer) {
    harness_start();
    EXPECT_FALSE(run_fn([] { promptw(0, long_text.c_str()); }));
    EXPECT_EQ(row(24), std::string(67, 'n') + " [hit a key]");
    harness_start(25, 100);
    EXPECT_FALSE(run_fn([] { promptw(80, long_text.c_str()); }));
    EXPECT_EQ(row(24), std::string(79, 'n'));
}

TEST(MessageLine, TextsAtAPlacePlainOrReversed) {
    harness_start();
    sx = 0;
    sy = 0;
    at_xy = 1;
    printcr(20, 11, "Reading");
    EXPECT_EQ(at_xy, 0);
    at_xy = 1;
    bprintcr(3, 5, "name\x1b[2J");
    EXPECT_EQ(at_xy, 0);
    put_char_at(7, 9, 'x');
    term_flush();
    EXPECT_EQ(row(11), std::string(20, ' ') + "Reading");
    EXPECT_FALSE(attr(11, 20).reverse);
    EXPECT_EQ(row(5), "   name\u2190[2J");
    EXPECT_TRUE(attr(5, 3).reverse);
    EXPECT_TRUE(attr(5, 10).reverse);
    EXPECT_FALSE(attr(5, 11).reverse);
    EXPECT_EQ(row(7), std::string(9, ' ') + "x");
    EXPECT_FALSE(attr(7, 9).reverse);
}

// ---- questions ----

TEST(Question, DefaultDecidesEveryKeyButTheOtherLetter) {
    struct answer_case {
        int dflt;
        std::string key;
        int yes;
    };
    // clang-format off
    const answer_case cases[] = {
        {1, "\x1b", 1}, {1, "\r", 1}, {1, "x", 1}, {1, "y", 1}, {1, "n", 0}, {1, "N", 0},
        {0, "\x1b", 0}, {0, "\r", 0}, {0, "x", 0}, {0, "n", 0}, {0, "y", 1}, {0, "Y", 1},
    };
    // clang-format on
    for (const answer_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dflt) + " " + c.key);
        harness_start();
        harness_buffer(numbered(3));
        sx = 4;
        dflt_arg = c.dflt;
        key(c.key);
        EXPECT_TRUE(
            run_fn([] { result = yes_no(dflt_arg, "Are you sure you want to kill this buffer? [N]"); }));
        EXPECT_EQ(result, c.yes);
        EXPECT_EQ(row(24), "");
        EXPECT_EQ(cursor_row(), 0);  // back on the editing cursor
        EXPECT_EQ(cursor_col(), 4);
        EXPECT_EQ(at_xy, 0);
        EXPECT_EQ(bells(), 0);
    }
}

TEST(Question, IsShownUntilAnswered) {
    harness_start();
    EXPECT_FALSE(run_fn([] { yes_no(1, "Search by exact word matches? [Y]"); }));
    EXPECT_EQ(row(24), "Search by exact word matches? [Y]");
    EXPECT_EQ(cursor_col(), 33);
}

// A question wider than the screen shows its end, where the answer it wants
// is named; a character at the cut is kept whole.
TEST(Question, WiderThanTheScreenShowsItsEnd) {
    harness_start(25, 40);
    EXPECT_FALSE(run_fn([] {
        yes_no(1, "/a/very/long/directory/name/of/a/file.txt has unsaved changes. Recover [Y]?");
    }));
    EXPECT_EQ(row(24), "...xt has unsaved changes. Recover [Y]?");
}

TEST(Question, WiderThanTheScreenIsCutBetweenCharacters) {
    harness_start(25, 20);
    term.utf8 = 1;
    // The end is measured in cells: the e takes one, so it stays.
    EXPECT_FALSE(run_fn([] { yes_no(1, "xxxxxxxxxx\xc3\xa9yyyyyyyyyy [Y]?"); }));
    EXPECT_EQ(row(24), "...\u00e9yyyyyyyyyy [Y]?");
    // A wide character that would stand half in the room goes whole.
    EXPECT_FALSE(run_fn([] { yes_no(1, "xxxxxxxxxx\xe6\x97\xa5yyyyyyyyyy [Y]?"); }));
    EXPECT_EQ(row(24), "...yyyyyyyyyy [Y]?");
}

// ---- answers ----

void ask_at_26() {
    user_msg(0, "Which line number [ESC]:");
    tbgetstr(pbot, 26, H_LINE);
}

// Each entry of keys is one key as the terminal sends it.
TEST(Answer, TypedKeysMakeTheAnswerAndTheirEcho) {
    struct answer_case {
        std::vector<std::string> keys;
        std::string ans;
        std::string echo;  // the message line from the answer's column on
    };
    // clang-format off
    const answer_case cases[] = {
        {{"a", "b", "c", "\r"}, "abc", "abc"},
        {{"1", "2", "\n"}, "12", "12"},                      // a line feed ends it too
        {{"a", "b", "c", "\x1b"}, "\x1b", "abc"},             // Escape leaves only itself
        {{"a", "b", "\x7f", "c", "\r"}, "ac", "ac"},          // Backspace takes the last back
        {{"\x08", "\r"}, "", ""},                             // nothing to take back
        {{"a", "\x06", "b", "\r"}, "ab", "ab"},              // no character: the bell, nothing stored
    };
    // clang-format on
    for (const answer_case& c : cases) {
        SCOPED_TRACE(c.ans);
        harness_start();
        for (const std::string& k : c.keys) key(k);
        EXPECT_TRUE(run_fn(ask_at_26));
        EXPECT_EQ(std::string(ans), c.ans);
        const std::string prompt = "Which line number [ESC]:";
        EXPECT_EQ(row(24), c.echo.empty() ? prompt : prompt + "  " + c.echo);
        EXPECT_EQ(at_xy, 0);
    }
}

const std::string LEFT = "\x1b[D", RIGHT = "\x1b[C", HOME = "\x1b[H", END = "\x1b[F", DEL = "\x1b[3~";
const std::string UP = "\x1b[A", DOWN = "\x1b[B";

// Left, Right, Home and End move the cursor inside the answer; a character
// goes in, Backspace takes back the one before it and Delete the one under
// it. Moves past either end do nothing.
TEST(Answer, EditingKeysEditWhereTheCursorStands) {
    struct edit_case {
        std::vector<std::string> keys;
        std::string ans;
        int cursor;  // its column before Enter
        int utf8 = 0;
    };
    // clang-format off
    const edit_case cases[] = {
        {{"a", "b", "c", LEFT, LEFT, "X"}, "aXbc", 28},
        {{"a", "b", "c", HOME, "X"}, "Xabc", 27},
        {{"a", "b", "c", HOME, RIGHT, DEL}, "ac", 27},
        {{"a", "b", "c", HOME, END, "d"}, "abcd", 30},
        {{"a", "b", "c", LEFT, "\x7f"}, "ac", 27},
        {{"a", "b", "c", HOME, "\x7f", LEFT, DEL}, "bc", 26},
        {{"a", "b", "c", END, DEL, RIGHT}, "abc", 29},
        {{"a", "b", HOME, LEFT, LEFT, "X", RIGHT, RIGHT, RIGHT, "Y"}, "XabY", 30},
        {{"\xc3\xa9", "x", LEFT, LEFT, "a"}, "a\xc3\xa9x", 27, 1},  // a character of two bytes moves whole
        {{"a", "\xc3\xa9", "x", LEFT, "\x7f"}, "ax", 27, 1},           // and goes whole
        {{"\xc3\xa9", "x", HOME, DEL}, "x", 26, 1},
    };
    // clang-format on
    for (const edit_case& c : cases) {
        SCOPED_TRACE(c.ans);
        harness_start();
        term.utf8 = c.utf8;
        for (const std::string& k : c.keys) key(k);
        EXPECT_FALSE(run_fn(ask_at_26));
        EXPECT_EQ(cursor_col(), c.cursor);
        EXPECT_EQ(bells(), 0);
        harness_start();
        term.utf8 = c.utf8;
        for (const std::string& k : c.keys) key(k);
        key("\r");
        EXPECT_TRUE(run_fn(ask_at_26));
        EXPECT_EQ(std::string(ans), c.ans);
        EXPECT_EQ(row(24), "Which line number [ESC]:  " + c.ans);
    }
}

// Keys that give no character ring the bell and leave the answer as it was:
// control characters, function keys, Page Up and Down, Insert; without a
// UTF-8 locale a code-page character that is no key's code goes in.
TEST(Answer, KeysThatAreNoCharactersRingTheBellAndInsertNothing) {
    const struct {
        std::string key;
        std::string ans;
        int bells;
    } cases[] = {
        // clang-format off
        {"\x06", "ab", 1},     {"\x01", "ab", 1},     {"\t", "ab", 1},       {"\x1bOP", "ab", 1},
        {"\x1b[21~", "ab", 1}, {"\x1b[5~", "ab", 1},  {"\x1b[6~", "ab", 1},  {"\x1b[2~", "ab", 1},
        {UP, "ab", 1},         {DOWN, "ab", 1},       {"\xc3\xa9", "a\x82" "b", 0},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ans + " " + std::to_string(c.key[c.key.size() - 1]));
        harness_start();
        keys("a");
        key(c.key);
        keys("b\r");
        EXPECT_TRUE(run_fn(ask_at_26));
        EXPECT_EQ(std::string(ans), c.ans);
        EXPECT_EQ(bells(), c.bells);
    }
}

// What a history step gives: the keys typed at a prompt of a kind, and the
// answer Enter (or Escape) leaves.
answer_kind kind_arg;
void ask_kind() {
    user_msg(0, "Which line number [ESC]:");
    tbgetstr(pbot, 26, kind_arg);
}

// Up and Down walk the answers given at prompts of the same kind, newest
// first; past the newest stands what was typed. An answer given again moves
// to the newest place; an Escape keeps nothing.
TEST(Answer, UpAndDownWalkAHistoryPerKindOfPrompt) {
    const struct {
        answer_kind kind;
        std::vector<std::string> keys;
        std::string ans;
        int bells;
    } steps[] = {
        {H_LINE, {"1", "2", "\r"}, "12", 0},
        {H_LINE, {"3", "4", "\r"}, "34", 0},
        {H_FILE, {UP, "\r"}, "", 1},  // no file name given yet
        {H_LINE, {UP, "\r"}, "34", 0},
        {H_LINE, {UP, UP, "\r"}, "12", 0},
        {H_LINE, {"5", UP, DOWN, "\r"}, "5", 0},
        {H_LINE, {UP, UP, UP, UP, "\r"}, "34", 1},  // 5, 12, 34, then nothing older
        {H_LINE, {"9", "\x1b"}, "\x1b", 0},
        {H_LINE, {UP, "\r"}, "34", 0},
        {H_LINE, {UP, LEFT, "0", "\r"}, "304", 0},
        {H_LINE, {DOWN, "\r"}, "", 1},
        {H_COMMAND, {"l", "s", "\r"}, "ls", 0},
        {H_FILE, {"a", ".", "c", "\r"}, "a.c", 0},
        {H_COMMAND, {UP, "\r"}, "ls", 0},
        {H_FILE, {UP, "\r"}, "a.c", 0},
        {H_LINE, {UP, UP, "\r"}, "34", 0},
    };
    harness_start();
    for (const auto& s : steps) {
        SCOPED_TRACE(s.ans);
        int bells_before = bells();
        kind_arg = s.kind;
        for (const std::string& k : s.keys) key(k);
        EXPECT_TRUE(run_fn(ask_kind));
        EXPECT_EQ(std::string(ans), s.ans);
        EXPECT_EQ(bells() - bells_before, s.bells);
    }
    EXPECT_EQ(inp.history[H_LINE], (std::vector<std::string>{"12", "5", "304", "34"}));
    EXPECT_EQ(inp.history[H_SEARCH], std::vector<std::string>{});
    harness_start();  // a reset forgets them
    EXPECT_EQ(inp.history[H_LINE], std::vector<std::string>{});
}

// A recalled answer wider than the field shows its end; a shorter one
// recalled after it leaves nothing of it behind.
TEST(Answer, ARecalledAnswerIsDrawnWhole) {
    harness_start();
    remember_answer(H_LINE, std::string(70, 'x'));
    remember_answer(H_LINE, "12");
    key(UP);
    key(UP);
    EXPECT_FALSE(run_fn(ask_at_26));
    EXPECT_EQ(row(24), "Which line number [ESC]:  " + std::string(53, 'x'));
    EXPECT_EQ(cursor_col(), 79);
    harness_start();
    remember_answer(H_LINE, std::string(70, 'x'));
    remember_answer(H_LINE, "12");
    key(UP);
    key(UP);
    key(DOWN);
    key(HOME);
    EXPECT_FALSE(run_fn(ask_at_26));
    EXPECT_EQ(row(24), "Which line number [ESC]:  12");
    EXPECT_EQ(cursor_col(), 26);
}

// The prompts of the key loop keep their answers: at 'g' Up brings back the
// line numbers given, and Up at the '!' prompt with nothing given yet only rings.
TEST(Answer, ThePromptsOfTheEditorKeepTheirAnswers) {
    harness_start();
    harness_buffer(numbered(10));
    keys("g7\r");
    run();
    EXPECT_EQ(on_lnum, 6);
    keys("g1\r");
    run();
    EXPECT_EQ(on_lnum, 0);
    keys("g9");
    key(UP);  // 1 takes the place of the 9 typed, then 7 the place of 1
    key(UP);
    keys("\r");
    run();
    EXPECT_EQ(on_lnum, 6);
    keys("g");
    key(UP);
    keys("\r");
    run();
    EXPECT_EQ(on_lnum, 6);
    EXPECT_EQ(bells(), 0);
    keys("!");
    key(UP);
    run();
    EXPECT_EQ(bells(), 1);
    EXPECT_EQ(row(24).find("\u255a"), std::string::npos) << row(24);
}

// A notice raised while keys of an answer are typed ahead waits for none of
// them: it rings the bell and stands beside the answer.
TEST(Answer, ANoticeAmongTypedAheadKeysEatsNone) {
    harness_start();
    user_msg(0, "Which line number [ESC]:");
    key("xy");
    got.clear();
    EXPECT_FALSE(run_fn([] {
        answer_scope typing;
        got.push_back(get_key());
        got.push_back(promptw(0, "Out of room"));
        got.push_back(get_key());
        got.push_back(get_key());
    }));
    EXPECT_EQ(got, (std::vector<int>{'x', ' ', 'y'}));
    EXPECT_EQ(bells(), 1);
    EXPECT_EQ(row(24), "Which line number [ESC]:" + std::string(26, ' ') + "Out of room");
    harness_start();
    key("x");
    keys("y");
    got.clear();
    EXPECT_TRUE(run_fn([] {
        answer_scope typing;
        got.push_back(get_key());
        got.push_back(promptw(0, "Out of room"));  // nothing typed ahead: it waits
    }));
    EXPECT_EQ(got, (std::vector<int>{'x', 'y'}));
}

TEST(Answer, BackspaceInAnEmptyAnswerBlanksTheFirstColumn) {
    harness_start();
    user_msg(0, "Which line number [ESC]: XYZ");  // something under the field
    keys("\x08");
    EXPECT_FALSE(run_fn([] { tbgetstr(pbot, 25, H_LINE); }));
    EXPECT_EQ(row(24), "Which line number [ESC]:  YZ");
    EXPECT_EQ(cursor_col(), 25);
}

TEST(Answer, AHundredthCharacterIsRefusedWithTheBell) {
    harness_start(25, 132);
    keys(std::string(101, 'x') + "\r");
    EXPECT_TRUE(run_fn([] { tbgetstr(pbot, 0, H_LINE); }));
    EXPECT_EQ(std::string(ans), std::string(99, 'x'));
    EXPECT_EQ(bells(), 2);
    EXPECT_EQ(row(24), std::string(99, 'x'));
}

// An answer longer than the row shows its tail, the cursor in the last
// column; taking characters back brings its start into sight again.
TEST(Answer, ALongAnswerScrollsAlongTheRow) {
    std::string typed;
    for (int i = 0; i < 90; ++i) typed += char('a' + i % 26);
    const struct {
        std::string keys;
        std::string shows;  // from column 26 on
        int cursor;
    } cases[] = {
        {typed.substr(0, 53), typed.substr(0, 53), 79},
        {typed.substr(0, 54), typed.substr(1, 53), 79},
        {typed, typed.substr(90 - 53), 79},
        {typed.substr(0, 54) + "\x08", typed.substr(0, 53), 79},
        {typed.substr(0, 54) + "\x08\x08", typed.substr(0, 52), 78},
        {typed.substr(0, 60) + std::string(10, '\x08'), typed.substr(0, 50), 76},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys.size());
        harness_start();
        keys(c.keys);
        EXPECT_FALSE(run_fn(ask_at_26));
        EXPECT_EQ(row(24), "Which line number [ESC]:  " + c.shows);
        EXPECT_EQ(cursor_col(), c.cursor);
    }
    harness_start();
    keys(typed + "\r");
    EXPECT_TRUE(run_fn(ask_at_26));
    EXPECT_EQ(std::string(ans), std::string(typed.substr(0, ANSWER_MAX)));
}

// A name prompt takes names as long as the system's paths, and no longer.
TEST(Answer, ANameTakesUpToAPathsLength) {
    harness_start();
    std::string name(NAME_MAX_ANSWER + 2, 'n');
    keys(name + "\r");
    EXPECT_TRUE(run_fn([] { tbgetstr(pbot, 29, H_FILE, NAME_MAX_ANSWER); }));
    EXPECT_EQ(std::string(ans), name.substr(0, NAME_MAX_ANSWER));
    EXPECT_EQ(bells(), 2);
    EXPECT_EQ(row(24), std::string(29, ' ') + std::string(50, 'n'));  // its tail, from column 29
}

// ---- the key reader and the 'e' key ----

TEST(KeyReader, ReplayDeliversTheRecordingFirstToLast) {
    harness_start();
    recorded({'a', 'b', 'c'});
    echo_cnt = 3;
    keys("z");
    got.clear();
    run_fn([] {
        for (;;) got.push_back(get_key());
    });
    EXPECT_EQ(got, (std::vector<int>{'a', 'b', 'c', 'z'}));
    EXPECT_EQ(keys_read(), 1);
}

TEST(KeyReader, RecordingStopsAtTwoHundredKeysWhichStillAct) {
    harness_start();
    key_teaching = 1;
    std::string typed;
    for (int i = 0; i < 205; i++) typed += char('a' + i % 26);
    keys(typed);
    got.clear();
    run_fn([] {
        for (;;) got.push_back(get_key());
    });
    EXPECT_EQ(got.size(), 205u);
    EXPECT_EQ(key_cnt, 200);
    EXPECT_EQ(key_stack[199], 'a' + 199 % 26);
}

TEST(Training, TrainedKeysReplayAsIfTyped) {
    harness_start();
    harness_buffer(numbered(10));
    keys("[");
    run();
    EXPECT_EQ(row(24), "Training the 'e' key. Press the ']' key when done");
    EXPECT_EQ(key_teaching, 1);
    keys("jj]");
    run();
    EXPECT_EQ(row(24), "The 'e' key is now trained");
    EXPECT_EQ(key_cnt, 2);
    EXPECT_EQ(key_stack[0], 'j');
    EXPECT_EQ(key_stack[1], 'j');
    EXPECT_EQ(on_lnum, 2);
    keys("e");
    run();
    EXPECT_EQ(on_lnum, 4);
    keys("2e");  // a count replays it twice; the recording stays for the next 'e'
    run();
    EXPECT_EQ(on_lnum, 8);
    EXPECT_EQ(key_cnt, 2);
}

TEST(Training, RecursionIsRefusedAndRecordingGoesOn) {
    harness_start();
    harness_buffer(numbered(10));
    keys("[je");
    run();
    EXPECT_EQ(row(24), "Sorry, recursion not allowed. Press ']' if done training");
    EXPECT_EQ(key_teaching, 1);
    EXPECT_EQ(key_cnt, 1);
    keys("[");  // starts over
    run();
    EXPECT_EQ(key_cnt, 0);
    keys("k]");
    run();
    EXPECT_EQ(key_cnt, 1);
    EXPECT_EQ(key_stack[0], 'k');
}

TEST(Training, StopWithoutRecordingDropsTheLastKeyAgain) {
    harness_start();
    harness_buffer(numbered(10));
    keys("]");
    run();
    EXPECT_TRUE(message_line_free()) << row(24);  // nothing recorded: nothing happens
    keys("[jjj]");
    run();
    EXPECT_EQ(key_cnt, 3);
    keys("]");
    run();
    EXPECT_EQ(key_cnt, 2);
    EXPECT_EQ(row(24), "The 'e' key is now trained");
}

TEST(Training, EmptyRecordingReplaysNothing) {
    harness_start();
    harness_buffer(numbered(10));
    keys("ej");
    run();
    EXPECT_EQ(on_lnum, 1);
    EXPECT_EQ(echo_cnt, 0);
}

TEST(Training, TwoHundredKeyLimitThenStopDropsTheLastRecorded) {
    harness_start();
    harness_buffer(numbered(300));
    keys("[" + std::string(205, 'j') + "]");
    run();
    EXPECT_EQ(on_lnum, 205);  // keys beyond the recording still acted
    EXPECT_EQ(key_teaching, 0);
    EXPECT_EQ(key_cnt, 199);
}

// An 'e' that comes out of the recording itself would start the replay over
// for ever, and the keyboard would never be read again.
TEST(Training, AReplayedEDoesNotStartTheReplayAgain) {
    harness_start();
    harness_buffer(numbered(10));
    // a second round would be refused: the folds are open
    recorded({'C', 6, 'e'});
    keys("ej");
    run();
    EXPECT_EQ(fold_flag, 0);
    EXPECT_EQ(bells(), 0);
    EXPECT_EQ(on_lnum, 1);  // the typed 'j' after the replay still acts
    EXPECT_EQ(key_cnt, 3);
}

// A '[' out of the recording empties it under the running replay: the replay
// has nothing left to give, and the keys typed next are recorded afresh.
TEST(Training, AReplayedStartEndsTheReplay) {
    harness_start();
    harness_buffer(numbered(10));
    recorded({'[', 'k', 'k'});
    keys("ej");
    run();
    EXPECT_EQ(key_teaching, 1);
    EXPECT_EQ(echo_cnt, 0);
    EXPECT_EQ(key_cnt, 1);
    EXPECT_EQ(key_stack[0], 'j');
    EXPECT_EQ(on_lnum, 1);
}

// A refusal's bell ends the replay: the keys after it never arrive.
TEST(Training, BellEndsAReplay) {
    harness_start();
    harness_buffer(numbered(10));
    fold_flag = 0;  // 'C' is then refused with the bell
    recorded({'j', 'C', 'j', 'j'});
    keys("e");
    key("\x1b");  // answers the refusal's notice
    run();
    EXPECT_EQ(on_lnum, 1);
    EXPECT_EQ(echo_cnt, 0);
    EXPECT_GE(bells(), 1);
}

// ---- type-ahead ----

// Keys typed while a command runs are kept and run in order after it; bytes
// that make no key (a sequence we do not know, a NUL, a character with no
// glyph) are passed over without eating the keys around them.
TEST(TypeAhead, KeysTypedDuringACommandAllRunInOrder) {
    const struct {
        const char* name;
        std::string ahead;
        int utf8;
        int lnum;  // where the cursor ends after "j", the type-ahead, "j"
    } cases[] = {
        {"moves", "jjj", 0, 5},
        {"moves and back", "jjjjkk", 0, 4},
        {"unknown sequence", "\x1b[Zj", 0, 3},
        {"NUL", std::string("j\0j", 3), 0, 4},
        {"no glyph for it", "j\xe4\xb8\xad", 0, 3},
        {"UTF-8 characters", "j\xc3\xa9\xc3\xa9j", 1, 4},
        {"cut UTF-8 character", "j\xc3j", 1, 4},
        {"cut sequence", "j\x1b[1;j", 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        harness_start();
        term.utf8 = c.utf8;
        harness_buffer(numbered(20));
        keys("j");
        typeahead(c.ahead);
        keys("j");
        run();
        EXPECT_EQ(on_lnum, c.lnum);
        EXPECT_EQ(keys_read(), 2);
    }
}

// Keys typed during a replay wait for it: the recording goes first.
TEST(TypeAhead, ReplayedKeysComeBeforeTypedOnes) {
    harness_start();
    harness_buffer(numbered(20));
    recorded({'j', 'j', 'j'});
    keys("e");
    typeahead("kk");
    run();
    EXPECT_EQ(on_lnum, 1);
}

// Fifty keys in one write: every one acts, in order, whether it moves, types
// or trains and replays with counts.
TEST(TypeAhead, ABurstOfFiftyKeysAllTakeEffectInOrder) {
    const std::string tail(37, 'z');
    const struct {
        const char* name;
        std::string burst;
        int lnum;                        // where the cursor ends
        std::vector<std::string> start;  // the first lines afterwards
    } cases[] = {
        {"moves", std::string(30, 'j') + std::string(20, 'k'), 10, {"line 1", "line 2"}},
        {"typing", "Aone two three four five six seven eight nine ten\x1b", 1,
         {"line 1", "one two three four five six seven eight nine ten", "line 2"}},
        {"replay counts", "[A-\x1b]3ejj2eA" + tail + "\x1b", 9,
         {"line 1", "-", "-", "-", "-", "line 2", "line 3", "-", "-", tail, "line 4"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        harness_start();
        harness_buffer(numbered(40));
        ASSERT_EQ(c.burst.size(), 50u);
        key(c.burst);
        run();
        EXPECT_EQ(keys_read(), 1);
        EXPECT_EQ(on_lnum, c.lnum);
        std::vector<std::string> lines = visible_lines(on_buf);
        lines.resize(c.start.size());
        EXPECT_EQ(lines, c.start);
    }
}

// A count replays the recording that many times; the first bell ends them
// all: here the refusal to delete a line of the block region.
TEST(Training, ACountReplaysThatManyTimesUntilTheFirstBell) {
    const struct {
        const char* keys;
        int lines_left;
        bool bell;
    } cases[] = {{"e", 9, false}, {"2e", 8, false}, {"3e", 7, false}, {"99999999999e", 7, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        harness_start();
        harness_buffer(numbered(10));
        keys("jjjbsjjjjjjbe");
        key("\x1b[H");
        run();
        recorded({'D'});
        keys(c.keys);
        keys("\x1b");  // answers the refusal's notice
        run();
        EXPECT_EQ(on_buf->line_cnt, c.lines_left);
        EXPECT_EQ(echo_cnt, 0);
        EXPECT_EQ(bells() > 0, c.bell);
    }
}

}  // namespace
