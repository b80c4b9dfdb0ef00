// main() of every test binary: GoogleTest's, plus two things CTest needs. Skipped tests are
// named with their reasons, and a run that skipped some and failed none exits with the skip code,
// so CTest lists the binary as skipped rather than passed. And every process the binary starts
// carries VQ_TEST_RUN (the environment is inherited), so that the suite's last test can find any
// that outlived the run. The user's LAN interface setting is dropped for the tests.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#ifndef VQ_TEST_SKIP_CODE
#error "VQ_TEST_SKIP_CODE must be the skip code CTest is told of"
#endif

int main(int argc, char** argv) {
    // Under CTest the parent is ctest itself: one value per run of the suite, so two runs at
    // once never take each other's processes for their own.
    if (!std::getenv("VQ_TEST_RUN")) ::setenv("VQ_TEST_RUN", std::to_string(::getppid()).c_str(), 1);

    // Tests choose interfaces by the default names (the network lab gives its adapters those),
    // whatever the user set.
    ::unsetenv("VQ_LAN_INTERFACES");

    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();

    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    if (unit.skipped_test_count() == 0) return rc;
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const ::testing::TestSuite& suite = *unit.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); ++j) {
            const ::testing::TestInfo& test = *suite.GetTestInfo(j);
            if (!test.should_run() || !test.result()->Skipped()) continue;
            std::string why;
            for (int k = 0; k < test.result()->total_part_count(); ++k) {
                const ::testing::TestPartResult& part = test.result()->GetTestPartResult(k);
                if (part.skipped() && part.message()) why = part.message();
            }
            std::printf("[  SKIPPED ] %s.%s: %s\n", suite.name(), test.name(), why.c_str());
        }
    }
    std::fflush(stdout);
    return rc == 0 ? VQ_TEST_SKIP_CODE : rc;
}
