#pragma once
// The client settings window and the add-camera windows on the application's rig: the memory user
// defaults and credential store, the scripted choosers, the prompt messages shown.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SettingsRig.h"
#include "ui/Driver.h"
#include "ui/services/CredentialStore.h"
#include "ui/services/UserDefaults.h"

namespace vq::app::test {

class ClientWindowsFixture : public ::testing::Test {
protected:
    ui::MemoryUserDefaults& defaults() {
        return *std::dynamic_pointer_cast<ui::MemoryUserDefaults>(rig.services.defaults);
    }
    ui::MemoryCredentialStore& credentials() {
        return *std::dynamic_pointer_cast<ui::MemoryCredentialStore>(rig.services.credentials);
    }
    ui::ScriptedAlerts& alerts() { return *std::dynamic_pointer_cast<ui::ScriptedAlerts>(rig.services.alerts); }

    // Loads and shows the window of a controller made as the main window makes it.
    template <class W, class D> std::shared_ptr<W> open(const std::shared_ptr<D>& delegate) {
        auto c = std::make_shared<W>();
        c->setDelegate(delegate);
        ui::Window* w = c->window();
        EXPECT_NE(w, nullptr) << c->loadResult().failure;
        if (w) w->makeKeyAndOrderFront();
        return c;
    }

    // The messages shown in prompt windows, oldest first; then lets them go.
    std::vector<std::string> prompts() {
        std::vector<std::string> out;
        for (ui::Window* w : rig.model->orderedWindows())
            if (auto* m = dynamic_cast<ui::Label*>(w->findView("message")); m && w->isVisible())
                out.insert(out.begin(), m->text());
        return out;
    }
    std::vector<std::string> takePrompts() {
        auto out = prompts();
        rig.loop->runForSec(3);
        return out;
    }
    std::vector<std::string> texts(std::initializer_list<const char*> keys) {
        std::vector<std::string> out;
        for (const char* k : keys)
            out.push_back(rig.services.strings->text(k));
        return out;
    }

    // As a person does it: a click into the field ("window/field"), then Return.
    void pressReturn(const std::string& path) {
        ui::Driver d(*rig.model);
        ASSERT_TRUE(d.click(path)) << d.lastError();
        ASSERT_TRUE(d.key(ui::Key::Return));
    }

    MainLoopRig rig;
};

} // namespace vq::app::test
