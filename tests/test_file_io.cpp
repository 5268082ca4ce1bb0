// Reading files into buffers: the byte-to-line conversion, inserting into the
// current buffer, and the name, new-file and error exchanges on the message line.
#include <gtest/gtest.h>
#include <pwd.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "buffers.h"
#include "file_io.h"
#include "journal.h"
#include "harness.h"
#include "misc.h"
#include "modify.h"
#include "records.h"
#include "save_seam.h"

namespace {
namespace fs = std::filesystem;

// Carries the arguments and the result of one do_read call, because run_fn takes a function
// without parameters. A result of -1 means do_read never returned; the tests expect 0 or 1 from a
// finished call.
struct read_call {
    int bnum = 0;
    std::string name;
    int result = -1;
} call;

// The name pointer stays valid for the whole call because call is a global and is not reassigned
// until the next read.
void call_do_read() { call.result = do_read(call.bnum, call.name.c_str()); }

// The indent is compared apart from the text, as a line record holds them: two leading blanks and
// "b" are {2, "b"}, not {0, "  b"}.
struct text_line {
    int indent;
    std::string text;
    bool operator==(const text_line&) const = default;
};

// Failure messages show the text's size too, so that trailing blanks and control bytes that print
// as nothing can still be told apart.
std::ostream& operator<<(std::ostream& os, const text_line& l) {
    return os << "{" << l.indent << ", \"" << l.text << "\" (" << l.text.size() << ")}";
}

// Copies by length and not up to a zero byte, and follows only the next pointers from the first
// line.
std::vector<text_line> lines_of(const buf_rec* buf) {
    std::vector<text_line> out;
    for (const line_rec* l = buf->first_line; l; l = l->next)
        out.push_back({l->indent, std::string(l->text(), l->len)});
    return out;
}

// The search resumes one character after each match, so overlapping matches count as well.
int occurrences(const std::string& hay, const std::string& needle) {
    int n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

const char* const WARN_INDENT = "Warning. Limiting line to 255 leading spaces";

// Each test starts with its own temporary directory and a one-line buffer on a 25 by 80 screen.
// That leaves buf_cnt at 2: the trash buffer and buffer 1. Passing buf_cnt to read therefore asks
// for a new buffer, while passing on_bnum inserts into the current one.
class FileRead : public ::testing::Test {
   protected:
    fs::path dir;

    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so the template has to be a
        // writable array.
        char tmpl[] = "/tmp/plissed-read-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        fresh_editor({"one"});
    }
    void TearDown() override { fs::remove_all(dir); }

    // Table tests call this again for every case, so that the buffer counts they check do not
    // depend on the cases before.
    void fresh_editor(const std::vector<std::string>& lines) {
        harness_start(25, 80);
        harness_buffer(lines);
    }

    // The temporary stream is destroyed at the end of its statement, so the bytes are flushed and
    // the file closed before the path is handed out. Binary mode and the string's own length keep
    // every byte as given.
    std::string fixture(const std::string& name, const std::string& bytes) {
        fs::path p = dir / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }

    // A read that is refused with the read error naming why, and no offer of
    // a new file.
    void expect_read_refused(const std::string& path, const std::string& why) {
        // Only the output of this read may be counted below. The caller must start from a fresh
        // editor, since the check on buf_cnt expects the two buffers of one.
        bytes_reset();
        // The one blank answers "[hit a key]"; a second question would run out of keys and make
        // read return false.
        ASSERT_TRUE(read(buf_cnt, path, " "));
        EXPECT_EQ(call.result, 0);
        EXPECT_EQ(buf_cnt, 2);
        EXPECT_EQ(occurrences(bytes_written(), "Error Reading File! " + why + " [hit a key]"), 1);
        EXPECT_EQ(occurrences(bytes_written(), "New file?"), 0);
    }

    // do_read with answer keys queued; false when it wanted more keys than given.
    bool read(int bnum, const std::string& name, const std::string& answer = "") {
        if (!answer.empty()) keys(answer);
        // Setting the result back to -1 keeps a value left by an earlier case from passing for
        // this one.
        call = {bnum, name, -1};
        return run_fn(call_do_read);
    }
};

// indent_warnings is both the number of warnings expected on the message line and the number of
// keys queued to dismiss them.
struct conversion_case {
    const char* what;
    std::string bytes;
    std::vector<text_line> lines;
    int indent_warnings;
};

std::string xs(int n) { return std::string(n, 'x'); }

// Bytes with the high bit set whose low bits are tab, line feed and carriage return.
const std::string HIGH = "\x80\x89\x8a\x8d\xe9\xff";

// Taken from the reader's own buffer, so the boundary cases move along when its size changes.
constexpr int CHUNK = sizeof fio.buffer;
// A short line, then lines of ten bytes: the fourth byte after them is the
// last of the first read chunk.
constexpr int CHUNK_PAD = (CHUNK - 4) % 10;
// With a buffer of 65536 bytes, for instance, the pad would be 65532 % 10 = 2 bytes and there
// would be 6553 lines of ten: 2 + 65530 + 4 = 65536. In "abc\r\n" the CR is then the last byte of
// the first chunk and the line feed the first byte of the second.
constexpr int CHUNK_LINES = (CHUNK - 4) / 10;

std::string chunk_lines() {
    // The pad line takes exactly CHUNK_PAD bytes with its line feed. A pad of 1 gives an empty
    // line, a pad of 0 no line at all.
    std::string s = CHUNK_PAD ? xs(CHUNK_PAD - 1) + "\n" : "";
    for (int i = 0; i < CHUNK_LINES; ++i) s += xs(9) + "\n";
    return s;
}

// The lines that chunk_lines() must turn into, followed by the one under test. The two functions
// have to change together.
std::vector<text_line> with_chunk_lines(const text_line& last) {
    std::vector<text_line> lines;
    if (CHUNK_PAD) lines.push_back({0, xs(CHUNK_PAD - 1)});
    lines.insert(lines.end(), CHUNK_LINES, text_line{0, xs(9)});
    lines.push_back(last);
    return lines;
}

TEST_F(FileRead, ConvertsBytesToLines) {
    // Tab stops are eight columns apart, counted from the start of the line with its indent: in "
    // ab\tc" the tab stands at column 4 and becomes four blanks. An indent stops at 255 and the
    // rest goes into the text, so 250 blanks and a tab reach column 256 and leave {255, " x"} with
    // one warning. A CR is dropped only directly before a line feed. Blanks after the last line
    // feed still make a line, with an empty text.
    const conversion_case cases[] = {
        {"CR LF ends", "a\r\n  b\r\n", {{0, "a"}, {2, "b"}}, 0},
        {"LF ends", "a\n  b\n", {{0, "a"}, {2, "b"}}, 0},
        {"lone CRs are text", "a\rb\n\rx\n\r", {{0, "a\rb"}, {0, "\rx"}, {0, "\r"}}, 0},
        {"only the CR of CR LF goes", "a\r\r\n  \r\n", {{0, "a\r"}, {2, ""}}, 0},
        {"blanks only", " \t \n", {{9, ""}}, 0},
        {"empty line", "\n", {{0, ""}}, 0},
        {"tab then x", "\tx\n", {{8, "x"}}, 0},
        {"tab inside text", "ab\tc\n", {{0, "ab      c"}}, 0},
        {"tab after indent", "  ab\tc\n", {{2, "ab    c"}}, 0},
        {"256 spaces", std::string(256, ' ') + "x\n", {{255, " x"}}, 1},
        {"tab over 255", std::string(250, ' ') + "\tx\n", {{255, " x"}}, 1},
        {"510 chars", xs(510) + "\n", {{0, xs(510)}}, 0},
        {"511 chars", xs(511) + "\n", {{0, xs(511)}}, 0},
        {"511 chars, CR LF", xs(511) + "\r\n", {{0, xs(511)}}, 0},
        {"511 chars, lone CR", xs(511) + "\r\n\r", {{0, xs(511)}, {0, "\r"}}, 0},
        {"CR LF across chunks", chunk_lines() + "abc\r\n", with_chunk_lines({0, "abc"}), 0},
        {"lone CR at a chunk's end", chunk_lines() + "abc\rd\n", with_chunk_lines({0, "abc\rd"}), 0},
        {"512 chars are one line", xs(512) + "\n", {{0, xs(512)}}, 0},
        {"a blank after 511 chars is text", xs(511) + " y\n", {{0, xs(511) + " y"}}, 0},
        {"a tab past 508 chars is text", xs(508) + "\ty\n", {{0, xs(508) + "    y"}}, 0},
        {"a line over many chunks", xs(CHUNK * 5 / 2) + "\tz\n", {{0, xs(CHUNK * 5 / 2) + "        z"}}, 0},
        {"empty file", "", {}, 0},
        {"no final line feed", "a\nb", {{0, "a"}, {0, "b"}}, 0},
        {"blanks after last line feed", "a\n  ", {{0, "a"}, {2, ""}}, 0},
        {"Ctrl-Z is text", "a\n\x1a", {{0, "a"}, {0, "\x1a"}}, 0},
        {"other bytes kept", "\x01\xe9\xff\n", {{0, "\x01\xe9\xff"}}, 0},
        {"high bytes in a long run", HIGH + "abcdefghij\t!\n", {{0, HIGH + "abcdefghij        !"}}, 0},
        {"15 blanks in a look", std::string(15, ' ') + "ab\n" + xs(20) + "\n", {{15, "ab"}, {0, xs(20)}}, 0},
        {"16 blanks fill a look", std::string(16, ' ') + "ab\n" + xs(20) + "\n", {{16, "ab"}, {0, xs(20)}}, 0},
        {"two tabs, 7 blanks", "\t\t       x\n" + xs(20) + "\n", {{23, "x"}, {0, xs(20)}}, 0},
        {"a tab, 8 blanks", "\t        x\n" + xs(20) + "\n", {{16, "x"}, {0, xs(20)}}, 0},
        {"a lone CR in a look", "abc\rdef" + xs(20) + "\n", {{0, "abc\rdef" + xs(20)}}, 0},
        {"CR LF ends a look", xs(14) + "\r\n" + xs(20) + "\n", {{0, xs(14)}, {0, xs(20)}}, 0},
        {"CR LF across looks", xs(15) + "\r\n" + xs(20) + "\n", {{0, xs(15)}, {0, xs(20)}}, 0},
        {"CR LF past 31", xs(31) + "\r\n" + xs(33) + "\r\n", {{0, xs(31)}, {0, xs(33)}}, 0},
        {"a tab past the first look", "ab" + xs(14) + "\tc\n" + xs(20) + "\n", {{0, "ab" + xs(14) + "        c"}, {0, xs(20)}}, 0},
        {"a control byte past the first look", xs(17) + "\x01z\n" + xs(20) + "\n", {{0, xs(17) + "\x01z"}, {0, xs(20)}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_editor({"one"});
        std::string path = fixture("case.txt", c.bytes);
        bytes_reset();
        // One blank is queued for each warning expected, so a surplus warning runs out of keys and
        // fails here.
        ASSERT_TRUE(read(buf_cnt, path, std::string(c.indent_warnings, ' ')));
        EXPECT_EQ(call.result, 1);
        EXPECT_EQ(lines_of(on_buf), c.lines);
        // The count is kept apart from the chain of lines, so it is checked on its own.
        EXPECT_EQ(on_buf->line_cnt, static_cast<int>(c.lines.size()));
        EXPECT_EQ(occurrences(bytes_written(), WARN_INDENT), c.indent_warnings);
        // No case may print this message, neither those with lines of 512 characters and more nor
        // those without a final line feed.
        EXPECT_EQ(occurrences(bytes_written(), "Adding a return"), 0);
        EXPECT_EQ(check_records(), "");
    }
}

TEST_F(FileRead, NewBufferStartsAtFirstLineUnchanged) {
    std::string path = fixture("three.txt", "first\nsecond\nthird\n");
    ASSERT_TRUE(read(buf_cnt, path));
    EXPECT_EQ(call.result, 1);
    EXPECT_EQ(buf_cnt, 3);
    // Buffers 0 and 1 were there before, so the new one gets number 2 and becomes the current one.
    EXPECT_EQ(on_bnum, 2);
    EXPECT_EQ(on_line, on_buf->first_line);
    EXPECT_EQ(on_lnum, 0);
    EXPECT_STREQ(get_file_name(on_buf->file_index), path.c_str());
    // Lines read into a new buffer do not count as a change; the insert tests below expect 1 here.
    EXPECT_EQ(on_buf->text_changed, 0);
    EXPECT_EQ(on_buf->info_changed, 0);
    EXPECT_EQ(check_records(), "");
}

TEST_F(FileRead, RemembersLineEndOfFirstLine) {
    // Only the first line feed decides: "a\nb\r\n" gives 0 although a CR LF follows later, and a
    // CR standing alone is not a line end.
    const struct {
        const char* what;
        std::string bytes;
        int crlf;
    } cases[] = {
        {"CR LF first", "a\r\nb\n", 1},
        {"LF first", "a\nb\r\n", 0},
        {"CR apart from LF", "a\rb\n", 0},
        // The first line end straddles two chunks.
        {"CR LF across chunks", xs(16383) + "\r\nb\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_editor({"one"});
        std::string path = fixture("ends.txt", c.bytes);
        ASSERT_TRUE(read(buf_cnt, path));
        EXPECT_EQ(on_buf->crlf, c.crlf);
    }
}

TEST_F(FileRead, LinesAcrossChunksArrivesWhole) {
    std::string bytes;
    std::vector<text_line> want;
    // The bytes run past two full chunks into a third. Line lengths change with i % 97 and i % 5,
    // so the chunk boundaries do not always fall at the same place in a line.
    for (int i = 0; bytes.size() < 2 * CHUNK + 7000; ++i) {
        std::string text = "line " + std::to_string(i) + " " + xs(i % 97);
        bytes += std::string(i % 5, '\t') + text + "\r\n";
        want.push_back({(i % 5) * 8, text});
    }
    std::string path = fixture("big.txt", bytes);
    ASSERT_TRUE(read(buf_cnt, path));
    EXPECT_EQ(lines_of(on_buf), want);
    EXPECT_EQ(check_records(), "");
}

// The hash a new buffer keeps of its file is the file's own, whether its
// lines were taken whole or byte by byte, and across chunks.
TEST_F(FileRead, TheHashTakenWhileReadingIsTheFiles) {
    // Plain text, tabs, blanks, lone CRs, control bytes, empty and deeply indented lines: a mix of
    // lines that need conversion and lines that do not.
    const std::string shapes[] = {"plain", "\tsome tabs", "    blanks", "\t        odd lead", "lone\rCR",
                                  "crlf\r", "", "a\ttab", "\x01control", std::string(40, ' ') + "deep"};
    std::string bytes;
    // The cycles of 10 shapes and 37 tail lengths have no common factor, so after 370 lines every
    // shape has met every length.
    for (int i = 0; bytes.size() < 2 * CHUNK + 3000; ++i) bytes += shapes[i % 10] + xs(i % 37) + "\n";
    // The hash must also cover a last line that ends with the file and not with a line feed.
    bytes += "no line feed";
    std::string path = fixture("hashed.txt", bytes);
    // Access and modification time are both put far back, so the file does not look freshly
    // written when it is read.
    timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), long_ago, 0), 0);
    ASSERT_TRUE(read(buf_cnt, path));
    ASSERT_TRUE(on_buf->hashed_disk.known);
    EXPECT_EQ(on_buf->read_hash, content_hash(bytes.data(), bytes.size()));
    EXPECT_EQ(check_records(), "");
}

// One dot for every 16384 bytes, and one for the last, short piece, however
// many bytes each read takes.
TEST_F(FileRead, ShowsNameAndOneDotPer16384Bytes) {
    // The count is size / 16384 + 1: 40000 bytes make two full pieces and a rest, three dots, and
    // exactly 16384 make two, the last piece being empty. The rows built from CHUNK hold only
    // while CHUNK is a multiple of 16384.
    const struct {
        int size;
        int dots;
    } cases[] = {{0, 1}, {1, 1}, {16383, 1}, {16384, 2}, {40000, 3}, {CHUNK - 1, CHUNK / 16384},
                 {CHUNK, CHUNK / 16384 + 1}, {CHUNK + 16384, CHUNK / 16384 + 2}, {2 * CHUNK + 5, 2 * CHUNK / 16384 + 1}};
    for (auto c : cases) {
        SCOPED_TRACE(c.size);
        std::string path = fixture("dots" + std::to_string(c.size) + ".txt", std::string(static_cast<size_t>(c.size), '\n'));
        // The editor is not restarted between cases; buf_cnt grows with each read and always names
        // the next new buffer.
        ASSERT_TRUE(read(buf_cnt, path));
        EXPECT_EQ(row(11), std::string(20, ' ') + path);
        EXPECT_EQ(row(12), std::string(20, ' ') + "Reading" + std::string(static_cast<size_t>(c.dots), '.'));
    }
}

TEST_F(FileRead, InsertsAfterCurrentLine) {
    std::vector<std::string> ten;
    for (int i = 1; i <= 10; ++i) ten.push_back("l" + std::to_string(i));
    fresh_editor(ten);
    // Lines count from 0, so this is the line "l5".
    goto_line(4);
    // The cursor's screen row has to agree with the line just made current.
    sy = on_lnum - scr_top;
    line_rec* fifth = on_line;
    std::string path = fixture("three.txt", "n1\n n2\nn3\n");

    ASSERT_TRUE(read(on_bnum, path));
    EXPECT_EQ(call.result, 1);
    EXPECT_EQ(buf_cnt, 2);
    std::vector<text_line> want;
    for (int i = 1; i <= 10; ++i) {
        want.push_back({0, "l" + std::to_string(i)});
        if (i == 5) want.insert(want.end(), {{0, "n1"}, {1, "n2"}, {0, "n3"}});
    }
    EXPECT_EQ(lines_of(on_buf), want);
    // The same record must still be current: the new lines go in behind it and the cursor does not
    // move onto them.
    EXPECT_EQ(on_line, fifth);
    EXPECT_EQ(on_lnum, 4);
    EXPECT_EQ(on_buf->line_cnt, 13);
    EXPECT_EQ(on_buf->text_changed, 1);
    EXPECT_EQ(check_records(), "");
}

TEST_F(FileRead, InsertsIntoEmptyBufferAtFront) {
    fresh_editor({});
    // Without a current line there is nothing to insert after, so the lines go to the front and
    // the first of them becomes current.
    ASSERT_EQ(on_line, nullptr);
    std::string path = fixture("two.txt", "a\nb\n");
    ASSERT_TRUE(read(on_bnum, path));
    EXPECT_EQ(call.result, 1);
    EXPECT_EQ(lines_of(on_buf), (std::vector<text_line>{{0, "a"}, {0, "b"}}));
    EXPECT_EQ(on_line, on_buf->first_line);
    EXPECT_EQ(on_lnum, 0);
    EXPECT_EQ(on_buf->text_changed, 1);
    EXPECT_EQ(check_records(), "");
}

// Reading address 0 of the process's own memory fails after a good open.
TEST_F(FileRead, FailedReadKeepsTheNewBuffer) {
    bytes_reset();
    ASSERT_TRUE(read(buf_cnt, "/proc/self/mem", " "));
    // The result is 1 because the buffer was already made when the read failed; a file refused
    // before that gives 0 and no buffer. The path counts as a regular file, so it gets past the
    // check on file kinds.
    EXPECT_EQ(call.result, 1);
    EXPECT_EQ(buf_cnt, 3);
    EXPECT_EQ(on_buf->line_cnt, 0);
    EXPECT_EQ(occurrences(bytes_written(), "Error Reading File! Input/output error [hit a key]"), 1);
    EXPECT_EQ(check_records(), "");
}

// The answer is typed from column 29 behind the question.
TEST_F(FileRead, AsksForTheName) {
    for (bool insert : {false, true}) {
        SCOPED_TRACE(insert ? "insert" : "new buffer");
        fresh_editor({"one"});
        keys("ab");
        call = {insert ? on_bnum : buf_cnt, "", -1};
        // False is wanted here: the keys run out in the middle of the answer, which leaves the
        // question and the typed letters on the screen to be looked at.
        ASSERT_FALSE(run_fn(call_do_read));
        EXPECT_EQ(row(pbot), insert ? "Current Buf-File to insert:  ab" : "New Buffer-Enter File Name:  ab");
    }
}

TEST_F(FileRead, ReadsTheTypedName) {
    std::string path = fixture("typed.txt", "typed\n");
    // An empty name makes do_read ask, and the CR ends the typed answer.
    ASSERT_TRUE(read(buf_cnt, "", path + "\r"));
    EXPECT_EQ(call.result, 1);
    EXPECT_EQ(buf_cnt, 3);
    EXPECT_STREQ(get_file_name(on_buf->file_index), path.c_str());
    EXPECT_EQ(lines_of(on_buf), (std::vector<text_line>{{0, "typed"}}));
}

TEST_F(FileRead, NoNameGivenReadsNothing) {
    // Escape, a bare Enter, and Escape after some letters all count as giving no name.
    for (const char* answer : {"\x1b", "\r", "abc\x1b"}) {
        SCOPED_TRACE(answer);
        fresh_editor({"one"});
        ASSERT_TRUE(read(buf_cnt, "", answer));
        EXPECT_EQ(call.result, 0);
        EXPECT_EQ(buf_cnt, 2);
        EXPECT_EQ(on_bnum, 1);
    }
}

TEST_F(FileRead, NoNameWithOnlyTrashMakesEditableBuffer) {
    // With buffer 1 gone only the trash is left. Giving no name still returns 0, but an empty
    // editable buffer must appear so that the user has something to work in.
    kill_buf(on_buf);
    ASSERT_EQ(buf_cnt, 1);
    ASSERT_TRUE(read(buf_cnt, "", "\x1b"));
    EXPECT_EQ(call.result, 0);
    EXPECT_EQ(buf_cnt, 2);
    EXPECT_EQ(on_bnum, 1);
    EXPECT_EQ(on_buf->editable, 1);
    EXPECT_EQ(on_buf->line_cnt, 0);
}

TEST_F(FileRead, MissingFileDeclinedLeavesBuffers) {
    std::string path = (dir / "nothere.txt").string();
    bytes_reset();
    ASSERT_TRUE(read(buf_cnt, path, "n"));
    EXPECT_EQ(call.result, 0);
    EXPECT_EQ(buf_cnt, 2);
    EXPECT_EQ(on_bnum, 1);
    EXPECT_EQ(occurrences(bytes_written(), "Can't open " + path + ". New file? [N]"), 1);
}

TEST_F(FileRead, MissingFileAcceptedMakesEmptyEditableBuffer) {
    // Even when an insert was asked for, accepting the new file makes a buffer of its own and
    // leaves the current one alone.
    for (int insert : {0, 1}) {
        SCOPED_TRACE(insert ? "insert" : "new buffer");
        fresh_editor({"one"});
        std::string path = (dir / "nothere.txt").string();
        ASSERT_TRUE(read(insert ? on_bnum : buf_cnt, path, "Y"));
        EXPECT_EQ(call.result, 1);
        EXPECT_EQ(buf_cnt, 3);
        EXPECT_EQ(on_bnum, 2);
        EXPECT_EQ(on_buf->line_cnt, 0);
        EXPECT_EQ(on_buf->editable, 1);
        EXPECT_STREQ(get_file_name(on_buf->file_index), path.c_str());
        EXPECT_EQ(check_records(), "");
    }
}

// Only regular files are read: a directory has no lines, and a pipe with no
// writer would hang the editor in its open or its first read.
TEST_F(FileRead, WhatIsNotARegularFileIsAReadError) {
    std::string fifo = (dir / "pipe").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string loop = (dir / "loop").string();
    // The target is taken relative to the link's own directory, so the link leads to itself and
    // following it never ends.
    fs::create_symlink("loop", loop);
    const std::pair<std::string, std::string> cases[] = {
        {dir.string(), "Is a directory"},
        {fifo, "Is a FIFO"},
        {loop, "Too many levels of symbolic links"},
        {"/dev/null", "Is a device"},
    };
    for (const auto& [path, why] : cases) {
        SCOPED_TRACE(path);
        fresh_editor({"one"});
        expect_read_refused(path, why);
    }
}

// Root reads any file, so as root the read is tried in a child that has
// become an ordinary user; the child's exit status carries the verdict.
TEST_F(FileRead, UnreadableFileIsAReadError) {
    std::string path = fixture("secret.txt", "hidden\n");
    // This replaces the whole mode, so not even the owner may read the file.
    fs::permissions(path, fs::perms::owner_write);
    if (geteuid() != 0) {
        expect_read_refused(path, "Permission denied");
        return;
    }
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "running as root and there is no user nobody to become";
    // mkdtemp makes a directory that only its owner can enter. Others need search permission on
    // it, or the refusal would come from the directory and not from the file.
    fs::permissions(dir, fs::perms::others_exec, fs::perm_options::add);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group has to change first, because after setuid the process no longer has the right
        // to change it.
        if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(2);
        expect_read_refused(path, "Permission denied");
        // _exit leaves without running TearDown or the rest of the test program, so the child does
        // not remove the directory the parent still uses. A fatal failure in the helper only
        // returns to here, so HasFailure is asked for the verdict.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the read was not refused rightly; 2: could not become nobody";
}

TEST_F(FileRead, RefusedWhileFoldsTemporarilyOpen) {
    std::string path = fixture("three.txt", "a\nb\nc\n");
    // Sets by hand the state of folds being open for a while. The file itself is readable, so only
    // this flag can cause the refusal.
    fold_flag = 0;
    bytes_reset();
    ASSERT_TRUE(read(buf_cnt, path, " "));
    EXPECT_EQ(call.result, 0);
    EXPECT_EQ(buf_cnt, 2);
    EXPECT_EQ(occurrences(bytes_written(), "Sorry, Can't do that when temporarily unplissed"), 1);
}

}  // namespace
