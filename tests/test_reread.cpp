// Reading a file again in place after another program changed it: the
// question and its defaults, folds following their lines through lines
// added and removed above, inside and after them, a mark, a relation, the
// block region and the cursor following theirs, one undo step, the journal
// and the change marks afterwards, and memory running out half way.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "blok_records.h"
#include "buffers.h"
#include "disk.h"
#include "file_io.h"
#include "fold_lists.h"
#include "harness.h"
#include "journal.h"
#include "mark_records.h"
#include "misc.h"
#include "plissed.h"
#include "records.h"
#include "relate_records.h"
#include "reread.h"
#include "snap.h"
#include "store.h"
#include "undo.h"
#include "view.h"

namespace {

std::string function(const std::string& name, const std::string& body) {
    return "int " + name + "(void) {\n" + body + "}\n\n";
}

std::string ret(int n) { return "    return " + std::to_string(n) + ";\n"; }

// Three functions after a comment: f1 on line 1, f2 on 5, f3 on 9.
const std::string TEXT = "/* a.c */\n" + function("f1", ret(1)) + function("f2", ret(2)) + function("f3", ret(3));

// Folds as a side file records them: (text-order line, hidden lines).
const fold_list EACH_FUNCTION = {{1, 2}, {5, 2}, {9, 2}};


std::string text(const line_rec* l) { return l ? std::string(l->text(), static_cast<size_t>(l->len)) : "(none)"; }

// Visible line n of b.
line_rec* visible(buf_rec* b, int n) {
    line_rec* l = b->first_line;
    for (; l && n > 0; --n) l = l->next;
    return l;
}

std::vector<std::string> rows(int n) {
    std::vector<std::string> out;
    for (int r = 0; r < n; ++r) out.push_back(row(r));
    return out;
}

// Another program writes the file: new bytes, and a time of their own
// (each change an earlier one), so the change shows even within the same
// second and the same size.
int changes_made = 0;

void changed_elsewhere(const std::string& name, const std::string& bytes) {
    struct stat st {};
    stat(name.c_str(), &st);
    spill(name, bytes);
    timespec times[2] = {st.st_atim, st.st_mtim};
    times[1].tv_sec -= 100 + ++changes_made;
    utimensat(AT_FDCWD, name.c_str(), times, 0);
}

const char* const QUESTION_Y = "a.c changed on disk. Read it again [Y]?";
const char* const QUESTION_N = "a.c changed on disk. Read it again, losing changes (U undoes) [N]?";

class Reread : public InScratchDir {
   protected:
    buf_rec* b = nullptr;

    void SetUp() override {
        InScratchDir::SetUp();
        harness_start(25, 80);
    }
    void TearDown() override {
        reset_editing_state();
        InScratchDir::TearDown();
    }

    // Buffer 2 holds a.c (made to hold bytes), editable, folded so,
    // unchanged, drawn.
    void open_file(const std::string& bytes = TEXT, const fold_list& folds = EACH_FUNCTION) {
        harness_start(25, 80);
        harness_buffer({"scratch"});
        spill("a.c", bytes);
        ASSERT_TRUE(read_with("a.c", buf_cnt));
        b = on_buf;
        b->editable = 1;
        make_folds(b, folds);
        b->text_changed = b->info_changed = 0;
        redraw_screen(0);
        bytes_reset();
    }

