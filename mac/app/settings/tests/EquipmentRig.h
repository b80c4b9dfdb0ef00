#pragma once
// The equipment tab's tests: the settings window on its equipment tab, the alerts' script, and
// firmware files in a folder of the test's own.
#include <pwd.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "FirmwareImageMaker.h"
#include "SettingsRig.h"
#include "ui/services/Alerts.h"

namespace vq::app::test {

inline std::string home() {
    const passwd* p = ::getpwuid(::getuid());
    return p && p->pw_dir ? p->pw_dir : "";
}

class EquipmentTab : public SettingsFixture {
protected:
    ui::ScriptedAlerts& alerts() { return *std::dynamic_pointer_cast<ui::ScriptedAlerts>(rig.services.alerts); }
    std::shared_ptr<Controller> openOnTab(const sdk::TermDeviceRef& device) {
        auto c = open(device);
        settle(*c->nameViewLocalSetting);
        c->showEquipmentSettingView(nullptr);
        return c;
    }
    std::string file(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = tmp.path() + "/" + name;
        EXPECT_TRUE(vq::test::writeFile(path, bytes));
        return path;
    }
    void TearDown() override {
        EXPECT_TRUE(rig.unscripted.empty()) << ::testing::PrintToString(rig.unscripted);
        EXPECT_EQ(alerts().unusedAnswers(), 0u);
        SettingsFixture::TearDown();
    }
    vq::test::TempDir tmp{"vq-equipment"};
};

} // namespace vq::app::test
