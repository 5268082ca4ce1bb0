// The formats without a screen: the file-name table, side-file names, the
// text reader and writer, side files and the workspace file, each written and
// read back through the store alone.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats.h"
#include "journal.h"
#include "relate_records.h"
#include "snap_records.h"
#include "store.h"
#include "store_fixture.h"
#include "text_io.h"

namespace {

using lines = std::vector<std::string>;

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Reads the file at path into buf as a new buffer's lines; false when a read
// failed. whole_lines off takes every line byte by byte; direct tells
// whether plain lines could be taken whole.
bool read_into(buf_rec* buf, const std::string& path, bool whole_lines = true, bool* direct = nullptr) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    reader r;
    r.buf = buf;
    r.new_buffer = true;
    r.track_crlf = true;
    r.whole_lines = whole_lines;
    bool ok = convert_file(fd, r);
    close(fd);
    if (direct) *direct = r.direct;
    return ok;
}

// Every record of buf as the writer sees it: indent, form, text and the
// bytes as read; then the buffer's own line end, style and unended last line.
std::vector<std::string> records_of(const buf_rec* buf) {
    std::vector<std::string> out;
    for (const line_rec* l = buf->first_line; l; l = l->next)
        out.push_back(std::to_string(l->indent) + " " + std::to_string(l->form) + " [" +
                      std::string(l->text(), static_cast<size_t>(l->len)) + "] [" + std::string(line_stash(l)) + "]");
    out.push_back("crlf " + std::to_string(buf->crlf) + " tabbed " + std::to_string(buf->tabbed) + " unended " +
                  std::to_string(buf->unended));
    return out;
}

class TextFiles : public StoreDirTest {};
class SideFiles : public StoreDirTest {};
class WorkspaceFile : public StoreDirTest {};
class StoreFolds : public StoreTest {};
class StoreHooks : public StoreTest {};

}  // namespace

TEST(FileNames, IndexesAreStableAndCaseSensitive) {
    reset_store();
    int a = get_file_index("main.c");
    int b = get_file_index("Main.c");
    EXPECT_NE(a, b);
    EXPECT_EQ(get_file_index("main.c"), a);
    EXPECT_EQ(core.fname_cnt, 2);
    EXPECT_STREQ(get_file_name(a), "main.c");
    EXPECT_STREQ(get_file_name(b), "Main.c");
    EXPECT_EQ(get_file_name(core.fname_cnt), nullptr);
    EXPECT_EQ(get_file_name(-1), nullptr);
}

TEST(SideFileName, FromTheBaseName) {
    struct {
        const char* path;
        const char* want;
    } cases[] = {
        {"main.c", "main.fc"},     {"notes.txt", "notes.ftxt"}, {"makefile", "makefile.f"},
        {"src/a.b.c", "a.fb.c"},   {"dir\\x.y", "x.fy"},        {"the.dir/make", "make.f"},
        {".profile", ".fprofile"}, {"trail.", "trail.f"},
    };
    for (auto c : cases) EXPECT_EQ(gen_name(c.path), c.want) << c.path;
    EXPECT_EQ(gen_name(std::string(700, 'x').c_str()), std::string(700, 'x') + ".f");
}

// What was read is written back byte for byte, whatever its line ends,
// indentation and last line were.
TEST_F(TextFiles, ReadAndWrittenBackUnchanged) {
    const char* cases[] = {
        "plain\nlines\n",       "crlf\r\nends\r\n",     "no line feed at the end", "\ttab indent\n\t\tdeeper\n",
        "  \t blanks before a tab\n", "tab\tinside\n",  "lone\rcarriage return\n", "\n\n\n",
        "mixed\r\nends\n",      "trailing blanks   \n", "",
    };
    for (const char* bytes : cases) {
        SCOPED_TRACE(bytes);
        start({});
        put_file("in.txt", bytes);
        ASSERT_TRUE(read_into(buf, "in.txt"));
        EXPECT_EQ(written(buf), bytes);
        EXPECT_EQ(check_store(), "");
    }
}

