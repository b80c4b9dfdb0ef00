// The system clock outlives the program's static objects: a thread that still reads it while the
// program ends (a loaded module's thread that was never stopped) meets no destroyed object.
#include <gtest/gtest.h>

#include "testsupport/ChildProcess.h"

using vq::test::ChildProcess;

TEST(SystemClock, AThreadStillReadingItWhileTheProgramEndsMeetsNoDestroyedObject) {
    // The worker races the end of the program; repeated, a destroyed clock is met almost surely.
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        ChildProcess child;
        ChildProcess::Options o;
        o.output = ChildProcess::Output::Lines;
        o.keepStderr = false;
        ASSERT_TRUE(child.start({CLOCK_EXIT_CHILD}, o));
        EXPECT_EQ(child.wait(20000), 0) << child.text();
        EXPECT_EQ(child.text().find("runtime error"), std::string::npos) << child.text();
    }
}
