// The controls' idioms: states, pop-up tags, images by name, file URL and RGB buffer, title-bar
// accessories; and what a loader makes of numbers no screen could show.
#include <gtest/gtest.h>

#include "AppKitRig.h"
#include "ui/appkit/Controls.h"

namespace vq::ui::appkit {
namespace {

using test::AppKitRig;

TEST(Controls, FileURLsGiveTheirPathOrAreRefused) {
    struct Case {
        const char* url;
        bool ok;
        const char* path;
    };
    // Escapes are decoded before the path is judged, so %2e%2e is refused just like two plain
    // dots, while ..hidden passes because it is not a component of exactly two dots. A broken
    // escape, an encoded zero byte and a host other than localhost are refused too.
    const Case cases[] = {
        {"file:///Users/me/Movies/porch.mov", true, "/Users/me/Movies/porch.mov"},
        {"file://localhost/tmp/a%20b.jpg", true, "/tmp/a b.jpg"},
        {"file:///tmp/%E4%B8%AD.png", true, "/tmp/\xE4\xB8\xAD.png"},
        {"file:///tmp/..hidden", true, "/tmp/..hidden"},
        {"file:///tmp/../etc/passwd", false, ""},
        {"file:///tmp/%2e%2e/etc/passwd", false, ""},
        {"file:///tmp/a%00b", false, ""},
        {"file:///tmp/a%4", false, ""},
        {"file:///tmp/a%zz", false, ""},
        {"file://camera.local/tmp/a", false, ""},
        {"http://example.invalid/a.png", false, ""},
        {"/tmp/a.png", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        // The marker shows that path is written on success alone; a refused URL must leave it as
        // it was.
        std::string path = "untouched";
        EXPECT_EQ(pathFromFileURL(c.url, path), c.ok) << c.url;
        EXPECT_EQ(path, c.ok ? c.path : "untouched") << c.url;
    }
}

TEST(Controls, StatesTagsAndImagesTheAppKitWay) {
    AppKitRig rig;
    Button check("check", {0, 0, 80, 20}, ButtonKind::Check);
    EXPECT_EQ(stateOf(check), ControlState::Off);
    EXPECT_FALSE(setState(check, ControlState::Mixed)); // not allowed yet
    check.setAllowsMixedState(true);
    EXPECT_TRUE(setState(check, ControlState::Mixed));
    EXPECT_EQ(check.state(), ButtonState::Mixed);
    // A number that is no state is refused, and the button keeps Mixed.
    EXPECT_FALSE(setState(check, 2));
    EXPECT_EQ(stateOf(check), ControlState::Mixed);

    PopUpButton pop("pop", {0, 0, 100, 20});
    pop.list().add("Auto", 10);
    const int hidden = pop.list().add("Spare", 20);
    pop.list().setHidden(hidden, true);
    EXPECT_TRUE(selectItemWithTag(pop, 20)); // by code a hidden item can be chosen
    EXPECT_EQ(selectedTag(pop), 20);
    // An unknown tag leaves the earlier choice standing.
    EXPECT_FALSE(selectItemWithTag(pop, 30));
    EXPECT_EQ(selectedTag(pop), 20);

    ImageView image("image", {0, 0, 16, 16});
    ASSERT_TRUE(setImage(image, AppImage::named("logo72")));
    EXPECT_EQ(image.source(), ImageView::Source::Resource);
    ASSERT_TRUE(setImage(image, AppImage::fileURL("file:///tmp/snap%201.jpg")));
    EXPECT_EQ(image.source(), ImageView::Source::File);
    EXPECT_EQ(image.imageName(), "/tmp/snap 1.jpg");
    // A refused image does not clear the view: the name from the last good one remains.
    EXPECT_FALSE(setImage(image, AppImage::fileURL("file:///tmp/../snap.jpg")));
    EXPECT_EQ(image.imageName(), "/tmp/snap 1.jpg");
    // Two pixels of three bytes make a line of 6, and two lines need 12 bytes, which is what the
    // buffer has. With a height of 3 it would take 18.
    SharedPixels rgb{std::make_shared<std::vector<uint8_t>>(2 * 2 * 3, 0x80), 2, 2, 6, PixelFormat::RGB24};
    ASSERT_TRUE(setImage(image, AppImage::rgb(rgb)));
    EXPECT_EQ(image.source(), ImageView::Source::Pixels);
    rgb.height = 3; // the bytes do not hold three lines
    EXPECT_FALSE(setImage(image, AppImage::rgb(rgb)));
}

TEST(Controls, TitleBarAccessoriesStackAgainstTheirEdge) {
    AppKitRig rig;
    Window w("w", {0, 0, 400, 300});
    ASSERT_TRUE(addTitleBarAccessory(w, std::make_shared<View>("lock", Rect{0, 0, 16, 16}), Edge::Right));
    ASSERT_TRUE(addTitleBarAccessory(w, std::make_shared<View>("signal", Rect{0, 0, 20, 16}), Edge::Right));
    ASSERT_TRUE(addTitleBarAccessory(w, std::make_shared<View>("logo", Rect{0, 0, 30, 16}), Edge::Left));
    EXPECT_FALSE(addTitleBarAccessory(w, std::make_shared<View>("x", Rect{0, 0, 10, 10}), Edge::Top));
    // The first one added sits right at the edge, 400 - 16 = 384, and the next goes to its left,
    // 384 - 20 = 364. Each keeps its width and takes the title bar's height instead of its own.
    EXPECT_EQ(w.findView("lock")->frame(), (Rect{384, 0, 16, Window::kTitleBarHeight}));
    EXPECT_EQ(w.findView("signal")->frame(), (Rect{364, 0, 20, Window::kTitleBarHeight}));
    EXPECT_EQ(w.findView("logo")->frame(), (Rect{0, 0, 30, Window::kTitleBarHeight}));
    w.setFrame({0, 0, 500, 300}); // the right ones follow the right edge
    // 500 - 16 = 484: the place is worked out again when the window's width changes.
    EXPECT_EQ(w.findView("lock")->frame().x, 484);
}

TEST(Controls, ALoaderTakesNoNumberNoScreenCouldShow) {
    AppKitRig rig;
    InterfaceNode root;
    ASSERT_EQ(ParseInterface(R"(<interface owner="IdiomsWindowController">
        <window name="w" x="nan" y="10" width="inf" height="1e300" outlet="window">
          <matrix name="m" rows="5000" columns="-3" x="0" y="0" width="10" height="10" outlet="mode"/>
        </window></interface>)",
                             root),
              ResourceError::Ok);
    idioms::IdiomsWindowController owner;
    NibContents contents;
    // The bad values are replaced one by one and the load still succeeds: nan for x becomes 0
    // while the sound y of 10 stays, and width and height, infinite or huge, fall back.
    const NibLoadResult r = loadNibTree(root, "hostile", owner, contents);
    ASSERT_TRUE(r.ok()) << r.failure;
    // The default content size stands in; the frame adds the title bar.
    EXPECT_EQ(contentRectOf(*contents.windows.front()), (Rect{0, 10, 480, 360}));
    EXPECT_EQ(frameOf(*contents.windows.front()), (Rect{0, 10, 480, 360 + Window::kTitleBarHeight}));
    ASSERT_NE(owner.mode, nullptr);
    // 5000 rows are cut down to 64, and -3 columns are raised to 1.
    EXPECT_EQ(owner.mode->rows(), 64);
    EXPECT_EQ(owner.mode->columns(), 1);
}

} // namespace
} // namespace vq::ui::appkit