// Lines at the edge of those taken whole from the chunk, each read both
// ways: the records are the same and the file comes back byte for byte. Each
// is tried alone, twice over, and after a line feed or a lone carriage
// return with a chunk ending at each of its first and last bytes.
TEST_F(TextFiles, LinesTakenWholeOrByteByByteAreTheSame) {
    const std::string cases[] = {
        "plain text\n",
        "        eight blanks\n",
        "\t\ttwo tabs\n",
        "\t\t   tabs then blanks\n",
        "\t        tab then eight blanks\n",
        "   \n",
        "\t\t\n",
        "\t  \n",
        "\n",
        "  \tblanks then a tab\n",
        " \t\n",
        "tab\tinside\n",
        "trailing tab\t\n",
        "crlf\r\n",
        "  \t\r\n",
        "\r\n",
        "lone\rcarriage return\n",
        "ends in a lone CR\r",
        "\r\r\n",
        "nul\0byte\n",
        std::string("\x01\x02\x0b\x0c\x0e\x1b\x7f control bytes\n"),
        "\x80\x9f\xa0\xc3\xa9\xff high bytes\n",
        "no line feed at the end",
        "  \t",
        std::string(255, ' ') + "x\n",
        std::string(256, ' ') + "x\n",
        std::string(300, ' ') + "\n",
        std::string(31, '\t') + "       x\n",
        std::string(32, '\t') + "x\n",
        std::string(31, '\t') + "        x\n",
        std::string(40, 'a') + "\r\nafter\n",
    };
    const int chunk = static_cast<int>(sizeof fio.buffer);
    for (const std::string& line : cases) {
        std::vector<std::string> files = {line, line + line};
        int size = static_cast<int>(line.size());
        for (int k = 0; k <= size; k = k < 4 || k >= size - 4 ? k + 1 : std::max(k + 1, size - 4)) {
            std::string filler(static_cast<size_t>(chunk - k - 1), 'f');
            files.push_back(filler + "\n" + line + "next\n");
            files.push_back(filler + "\r" + line + "next\n");
        }
        for (const std::string& bytes : files) {
            SCOPED_TRACE(::testing::PrintToString(bytes.substr(bytes.size() > 400 ? bytes.size() - 400 : 0)));
            start({});
            buf_rec* slow = extra({}, "slow.txt");
            put_file("in.txt", bytes);
            bool direct = false;
            ASSERT_TRUE(read_into(buf, "in.txt", true, &direct));
            ASSERT_TRUE(direct);
            ASSERT_TRUE(read_into(slow, "in.txt", false, &direct));
            ASSERT_FALSE(direct);
            EXPECT_EQ(records_of(buf), records_of(slow));
            EXPECT_EQ(written(buf), bytes);
            EXPECT_EQ(written(slow), bytes);
            ASSERT_EQ(check_store(), "");
        }
    }
}

// The hash the reader takes as it reads is the one a journal's header gives
// the file's bytes, whether its lines are taken whole or byte by byte and
// wherever the chunks end; the hash itself never changes, or older
// journals would stop matching their files.
TEST_F(TextFiles, TheReadersHashIsTheFilesBytesHash) {
    EXPECT_EQ(content_hash("plain line\n\tand a tab\r\nend", 26), 0x177039329f9a4ull);
    std::string bytes;
    const char* lines[] = {"plain\n", "\tindented line\n", "crlf\r\n", "  \tmixed\n", "lone\rcr\n", "odd\n"};
    for (int i = 0; bytes.size() < 3 * sizeof fio.buffer + 5; ++i) bytes += lines[i % 6] + std::string(i % 13, 'x') + "\n";
    bytes += "unended";
    for (bool whole : {true, false}) {
        SCOPED_TRACE(whole);
        start({});
        put_file("in.txt", bytes);
        int fd = open("in.txt", O_RDONLY);
        ASSERT_GE(fd, 0);
        reader r;
        r.buf = buf;
        r.new_buffer = true;
        r.whole_lines = whole;
        ASSERT_TRUE(convert_file(fd, r));
        close(fd);
        EXPECT_EQ(r.hash, content_hash(bytes.data(), bytes.size()));
        EXPECT_EQ(written(buf), bytes);
    }
}

