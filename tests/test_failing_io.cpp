// Failing I/O: a save all of three changed buffers (text files old and new,
// side files with folds and relations, the workspace file) runs again and
// again with the n-th system call of the save seam failing, n = 1, 2, 3, ...
// until the save no longer reaches it. After every run each file is either
// as it was or as the save without failure writes it; a file that did not
// exist is either still absent or whole; no other file appears; and a buffer
// is marked changed exactly while its text (or its side file) is not the one
// on disk. Short writes at every call leave every file whole.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "disk.h"
#include "file_io.h"
#include "harness.h"
#include "misc.h"
#include "plissed.h"
#include "records.h"
#include "relate.h"

namespace {
namespace fs = std::filesystem;

using disk = std::map<std::string, std::string>;  // path below the directory -> bytes

const char A_TXT[] = "alpha\n    one\n    two\nbeta\n";
const char B_TXT[] = "gamma\n    three\n    four\ndelta\n";

struct buffer_files {
    const char* text;
    const char* side;
};
const buffer_files buffers[] = {{"a.txt", "a.ftxt"}, {"b.txt", "b.ftxt"}, {"c.txt", "c.ftxt"}};

buf_rec* buffer_named(const std::string& name) {
    for (buf_rec* b = buf_head; b; b = b->next)
        if (get_file_name(b->file_index) == name) return b;
    return nullptr;
}

std::optional<std::string> at(const disk& d, const std::string& path) {
    auto it = d.find(path);
    return it == d.end() ? std::nullopt : std::optional<std::string>(it->second);
}

class FailingIo : public InScratchDir {
   protected:
    disk fixture;

    void SetUp() override {
        InScratchDir::SetUp();
        fs::create_directory("foldinfo");
        fs::create_directory("plbackup");
        spill("a.txt", A_TXT);
        spill("b.txt", B_TXT);
        // a.txt keeps a fold, b.txt a fold and a word relation, and the
        // workspace names both. Start-up leaves the last file current.
        start_editor({"a.txt", "b.txt"}, "");
        keys("fg2\rRsw f:s\r\r");
        run();
        fixture = on_disk();
        ASSERT_EQ(fixture.count("foldinfo/a.ftxt") + fixture.count("foldinfo/b.ftxt"), 2u);
    }

    void start_editor(std::vector<std::string> names, const std::string& answers) {
        harness_start(25, 80);
        rel.link_ids.seed(1);  // the same link ids in every run
        rel.link_ids_seeded = 1;
        command_line(names);
        answer_notices(true);
        keys(answers);
        ASSERT_TRUE(run_fn(ws_init));
    }

    // The journals of unsaved changes are not among the files a save keeps.
    disk on_disk() const {
        disk out;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (!e.is_directory() && e.path().extension() != ".plj")
                out[fs::relative(e.path(), dir).string()] = slurp_file(e.path());
        return out;
    }

    void restore(const disk& d) {
        for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
        fs::create_directory("foldinfo");
        fs::create_directory("plbackup");
        for (const auto& [path, bytes] : d) spill(path, bytes);
    }

    // The fixture on disk, the editor on a.txt, b.txt and a new c.txt, every
    // buffer changed: c typed and related to a, a typed, b's fold opened.
    // Then save all with fault planned.
    void edit_and_save_all(const io_fault& fault) {
        restore(fixture);
        start_editor({"a.txt", "b.txt", "c.txt"}, "y");  // c.txt is a new file
        keys("inew in c\x1bRsl");
        keys(" Rs");  // on to a.txt: the relation's other end
        keys("Aadded to a\x1b");
        keys(" f");  // b.txt: its side file alone changes
        run();
        bytes_reset();
        fio.fault = fault;
        keys(":s\r\r\r");  // save all, each buffer under its own name
        run();
        fio.fault.at = 0;
    }

    // The side file the reader would take for a text file.
    static std::optional<std::string> side_as_read(const disk& d, const std::string& side) {
        for (const std::string& p : {"foldinfo/" + side, side})
            if (d.count(p)) return d.at(p);
        return std::nullopt;
    }

    // Runs the sweep with err at every call; the number of calls that failed.
    int sweep(int err, const disk& saved, int calls) {
        const disk& old = fixture;
        int failures = 0;
        for (int n = 1;; ++n) {
            SCOPED_TRACE("call " + std::to_string(n) + " failing");
            edit_and_save_all(io_fault{n, err, false, 0});
            if (fio.fault.calls < n) break;
            ++failures;
            disk now = on_disk();
            std::map<std::string, int> paths;
            for (const disk* d : {&old, &saved, static_cast<const disk*>(&now)})
                for (const auto& [path, bytes] : *d) ++paths[path];
            for (const auto& [path, k] : paths) {
                auto is = at(now, path);
                EXPECT_TRUE(is == at(old, path) || is == at(saved, path))
                    << path << " is neither old nor new";
            }
            for (const buffer_files& f : buffers) {
                const buf_rec* b = buffer_named(f.text);
                if (!b) {
                    ADD_FAILURE() << "no buffer " << f.text;
                    continue;
                }
                EXPECT_EQ(b->text_changed != 0, at(now, f.text) != at(saved, f.text)) << f.text;
                auto side = side_as_read(now, f.side);
                EXPECT_EQ(b->info_changed != 0, side != side_as_read(saved, f.side)) << f.side;
            }
            EXPECT_NE(bytes_written().find("Error "), std::string::npos) << "no failure shown";
        }
        EXPECT_EQ(failures, calls);
        return failures;
    }
};

}  // namespace

TEST_F(FailingIo, EveryFailingCallOfASaveAllLeavesOldFilesOrWholeNewOnes) {
    edit_and_save_all(io_fault{});
    disk saved = on_disk();
    const int calls = fio.fault.calls;
    for (const buffer_files& f : buffers) {
        const buf_rec* b = buffer_named(f.text);
        ASSERT_NE(b, nullptr) << f.text;
        EXPECT_EQ(b->text_changed + b->info_changed, 0) << f.text;
        EXPECT_NE(side_as_read(saved, f.side), side_as_read(fixture, f.side)) << f.side;
    }
    EXPECT_NE(at(saved, "a.txt"), at(fixture, "a.txt"));
    EXPECT_EQ(at(saved, "b.txt"), at(fixture, "b.txt"));
    EXPECT_EQ(at(saved, "c.txt"), std::optional<std::string>("new in c\n"));
    EXPECT_NE(at(saved, "foldinfo/plissed.cfg"), at(fixture, "foldinfo/plissed.cfg"));
    ASSERT_GT(calls, 20);
    int failures = sweep(ENOSPC, saved, calls) + sweep(EIO, saved, calls);
    RecordProperty("failing_calls", failures);
}

TEST_F(FailingIo, ShortWritesAtEveryCallStillSaveEverything) {
    edit_and_save_all(io_fault{});
    disk saved = on_disk();
    const int calls = fio.fault.calls;
    for (int n = 1; n <= calls; ++n) {
        SCOPED_TRACE("call " + std::to_string(n) + " short");
        edit_and_save_all(io_fault{n, 0, true, 0});
        EXPECT_EQ(on_disk(), saved);
    }
}
