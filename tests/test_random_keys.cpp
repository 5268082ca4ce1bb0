// Random keys over the whole editor: a seeded generator sends every command
// key and menu answer (no shell, no filter) over buffers that start with
// folds and a block region, in a scratch directory where saves land. The
// harness checks the records after every key; after every save that cleared a
// buffer's change flag, the file on disk must hold exactly the buffer's text.
//
// Some seeds run under a UTF-8 locale; typing sends UTF-8 characters and
// bytes that start one and stop short, and some actions arrive as one burst
// typed ahead while their first key's command runs, all of which must act.
//
// The suite runs a few fixed seeds. By hand, for as long as one likes:
//   PLISSED_KEYS=200000 PLISSED_SEED=42 build-test/unit_tests --gtest_filter='RandomKeys.*'
// A failure names its seed and the action it came in.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "sample_text.h"
#include "seeds.h"
#include "misc.h"
#include "plissed.h"
#include "records.h"
#include "snap.h"
#include "terminal.h"

namespace {

constexpr char ESC[] = "\x1b";
const char* const arrows[] = {"\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D"};
const char* const extended[] = {"\x1b[H", "\x1b[F", "\x1b[5~", "\x1b[6~", "\x1b[2~", "\x1b[3~"};
// Characters typed in one piece: UTF-8 ones, two at once, one cut short,
// a sequence cut short, and the two insert-mode controls.
const char* const characters[] = {"\xc3\xa9", "\xe4\xb8\xad", "\xc3\xa9\xc3\xa9", "\xc3",
                                  "\xf0\x9f\x98",  "\x1b[1;",      "\x10",             "\x0f"};

// One action: the keys of a command with whatever it asks for. Each ends with
// Escapes, so a question the random answers opened is closed before the next.
struct generator {
    std::mt19937 rng;
    std::vector<std::string> out;  // keys of the action, each one item

    explicit generator(unsigned seed) : rng(seed) {}

