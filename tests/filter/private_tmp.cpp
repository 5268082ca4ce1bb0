// The filters exchange the block through fixed names in /tmp, which every
// run of these tests on the machine would share. Where the system lets us
// (root, or a user namespace), each test program gets a /tmp of its own: a
// fresh tmpfs seen by this process and the editors it starts, and by no one
// else. Where it does not, the tests run on the real /tmp, one at a time.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

namespace {

bool private_tmp() {
    if (unshare(CLONE_NEWNS) != 0) return false;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    return mount("filter-tests", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "size=64m,mode=1777") == 0;
}

}  // namespace

int main(int argc, char** argv) {
    private_tmp();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
