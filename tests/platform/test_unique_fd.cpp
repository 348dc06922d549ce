#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>

#include "platform/fs/UniqueFd.h"

namespace {

bool IsOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

}  // namespace

// A descriptor is closed once, by its last owner, and never once it was given up: a caller that
// took it with Release closes it itself and checks what that close says.
TEST(UniqueFd, ClosesOnceByItsLastOwnerAndNeverWhenReleased) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        qv::UniqueFd first(fds[0]);
        qv::UniqueFd second(std::move(first));
        EXPECT_FALSE(first.Valid());
        first = std::move(second);
        EXPECT_FALSE(second.Valid());
        EXPECT_TRUE(IsOpen(fds[0]));

        qv::UniqueFd given(fds[1]);
        EXPECT_EQ(given.Release(), fds[1]);
        EXPECT_FALSE(given.Valid());
    }
    EXPECT_FALSE(IsOpen(fds[0]));
    EXPECT_TRUE(IsOpen(fds[1]));
    EXPECT_EQ(::close(fds[1]), 0);
}
