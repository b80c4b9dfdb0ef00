// A GoogleTest fixture whose tests share one lab: made before the suite's first test, with the
// test thread in the client namespace, and taken down after its last test. Each test of the
// suite skips without root and fails as root when the lab could not be made.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "netlab/NetLab.h"

namespace vq::netlab {

template <int CamerasPerSubnet = 1> class LabSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        why_.clear();
        lab_ = Lab::create(Options{CamerasPerSubnet}, &why_);
        entered_ = lab_ && lab_->enterClient();
    }
    static void TearDownTestSuite() { lab_.reset(); }
    void SetUp() override {
        VQ_REQUIRE_LAB(lab_, why_);
        ASSERT_TRUE(entered_) << "the test thread could not enter the lab's client namespace";
    }

    static Lab& lab() { return *lab_; }

private:
    static inline std::unique_ptr<Lab> lab_;
    static inline std::string why_;
    static inline bool entered_ = false;
};

} // namespace vq::netlab