    // The editor looks at the file, as it does after a shell escape, and
    // answer is typed at its question.
    void look(const std::string& answer) {
        keys(answer);
        ASSERT_TRUE(run_fn([] { tell_disk_changes(); }));
    }
};

// The folds stay on the lines they folded wherever the other program added
// or removed lines; a fold whose first line is gone is dropped.
TEST_F(Reread, FoldsFollowLinesAddedAndRemovedAboveInsideAndAfterThem) {
    const struct {
        const char* what;
        std::string now;
        fold_list folds;
        std::vector<std::string> shown;
        const char* answer = "y";  // and a key for the notice of a fold dropped
    } cases[] = {
        // The cursor's line stays on its row, the top one.
        {"two lines added above", "#include <x.h>\n\n" + TEXT, {{3, 2}, {7, 2}, {11, 2}},
         {"/* a.c */", "int f1(void) {", "", "int f2(void) {", "", "int f3(void) {", "", "~"}},
        {"a line removed above", TEXT.substr(TEXT.find('\n') + 1), {{0, 2}, {4, 2}, {8, 2}},
         {"int f1(void) {", "", "int f2(void) {", "", "int f3(void) {", "", "~"}},
        {"a line added inside", "/* a.c */\n" + function("f1", ret(1)) + function("f2", "    g();\n" + ret(2)) +
                                    function("f3", ret(3)),
         {{1, 2}, {5, 3}, {10, 2}},
         {"/* a.c */", "int f1(void) {", "", "int f2(void) {", "", "int f3(void) {", ""}},
        {"a line removed inside", "/* a.c */\n" + function("f1", ret(1)) + function("f2", "") + function("f3", ret(3)),
         {{1, 2}, {5, 1}, {8, 2}},
         {"/* a.c */", "int f1(void) {", "", "int f2(void) {", "", "int f3(void) {", ""}},
        {"a function added after", TEXT + function("g", ret(4)), {{1, 2}, {5, 2}, {9, 2}},
         {"/* a.c */", "int f1(void) {", "", "int f2(void) {", "", "int f3(void) {", "", "int g(void) {",
          "    return 4;", "}", "", "~"}},
        {"a fold's first line edited", "/* a.c */\n" + function("f1", ret(1)) + "int f2(int a) {\n" + ret(2) +
                                           "}\n\n" + function("f3", ret(3)),
         {{1, 2}, {9, 2}},
         {"/* a.c */", "int f1(void) {", "", "int f2(int a) {", "    return 2;", "}", "", "int f3(void) {"},
         "y "},
        {"emptied", "", {}, {""}, "y "},  // an empty buffer draws no rows
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        open_file();
        changed_elsewhere("a.c", c.now);
        look(c.answer);
        EXPECT_EQ(folds_of(b), c.folds);
        EXPECT_EQ(written(b), c.now);
        EXPECT_EQ(rows(static_cast<int>(c.shown.size())), c.shown);
        EXPECT_EQ(b->text_changed, 0);
        EXPECT_EQ(times_written(QUESTION_Y), 1);
    }
}

// A line matched by its text whose bytes changed (CR LF ends, a tab for the
// indent) keeps what stood on it, and is written as the file now has it.
TEST_F(Reread, LinesWhoseBytesAloneChangedKeepTheirFolds) {
    std::string crlf;
    for (char ch : TEXT) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    std::string tabbed = TEXT;
    for (size_t at; (at = tabbed.find("        ")) != std::string::npos;) tabbed.replace(at, 8, "\t");
    for (size_t at; (at = tabbed.find("    return")) != std::string::npos;) tabbed.replace(at, 4, "\t");
    for (const std::string& now : {crlf, tabbed}) {
        open_file();
        changed_elsewhere("a.c", now);
        look("y");
        EXPECT_EQ(folds_of(b), EACH_FUNCTION);
        EXPECT_EQ(written(b), now);
        EXPECT_EQ(b->text_changed, 0);
        keys("U");
        run();
        EXPECT_EQ(written(b), TEXT);
        EXPECT_EQ(folds_of(b), EACH_FUNCTION);
    }
}

// The mark, the word relation, the block region and the cursor stay on
// their lines, and the cursor on its screen row.
TEST_F(Reread, AMarkARelationTheBlockRegionAndTheCursorFollowTheirLines) {
    open_file(TEXT, {{1, 2}});
    // Visible: 0 comment, 1 f1, 2 blank, 3 f2, 4 return 2, 5 }, 6 blank, 7 f3.
    ASSERT_TRUE(harness_cursor(7, 4));
    add_mark(b, visible(b, 3), 'a');
    add_wrelate(b, visible(b, 4), 6, "two");
    mark_blok(b, visible(b, 3), 1, 0);
    mark_blok(b, visible(b, 5), 2, INT_MAX);
    int row_before = sy;
    changed_elsewhere("a.c", "#include <x.h>\n\n" + TEXT + "int g(void) {\n}\n");
    look("y");
    EXPECT_EQ(text(find_mark(b, 'a')->line), "int f2(void) {");
    EXPECT_EQ(text(find_wrelate(b, "two")->line), "return 2;");
    ASSERT_NE(b->blok, nullptr);
    EXPECT_EQ(text(b->blok->first_line), "int f2(void) {");
    EXPECT_EQ(text(b->blok->last_line), "}");
    EXPECT_EQ(b->blok->first_line->next->next, b->blok->last_line);
    EXPECT_TRUE(b->blok->bloked);
    EXPECT_EQ(text(on_line), "int f3(void) {");
    EXPECT_EQ(on_lnum, 9);
    EXPECT_EQ(sy, row_before);
    EXPECT_EQ(folds_of(b), (fold_list{{3, 2}}));
}

// What stood on a line that went goes to the line that took its place, or
// to the line before where nothing did (the first, at the top); a relation
// on it is lost and said so.
TEST_F(Reread, WhatStoodOnAGoneLineGoesToTheNearestLine) {
    const struct {
        const char* what;
        int line;  // visible, nothing folded: 0 the comment, 6 f2's return
        std::string now;
        std::string lands_on;
    } cases[] = {
        {"replaced", 0, "/* b.c */\n" + TEXT.substr(TEXT.find('\n') + 1), "/* b.c */"},
        {"the first line removed", 0, TEXT.substr(TEXT.find('\n') + 1), "int f1(void) {"},
        {"removed with nothing in its place", 6, TEXT.substr(0, TEXT.find("int f2")) + TEXT.substr(TEXT.find("int f3")),
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        open_file(TEXT, {});
        ASSERT_TRUE(harness_cursor(c.line, 0));
        add_mark(b, on_line, 'a');
        add_wrelate(b, on_line, c.line, "gone");
        changed_elsewhere("a.c", c.now);
        look("y ");
        EXPECT_EQ(text(find_mark(b, 'a')->line), c.lands_on);
        EXPECT_EQ(text(on_line), c.lands_on);
        EXPECT_EQ(find_wrelate(b, "gone"), nullptr);
        EXPECT_EQ(times_written("a.c read again: 1 relation lost"), 1);
    }
}

// No leaves everything as it was, and the same change is not asked about
// again; another change is.
TEST_F(Reread, DeclinedNothingChangesAndTheSameChangeIsNotAskedAgain) {
    open_file();
    disk_stamp was = b->disk;
    changed_elsewhere("a.c", "other\n");
    look("n");
    EXPECT_EQ(written(b), TEXT);
    EXPECT_EQ(folds_of(b), EACH_FUNCTION);
    EXPECT_EQ(b->disk, was);
    EXPECT_TRUE(undo.done.empty());
    look("");
    EXPECT_EQ(times_written(QUESTION_Y), 1);
    changed_elsewhere("a.c", "other again\n");
    look("n");
    EXPECT_EQ(times_written(QUESTION_Y), 2);
}

// With unsaved changes the answer is no unless typed, and on yes undo brings
// them back; redo reads again.
TEST_F(Reread, UnsavedChangesAskNoByDefaultAndUndoBringsThemBack) {
    open_file(TEXT, {});
    keys("iX\x1b");
    run();
    std::string edited = "X" + TEXT;
    ASSERT_EQ(written(b), edited);
    ASSERT_EQ(b->text_changed, 1);
    changed_elsewhere("a.c", TEXT + "more\n");
    look("\r");
    EXPECT_EQ(times_written(QUESTION_N), 1);
    EXPECT_EQ(written(b), edited);
    changed_elsewhere("a.c", TEXT + "more still\n");
    look("y");
    EXPECT_EQ(written(b), TEXT + "more still\n");
    EXPECT_EQ(b->text_changed, 0);
    keys("U");
    run();
    EXPECT_EQ(written(b), edited);
    EXPECT_EQ(b->text_changed, 1);
    keys("\x19");
    run();
    EXPECT_EQ(written(b), TEXT + "more still\n");
    EXPECT_EQ(b->text_changed, 0);
}

// Many changes at once are one step: one U gives back the old text and
// folds, one Ctrl-Y the new.
TEST_F(Reread, ReadingAgainIsOneUndoStep) {
    open_file();
    std::string now = "#include <x.h>\n" + function("f1", ret(10)) + function("f2", ret(2) + ret(3)) +
                      function("f4", ret(4));
    changed_elsewhere("a.c", now);
    look("y ");  // f3's fold is dropped: a notice
    EXPECT_EQ(times_written("a.c read again: 2 folds follow it, 1 dropped"), 1);
    ASSERT_EQ(written(b), now);
    fold_list after = folds_of(b);
    keys("U");
    run();
    EXPECT_EQ(written(b), TEXT);
    EXPECT_EQ(folds_of(b), EACH_FUNCTION);
    keys("\x19");
    run();
    EXPECT_EQ(written(b), now);
    EXPECT_EQ(folds_of(b), after);
    keys("U");
    run();
    EXPECT_EQ(written(b), TEXT);
}

// Read again, the buffer is as if just read: its stamp is the file's, it is
// unchanged, and the journal of the changes it had is gone; the next change
// starts a new one.
TEST_F(Reread, TheBufferTakesTheNewFilesStampAndItsJournalStartsAfresh) {
    open_file(TEXT, {});
    keys("iX\x1b");
    run();
    journal_flush();
    ASSERT_EQ(journals.of.count(b), 1u);
    changed_elsewhere("a.c", "new text\n");
    look("y");
    struct stat st {};
    ASSERT_EQ(stat("a.c", &st), 0);
    EXPECT_EQ(b->disk, disk_stamp_of(st));
    EXPECT_EQ(b->disk_told, disk_stamp{});
    EXPECT_EQ(journals.of.count(b), 0u);
    EXPECT_EQ(b->text_changed, 0);
    EXPECT_EQ(change_mark(b), ' ');
    keys("iY\x1b");  // where the cursor was: after the X
    run();
    EXPECT_EQ(journals.of.count(b), 1u);
    EXPECT_EQ(written(b), "nYew text\n");
}

// Switching to the buffer asks inside the switch's own step: U afterwards
// undoes the reading alone.
TEST_F(Reread, SwitchingToTheBufferAsksAndUndoTakesBackTheReadingAlone) {
    open_file();
    keys("t");  // to the scratch buffer
    run();
    ASSERT_EQ(on_buf, buf_by_number(1));
    changed_elsewhere("a.c", "#include <x.h>\n" + TEXT);
    keys("ty");
    run();
    ASSERT_EQ(on_buf, b);
    EXPECT_EQ(times_written(QUESTION_Y), 1);
    EXPECT_EQ(written(b), "#include <x.h>\n" + TEXT);
    EXPECT_EQ(folds_of(b), (fold_list{{2, 2}, {6, 2}, {10, 2}}));
    keys("U");
    run();
    EXPECT_EQ(written(b), TEXT);
    EXPECT_EQ(on_buf, b);
}

// Coming back from a shell asks for every buffer whose file changed; one
// not current keeps its folds and its cursor's line for when it is shown.
TEST_F(Reread, ABufferNotCurrentIsReadAgainToo) {
    open_file();
    ASSERT_TRUE(harness_cursor(5, 0));  // f3's line
    spill("b.c", "b\n");
    ASSERT_TRUE(read_with("b.c", buf_cnt));
    buf_rec* other = on_buf;
    changed_elsewhere("a.c", "#include <x.h>\n" + TEXT);
    changed_elsewhere("b.c", "b\nb again\n");
    look("yy");
    EXPECT_EQ(times_written(QUESTION_Y), 1);
    EXPECT_EQ(times_written("b.c changed on disk. Read it again [Y]?"), 1);
    EXPECT_EQ(written(other), "b\nb again\n");
    EXPECT_EQ(written(b), "#include <x.h>\n" + TEXT);
    EXPECT_EQ(folds_of(b), (fold_list{{2, 2}, {6, 2}, {10, 2}}));
    EXPECT_EQ(text(b->saved.line), "int f3(void) {");
    EXPECT_EQ(b->saved.lnum, 6);
    keys("t");
    run();
    ASSERT_EQ(on_buf, b);
    EXPECT_EQ(text(on_line), "int f3(void) {");
}

// Folds shown open for a while close before the text is read again.
TEST_F(Reread, FoldsShownOpenForAWhileCloseFirst) {
    open_file();
    keys("\x06");
    run();
    ASSERT_EQ(fold_flag, 0);
    changed_elsewhere("a.c", "\n" + TEXT);
    look("y");
    EXPECT_EQ(fold_flag, 1);
    EXPECT_EQ(folds_of(b), (fold_list{{2, 2}, {6, 2}, {10, 2}}));
    EXPECT_EQ(written(b), "\n" + TEXT);
    keys("U");
    run();
    EXPECT_EQ(written(b), TEXT);
    EXPECT_EQ(folds_of(b), EACH_FUNCTION);
}

// Memory running out half way leaves the text and folds as they were.
TEST_F(Reread, MemoryRunningOutHalfWayLeavesTheBufferAsItWas) {
    open_file();
    std::string now = "#include <x.h>\n\n" + TEXT + function("g", ret(4));
    changed_elsewhere("a.c", now);
    // The new text is read whole, then the second line made for the buffer
    // fails: "Error alloc'ing memory for a line." and the notice wait.
    int lines_read = static_cast<int>(std::count(now.begin(), now.end(), '\n'));
    modi.fail_record_at = modi.record_requests + lines_read + 2;
    look("y  ");
    modi.fail_record_at = 0;
    EXPECT_EQ(written(b), TEXT);
    EXPECT_EQ(folds_of(b), EACH_FUNCTION);
    EXPECT_EQ(times_written("Not enough memory: a.c is not read again"), 1);
}

}  // namespace
