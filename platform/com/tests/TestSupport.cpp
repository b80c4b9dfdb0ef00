/*
 * Gives the tests one shared module and, through a global test environment, opens the registry
 * tree in a temporary folder before the first test.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

#include "com/Registry.h"
#include "testsupport/TempDir.h"

namespace comtest {

vq::com::ComModule& TestModule() {
    // Made on first use, so a static factory in another source can take it whatever the
    // initialization order.
    static vq::com::ComModule module("com_tests", nullptr);
    return module;
}

namespace {
class DataFolder : public ::testing::Environment {
public:
    void SetUp() override {
        folder_ = std::make_unique<vq::test::TempDir>("vq_com");
        vq::com::RegistryTree::Instance().Open(folder_->path());
    }
    void TearDown() override { folder_.reset(); }

private:
    std::unique_ptr<vq::test::TempDir> folder_;
};
::testing::Environment* const kDataFolder = ::testing::AddGlobalTestEnvironment(new DataFolder);
} // namespace

} // namespace comtest
