// The window messages that move a text, and the name change as the device windows handle it:
// every path frees the text, also when the target window went before the message was handled.
#include <cstring>
#include <memory>
#include <thread>

#include "BoxRig.h"
#include "lists/AppMessages.h"
#include "lists/DeviceEntry.h"

using namespace boxtest;
using skinapp::Pump;

namespace {
// Lets unique_ptr hand an entry back through FreeDeviceEntry, the counterpart of NewDeviceEntry,
// instead of plain delete.
struct EntryFree {
    void operator()(DeviceEntry* e) const { FreeDeviceEntry(e); }
};
using Entry = std::unique_ptr<DeviceEntry, EntryFree>;

// Takes the posted message for hwnd out of the queue.
bool TakePosted(HWND hwnd, UINT message, MSG& msg) {
    // Does not wait: false means that no such message is queued. The same number as lower and
    // upper bound leaves other messages in place, and since the message is not dispatched, the
    // test handles its token itself.
    return ::PeekMessageA(&msg, hwnd, message, message, PM_REMOVE) != FALSE;
}
} // namespace

// WM_USER is 0x400, so the first number is 0x400 + 200 = 0x4C8. The last four leave the run: 0x52C
// is WM_USER + 300, 0x590 is + 400 and 0x658 is + 600.
TEST(AppMessages, NumbersFromWmUserPlus200) {
    EXPECT_EQ(WM_VIDEO_KEY_ENTERED, 0x4C8u);
    EXPECT_EQ(WM_DEVICE_NAME_CHANGED, 0x4C9u);
    EXPECT_EQ(WM_DEVICE_ADDED, 0x4CAu);
    EXPECT_EQ(WM_OPEN_DEVICE_PROPERTY, 0x4CBu);
    EXPECT_EQ(WM_DELETE_DEVICE_CONFIRMED, 0x4CCu);
    EXPECT_EQ(WM_VIDEO_DEFERRED_ACTION, 0x4CDu);
    EXPECT_EQ(WM_VIDEO_ENCRYPTED, 0x4CEu);
    EXPECT_EQ(WM_OPEN_SD_MEDIA, 0x4CFu);
    EXPECT_EQ(WM_STOP_OTHER_PLAYER, 0x4D0u);
    EXPECT_EQ(WM_RESUME_OTHER_PLAYER, 0x4D1u);
    EXPECT_EQ(WM_PLAY_MEDIA_FILE, 0x4D2u);
    EXPECT_EQ(WM_PROGRAM_SETTING_CLOSED, 0x52Cu);
    EXPECT_EQ(WM_FIRMWARE_FILE_CHOSEN, 0x590u);
    EXPECT_EQ(WM_SHEET_REFRESH, 0x658u);
}

