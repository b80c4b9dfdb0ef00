#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

#include "comhost/Host.h"

namespace comtest {

vq::com::ComModule& TestModule() {
    static vq::com::ComModule module("com_tests", nullptr);
    return module;
}

namespace {
class DataFolder : public ::testing::Environment {
public:
    void SetUp() override { folder_ = std::make_unique<vq::com::host::PrivateDataFolder>(); }
    void TearDown() override { folder_.reset(); }

private:
    std::unique_ptr<vq::com::host::PrivateDataFolder> folder_;
};
::testing::Environment* const kDataFolder = ::testing::AddGlobalTestEnvironment(new DataFolder);
} // namespace

} // namespace comtest
