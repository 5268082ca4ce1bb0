// Undo and redo: a few screen cases of what one step is and where the cursor
// goes, and a seeded random run over folded, blocked and related text in two
// buffers and the trash can. After every run of k actions, undoing k times
// must give every buffer back exactly (a full serialisation of the records),
// and redoing them the end state again. A second run mixes U and Ctrl-Y
// freely with the other actions (one to three Escapes after each, by seed)
// and screen resizes, and goes back and forth once over every undo or redo
// that did something.
// The harness checks the records after every key.
//
// By hand, for longer:
//   PLISSED_UNDO_KEYS=1000000 PLISSED_SEED=7 build-test/unit_tests --gtest_filter='UndoRandom.*'
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "buffer_test.h"
#include "buffers.h"
#include "harness.h"
#include "key_draw.h"
#include "misc.h"
#include "modify.h"
#include "output.h"
#include "plissed.h"
#include "records.h"
#include "sample_text.h"
#include "seeds.h"
#include "snap.h"
#include "undo.h"

namespace {

constexpr uint16_t RECORD_FLAGS = L_BLOK | L_SNAP | L_MARK | L_RELATE;

// Every record of every buffer, written out with lines named by their
// text-order number, so two states compare as strings.
std::string serialise() {
    std::ostringstream out;
    for (const buf_rec* b = buf_head; b; b = b->next) {
        std::unordered_map<const line_rec*, int> number;
        std::vector<const line_rec*> order;
        for (const line_rec* l = b->first_line; l;) {
            number[l] = static_cast<int>(order.size());
            order.push_back(l);
            const snap_rec* s = (l->flags & L_SNAP) ? find_snap(b, l) : nullptr;
            l = s ? s->first_hidden : l->next;
        }
        // A reference to a line not in the buffer is a fault whatever the
        // states compared.
        auto n = [&](const line_rec* l) {
            if (!l) return -1;
            if (number.count(l)) return number[l];
            ADD_FAILURE() << "a record names a line not in its buffer";
            return -2;
        };
        out << "buffer " << b->line_cnt << " " << b->vis_cnt << " " << b->snap_cnt << " " << b->mark_cnt
            << " " << b->lrelate_cnt << " " << b->wrelate_cnt << "\n";
        for (const line_rec* l : order)
            out << " " << l->indent << " " << (l->flags & RECORD_FLAGS) << " " << l->form << " "
                << line_stash(l) << " |" << std::string(l->text(), l->len) << "|\n";
        out << " main:";
        for (const line_rec* l = b->first_line; l; l = l->next) out << " " << n(l);
        out << " last " << n(b->last_line) << "\n";
        for (const snap_rec* s = b->first_snap; s; s = s->next)
            out << " fold " << n(s->fold_line) << " " << n(s->first_hidden) << ".." << n(s->last_hidden)
                << " " << s->hidden_cnt << " " << s->indent << "\n";
        blok_rec none{};
        const blok_rec& r = b->blok ? *b->blok : none;
        out << " blok " << n(r.first_line) << " " << n(r.last_line) << " " << r.first_col << " " << r.last_col
            << " " << r.bloked << " " << r.box << "\n";
        for (const mark_rec* m = b->first_mark; m; m = m->next)
            out << " mark " << m->tag << " " << n(m->line) << " " << m->lnum << " " << m->sx << " " << m->sy
                << "\n";
        for (const lrelate_rec* r = b->first_lrelate; r; r = r->next)
            out << " link " << n(r->line) << " " << r->target_file << " " << r->target_lnum << " " << r->lnum
                << " " << r->link_id << "\n";
        for (const wrelate_rec* w = b->first_wrelate; w; w = w->next)
            out << " word " << n(w->line) << " " << w->target_lnum << " " << w->lnum << " " << w->word
                << "\n";
    }
    return out.str();
}

// ---- a few cases by hand ----

class Undo : public BufferTest {
   protected:
    std::vector<std::string> visible() const { return visible_lines(buf); }
    static int cursor_col() { return left_edge + sx; }
};

TEST_F(Undo, TypingIsOneStepAndTheCursorComesBack) {
    start_with({"alpha", "beta"});
    keys("jlliXYZ\x1b");
    keys("U");
    run();
    EXPECT_EQ(visible(), (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_EQ(on_lnum, 1);
    EXPECT_EQ(cursor_col(), 2);
    keys("\x19");
    run();
    EXPECT_EQ(visible(), (std::vector<std::string>{"alpha", "beXYZta"}));
}

TEST_F(Undo, CountsUndoAndRedoThatManySteps) {
    start_with({"a", "b", "c", "d"});
    keys("DDD");
    run();
    EXPECT_EQ(visible(), (std::vector<std::string>{"d"}));
    keys("2U");
    run();
    EXPECT_EQ(visible(), (std::vector<std::string>{"b", "c", "d"}));
    keys("U");
    run();
    EXPECT_EQ(visible(), (std::vector<std::string>{"a", "b", "c", "d"}));
    keys("U");
    run();
    EXPECT_EQ(row(24), "Nothing to undo");
    keys("3\x19");
    run();
    EXPECT_EQ(visible(), (std::vector<std::string>{"d"}));
}

TEST_F(Undo, AFoldDeletedComesBackFoldedAndLeavesTheTrashCan) {
    start_with({"head {", "    one", "    two", "}", "tail"});
    keys("fD");
    run();
    ASSERT_EQ(visible(), (std::vector<std::string>{"tail"}));  // the closing brace went with the fold
    std::string trash_before_undo = serialise();
    keys("U");
    run();
    EXPECT_EQ(visible(), (std::vector<std::string>{"head {", "tail"}));
    EXPECT_EQ(buf->snap_cnt, 1);
    EXPECT_EQ(trash->line_cnt, 0);
    keys("U");
    run();
    EXPECT_EQ(visible(), (std::vector<std::string>{"head {", "    one", "    two", "}", "tail"}));
    keys("\x19\x19");
    run();
    EXPECT_EQ(serialise(), trash_before_undo);
}

TEST_F(Undo, ANewChangeDropsTheRedoAndASaveKeepsTheHistory) {
    start_with({"one", "two"});
    keys("DU");
    run();
    EXPECT_EQ(visible(), (std::vector<std::string>{"one", "two"}));
    keys("iz\x1b\x19");
    run();
    EXPECT_EQ(row(24), "Nothing to redo");
    buf->text_changed = 0;  // as a save leaves it
    keys("U");
    run();
    EXPECT_EQ(visible(), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(buf->text_changed, 1);
}

// A view-only buffer may fold, mark and relate, and so undo those; its text
// is not changed.
TEST_F(Undo, RefusedOnAViewOnlyBuffersTextAndWhileTheFoldsAreOpen) {
    start_with({"head", "    a", "    b", "tail"});
    keys("f\x06");
    run();
    int rung = bells();
    keys("U ");
    run();
    EXPECT_GT(bells(), rung);
    keys("ia\x1b\x06");  // a change while the folds are open
    run();
    ASSERT_EQ(visible(), (std::vector<std::string>{"ahead", "tail"}));
    keys("U");  // undoes the change with the opening and restoring around it
    run();
    EXPECT_EQ(visible(), (std::vector<std::string>{"head", "tail"}));
    keys("U");
    run();
    EXPECT_EQ(buf->snap_cnt, 0);
    go(0);
    keys("ix" + ESC + "f");
    run();
    ASSERT_EQ(buf->snap_cnt, 1);
    buf->editable = 0;
    rung = bells();
    keys("U");
    run();
    EXPECT_EQ(buf->snap_cnt, 0);
    EXPECT_EQ(bells(), rung);
    keys("U");
    run();
    EXPECT_GT(bells(), rung);
    EXPECT_EQ(row(24), "Can't do that to a read only buffer [hit a key]");
    EXPECT_EQ(line_text(buf->first_line), "xhead");
}

TEST_F(Undo, TheHistoryKeepsTheNewestStepsAndRefusesOneTooBig) {
    start_with({"a", "b", "c", "d", "e", "f"});
    undo.step_limit = 2;
    keys("DDD2U");
    run();
    EXPECT_EQ(visible(), (std::vector<std::string>{"b", "c", "d", "e", "f"}));  // the first D was dropped
    undo.byte_limit = 100;
    keys("D");  // a line, its copy in the trash can and the history's entries: too big
    run();
    EXPECT_EQ(row(24), "This change is too big to undo; the undo history is cleared [hit a key]");
    keys(" U");
    run();
    EXPECT_EQ(row(24), "Nothing to undo");
}

// A line grown past its record's room moves to a larger one; the history
// keeps the old record, which must be on no buffer's lines. (A deleted line's
// record goes to the trash can itself, so the history keeps none.)
TEST_F(Undo, TheCheckFindsAKeptRecordBackInABuffer) {
    start_with({"one", "two"});
    keys("i" + std::string(40, 'x') + "\x1b");
    run();
    ASSERT_EQ(check_records(), "");
    line_rec* kept = nullptr;
    for (const change_rec& c : undo.done.back().changes)
        if (c.kind == C_REPLACED) kept = c.other;
    ASSERT_NE(kept, nullptr);
    link_line(buf, kept, buf->last_line);  // as a faulty undo might
    EXPECT_EQ(check_records(), "a record the history keeps is still a line of a buffer");
    unlink_line(buf, kept);
}

// A line deleted into the trash can is the same record there, and undo
// brings that record back: nothing is copied either way.
TEST_F(Undo, ADeletedLineGoesToTheTrashCanAndComesBackAsItself) {
    start_with({"one", "two", "three"});
    line_rec* two = buf->first_line->next;
    keys("jD");
    run();
    ASSERT_EQ(check_records(), "");
    EXPECT_EQ(trash->last_line, two);
    keys("U");
    run();
    ASSERT_EQ(check_records(), "");
    EXPECT_EQ(buf->first_line->next, two);
    EXPECT_EQ(line_text(two), "two");
    keys("\x19");
    run();
    ASSERT_EQ(check_records(), "");
    EXPECT_EQ(trash->last_line, two);
}

// Undoing a block end or a mark set, then changing the buffer, must drop
// the redo: the region or marks it would put back name lines and a cursor
// place the change has moved.
TEST_F(Undo, AChangeDropsTheRedoOfARegionOrMarks) {
    for (std::string set : {"be", "msa"}) {
        SCOPED_TRACE(set);
        start_with({"a", "b", "c"});
        keys("j" + set + "UkD\x19");
        run();
        EXPECT_EQ(row(24), "Nothing to redo");
        EXPECT_EQ(visible(), (std::vector<std::string>{"b", "c"}));
        reset_editing_state();
    }
}

// A change in the trash can drops the redo of the second D, and so the redo
// of the typing, which was made after that D and only redoes over it.
TEST_F(Undo, ARedoDroppedTakesTheRedoThatWouldComeAfterIt) {
    start_with({"z", "a", "b"});
    keys("DDix" + ESC + "UU");
    run();
    ASSERT_EQ(visible(), (std::vector<std::string>{"a", "b"}));
    keys("TdT\x19");
    run();
    EXPECT_EQ(row(24), "Nothing to redo");
    EXPECT_EQ(visible(), (std::vector<std::string>{"a", "b"}));
}

// Deletions in two buffers both fill the trash can, which takes them at its
// own cursor: they are undone last first, whichever buffer the U is typed in.
TEST_F(Undo, DeletionsFromTwoBuffersIntoTheTrashCanWaitForEachOther) {
    start_with({"one", "two"});
    harness_extra_buffer({"three", "four"}, "b.txt");
    keys("D D");
    run();
    std::string deleted = serialise();
    keys(" U");
    run();
    EXPECT_EQ(row(24), "Can't undo: a later change in another buffer comes first [hit a key]");
    keys(ESC + " U U");
    run();
    EXPECT_EQ(visible(), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(trash->line_cnt, 0);
    keys("\x19 \x19");
    run();
    EXPECT_EQ(serialise(), deleted);
}

// The cursor a step kept was for the screen of its day: put back on a
// smaller one, the window moves so that its line and column still show.
TEST_F(Undo, TheCursorPutBackFitsAScreenMadeSmallerSince) {
    std::vector<std::string> lines;
    for (int i = 0; i < 60; ++i) lines.push_back("line " + std::to_string(i));
    start_with(lines);
    keys("20j50lD");
    run();
    resize(10, 40);
    keys("U");
    run();
    EXPECT_EQ(on_lnum, 20);
    EXPECT_EQ(cursor_col(), 50);
    EXPECT_EQ(line_text(on_line), "line 20");
    keys("\x19");
    run();
    EXPECT_EQ(line_text(on_line), "line 21");
}

// ---- steps over several buffers, and the saved state ----

struct transfer_case {
    const char* keys;    // in the source, with b.txt tagged
    bool from_there;     // U and Ctrl-Y typed in the destination
    std::vector<std::string> source, destination;  // after the transfer
};

// A block moved or copied into another buffer is undone from either, and
// redone from the same one; both buffers come back to the state they were
// saved in, and are changed again after the redo.
TEST_F(Undo, ATransferIsUndoneFromEitherBuffer) {
    const transfer_case cases[] = {
        {"bct", false, {"a1", "a2", "a3"}, {"b1", "a1", "a2", "b2"}},
        {"bct", true, {"a1", "a2", "a3"}, {"b1", "a1", "a2", "b2"}},
        {"bmt", false, {"a3"}, {"b1", "a1", "a2", "b2"}},
        {"bmt", true, {"a3"}, {"b1", "a1", "a2", "b2"}},
    };
    for (const transfer_case& c : cases) {
        SCOPED_TRACE(std::string(c.keys) + (c.from_there ? " there" : " here"));
        start_with({"a1", "a2", "a3"});
        buf_rec* other = harness_extra_buffer({"b1", "b2"}, "b.txt");
        tagged_buf = other;
        mark_lines(0, 1);
        keys(c.keys);
        run();
        ASSERT_EQ(visible_lines(buf), c.source);
        ASSERT_EQ(visible_lines(other), c.destination);
        for (buf_rec* b : {buf, other}) b->text_changed = b->info_changed = 0;  // as a save leaves them
        if (c.from_there) keys(" ");
        keys("U");
        run();
        EXPECT_EQ(on_buf, c.from_there ? other : buf);
        EXPECT_EQ(visible_lines(buf), (std::vector<std::string>{"a1", "a2", "a3"}));
        EXPECT_EQ(visible_lines(other), (std::vector<std::string>{"b1", "b2"}));
        EXPECT_EQ(change_mark(other), '*');
        EXPECT_EQ(change_mark(buf), c.keys[1] == 'm' ? '*' : ' ');
        keys("\x19");
        run();
        EXPECT_EQ(visible_lines(buf), c.source);
        EXPECT_EQ(visible_lines(other), c.destination);
        EXPECT_EQ(change_mark(buf), ' ');
        EXPECT_EQ(change_mark(other), ' ');
        EXPECT_EQ(check_records(), "");
        reset_editing_state();
    }
}

// Typing in the destination, a copy into it, then U there, and there again:
// each U undoes one step, and none waits for a buffer that cannot undo.
TEST_F(Undo, UndoInTheDestinationNeverSticks) {
    start_with({"a1", "a2"});
    buf_rec* other = harness_extra_buffer({"b1"}, "b.txt");
    tagged_buf = other;
    keys(" ix" + ESC + " ");
    run();
    ASSERT_EQ(on_buf, buf);
    mark_lines(0, 0);
    keys("bct U");
    run();
    ASSERT_EQ(on_buf, other);
    EXPECT_EQ(visible_lines(other), (std::vector<std::string>{"xb1"}));
    keys("U");
    run();
    EXPECT_EQ(visible_lines(other), (std::vector<std::string>{"b1"}));
    keys("U");
    run();
    EXPECT_EQ(row(24), "Nothing to undo");
    keys(" U");
    run();
    EXPECT_EQ(on_buf, buf);
    EXPECT_EQ(row(24), "Nothing to undo");
    keys(" \x19\x19");
    run();
    EXPECT_EQ(visible_lines(other), (std::vector<std::string>{"xb1", "a1"}));
}

struct saved_state_case {
    const char* before_save;  // keys typed, then the buffer saved
    const char* after_save;   // keys typed after the save
    const char* back;         // the undo and redo that follow
    char mark;                // the status line's change mark then
};

// Undo and redo that come back to the saved state clear the change mark;
// undoing folds, marks, block ends or relations alone never sets *.
TEST_F(Undo, TheSavedStateComesBackUnchanged) {
    const saved_state_case cases[] = {
        {"", "ix\x1b", "U", ' '},            {"", "ix\x1b", "U\x19", '*'},
        {"ix\x1b", "", "U", '*'},            {"ix\x1b", "", "U\x19", ' '},
        {"", "jf", "U", ' '},                 {"", "jf", "U\x19", '+'},
        {"jf", "", "U", '+'},                 {"", "msa", "U", ' '},
        {"", "be", "U", ' '},                 {"", "jfix\x1b", "U", '+'},
        {"", "jbejjbebf", "U", ' '},          {"", "DDD", "3U", ' '},
        {"ix\x1b", "iy\x1b", "UU\x19", ' '}, {"ix\x1b", "RsljRsl", "U", ' '},
    };
    for (const saved_state_case& c : cases) {
        SCOPED_TRACE(std::string(c.before_save) + " | " + c.after_save + " | " + c.back);
        start_with({"head", "    one", "    two", "tail"});
        keys(c.before_save);
        run();
        buf->text_changed = buf->info_changed = 0;  // as a save leaves them
        keys(c.after_save);
        keys(c.back);
        run();
        EXPECT_EQ(change_mark(buf), c.mark);
        reset_editing_state();
    }
}

// ---- random runs ----

// Actions that change records, move about and switch between the two buffers
// and the trash can; none makes or removes a buffer.
struct generator : key_draw {
    bool undoing = false;  // U and Ctrl-Y among the actions
    int escapes = 3;       // after each action

    explicit generator(unsigned seed) : key_draw(seed) {}
    bool chance(int percent) { return any(100) < percent; }
    void count() {
        if (chance(25)) k(static_cast<char>('2' + any(4)));
    }

    std::vector<std::string> action() {
        out.clear();
        int what = any(100);
        if (undoing && chance(15)) {
            count();
            one_of("U\x19");
        } else if (what < 25) {
            count();
            one_of("hjkljjkk$^JK\x1b[H");
        } else if (what < 42) {
            typing(10);
        } else if (what < 56) {
            count();
            one_of("dDys");
            if (out.back() == "s") one_of("Zq");
        } else if (what < 63) {
            one_of("fF");
        } else if (what < 72) {
            k('b');
            one_of("seSElbnumckf");
            if (out.back() == "m" || out.back() == "c") one_of("ct");  // current or tagged buffer
        } else if (what < 76) {
            k('m');
            one_of("skc");
            one_of("ab");
        } else if (what < 80) {
            k('R');
            one_of("sk");
            one_of("wl");
        } else if (what < 84) {
            k('S');
            word();
            k('\r');
            word();
            k('\r');
            one_of("AD");  // never U: a stray one would undo
            k('y');
        } else if (what < 87) {
            k('-');
            one_of("dv");
            word();
            k('\r');
            one_of("yn");
        } else if (what < 89) {
            k(':');
            k('i');
            for (char c : std::string("notes.txt\r")) k(c);
        } else if (what < 96) {
            one_of("  tT\x02");  // Ctrl-B tags a buffer
        } else {
            k('\x06');
        }
        for (int i = 0; i < escapes; ++i) k(ESC);
        return out;
    }
};

// Undoes (redo: redoes) one step of the history, the latest, in its own
// buffer.
void unwind_one(bool redo) {
    std::vector<step_rec>& list = redo ? undo.undone : undo.done;
    buf_rec* home = list.back().home;
    if (home != on_buf) goto_buf(buf_number(home));
    size_t before = list.size();
    key(redo ? "\x19" : "U");
    run();
    ASSERT_LT(list.size(), before) << (redo ? "redo" : "undo") << " did nothing";
}

class UndoRandom : public ::testing::Test {
   protected:
    std::filesystem::path home, scratch;

    void SetUp() override {
        home = std::filesystem::current_path();
        scratch = std::filesystem::temp_directory_path() / ("plissed-undo-" + std::to_string(getpid()));
        std::filesystem::create_directories(scratch);
        std::filesystem::current_path(scratch);
        std::ofstream("notes.txt") << "alpha\n\tbeta gamma\r\n  x\ty\n";  // tabs and a CR LF kept as read
    }
    void TearDown() override {
        reset_editing_state();
        std::filesystem::current_path(home);
        std::filesystem::remove_all(scratch);
    }

    void start(unsigned seed) {
        harness_start(seed % 2 ? 25 : 12, 80);
        harness_buffer(sample_program);
        harness_extra_buffer(sample_notes, "two.txt");
        // Folds, a block region and a relation to start from.
        keys("jjjFjjjjjbsjjbeRsljjjRsl msa Rsw ");
        run();
    }

    // Types an action's keys and runs them; returns them as one string.
    static std::string send(const std::vector<std::string>& action) {
        std::string sent;
        for (const std::string& key_bytes : action) {
            key(key_bytes);
            sent += key_bytes;
        }
        run();
        return sent;
    }

    void run_seed(unsigned seed, int key_count) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        start(seed);
        generator gen(seed);
        for (int sent = 0; sent < key_count && !HasFailure();) {
            int k = 1 + gen.any(12);
            std::string before = serialise();
            long first_new = undo.next_seq;  // the oldest steps may be dropped meanwhile
            std::string keys_sent;
            for (int i = 0; i < k; ++i) {
                std::vector<std::string> action = gen.action();
                keys_sent += send(action);
                sent += static_cast<int>(action.size());
                if (HasFailure()) {
                    ADD_FAILURE() << "in the action " << keys_sent << " after " << sent << " keys";
                    return;
                }
            }
            if (fold_flag == 0) {
                key("\x06");
                run();
            }
            std::string after = serialise();
            int steps = 0;
            for (; !HasFailure() && !undo.done.empty() && undo.done.back().seq >= first_new; ++steps)
                unwind_one(false);
            EXPECT_EQ(serialise(), before) << "undoing " << steps << " steps of " << keys_sent;
            for (int i = 0; i < steps && !HasFailure(); ++i) unwind_one(true);
            EXPECT_EQ(serialise(), after) << "redoing " << steps << " steps of " << keys_sent;
            if (HasFailure()) ADD_FAILURE() << "after " << sent << " keys";
        }
    }

    // Going back over the steps an undo (moved > 0) or redo (moved < 0)
    // just applied gives before again, and going forth once more the state
    // after. Returns the keys it typed.
    int back_and_forth(long moved, const std::string& before) {
        std::string after = serialise();
        std::string count = std::to_string(std::labs(moved));
        keys(count + (moved > 0 ? "\x19" : "U"));
        run();
        EXPECT_EQ(serialise(), before) << "going back over " << count << " steps";
        keys(count + (moved > 0 ? "U" : "\x19"));
        run();
        EXPECT_EQ(serialise(), after) << "going forth again over " << count << " steps";
        return 2 * static_cast<int>(count.size() + 1);
    }

    // U and Ctrl-Y mixed freely with changes, moves, buffer switches and now
    // and then a new screen size.
    void run_mixed(unsigned seed, int key_count) {
        int escapes = 1 + static_cast<int>(seed % 3);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(escapes) + " escapes");
        start(seed);
        generator gen(seed);
        gen.undoing = true;
        gen.escapes = escapes;
        for (int sent = 0; sent < key_count && !HasFailure();) {
            if (gen.chance(3)) {
                const int sizes[][2] = {{25, 80}, {12, 80}, {10, 40}, {30, 120}};
                const int* size = sizes[gen.any(4)];
                resize(size[0], size[1]);
                run();  // before the state is taken: a resize moves the marks' windows
            }
            std::vector<std::string> action = gen.action();
            bool unwinds = std::any_of(action.begin(), action.end(),
                                       [](const std::string& k) { return k == "U" || k == "\x19"; });
            std::string before = unwinds ? serialise() : std::string();
            size_t undone_before = undo.undone.size();
            std::string keys_sent = send(action);
            sent += static_cast<int>(action.size());
            long moved = static_cast<long>(undo.undone.size()) - static_cast<long>(undone_before);
            if (unwinds && moved != 0) sent += back_and_forth(moved, before);
            serialise();  // fails on a record naming a line outside its buffer
            if (HasFailure()) ADD_FAILURE() << "in the action " << keys_sent << " after " << sent << " keys";
        }
    }
};

}  // namespace

TEST_F(UndoRandom, UndoingGivesEveryBufferBackAndRedoingTheEnd) {
    for_each_seed("PLISSED_UNDO_KEYS", {1u, 2u, 3u},
                  [this](unsigned seed, int keys) { run_seed(seed, keys); });
}

TEST_F(UndoRandom, UndoAndRedoMixedWithOtherChanges) {
    for_each_seed("PLISSED_UNDO_KEYS", {1u, 2u, 3u},
                  [this](unsigned seed, int keys) { run_mixed(seed, keys); });
}