// A file whose records fill several blocks of the arena, made present by the
// helper thread while the reader carves them, comes back byte for byte.
TEST_F(TextFiles, AFileOfManyBlocksComesBackWhole) {
    std::string bytes;
    for (int i = 0; bytes.size() < (14u << 20); ++i)
        bytes += (i % 3 ? "\t" : "    ") + std::to_string(i) + std::string(static_cast<size_t>(i % 61), 'q') + "\n";
    start({});
    put_file("in.txt", bytes);
    ASSERT_TRUE(read_into(buf, "in.txt"));
    EXPECT_EQ(written(buf), bytes);
    EXPECT_EQ(check_store(), "");
}

// The reader expands tabs and counts the indent; an edited line keeps its
// own indentation style and line end when written.
TEST_F(TextFiles, AnEditedLineKeepsItsStyle) {
    start({});
    put_file("in.txt", "\tone\r\n        two\n");
    ASSERT_TRUE(read_into(buf, "in.txt"));
    EXPECT_EQ(visible_lines(buf), (lines{"        one", "        two"}));
    set_text(buf, nth_line(buf, 0), "ONE", 3);
    set_indent(buf, nth_line(buf, 1), 9);
    EXPECT_EQ(written(buf), "\tONE\r\n         two\n");
}

// Told to end, the reader stops before its next chunk: the read fails and
// no line of it is left half made.
TEST_F(TextFiles, ReadStopsWhenTheEditorMustEnd) {
    start({});
    put_file("in.txt", "one\ntwo\n");
    hooks.ending = [] { return 1; };
    EXPECT_FALSE(read_into(buf, "in.txt"));
    EXPECT_EQ(buf->line_cnt, 0);
    hooks.ending = nullptr;
    EXPECT_TRUE(read_into(buf, "in.txt"));
    EXPECT_EQ(visible_lines(buf), (lines{"one", "two"}));
}

// Folds and relations written to a side file, in either form, are parsed
// back and restored onto the same lines of a buffer read afresh.
TEST_F(SideFiles, WrittenParsedAndRestored) {
    for (int binary : {1, 0}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        start({"a", "f", " h1", " g", "  h2", "z"});
        fold(buf, 3, 1);
        fold(buf, 1, 2);
        add_wrelate(buf, nth_line(buf, 0), 0, "a word%with blanks");
        add_lrelate(buf, get_file_index("other file.c"), buf->last_line, nullptr, 0, 12, 42);
        relate_index idx = index_relations(buf);
        scnt = 0;
        int count = walk_written(whole_buffer(buf), nullptr, idx);
        ASSERT_TRUE(write_side_file(buf, "t.txt", count, idx, false, binary));

        side_file side;
        ASSERT_TRUE(parse_side_file(file_bytes(gen_name("t.txt")), side));
        EXPECT_EQ(side.line_count, 6);
        EXPECT_EQ(side.sline, (std::vector<int>{1, 3}));
        EXPECT_EQ(side.ssize, (std::vector<int>{2, 1}));
        ASSERT_EQ(side.names, (lines{"other file.c"}));
        ASSERT_EQ(side.words.size(), 1u);
        EXPECT_EQ(side.words[0].lnum, 0);
        EXPECT_EQ(side.words[0].word, "a word%with blanks");
        ASSERT_EQ(side.links.size(), 1u);
        EXPECT_EQ(side.links[0].lnum, 5);
        EXPECT_EQ(side.links[0].link_id, 42);
        EXPECT_EQ(side.links[0].slot, 0);

        buf_rec* again = extra({"a", "f", " h1", " g", "  h2", "z"}, "again.txt");
        restore_side_file(again, "t.txt", true, again->first_line, again->last_line, nullptr, 6);
        EXPECT_EQ(text_order_with_sizes(again), text_order_with_sizes(buf));
        ASSERT_NE(find_wrelate(again, "a word%with blanks"), nullptr);
        EXPECT_EQ(find_wrelate(again, "a word%with blanks")->line, again->first_line);
        const lrelate_rec* link = find_lrelate(again, again->last_line);
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->link_id, 42);
        EXPECT_STREQ(get_file_name(link->target_file), "other file.c");
        EXPECT_EQ(check_store(), "");
    }
}

