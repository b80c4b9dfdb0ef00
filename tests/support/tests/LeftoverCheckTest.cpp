// The suite's last test finds a process of its run that is still alive, names it and ends it;
// with none left it passes.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <string>

#include "testsupport/ChildProcess.h"

using vq::test::ChildProcess;

TEST(LeftoverCheck, NamesAndEndsWhatARunLeftBehind) {
    // A run of its own, so that nothing of this test's real run is looked at.
    const std::string run = "leftover-check-" + std::to_string(::getpid());
    std::string out;
    EXPECT_EQ(ChildProcess::run({"env", "VQ_TEST_RUN=" + run, VQ_LEFTOVER_CHECK, "200"}, 20000, &out), 0) << out;

    ChildProcess left;
    ASSERT_TRUE(left.start({"env", "VQ_TEST_RUN=" + run, "sleep", "60"}));
    EXPECT_EQ(ChildProcess::run({"env", "VQ_TEST_RUN=" + run, VQ_LEFTOVER_CHECK, "200"}, 20000, &out), 1) << out;
    EXPECT_NE(out.find(std::to_string(left.pid()) + " sleep 60"), std::string::npos) << out;
    EXPECT_EQ(left.wait(10000), 128 + SIGKILL) << "the check ends what it found";
}
