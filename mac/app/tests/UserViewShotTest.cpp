// The account panel as a person sees it, mirrored into a real window by the Qt backend on an X
// server of its own (Xvfb): the logged-out face with the register section open, and the logged-in
// face with the change form shown. The pictures are written where VQ_SCREENSHOT_DIR points.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <cstdlib>

#include "AppRig.h"
#include "ShotCheck.h"
#include "app/account/VQUserViewController.h"
#include "session/CamConnection.h"
#include "session/SipAdapter.h"
#include "session/SoapOperation.h"
#include "ui/qt/QtBackend.h"

namespace vq::app {
namespace {

TEST(UserViewShot, RegisterSectionOpenThenTheLoggedInFaceWithTheChangeForm) {
    std::string why;
    ASSERT_TRUE(vq::ui::qt::shots::OpenDisplay(&why)) << why;
    test::AppRig rig;
    const sdk::SoapServiceSettings saved = sdk::soapServiceSettings();
    sdk::soapServiceSettings().endpointUrl = "http://127.0.0.1:9/ipcam/soapservice"; // nothing is sent
    {
        auto connection = sdk::CamConnection::init();
        auto backend = std::make_unique<ui::qt::QtBackend>(rig.model, rig.services.resources.get());
        auto c = std::make_shared<VQUserViewController>();
        c->setCamConnection(connection.get());
        ui::View* v = c->view();
        ASSERT_NE(v, nullptr) << c->loadResult().failure;
        auto window = std::make_unique<ui::Window>("accountPanel", ui::Rect{200, 120, 240, 520}, ui::Titled);
        window->contentView().addSubview(v->shared_from_this());
        window->makeKeyAndOrderFront();
        c->userLoginViewRegister(nullptr);
        c->registerViewDeviceNO->setValue("VQ0001234");
        c->registerViewUsername->setValue("viewer");
        backend->syncAll();
        vq::ui::qt::shots::settle();
        EXPECT_TRUE(vq::ui::qt::shots::layoutMismatches(*backend, *window).empty());
        QWidget* form = backend->widgetFor(*c->registerView);
        ASSERT_NE(form, nullptr);
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(backend->widgetFor(*c->loginView), nullptr); // closed sections are out of the tree
        const QImage loggedOut = vq::ui::qt::shots::grab(*backend, *window);
        EXPECT_FALSE(loggedOut.isNull());

        connection->login(std::string("viewer"), std::string("pw12"), 5, nullptr); // the name it shows
        connection->setIsLoggedIn(true);
        c->willShowUserView();
        c->userLogoutViewModifyUserInfoButton->performClick();
        // A face swapped in whole is mirrored by a new backend.
        backend = std::make_unique<ui::qt::QtBackend>(rig.model, rig.services.resources.get());
        backend->syncAll();
        vq::ui::qt::shots::settle();
        EXPECT_TRUE(vq::ui::qt::shots::layoutMismatches(*backend, *window).empty());
        QWidget* name = backend->widgetFor(*c->userLogoutViewUserName);
        ASSERT_NE(name, nullptr);
        EXPECT_TRUE(name->isVisible());
        EXPECT_EQ(c->userLogoutViewUserName->text(), "viewer");
        QWidget* change = backend->widgetFor(*c->modifyUserInfoView);
        ASSERT_NE(change, nullptr);
        EXPECT_TRUE(change->isVisible());
        const QImage loggedIn = vq::ui::qt::shots::grab(*backend, *window);
        EXPECT_FALSE(loggedIn.isNull());
        EXPECT_NE(loggedIn, loggedOut);
        if (const char* dir = std::getenv("VQ_SCREENSHOT_DIR")) {
            EXPECT_TRUE(loggedOut.save(QString::fromUtf8(dir) + "/mac_app_user_view_register.png"));
            EXPECT_TRUE(loggedIn.save(QString::fromUtf8(dir) + "/mac_app_user_view_logged_in.png"));
        }
        if (auto t = connection->opTimer()) connection->timeout(*t);
        window.reset();
        c.reset();
        backend.reset();
        connection.reset();
    }
    sdk::SipAdapter::destroyEverything();
    sdk::soapServiceSettings() = saved;
}

} // namespace
} // namespace vq::app
