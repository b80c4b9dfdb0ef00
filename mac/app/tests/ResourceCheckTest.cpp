// The application's resources against its code: every interface file loads through the facade's
// check, each outlet its owner's class binds is named by the file, each key the code shows has an
// English text, each image it names is there and of a known type; and nothing stale is left.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "AppRig.h"
#include "app/AppResources.h"
#include "ui/appkit/Nib.h"
#include "ui/services/Resources.h"
#include "ui/services/Strings.h"

namespace vq::app {
namespace {

namespace fs = std::filesystem;
using ui::appkit::ClassTable;

// outlet="member" names of a file (those into its owner, not "object.member").
void ownerOutlets(const ui::InterfaceNode& n, std::set<std::string>& out) {
    const std::string o = n.attribute("outlet");
    if (!o.empty() && o.find('.') == std::string::npos) out.insert(o);
    for (const auto& c : n.children)
        ownerOutlets(c, out);
}

// The outlets of the class's table and its bases that the file leaves unbound.
std::vector<std::string> unboundOutlets(const ui::InterfaceNode& root, const ClassTable& table) {
    std::set<std::string> named;
    ownerOutlets(root, named);
    std::vector<std::string> missing;
    for (const ClassTable* t = &table; t; t = t->base)
        for (const auto& [member, bind] : t->outlets)
            if (!named.count(member)) missing.push_back(member);
    return missing;
}

TEST(AppResources, EveryInterfaceFileLoadsWithEveryOutletAndAction) {
    test::AppRig rig; // views need the model
    const auto failures = ui::appkit::checkInterfaceFolder(resourceFolder());
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
}

TEST(AppResources, TheFilesAreThoseTheCodeLoadsAndBindEveryOutletOfTheirOwner) {
    test::AppRig rig;
    std::set<std::string> onDisk, used;
    for (const auto& e : fs::directory_iterator(resourceFolder()))
        if (e.path().extension() == ".xml") onDisk.insert(e.path().stem().string());
    for (const auto& f : interfaceFilesUsed())
        used.insert(f.name);
    EXPECT_EQ(onDisk, used);
    ASSERT_FALSE(used.empty());
    for (const auto& f : interfaceFilesUsed()) {
        SCOPED_TRACE(f.name);
        ui::InterfaceNode root;
        ASSERT_EQ(rig.services.resources->interfaceFile(f.name, root), ui::ResourceError::Ok);
        EXPECT_EQ(root.attribute("owner"), f.ownerClass);
        const auto* make = ui::appkit::ClassRegistry::shared().owner(f.ownerClass);
        ASSERT_NE(make, nullptr);
        auto owner = (*make)();
        EXPECT_EQ(owner->classTable().className, f.ownerClass);
        const auto missing = unboundOutlets(root, owner->classTable());
        EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
        ui::appkit::NibContents contents;
        const auto loaded = ui::appkit::loadNib(*rig.services.resources, f.name, *owner, contents);
        EXPECT_TRUE(loaded.ok()) << loaded.failure;
    }
}

TEST(AppResources, TheOutletCheckNamesWhatAFileLeavesUnbound) {
    test::AppRig rig;
    auto owner = (*ui::appkit::ClassRegistry::shared().owner("VQPromptMessageWindowController"))();
    ui::InterfaceNode root;
    ASSERT_EQ(ui::FolderResources(resourceFolder()).interfaceFile("VQPromptMessageWindowController", root),
              ui::ResourceError::Ok);
    EXPECT_TRUE(unboundOutlets(root, owner->classTable()).empty());
    // Without its message label's outlet, and with the window's moved to another object.
    ui::InterfaceNode& window = root.children.at(0);
    for (auto& c : window.children)
        if (c.attribute("name") == "message")
            for (auto& [k, v] : c.attributes)
                if (k == "outlet") v.clear();
    for (auto& [k, v] : window.attributes)
        if (k == "outlet") v = "other.window";
    auto missing = unboundOutlets(root, owner->classTable());
    std::sort(missing.begin(), missing.end());
    EXPECT_EQ(missing, (std::vector<std::string>{"message", "window"}));
}

TEST(AppResources, EveryKeyShownHasAnEnglishTextAndTheTableHoldsNoOther) {
    ui::StringTable table;
    ASSERT_EQ(ui::ReadStringTable(resourceFolder() + "/strings/en.xml", table), ui::StringsError::Ok);
    EXPECT_EQ(table.language, "en");
    std::set<std::string> used(stringKeysUsed().begin(), stringKeysUsed().end());
    ASSERT_FALSE(used.empty());
    for (const auto& key : used) {
        SCOPED_TRACE(key);
        // The relay notice's key is the one that follows no prefix.
        EXPECT_TRUE(key.rfind("kIpcam", 0) == 0 || key.rfind("kIPCAMError", 0) == 0 ||
                    key == "limitRelayTimeout3Minutes" ||
                    key == "kIpcanSetAdminInfoFail" ||            // the account change's failure, spelt so
                    key == "kipcamLocalTermDevices" ||            // the LAN group's heading, spelt so
                    key.rfind("softwareSettingWindow", 0) == 0 || // the client settings' checks
                    key == "newGuideWindowTitle" ||               // the guide's title
                    key == "recordNoMoreHardDiskfreeSpace");      // the disk-full stop of a recording
        auto it = table.byKey.find(key);
        ASSERT_NE(it, table.byKey.end());
        EXPECT_FALSE(it->second.empty());
    }
    for (const auto& [key, text] : table.byKey)
        EXPECT_TRUE(used.count(key)) << key << " is in the table but nothing shows it";
}

TEST(AppResources, EveryImageNamedIsThereAndOfAKnownType) {
    ui::FolderResources resources(resourceFolder());
    for (const auto& name : imageNamesUsed()) {
        SCOPED_TRACE(name);
        ui::Image image;
        ASSERT_EQ(resources.image(name, image), ui::ResourceError::Ok);
        EXPECT_NE(image.type, ui::ImageType::Unknown);
    }
    // Nothing but the interface files, the string tables and named images lies in the folder.
    std::set<std::string> images(imageNamesUsed().begin(), imageNamesUsed().end());
    for (const auto& e : fs::directory_iterator(resourceFolder())) {
        const std::string n = e.path().filename().string();
        if (e.path().extension() == ".xml" || n == "strings") continue;
        EXPECT_TRUE(images.count(e.path().stem().string())) << n << " is in the resources but nothing names it";
    }
}

// The image names a file's controls carry (image= and alternateImage=), without ".png".
void namedImages(const ui::InterfaceNode& n, std::set<std::string>& out) {
    for (const auto& [k, v] : n.attributes)
        if ((k == "image" || k == "alternateImage") && !v.empty())
            out.insert(v.size() > 4 && v.compare(v.size() - 4, 4, ".png") == 0 ? v.substr(0, v.size() - 4) : v);
    for (const auto& c : n.children)
        namedImages(c, out);
}

TEST(AppResources, EveryImageAnInterfaceFileNamesIsInTheList) {
    ui::FolderResources resources(resourceFolder());
    const std::set<std::string> listed(imageNamesUsed().begin(), imageNamesUsed().end());
    std::set<std::string> named;
    for (const auto& f : interfaceFilesUsed()) {
        ui::InterfaceNode root;
        ASSERT_EQ(resources.interfaceFile(f.name, root), ui::ResourceError::Ok) << f.name;
        namedImages(root, named);
    }
    // The main window's toolbars and pad are among them.
    for (const char* n : {"User_1", "Play_1", "YuntaiBackgroundImage", "YuntaiProset4", "ShareExpand"})
        EXPECT_TRUE(named.count(n)) << n;
    for (const auto& n : named)
        EXPECT_TRUE(listed.count(n)) << n << " is named by an interface file but not in the list";
}

} // namespace
} // namespace vq::app