TEST_F(BoxTest, NameChangeTable) {
    Owner window(Spec("CInternetFrame"));
    ASSERT_TRUE(window.Open());
    const HWND self = window.GetSafeHwnd();
    Entry a(NewDeviceEntry()), b(NewDeviceEntry());
    VQ_ENTRY_TEXT(*a, name, "cam-a");
    VQ_ENTRY_TEXT(*b, name, "cam-b");
    // Declared after the entries and so destroyed before them; the rows never outlive the entries
    // they were made from. Row 0 is cam-a, row 1 is cam-b.
    DuiLib::CListUI list;
    list.Add(MakeDeviceRow(a.get()));
    list.Add(MakeDeviceRow(b.get()));
    const std::string longName(200, 'n');
    // The cases share both entries and depend on their order, as a name set by one is the start of
    // the next. "same name" sends 127 n's and "more", 131 characters: cut to 127 they equal what
    // the case before stored, so the comparison must come after the cut.
    struct Case {
        const char* what;
        bool withText;
        std::string text;
        LPARAM row;
        NameChange result;
        const char* nameA;
        std::string nameB;
    } cases[] = {
        {"renamed", true, "new-b", 1, NameChange::Renamed, "cam-a", "new-b"},
        {"cut to 127", true, longName, 1, NameChange::Renamed, "cam-a", std::string(127, 'n')},
        {"same name", true, std::string(127, 'n') + "more", 1, NameChange::SameName, "cam-a", std::string(127, 'n')},
        {"row out of range", true, "x", 2, NameChange::NoRow, "cam-a", std::string(127, 'n')},
        {"negative row", true, "x", -1, NameChange::NoRow, "cam-a", std::string(127, 'n')},
        {"no text", false, "", 0, NameChange::NoText, "cam-a", std::string(127, 'n')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Stays 0 in the "no text" case. Its row 0 exists, so the result must come from the
        // missing text and not from the row.
        WPARAM token = 0;
        if (c.withText) {
            ASSERT_TRUE(OwnedTexts::Post(self, WM_DEVICE_NAME_CHANGED, c.text, c.row));
            MSG msg{};
            ASSERT_TRUE(TakePosted(self, WM_DEVICE_NAME_CHANGED, msg));
            EXPECT_EQ(msg.lParam, c.row);
            token = msg.wParam;
            // Taking the message off the queue does not free its text; that is left to the
            // handler.
            EXPECT_EQ(OwnedTexts::Pending(), 1u);
        }
        EXPECT_EQ(HandleNameChanged(self, &list, token, c.row), c.result);
        EXPECT_EQ(OwnedTexts::Pending(), 0u); // freed on every path
        EXPECT_STREQ(a->name, c.nameA);
        EXPECT_EQ(std::string(b->name), c.nameB);
    }
    // A token is taken once, and only by its own window.
    ASSERT_TRUE(OwnedTexts::Post(self, WM_DEVICE_NAME_CHANGED, "twice", 0));
    MSG msg{};
    ASSERT_TRUE(TakePosted(self, WM_DEVICE_NAME_CHANGED, msg));
    // A take with a foreign handle must fail and also leave the text where it is, or the next line
    // would find nothing.
    EXPECT_FALSE(OwnedTexts::Take(reinterpret_cast<HWND>(msg.wParam + 12345), msg.wParam));
    EXPECT_EQ(OwnedTexts::Take(self, msg.wParam), std::optional<std::string>("twice"));
    EXPECT_FALSE(OwnedTexts::Take(self, msg.wParam));
    window.DestroyWindow();
    Pump();
}

// The text of a message whose window went before it was handled, or that never could be posted.
TEST_F(BoxTest, TextsOfGoneWindowsAreFreed) {
    // The rule belongs to OwnedTexts, so it is tried with three messages that carry a text.
    for (UINT message : {WM_DEVICE_NAME_CHANGED, WM_VIDEO_KEY_ENTERED, WM_FIRMWARE_FILE_CHOSEN}) {
        SCOPED_TRACE(message);
        auto window = std::make_unique<Owner>(Spec("CLocalFrame"));
        ASSERT_TRUE(window->Open());
        const HWND gone = window->GetSafeHwnd();
        ASSERT_TRUE(OwnedTexts::Post(gone, message, "in flight", 1));
        EXPECT_EQ(OwnedTexts::Pending(), 1u);
        window->DestroyWindow();
        // Checked before Pump: the destruction itself has to free the text, without waiting for
        // the message to be delivered.
        EXPECT_EQ(OwnedTexts::Pending(), 0u);
        Pump();
        // The handle is only a stale number by now. Post has to report the failure and keep
        // nothing, as no handler will ever take the text.
        EXPECT_FALSE(OwnedTexts::Post(gone, message, "never posted", 1));
        EXPECT_FALSE(OwnedTexts::Post(nullptr, message, "no window", 1));
        EXPECT_EQ(OwnedTexts::Pending(), 0u);
    }
}

// The firmware path comes from a worker thread.
TEST_F(BoxTest, TextPostedFromAnotherThread) {
    Owner window(Spec("CGetPassward"));
    ASSERT_TRUE(window.Open());
    const HWND self = window.GetSafeHwnd();
    bool posted = false;
    std::thread worker([&] { posted = OwnedTexts::Post(self, WM_FIRMWARE_FILE_CHOSEN, "/tmp/fw.bin", 0); });
    // Joined before posted is read, so the two threads never touch it at the same time.
    worker.join();
    ASSERT_TRUE(posted);
    MSG msg{};
    // A posted message goes to the queue of the thread that made the window, so the main thread
    // finds it here.
    ASSERT_TRUE(TakePosted(self, WM_FIRMWARE_FILE_CHOSEN, msg));
    EXPECT_EQ(OwnedTexts::Take(self, msg.wParam), std::optional<std::string>("/tmp/fw.bin"));
    window.DestroyWindow();
    Pump();
}

// A queued message naming an entry that a refresh freed meanwhile finds nothing.
TEST_F(BoxTest, StaleEntryInAMessageDoesNothing) {
    Owner window(Spec("CInternetFrame"));
    ASSERT_TRUE(window.Open());
    const HWND self = window.GetSafeHwnd();
    Entry live(NewDeviceEntry());
    DuiLib::CListUI list;
    list.Add(MakeDeviceRow(live.get()));
    Entry stale(NewDeviceEntry());
    // The address is kept as a number while the entry still lives; after the reset it serves only
    // as a value to look up.
    const WPARAM staleValue = reinterpret_cast<WPARAM>(stale.get());
    ASSERT_TRUE(::PostMessageA(self, WM_OPEN_DEVICE_PROPERTY, staleValue, 0));
    ASSERT_TRUE(::PostMessageA(self, WM_OPEN_SD_MEDIA, reinterpret_cast<WPARAM>(live.get()), 0));
    stale.reset(); // the refresh freed it while the message waited
    MSG msg{};
    ASSERT_TRUE(TakePosted(self, WM_OPEN_DEVICE_PROPERTY, msg));
    // The stale entry has no row in the list, so the lookup gives null, while the live one below
    // is found by its row.
    EXPECT_EQ(FindLiveEntry(&list, msg.wParam), nullptr);
    ASSERT_TRUE(TakePosted(self, WM_OPEN_SD_MEDIA, msg));
    EXPECT_EQ(FindLiveEntry(&list, msg.wParam), live.get());
    window.DestroyWindow();
    Pump();
}