// A file in a side file's place that is not one is never replaced.
TEST_F(SideFiles, AForeignFileInItsPlaceStays) {
    start({"f", " h"});
    fold(buf, 0, 1);
    put_file(gen_name("t.txt"), "not a side file\n");
    static std::vector<std::string> told;
    told.clear();
    hooks.failure = [](const char* text, int) {
        told.emplace_back(text);
        return 0;
    };
    relate_index idx = index_relations(buf);
    scnt = 0;
    int count = walk_written(whole_buffer(buf), nullptr, idx);
    EXPECT_FALSE(write_side_file(buf, "t.txt", count, idx, false, true));
    EXPECT_EQ(file_bytes(gen_name("t.txt")), "not a side file\n");
    EXPECT_EQ(told, (lines{"t.ftxt is not a fold file; folds not saved"}));
}

TEST_F(WorkspaceFile, WrittenAndReadBack) {
    start({"0", "1", "2", "3"});
    extra({"x"}, "two words.c")->editable = 0;
    on_lnum = 3;
    write_workspace();
    workspace ws;
    ASSERT_EQ(read_workspace(ws), 1);
    EXPECT_EQ(ws.current, 1);
    EXPECT_EQ(ws.count, 3);
    ASSERT_EQ(ws.entries.size(), 2u);
    EXPECT_EQ(ws.entries[0].lnum, 3);
    EXPECT_EQ(ws.entries[0].editable, 1);
    EXPECT_EQ(ws.entries[0].name, "one.txt");
    EXPECT_EQ(ws.entries[1].lnum, 0);
    EXPECT_EQ(ws.entries[1].editable, 0);
    EXPECT_EQ(ws.entries[1].name, "two words.c");
    EXPECT_EQ(file_bytes("plissed.cfg").find("--config for plissed--\r\n1\r\n3\r\n"), 0u);
}

// The fold scratch record flattens nested folds in a text-order walk and
// rebuilds the same folds once they were opened.
TEST_F(StoreFolds, ScratchRecordRebuildsNestedFolds) {
    start({"f", " a", " g", "  b", "  c", "x", "k", " m"});
    fold(buf, 2, 2);
    fold(buf, 0, 2);
    fold(buf, 2, 1);
    lines before = text_order_with_sizes(buf);
    scnt = 0;
    int counter = 0;
    for (line_rec* l = buf->first_line; l; ++counter) {
        if (!(l->flags & L_SNAP)) {
            l = l->next;
            continue;
        }
        line_rec* first = t_unsnap(buf, l, counter);
        unsnap(buf, l);
        l = first;
    }
    EXPECT_EQ(buf->snap_cnt, 0);
    EXPECT_EQ(buf->vis_cnt, 8);
    EXPECT_EQ(check_store(), "");
    resnap(buf, buf->last_line, nullptr, buf->line_cnt);
    EXPECT_EQ(text_order_with_sizes(buf), before);
    EXPECT_EQ(buf->vis_cnt, 3);
}

// The store reports a failure through its hook alone, with the same text,
// and goes on without one.
TEST_F(StoreHooks, FailuresGoThroughTheHook) {
    start({"a"});
    static std::vector<std::string> told;
    told.clear();
    hooks.failure = [](const char* text, int wait) {
        told.push_back(std::string(text) + (wait ? " (waits)" : ""));
        return 0;
    };
    modi.fail_record_at = modi.record_requests + 1;
    EXPECT_EQ(add_line(buf, buf->first_line, "b", 0, 1), nullptr);
    modi.fail_record_at = modi.record_requests + 1;
    EXPECT_FALSE(fold_run(buf, buf->first_line, buf->first_line, 0, 0, 0));
    EXPECT_EQ(told, (lines{"Error alloc'ing memory for a line. (waits)", "not enough memory to add snap (waits)"}));
    hooks.failure = nullptr;
    modi.fail_record_at = modi.record_requests + 1;
    EXPECT_EQ(add_line(buf, buf->first_line, "b", 0, 1), nullptr);
    EXPECT_EQ(visible_lines(buf), (lines{"a"}));
}
