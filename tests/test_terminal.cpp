// The terminal layer: geometry, colour from the environment, the exact bytes
// of the highlights, the screen operations on an emulated screen, the glyphs
// of text bytes, the output buffer, and the decoding of input bytes into keys.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "harness.h"
#include "input.h"
#include "records.h"
#include "terminal.h"

namespace {

// ---- geometry and colour ----

TEST(TermGeometry, TheReportedSizeIsTakenFromTheSmallestUp) {
    struct geometry {
        int rows, cols;
        int height, width, plen, pbot, pmid, too_small;
    };
    // clang-format off
    const geometry cases[] = {
        {25, 80, 25, 80, 23, 24, 12, 0},
        {43, 80, 43, 80, 41, 42, 21, 0},
        {50, 132, 50, 132, 48, 49, 25, 0},
        {8, 80, 8, 80, 6, 7, 4, 0},      // a split pane
        {3, 20, 3, 20, 1, 2, 1, 0},      // the smallest usable size
        {0, 0, 25, 80, 23, 24, 12, 0},   // no size reported
        {0, 100, 25, 100, 23, 24, 12, 0},
        {2, 80, 25, 80, 23, 24, 12, 1},  // too small: nothing taken
        {30, 19, 25, 80, 23, 24, 12, 1},
    };
    // clang-format on
    for (const geometry& g : cases) {
        SCOPED_TRACE(std::to_string(g.rows) + "x" + std::to_string(g.cols));
        harness_start(g.rows, g.cols);
        EXPECT_EQ(sc_height, g.height);
        EXPECT_EQ(sc_width, g.width);
        EXPECT_EQ(plen, g.plen);
        EXPECT_EQ(pbot, g.pbot);
        EXPECT_EQ(pmid, g.pmid);
        EXPECT_EQ(term.too_small, g.too_small);
        EXPECT_EQ(right_edge, left_edge + sc_width - 1);
    }
}

// Sets or unsets an environment variable for the life of the object.
struct env_value {
    std::string name;
    bool had;
    std::string old;
    env_value(const char* n, const char* value) : name(n) {
        const char* o = getenv(n);
        had = o != nullptr;
        if (had) old = o;
        if (value) {
            setenv(n, value, 1);
        } else {
            unsetenv(n);
        }
    }
    ~env_value() {
        if (had) {
            setenv(name.c_str(), old.c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
};

TEST(TermGeometry, MonoFromTermAndNoColor) {
    struct colour_case {
        const char* term;
        const char* no_color;
        int mono;
    };
    // clang-format off
    const colour_case cases[] = {
        {"xterm-256color", nullptr, 0}, {"screen", nullptr, 0}, {"linux", nullptr, 0},
        {"xterm-256color", "1", 1},     {"xterm", "", 1},       {nullptr, nullptr, 1},
        {"", nullptr, 1},               {"dumb", nullptr, 1},   {"vt100", nullptr, 1},
        {"vt220", nullptr, 1},          {"xterm-mono", nullptr, 1},
    };
    // clang-format on
    for (const colour_case& c : cases) {
        SCOPED_TRACE(std::string(c.term ? c.term : "(unset)") + (c.no_color ? " NO_COLOR" : ""));
        env_value t("TERM", c.term);
        env_value n("NO_COLOR", c.no_color);
        harness_start();
        g_term();
        EXPECT_EQ(mono, c.mono);
    }
}

// ---- highlights ----

TEST(TermHighlight, ExactSequences) {
    harness_start();
    bytes_reset();
    EXPECT_EQ(bold_on(), 0);
    EXPECT_EQ(bold, 1);
    term_flush();
    EXPECT_EQ(bytes_written(), "\x1b[7;43m");

    bytes_reset();
    standout_off();  // ends the highlight on screen but leaves bold alone
    term_flush();
    EXPECT_EQ(bytes_written(), "\x1b[0m");
    EXPECT_EQ(bold, 1);

    bytes_reset();
    EXPECT_EQ(bold_off(), 0);
    EXPECT_EQ(bold, 0);
    standout_on();
    standout_off();
    term_flush();
    EXPECT_EQ(bytes_written(), "\x1b[0m\x1b[7m\x1b[0m");

    harness_start(25, 80, true);
    bytes_reset();
    bold_on();
    term_flush();
    EXPECT_EQ(bytes_written(), "\x1b[4m");  // monochrome: underlined, reverse video is the regions'
}

// Each text highlight has a look of its own in colour and without: a region
// is reverse video in both, so a fold line never looks like a region.
TEST(TermHighlight, EachKindHasItsSequence) {
    struct kind_case {
        int hl;
        const char* colour;
        const char* mono;
    };
    const kind_case cases[] = {
        {HL_FOLD, "\x1b[7;43m", "\x1b[4m"},
        {HL_BLOK, "\x1b[7;46m", "\x1b[7m"},
        {HL_BLOK_FOLD, "\x1b[4;7;46m", "\x1b[4;7m"},
        {HL_PLAIN, "\x1b[0m", "\x1b[0m"},
    };
    for (bool mono_screen : {false, true}) {
        for (const kind_case& c : cases) {
            harness_start(25, 80, mono_screen);
            if (c.hl == HL_PLAIN) bold_on();
            term_flush();
            bytes_reset();
            set_highlight(c.hl);
            term_flush();
            EXPECT_EQ(bytes_written(), mono_screen ? c.mono : c.colour)
                << c.hl << (mono_screen ? " mono" : "");
            EXPECT_EQ(bold, c.hl);
        }
    }
    // From one highlight to another the first's attributes are put off.
    harness_start();
    set_highlight(HL_BLOK_FOLD);
    term_flush();
    bytes_reset();
    set_highlight(HL_FOLD);
    term_flush();
    EXPECT_EQ(bytes_written(), "\x1b[0m\x1b[7;43m");
}

TEST(TermHighlight, FoldAndMessageHighlightsOnScreen) {
    harness_start();
    goto_xy(0, 0);
    bold_on();
    put_str("fold");
    bold_off();
    goto_xy(0, 1);
    standout_on();
    put_str("message");
    standout_off();
    put_str(" plain");
    term_flush();
    EXPECT_TRUE(attr(0, 0).reverse);
    EXPECT_EQ(attr(0, 0).bg, 3);
    EXPECT_TRUE(attr(1, 0).reverse);
    EXPECT_EQ(attr(1, 0).bg, -1);
    EXPECT_FALSE(attr(1, 8).reverse);
}

// ---- cursor and screen operations ----

TEST(TermScreen, GotoIsOneBasedOnTheWireAndTracksTheEditingCursor) {
    harness_start();
    sx = 3;
    sy = 2;
    at_xy = 0;
    bytes_reset();
    goto_xy(0, 0);
    EXPECT_EQ(at_xy, 0);
    at_xy = 1;
    goto_xy(5, 7);
    EXPECT_EQ(at_xy, 1);  // elsewhere: left as it was
    at_xy = 0;
    goto_xy(3, 2);
    EXPECT_EQ(at_xy, 1);
    term_flush();
    EXPECT_EQ(bytes_written(), "\x1b[1;1H\x1b[8;6H\x1b[3;4H");
    EXPECT_EQ(cursor_row(), 2);
    EXPECT_EQ(cursor_col(), 3);
    put_char('x');
    EXPECT_EQ(at_xy, 0);  // drawing moved the cursor away
}

// Rows 0..4 hold "row0".."row4".
void draw_five_rows() {
    for (int r = 0; r < 5; r++) {
        goto_xy(0, r);
        put_str(("row" + std::to_string(r)).c_str());
    }
}

TEST(TermScreen, InsertAndDeleteRows) {
    harness_start();
    draw_five_rows();
    goto_xy(0, 24);
    put_str("bottom");
    goto_xy(0, 1);
    insert_row();
    term_flush();
    EXPECT_EQ(row(0), "row0");
    EXPECT_EQ(row(1), "");
    EXPECT_EQ(row(2), "row1");
    EXPECT_EQ(row(5), "row4");
    EXPECT_EQ(row(24), "bottom");  // only the text rows move

    goto_xy(0, 0);
    delete_row();
    term_flush();
    EXPECT_EQ(row(0), "");
    EXPECT_EQ(row(1), "row1");
    EXPECT_EQ(row(4), "row4");
    EXPECT_EQ(row(24), "bottom");

    // The text rows scroll up under the message line.
    scroll_text_up();
    term_flush();
    EXPECT_EQ(row(0), "row1");
    EXPECT_EQ(row(23), "");
    EXPECT_EQ(row(24), "bottom");
}

TEST(TermScreen, ClearToEndOfRowAndClearScreen) {
    harness_start();
    draw_five_rows();
    goto_xy(2, 3);
    clear_to_eol();
    term_flush();
    EXPECT_EQ(row(3), "ro");
    EXPECT_EQ(row(2), "row2");
    EXPECT_EQ(cursor_col(), 2);
    EXPECT_EQ(cursor_row(), 3);
    clear_screen();
    term_flush();
    for (int r = 0; r < 5; r++) EXPECT_EQ(row(r), "");
}

TEST(TermScreen, ErasedCellsArePlainAndTheHighlightGoesOn) {
    harness_start();
    goto_xy(0, 0);
    standout_on();
    put_str("ab");
    clear_to_eol();
    put_str("cd");
    standout_off();
    goto_xy(0, 2);
    bold_on();
    insert_row();
    bold_off();
    term_flush();
    EXPECT_TRUE(attr(0, 2).reverse);  // "cd" still highlighted
    EXPECT_FALSE(attr(0, 10).reverse);
    EXPECT_FALSE(attr(2, 0).reverse);
    EXPECT_EQ(attr(2, 0).bg, -1);
}

TEST(TermScreen, BellStopsAReplay) {
    harness_start();
    echo_cnt = 4;
    bytes_reset();
    bell();
    term_flush();
    EXPECT_EQ(echo_cnt, 0);
    EXPECT_EQ(bells(), 1);
    EXPECT_EQ(bytes_written(), "\a");
}

// ---- text bytes ----

TEST(TermText, EveryOtherByteIsAGlyphOfOneCell) {
    harness_start();
    goto_xy(0, 0);
    const char text[] = "a\x01\x1b\x7f\x82\xdb\xe1z";
    put_text(text, 8);
    term_flush();
    EXPECT_EQ(row(0), "a\u263a\u2190\u2302\u00e9\u2588\u00dfz");
    EXPECT_EQ(cursor_col(), 8);
    EXPECT_EQ(bytes_written().find("\x1b\x7f"), std::string::npos);
}

TEST(TermText, NoEscapeSequenceFromTextReachesTheTerminal) {
    harness_start();
    goto_xy(0, 0);
    put_str("\x1b[2J\x1b[31mred");
    term_flush();
    EXPECT_EQ(row(0), "\u2190[2J\u2190[31mred");
    EXPECT_EQ(attr(0, 9).bg, -1);
}

TEST(TermText, TextStopsAtTheLastColumnAndNeverScrolls) {
    harness_start();
    goto_xy(0, 0);
    put_str("top");
    goto_xy(0, 24);
    std::string long_text(100, 'x');
    long_text[79] = 'E';
    put_str(long_text.c_str());
    clear_to_eol();
    term_flush();
    EXPECT_EQ(row(0), "top");
    EXPECT_EQ(row(24), std::string(79, 'x') + "E");
}

TEST(TermText, OutputWaitsForTheFlush) {
    harness_start();
    bytes_reset();
    goto_xy(0, 0);
    put_str("later");
    EXPECT_EQ(bytes_written(), "");
    EXPECT_EQ(row(0), "");
    term_flush();
    EXPECT_EQ(row(0), "later");
}

TEST(TermText, PlainLinesNeedCarriageReturnsOnlyWhileRaw) {
    harness_start();
    bytes_reset();
    print_plain("one\ntwo\n");
    EXPECT_EQ(bytes_written(), "one\r\ntwo\r\n");
    set_norm();
    bytes_reset();
    print_plain("usage:\tx\n");
    EXPECT_EQ(bytes_written(), "usage:\tx\n");
}

// The command line's answers go to standard output, not the screen, and an
// argument cannot send the terminal a sequence through them.
TEST(TermText, LinesForStandardOutputAreNotTheScreens) {
    harness_start();
    bytes_reset();
    print_out("Unknown Switch: -\x1b[2J\n");
    EXPECT_EQ(bytes_written(), "");
    EXPECT_EQ(stdout_written(), "Unknown Switch: -\u2190[2J\n");
}

// A file name in the farewell reaches the terminal through the glyphs: a
// C1 control byte (0x9b is CSI to 8-bit terminals) never goes raw; under a
// UTF-8 locale a character is itself, a C1 control in UTF-8 is not.
TEST(TermText, PlainLinesShowNameBytesAsGlyphs) {
    const struct {
        const char* name;
        int utf8;
        std::string line;
        std::string written;
    } cases[] = {
        {"CSI byte", 0, "kept in a\x9b" "2J.plsave\n", "kept in a\u00a2" "2J.plsave\n"},
        {"CSI byte, UTF-8", 1, "a\x9b" "2J\n", "a\u00a2" "2J\n"},
        {"CSI in UTF-8", 1, "a\xc2\x9b" "2J\n", "a\u252c\u00a2" "2J\n"},
        {"accented letter, UTF-8", 1, "caf\xc3\xa9\n", "caf\u00e9\n"},
        {"accented letter, C locale", 0, "caf\xc3\xa9\n", "caf\u251c\u2310\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        harness_start();
        term.utf8 = c.utf8;
        set_norm();
        bytes_reset();
        print_plain(c.line.c_str());
        EXPECT_EQ(bytes_written(), c.written);
    }
}

TEST(TermText, RawModeUsesTheAlternateScreen) {
    harness_start();
    set_norm();
    bytes_reset();
    set_raw();
    term_flush();
    EXPECT_EQ(bytes_written().rfind("\x1b[?1049h", 0), 0u);
    // Only the text rows scroll; leaving gives the whole screen back.
    EXPECT_NE(bytes_written().find("\x1b[1;24r"), std::string::npos);
    bytes_reset();
    set_norm();
    EXPECT_NE(bytes_written().find("\x1b[r\x1b[?2004l\x1b[?1049l"), std::string::npos);
}

// ---- key decoding ----

std::vector<int> decoded;

void read_all_keys() {
    for (;;) decoded.push_back(read_key());
}

// The keys read_key makes of the script queued so far.
std::vector<int> decode_script() {
    decoded.clear();
    run_fn(read_all_keys);
    return decoded;
}

TEST(TermKeys, EveryFamilysFormOfEachKey) {
    struct key_form {
        const char* bytes;
        int code;
    };
    // clang-format off
    const key_form cases[] = {
        // xterm, normal and application cursor mode
        {"\x1b[A", K_UP}, {"\x1b[B", K_DOWN}, {"\x1b[C", K_RIGHT}, {"\x1b[D", K_LEFT},
        {"\x1bOA", K_UP}, {"\x1bOB", K_DOWN}, {"\x1bOC", K_RIGHT}, {"\x1bOD", K_LEFT},
        {"\x1b[H", K_HOME}, {"\x1b[F", K_END}, {"\x1bOH", K_HOME}, {"\x1bOF", K_END},
        {"\x1b[2~", K_INS}, {"\x1b[3~", K_DEL}, {"\x1b[5~", K_PGUP}, {"\x1b[6~", K_PGDN},
        {"\x1bOP", 187}, {"\x1bOQ", 188}, {"\x1bOR", 189}, {"\x1bOS", 190},
        {"\x1b[15~", 191}, {"\x1b[17~", 192}, {"\x1b[18~", 193}, {"\x1b[19~", 194},
        {"\x1b[20~", 195}, {"\x1b[21~", 196},
        // screen, tmux and the Linux console
        {"\x1b[1~", K_HOME}, {"\x1b[4~", K_END},
        {"\x1b[[A", 187}, {"\x1b[[B", 188}, {"\x1b[[C", 189}, {"\x1b[[D", 190}, {"\x1b[[E", 191},
        // rxvt
        {"\x1b[7~", K_HOME}, {"\x1b[8~", K_END}, {"\x1b[11~", 187}, {"\x1b[12~", 188},
        {"\x1b[13~", 189}, {"\x1b[14~", 190}, {"\x1b[a", K_UP}, {"\x1b[d", K_LEFT},
        {"\x1bOa", K_UP}, {"\x1b[3$", K_DEL}, {"\x1b[5^", K_PGUP}, {"\x1b[6@", K_PGDN},
        // modifiers are dropped
        {"\x1b[1;5A", K_UP}, {"\x1b[1;2B", K_DOWN}, {"\x1b[1;3H", K_HOME}, {"\x1b[3;5~", K_DEL},
        {"\x1b[1;2P", 187}, {"\x1b[15;5~", 191}, {"\x1bO5C", K_RIGHT},
        // characters
        {"a", 'a'}, {"\x01", 1}, {"\r", 13}, {"\n", 10}, {"\t", 9},
        {"\x7f", 8}, {"\x08", 8}, {"\xc3\xa9", 130}, {"\xe2\x96\x88", 219},
        {"\x1bOM", 13},
    };
    // clang-format on
    for (const key_form& c : cases) {
        SCOPED_TRACE(c.bytes + 1);
        harness_start();
        key(c.bytes);
        keys("z");  // the next key comes through whole
        EXPECT_EQ(decode_script(), (std::vector<int>{c.code, 'z'}));
    }
}

TEST(TermKeys, UnknownOrUnusableInputIsSkipped) {
    const std::string cases[] = {
        "\x1b[99~",           "\x1b[Z", "\x1b[E", "\x1b[?1;2c", "\x1b[201~", "\x1bOz", "\x1b[[Z",
        "\xe4\xb8\xad",  // a character code page 437 cannot show
        std::string(1, '\0'),
    };
    for (const std::string& c : cases) {
        SCOPED_TRACE(c.substr(1));
        harness_start();
        key(c);
        keys("x");
        EXPECT_EQ(decode_script(), (std::vector<int>{'x'}));
    }
}

TEST(TermKeys, EscapeAloneAndSplitSequences) {
    harness_start();
    key("\x1b");
    key_split("\x1b", "[B", 10);  // a sequence split a few milliseconds apart
    key_split("\x1b[1", ";5A", 5);
    key_split("\x1b", "[B", 200);  // too late: Escape, then the characters
    key("\x1bx");                  // Escape and a letter at once stay two keys
    EXPECT_EQ(decode_script(), (std::vector<int>{27, K_DOWN, K_UP, 27, '[', 'B', 27, 'x'}));
}

TEST(TermKeys, CutShortSequenceGivesItsBytesBack) {
    harness_start();
    key_split("\x1b[1", ";5A", 200);
    EXPECT_EQ(decode_script(), (std::vector<int>{27, '[', '1', ';', '5', 'A'}));
}

void wait_then_read() {
    decoded.push_back(key_waiting());
    decoded.push_back(key_waiting());  // asking twice loses nothing
    decoded.push_back(read_key());
    decoded.push_back(key_waiting());
}

TEST(TermKeys, KeyWaitingKeepsWhatItFinds) {
    harness_start();
    keys("a");
    typeahead("\x1b[A");
    decoded.clear();
    run_fn([] {
        read_key();
        wait_then_read();
    });
    EXPECT_EQ(decoded, (std::vector<int>{1, 1, K_UP, 0}));
}

}  // namespace