    int any(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
    bool chance(int percent) { return any(100) < percent; }
    void k(const std::string& bytes) { out.push_back(bytes); }
    void k(char c) { out.push_back(std::string(1, c)); }
    template <size_t N>
    void one_of(const char* const (&keys)[N]) {
        k(keys[any(N)]);
    }
    void one_of(const std::string& chars) { k(chars[any(static_cast<int>(chars.size()))]); }

    void word() {
        const char* const words[] = {"alpha", "beta", "n", "square", "{", "x", "gamma delta", ""};
        for (char c : std::string(words[any(8)])) k(c);
    }
    void answer() { k(chance(70) ? "\r" : ESC); }
    void yes_no() { one_of("yYnN\r\x1b"); }

    void count() {
        if (chance(20)) k(static_cast<char>('1' + any(9)));
    }

    void movement() {
        count();
        if (chance(25)) {
            one_of(arrows);
            return;
        }
        if (chance(10)) {
            one_of(extended);
            return;
        }
        one_of("hjklhjklHJKL^$\rgp");
        if (out.back() == "g") {
            for (int i = any(3); i >= 0; --i) k(static_cast<char>('0' + any(10)));
            k('\r');
        }
    }

    void typing() {
        one_of("iaIA");
        for (int n = any(12); n >= 0; --n) {
            int what = any(20);
            if (what < 9)
                k(static_cast<char>('a' + any(26)));
            else if (what < 11)
                k(' ');
            else if (what < 12)
                k('\t');
            else if (what < 14)
                k('\r');
            else if (what < 16)
                k('\x08');
            else if (what < 17)
                one_of(arrows);
            else if (what < 18)
                one_of(characters);
            else if (what < 19)
                one_of(extended);
            else
                k('(');
        }
        k(ESC);
    }

    void deleting() {
        count();
        one_of("dDys");
        if (out.back() == "s") one_of("Zq \x1b\r");
    }

    void folding() { one_of("fF\x06"); }

    void block() {
        k('b');
        one_of("seSElbnumckfx");
        if (out.back() == "m" || out.back() == "c" || out.back() == "k") {
            yes_no();
            answer();
            answer();
        }
    }

    void marks() {
        k('m');
        one_of("sgkcx");
        one_of("abc1");
    }

    void relations() {
        k('R');
        one_of("sgkpcx");
        one_of("wlex");
        answer();
    }

    void search() {
        int what = any(5);
        if (what < 2) {
            k(what == 0 ? '/' : '\\');
            word();
            if (chance(50)) k('\x08');
            answer();
            return;
        }
        k(static_cast<char>(what == 2 ? 14 : what == 3 ? 16 : 5));
    }

    void substitute() {
        k('S');
        word();
        answer();
        word();
        answer();
        one_of("AUDE\r\x1b");
        yes_no();
    }

    void extra() {
        k('-');
        one_of("kdvx");
        word();
        answer();
        yes_no();
        yes_no();
    }

    void buffers() {
        one_of("  tTcC\x02\x07");
        if (out.back() == "\x07") {
            for (int i = any(3); i >= 0; --i) one_of("jk?");
            answer();
        }
    }

    void files() {
        k(':');
        one_of("wWsx");
        for (int i = 0; i < 4; ++i) yes_no();
        answer();
    }

    void other() {
        one_of("=X?uv[]e\x12\x16Q");
        if (out.back() == "Q") yes_no();
    }

    bool burst = false;  // the action's keys after the first are typed ahead at once

    std::vector<std::string> action() {
        out.clear();
        burst = chance(15);
        int what = any(100);
        if (what < 30)
            movement();
        else if (what < 48)
            typing();
        else if (what < 58)
            deleting();
        else if (what < 64)
            folding();
        else if (what < 70)
            block();
        else if (what < 74)
            marks();
        else if (what < 78)
            relations();
        else if (what < 84)
            search();
        else if (what < 86)
            substitute();
        else if (what < 88)
            extra();
        else if (what < 93)
            buffers();
        else if (what < 96)
            files();
        else
            other();
        for (int i = 0; i < 4; ++i) k(ESC);
        return out;
    }
};

// A buffer's text as a file of it holds, lines in text order.
std::string buffer_text(const buf_rec* buf) {
    std::string all;
    for (const line_rec* l = buf->first_line; l;) {
        all += line_text(l) + "\n";
        const snap_rec* s = (l->flags & L_SNAP) ? find_snap(buf, l) : nullptr;
        l = s ? s->first_hidden : l->next;
    }
    return all;
}

std::string file_text(const char* name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// What tells a file written anew: its inode (a save renames a new file into
// place) and its time of change.
struct file_stamp {
    ino_t inode = 0;
    long long changed_ns = 0;
    bool operator==(const file_stamp&) const = default;
};

file_stamp stamp_of(const char* name) {
    struct stat st {};
    if (!name || stat(name, &st) != 0) return {};
    return {st.st_ino, st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec};
}

struct buffer_state {
    int text_changed;
    file_stamp file;
};

std::vector<buffer_state> buffer_states() {
    std::vector<buffer_state> states;
    for (const buf_rec* b = buf_head; b; b = b->next)
        states.push_back({b->text_changed, stamp_of(get_file_name(b->file_index))});
    return states;
}

int buffers_named(int file_index) {
    int n = 0;
    for (const buf_rec* b = buf_head; b; b = b->next) n += b->file_index == file_index;
    return n;
}

// A buffer whose own file a save just wrote, clearing its change flag, holds
// what the file now holds. (A write under another name clears the flag too,
// and two buffers of one name both write it, the last one winning.)
void check_saved(const std::vector<buffer_state>& before, const std::string& action_keys) {
    int i = 0;
    for (const buf_rec* b = buf_head; b; b = b->next, ++i) {
        if (b == trash || i >= static_cast<int>(before.size())) continue;
        if (!before[i].text_changed || b->text_changed || buffers_named(b->file_index) > 1) continue;
        const char* name = get_file_name(b->file_index);
        file_stamp now = stamp_of(name);
        if (now.inode == 0 || now == before[i].file) continue;
        EXPECT_EQ(file_text(name), buffer_text(b)) << "saved buffer " << i << " after " << action_keys;
    }
}

std::string shown(const std::vector<std::string>& keys) {
    std::string s;
    for (const std::string& key : keys)
        for (char c : key)
            s += (c >= 32 && c < 127) ? std::string(1, c) : "<" + std::to_string(int(c & 0xff)) + ">";
    return s;
}

class RandomKeys : public ::testing::Test {
   protected:
    std::filesystem::path home;
    std::filesystem::path scratch;

    void SetUp() override {
        home = std::filesystem::current_path();
        scratch = std::filesystem::temp_directory_path() / ("plissed-random-" + std::to_string(getpid()));
        std::filesystem::create_directories(scratch / "foldinfo");
        std::filesystem::current_path(scratch);
        std::ofstream("notes.txt") << "alpha\nbeta\n";
    }

    void TearDown() override {
        reset_editing_state();
        std::filesystem::current_path(home);
        std::filesystem::remove_all(scratch);
    }

    void start(unsigned seed) {
        int rows = seed % 3 == 0 ? 10 : 25;
        harness_start(rows, seed % 2 ? 80 : 40);
        term.utf8 = seed & 2 ? 1 : 0;
        never_optimize = 1;
        harness_buffer(sample_program);
        on_buf->file_index = get_file_index("one.c");
        harness_extra_buffer(sample_notes, "two.txt");
        keys("jjFjjjjjbsjjbe");
        run();
    }

    // The first key as typed; the rest, in a burst, while its command runs.
    static void send(const std::vector<std::string>& action, bool burst) {
        if (!burst) {
            for (const std::string& k : action) key(k);
            return;
        }
        key(action[0]);
        std::string ahead;
        for (size_t i = 1; i < action.size(); ++i) ahead += action[i];
        if (!ahead.empty()) typeahead(ahead);
    }

    void run_seed(unsigned seed, int key_count) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        start(seed);
        generator gen(seed);
        for (int sent = 0; sent < key_count && !HasFailure();) {
            std::vector<std::string> action = gen.action();
            std::vector<buffer_state> before = buffer_states();
            send(action, gen.burst);
            run();
            done = 0;  // Q agreed to leave: carry on with the same state
            if (action[0] == ":") check_saved(before, shown(action));
            if (HasFailure())
                ADD_FAILURE() << "in the action " << shown(action) << " after " << sent << " keys";
            sent += static_cast<int>(action.size());
        }
    }
};

}  // namespace

TEST_F(RandomKeys, FixedSeedsKeepEveryInvariant) {
    for_each_seed("PLISSED_KEYS", {1u, 2u, 3u, 4u, 5u, 6u},
                  [this](unsigned seed, int keys) { run_seed(seed, keys); });
}
