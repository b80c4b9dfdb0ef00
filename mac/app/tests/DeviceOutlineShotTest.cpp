// The device outline as a person sees it, mirrored into a real window by the Qt backend on an X
// server of its own (Xvfb): both groups, a LAN row under the mouse with its four buttons, a cloud
// camera opening (no play button, the live mark) with its stream thumbnail (JPEG data under its
// ".png" name), and an offline cloud camera. The picture is written where VQ_SCREENSHOT_DIR points.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <cstdlib>

#include "AppRig.h"
#include "ShotCheck.h"
#include "app/account/VQUserViewController.h"
#include "app/image/ImageFile.h"
#include "app/outline/VQOutlineView.h"
#include "app/outline/VQTableCellViews.h"
#include "devicetest/RecordingAdapter.h"
#include "session/CamConnection.h"
#include "session/SipAdapter.h"
#include "session/SoapOperation.h"
#include "ui/qt/QtBackend.h"
#include "ui/services/Folders.h"

namespace vq::app {
namespace {

// A picture of bands, so the thumbnail is told from the logo at a glance.
ui::SharedPixels bands(int w, int h) {
    auto bytes = std::make_shared<std::vector<uint8_t>>(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = bytes->data() + (size_t(y) * w + x) * 3;
            p[0] = uint8_t(x * 255 / w);
            p[1] = uint8_t(y < h / 2 ? 200 : 60);
            p[2] = uint8_t(255 - x * 255 / w);
        }
    return {bytes, w, h, w * 3, ui::PixelFormat::RGB24};
}

TEST(DeviceOutlineShot, BothGroupsAHoveredLanRowAPlayingAndAnOfflineCloudRow) {
    std::string why;
    ASSERT_TRUE(vq::ui::qt::shots::OpenDisplay(&why)) << why;
    test::AppRig rig;
    const sdk::SoapServiceSettings saved = sdk::soapServiceSettings();
    sdk::soapServiceSettings().endpointUrl = "http://127.0.0.1:9/ipcam/soapservice"; // nothing is sent
    auto adapter = std::make_shared<vq::test::RecordingAdapter>();
    sdk::TermDevice::setAdapterSource([adapter] { return adapter; });
    {
        auto connection = sdk::CamConnection::init();
        auto c = std::make_shared<VQUserViewController>();
        c->setCamConnection(connection.get());
        ui::View* v = c->view();
        ASSERT_NE(v, nullptr) << c->loadResult().failure;
        auto window = std::make_unique<ui::Window>("devicePanel", ui::Rect{200, 120, 240, 520}, ui::Titled);
        window->contentView().addSubview(v->shared_from_this());
        window->makeKeyAndOrderFront();

        auto camera = [](const char* serial, const char* name, bool online, bool lan) {
            auto d = sdk::TermDevice::create();
            d->deviceNumber = serial;
            (lan ? d->localDeviceName : d->deviceName) = name;
            d->isOnline = online && !lan;
            d->isLocalDevice = lan;
            d->localDeviceIsOnline = online && lan;
            return d;
        };
        const std::vector<sdk::TermDeviceRef> lan = {camera("SN1", "Garden", true, true),
                                                     camera("SN2", "Garage", false, true)};
        const std::vector<sdk::TermDeviceRef> cloud = {camera("VQ0000002", "Hall", true, false),
                                                       camera("VQ0000001", "Porch", false, false)};
        const std::string thumbnails = rig.services.folders->thumbnails();
        ASSERT_TRUE(ensureFolder(thumbnails));
        ASSERT_TRUE(writeFileReplacing(streamThumbnailPath(thumbnails, "VQ0000002"), jpegDataOf(bands(96, 72), 0.9)));
        sdk::SdkError e = 0;
        ASSERT_TRUE(cloud[0]->open(5.0, &e));

        c->onLocalSearchIpcamSuccess(lan);
        c->setInternetTermArray(&cloud);
        c->willShowDeviceView();
        VQOutlineView* o = c->outline();
        ASSERT_EQ(o->numberOfRows(), 6);
        auto cell = [&](const sdk::TermDeviceRef& d) {
            return dynamic_cast<VQTableCellView*>(o->rowView(o->rowForItem(d.get()))->subviews().front().get());
        };
        auto* garden = dynamic_cast<VQLocalTableCellView*>(cell(lan[0]));
        const ui::Rect b = garden->trackView->bounds();
        rig.model.mouse(ui::EventType::MouseMoved,
                        window->convertToScreen(garden->trackView->convertToWindow({b.width / 2, b.height / 2})));
        ASSERT_FALSE(garden->fourthButton->isHidden());
        ASSERT_TRUE(cell(cloud[0])->playButton->isHidden());
        ASSERT_EQ(cell(cloud[0])->image->imageName(), streamThumbnailPath(thumbnails, "VQ0000002"));
        ASSERT_EQ(cell(cloud[1])->liveImage->imageName(), kOutlineOfflineImage);

        auto backend = std::make_unique<ui::qt::QtBackend>(rig.model, rig.services.resources.get());
        backend->syncAll();
        vq::ui::qt::shots::settle();
        EXPECT_TRUE(vq::ui::qt::shots::layoutMismatches(*backend, *window).empty());
        QWidget* four = backend->widgetFor(*garden->fourthButton);
        ASSERT_NE(four, nullptr);
        EXPECT_TRUE(four->isVisible());
        QWidget* play = backend->widgetFor(*cell(cloud[0])->playButton);
        EXPECT_TRUE(play == nullptr || !play->isVisible());
        const QImage shot = vq::ui::qt::shots::grab(*backend, *window);
        ASSERT_FALSE(shot.isNull());
        // The thumbnail's bands are drawn where the playing row's picture sits (the JPEG data was
        // read by its content, not by its name): blue on the left, red on the right.
        QWidget* thumb = backend->widgetFor(*cell(cloud[0])->image);
        ASSERT_NE(thumb, nullptr);
        const QImage t = thumb->grab().toImage();
        ASSERT_FALSE(t.isNull());
        const QColor left = t.pixelColor(4, t.height() / 4), right = t.pixelColor(t.width() - 5, t.height() / 4);
        EXPECT_GT(left.blue(), left.red()) << left.name().toStdString();
        EXPECT_LT(right.blue(), right.red()) << right.name().toStdString();
        if (const char* dir = std::getenv("VQ_SCREENSHOT_DIR")) {
            EXPECT_TRUE(shot.save(QString::fromUtf8(dir) + "/mac_app_device_outline.png"));
        }
        window.reset();
        c.reset();
        backend.reset();
        connection.reset();
    }
    sdk::TermDevice::setAdapterSource(nullptr);
    sdk::SipAdapter::destroyEverything();
    sdk::soapServiceSettings() = saved;
}

} // namespace
} // namespace vq::app
