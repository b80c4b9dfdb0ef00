// The account windows on the shipped skin with the recording CloudAcct fake: their checks in
// order (one case per row, nothing sent), the items of each request, the service's codes and the
// request errors as box texts, a missing request handle ending OK silently, and each window's
// close: the slot's flag, the opener's count, the success box and the cloud device window's news.
#include <gtest/gtest.h>

#include "BoxRig.h"
#include "apptest/FakeCloudAcct.h"
#include "lists/AccountDialogs.h"
#include "lists/AppMessages.h"
#include "shell/CloudLogIn.h"
#include "shell/LoginChecks.h"

using skinapp::CentreOnScreen;
using skinapp::ClickAt;
using skinapp::Pump;

namespace {

// Builds the text a numbered id stands for, so that T(398) is "t398" and a joined caption such as
// T(137) + T(119) is "t137t119". Expected texts then show which ids were used and in what order.
std::string T(uint32_t id) {
    return std::string("t").append(std::to_string(id));
}

// Every text id reads "t<id>".
void UseNumberedTexts() {
    auto strings = std::make_shared<vq::ui::FixedStrings>();
    // Covers ids 100 to 799. A test that expects an id outside this range needs the loop widened
    // first.
    for (uint32_t id = 100; id < 800; ++id)
        strings->table.byId[id] = T(id);
    SetResourceStrings(strings);
}

// Finds the boxes through the windows of this thread, not through a list kept by the dialogs, so a
// box opened by whatever path is seen.
std::vector<CMessageHint*> OpenBoxes() {
    std::vector<CMessageHint*> found;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM out) -> BOOL {
            // FromHandlePermanent gives just the windows that have a lasting C++ object, and the
            // cast drops those that are not message boxes. A box that was created but not yet
            // shown is left out.
            if (auto* w = dynamic_cast<CMessageHint*>(CWnd::FromHandlePermanent(hwnd)))
                if (::IsWindowVisible(hwnd)) reinterpret_cast<std::vector<CMessageHint*>*>(out)->push_back(w);
            // TRUE keeps the enumeration going, so that several boxes would all be reported and an
            // unexpected second one fails the comparison.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// A copy of what a box showed, which stays valid after the box has deleted itself. The equality
// lets a whole vector be compared in one expectation, count included.
struct BoxSeen {
    std::string text, caption;
    UINT style = 0;
    HWND owner = nullptr;
    bool operator==(const BoxSeen& o) const {
        return text == o.text && caption == o.caption && style == o.style && owner == o.owner;
    }
};
// The owner is compared but not printed: two boxes that look the same in a failure message differ
// in their owner window.
std::ostream& operator<<(std::ostream& os, const BoxSeen& b) {
    return os << "[" << b.text << " / " << b.caption << " / " << b.style << "]";
}

// Opens an owner window on the login window's skin for each test and gives it a recording cloud
// fake. The owner stands for whichever window opens the account dialog, so its child count,
// enabled state and received messages can be checked.
class AccountDialogsTest : public boxtest::BoxTest {
protected:
    void SetUp() override {
        BoxTest::SetUp();
        // The numbered texts are installed before a window is opened, so texts loaded while it
        // initialises are numbered too.
        UseNumberedTexts();
        owner = std::make_unique<boxtest::Owner>(Spec("CUserLogin"));
        ASSERT_TRUE(owner->Open());
        Pump();
    }
    void TearDown() override {
        // Boxes go before the owner, since they are owned by it or by its children. The flags are
        // checked only after the owner is gone and the queue is pumped, when an account window
        // still marked open would be a leak into the next test.
        CloseBoxes();
        owner.reset();
        Pump();
        app::EndCloudSession();
        EXPECT_FALSE(IsRegNewAccountOpen());
        EXPECT_FALSE(IsGetPasswardOpen());
        EXPECT_FALSE(IsAddInternetDeviceOpen());
        BoxTest::TearDown();
    }
    // The one box open, its owner and texts; closes it.
    std::vector<BoxSeen> TakeBoxes() {
        // Everything is read before CloseBoxes, because a closed box deletes itself and the
        // pointers from OpenBoxes are then invalid.
        std::vector<BoxSeen> seen;
        for (CMessageHint* box : OpenBoxes())
            seen.push_back({box->Text(), box->Caption(), box->Style(), ::GetWindow(box->GetSafeHwnd(), GW_OWNER)});
        CloseBoxes();
        return seen;
    }
    void CloseBoxes() {
        // The close is only posted here; the boxes are gone once Pump has handled the messages.
        for (CMessageHint* box : OpenBoxes())
            ::PostMessageA(box->GetSafeHwnd(), WM_CLOSE, 0, 0);
        Pump();
    }
    // Goes through a click at the control's centre on the screen instead of calling the handler,
    // so layout and enabled state take part. The named control must exist, as the pointer is not
    // checked.
    static void Click(CSkinDialog& d, const char* name) {
        ClickAt(CentreOnScreen(d.GetSafeHwnd(), d.Control(name)->GetPos()));
        Pump();
    }
    // Sets the named fields and leaves the others as they are. The tests rely on this: a serial
    // typed in an early step is still sent by a later request.
    static void Type(CSkinDialog& d, const std::vector<std::pair<const char*, std::string>>& fields) {
        for (const auto& [name, text] : fields)
            d.Control(name)->SetText(text);
    }
    // The items of the last request, and the order they were added in.
    static std::map<int32_t, std::string> Items(const vq::apptest::FakeCloudAcct& cloud,
                                                std::vector<int32_t>* order = nullptr) {
        // Rebuilds the last request from the recorded calls. Each RemoteServiceInit empties the
        // result, so items of earlier requests do not mix in.
        std::map<int32_t, std::string> items;
        for (const vq::apptest::Call& c : cloud.calls) {
            if (c.name == "RemoteServiceInit") {
                items.clear();
                if (order) order->clear();
            }
            if (c.name != "RemoteServiceAdd" || c.args.size() < 3) continue;
            // The fake records the item id as hexadecimal text. The full id has the service number
            // in its top byte: "1000010" is (1 << 24) | 16.
            items[static_cast<int32_t>(std::stoul(c.args[1], nullptr, 16))] = c.args[2];
            // The mask drops the service number, so the order list holds plain item numbers, 16 in
            // that example.
            if (order) order->push_back(static_cast<int32_t>(std::stoul(c.args[1], nullptr, 16)) & 0xFFFFFF);
        }
        return items;
    }

    std::unique_ptr<boxtest::Owner> owner;
    vq::apptest::FakeCloudAcct cloud;
};

// ---- The checks ------------------------------------------------------------------------------------------
TEST(AccountChecks, RegistrationRefusesEachRowInOrder) {
    // The input that passes. Each row below spoils one field of a fresh copy, so the text id
    // returned belongs to that field alone.
    const app::RegistrationInput good{"SN0001", "code1", "alice", "Secret1", "Secret1", "alice@example.com"};
    ASSERT_EQ(app::RegistrationInputTextId(good), 0u);
    const std::string long65(65, 'a');
    using F = std::string app::RegistrationInput::*;
    // The rows follow the order of the checks. An emptied password also differs from the
    // confirmation, yet 399 is expected and not 284, so a field's own checks come before the
    // comparison. The long email has 54 + 12 = 66 bytes, above the limit of 64.
    const struct {
        F field;
        std::string value;
        uint32_t text;
    } rows[] = {
        {&app::RegistrationInput::serial, "", 390},
        {&app::RegistrationInput::serial, long65, 391},
        {&app::RegistrationInput::serial, "SN>1", 392},
        {&app::RegistrationInput::code, "", 393},
        {&app::RegistrationInput::code, long65, 394},
        {&app::RegistrationInput::code, "c$1", 395},
        {&app::RegistrationInput::userName, "", 396},
        {&app::RegistrationInput::userName, long65, 397},
        {&app::RegistrationInput::userName, "al_ice", 398},
        {&app::RegistrationInput::password, "", 399},
        {&app::RegistrationInput::password, long65, 400},
        {&app::RegistrationInput::password, "Sec-ret", 401},
        {&app::RegistrationInput::confirmation, "", 402},
        {&app::RegistrationInput::confirmation, long65, 403},
        {&app::RegistrationInput::confirmation, "Sec.ret", 404},
        {&app::RegistrationInput::confirmation, "secret1", 284}, // differs only in case
        {&app::RegistrationInput::email, "", 405},
        {&app::RegistrationInput::email, std::string(54, 'a') + "@example.com", 406},
        {&app::RegistrationInput::email, "a'b@example.com", 407},
        {&app::RegistrationInput::email, "alice@example", 408}, // no dot after "@"
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // Copied anew for each row, so that a spoiled field does not carry over to the next one.
        app::RegistrationInput in = good;
        in.*row.field = row.value;
        EXPECT_EQ(app::RegistrationInputTextId(in), row.text);
    }
    // The first failure only: an empty serial hides every later one.
    app::RegistrationInput all{};
    EXPECT_EQ(app::RegistrationInputTextId(all), 390u);
    // 64 bytes pass, 65 do not.
    app::RegistrationInput in = good;
    in.serial = std::string(64, 'S');
    EXPECT_EQ(app::RegistrationInputTextId(in), 0u);
}

TEST(AccountChecks, LengthsAreBytesOfTheAnsiCodePage) {
    // Thirty-three characters of three UTF-8 bytes each, 99 bytes in memory. Neither that size nor
    // the character count is what the limit of 64 is measured against.
    std::string chinese;
    for (int i = 0; i < 33; ++i)
        chinese += "\xe4\xb8\xad"; // U+4E2D
    // The code page is shared state, so it is saved here and put back at the end for the tests
    // that follow.
    const UINT saved = GetACP();
    ASSERT_TRUE(W32SetACP(936));
    // Code page 936 stores this character in two bytes: 33 * 2 = 66, which is over 64, so the
    // serial is refused as too long.
    EXPECT_EQ(app::AnsiLength(chinese), 66u);
    app::RegistrationInput in{chinese, "code1", "alice", "Secret1", "Secret1", "alice@example.com"};
    EXPECT_EQ(app::RegistrationInputTextId(in), 391u);
    EXPECT_EQ(app::AddDeviceInputTextId(chinese, "c"), 391u);
    ASSERT_TRUE(W32SetACP(1252));
    // Code page 1252 lacks the character and each becomes a single replacement byte, giving 33.
    // The length check no longer refuses the input; another check still may, hence only "not 391"
    // below.
    EXPECT_EQ(app::AnsiLength(chinese), 33u);
    EXPECT_NE(app::RegistrationInputTextId(in), 391u);
    W32SetACP(saved);
}

TEST(AccountChecks, RecoveryAndAddDeviceChecks) {
    // The limit is tested on both sides, 64 and 65 bytes, and the dot and the underscore are
    // refused with the same text.
    const struct {
        std::string name;
        uint32_t text;
    } names[] = {{"", 387}, {std::string(64, 'u'), 0}, {std::string(65, 'u'), 388}, {"al.ice", 389}, {"al_ice", 389}};
    for (const auto& c : names)
        EXPECT_EQ(app::RecoveryInputTextId(c.name), c.text) << c.name;
    // The same kind of fault has its own text here: a bad character in the serial gives 409, where
    // registration gives 392, and one in the code gives 410 instead of 395. Rows with an empty
    // code show that the serial is judged first.
    const struct {
        std::string serial, code;
        uint32_t text;
    } adds[] = {
        {"", "", 390},
        {std::string(65, 'S'), "", 391},
        {"SN-1", "", 409},
        {std::string(64, 'S'), "", 393}, // the empty code only after the serial passed
        {"SN1", std::string(65, 'c'), 394},
        {"SN1", "c d", 410},
        {"SN1", std::string(64, 'c'), 0},
    };
    for (const auto& c : adds)
        EXPECT_EQ(app::AddDeviceInputTextId(c.serial, c.code), c.text) << c.serial << " / " << c.code;
}

TEST(AccountChecks, ServiceCodesChooseTheirTexts) {
    // Each service call has its own table, so one code can mean different texts: "-405" is 431 for
    // registration but 420 for adding a device. "-500" gives 425 in all three, and 420 is also
    // expected for "-1" and for an empty code.
    const struct {
        uint32_t (*table)(const std::string&);
        const char* code;
        uint32_t text;
    } rows[] = {
        {app::RegistrationCodeTextId, "-402", 428}, {app::RegistrationCodeTextId, "-403", 429},
        {app::RegistrationCodeTextId, "-404", 430}, {app::RegistrationCodeTextId, "-405", 431},
        {app::RegistrationCodeTextId, "-500", 425}, {app::RegistrationCodeTextId, "-1", 420},
        {app::RecoveryCodeTextId, "-413", 426},     {app::RecoveryCodeTextId, "-414", 427},
        {app::RecoveryCodeTextId, "-500", 425},     {app::RecoveryCodeTextId, "", 420},
        {app::AddDeviceCodeTextId, "0", 416},       {app::AddDeviceCodeTextId, "-401", 422},
        {app::AddDeviceCodeTextId, "-409", 423},    {app::AddDeviceCodeTextId, "-410", 424},
        {app::AddDeviceCodeTextId, "-500", 425},    {app::AddDeviceCodeTextId, "-405", 420},
    };
    for (const auto& r : rows)
        EXPECT_EQ(r.table(r.code), r.text) << r.code;
}

// ---- Registration ------------------------------------------------------------------------------------------
TEST_F(AccountDialogsTest, RegistrationChecksRequestsAndClosesOnSuccess) {
    CSkinDialog* d = OpenRegNewAccount(*owner);
    ASSERT_NE(d, nullptr);
    Pump();
    EXPECT_TRUE(IsRegNewAccountOpen());
    EXPECT_EQ(owner->OpenChildCount(), 1);
    EXPECT_EQ(OpenRegNewAccount(*owner), d) << "a second request activates the open window";
    EXPECT_EQ(owner->OpenChildCount(), 1);
    auto* reg = dynamic_cast<CRegNewAccount*>(d);
    ASSERT_NE(reg, nullptr);
    // The handle is kept apart from the object, so that it can still be tested after the window
    // has closed itself.
    const HWND self = reg->GetSafeHwnd();
    // A refused input: its warning box, nothing sent.
    Type(*reg, {{"EditEquipNo", "SN1"}, {"EditAuthCode", "code1"}, {"EditUserName", "al_ice"}});
    // The password fields are still empty at this point, but the user name is checked earlier, so
    // 398 is the text that appears.
    Click(*reg, "BtnOK");
    EXPECT_EQ(TakeBoxes(), (std::vector<BoxSeen>{{T(398), T(137) + T(119), 48, self}}));
    EXPECT_EQ(cloud.count("RemoteServiceInit"), 0u);
    // No request handle: OK ends silently, the window open.
    Type(*reg, {{"EditUserName", "alice"},
                {"EditPassword", "Secret1"},
                {"EditConfirmPassword", "Secret1"},
                {"EditEmail", "alice@example.com"}});
    // The scripted 0 serves one call. The following clicks get a handle again without any reset.
    cloud.willReturn("RemoteServiceInit", {0});
    Click(*reg, "BtnOK");
    EXPECT_TRUE(TakeBoxes().empty());
    EXPECT_TRUE(IsRegNewAccountOpen());
    // Refused by the service: its code's text, plain style; the input stays.
    cloud.willReturn("RemoteServiceExecute", {-1});
    // Error 1 makes the window look up the service's own code, answered as item 16; "-405" becomes
    // text 431. Other errors, such as 7 below, are worded from the error number instead.
    cloud.errorCode = 1;
    cloud.answers[(1 << 24) | 16] = "-405";
    Click(*reg, "BtnOK");
    EXPECT_EQ(TakeBoxes(), (std::vector<BoxSeen>{{T(431), T(137) + T(119), 0, self}}));
    EXPECT_EQ(reg->Control("EditUserName")->GetText(), "alice");
    std::vector<int32_t> order;
    // The map proves the values and the full ids, the list after it the order of adding, which a
    // map cannot show.
    EXPECT_EQ(Items(cloud, &order), (std::map<int32_t, std::string>{{(1 << 24) | 1, app::CloudServiceEndpoint()},
                                                                    {(1 << 24) | 3, "SN1"},
                                                                    {(1 << 24) | 4, "code1"},
                                                                    {(1 << 24) | 9, "alice"},
                                                                    {(1 << 24) | 10, "Secret1"},
                                                                    {(1 << 24) | 11, "Secret1"},
                                                                    {(1 << 24) | 12, "alice@example.com"},
                                                                    {(1 << 24) | 13, "0"}}));
    EXPECT_EQ(order, (std::vector<int32_t>{1, 3, 4, 9, 10, 11, 12, 13}));
    const auto inits = cloud.callsOf("RemoteServiceInit");
    ASSERT_FALSE(inits.empty());
    EXPECT_EQ(inits.back().args, (std::vector<std::string>{"30000", "1", "(null)", "(null)", "(null)", "(null)"}));
    // A transport failure: 137 116 [the error's text]!
    cloud.willReturn("RemoteServiceExecute", {-1});
    // The code "-405" is still scripted from the step before. Its text must not appear now,
    // because the error number is no longer 1.
    cloud.errorCode = 7;
    Click(*reg, "BtnOK");
    EXPECT_EQ(TakeBoxes(), (std::vector<BoxSeen>{{T(137) + T(116) + " [" + T(RemoteServiceErrorTextId(7)) + "]!",
                                                  T(137) + T(119), 0, self}}));
    // Three requests so far: one got no handle, two failed after getting one. That makes 3 inits
    // and 2 uninits, so a difference of exactly 1.
    EXPECT_EQ(cloud.count("RemoteServiceUninit"), cloud.count("RemoteServiceInit") - 1) << "every handle freed";
    // Success: the window closes, the opener is enabled and active, and the box is the opener's.
    Click(*reg, "BtnOK");
    // No failure is scripted for this click, so the request goes through, although the test never
    // set errorCode back.
    EXPECT_FALSE(IsRegNewAccountOpen());
    EXPECT_FALSE(::IsWindow(self));
    EXPECT_EQ(owner->OpenChildCount(), 0);
    EXPECT_EQ(::GetActiveWindow(), owner->GetSafeHwnd());
    // The box belongs to the opener because the registration window, owner of the earlier boxes,
    // no longer exists.
    EXPECT_EQ(TakeBoxes(), (std::vector<BoxSeen>{{T(137) + T(121) + "!", T(137) + T(119), 0, owner->GetSafeHwnd()}}));
    EXPECT_TRUE(owner->IsWindowEnabled());
}

TEST_F(AccountDialogsTest, RegistrationCancelAndEscape) {
    auto* reg = dynamic_cast<CRegNewAccount*>(OpenRegNewAccount(*owner));
    ASSERT_NE(reg, nullptr);
    Pump();
    const HWND self = reg->GetSafeHwnd();
    // Dialogs usually turn Escape into Cancel, so a real key press is sent to show that this one
    // does not close.
    W32InputKey(VK_ESCAPE, TRUE);
    W32InputKey(VK_ESCAPE, FALSE);
    Pump();
    EXPECT_TRUE(::IsWindow(self)) << "Escape is swallowed";
    Click(*reg, "BtnCancel");
    EXPECT_FALSE(::IsWindow(self));
    EXPECT_FALSE(IsRegNewAccountOpen());
    EXPECT_EQ(owner->OpenChildCount(), 0);
    EXPECT_EQ(cloud.count("RemoteServiceInit"), 0u);
}

// ---- Password recovery ------------------------------------------------------------------------------------
TEST_F(AccountDialogsTest, RecoveryShowsEveryBoxAsAWarning) {
    auto* rec = dynamic_cast<CGetPassward*>(OpenGetPassward(*owner));
    ASSERT_NE(rec, nullptr);
    Pump();
    EXPECT_TRUE(IsGetPasswardOpen());
    const HWND self = rec->GetSafeHwnd();
    Type(*rec, {{"EditUserName", "al.ice"}});
    Click(*rec, "BtnOK");
    // Style 48 is expected in this window for refused input, for the service's answer and even for
    // success. Registration uses 48 for refused input and 0 for the rest.
    EXPECT_EQ(TakeBoxes(), (std::vector<BoxSeen>{{T(389), T(140) + T(119), 48, self}}));
    EXPECT_EQ(cloud.count("RemoteServiceInit"), 0u);
    // The longest name that is accepted, so the request below also shows that all 64 bytes are
    // sent uncut.
    const std::string name(64, 'u');
    Type(*rec, {{"EditUserName", name}});
    cloud.willReturn("RemoteServiceExecute", {-1});
    cloud.errorCode = 1;
    // Here the service is number 8 and its code comes back as item 12, not 16 as in registration.
    cloud.answers[(8 << 24) | 12] = "-413";
    Click(*rec, "BtnOK");
    EXPECT_EQ(TakeBoxes(), (std::vector<BoxSeen>{{T(426), T(140) + T(119), 48, self}}));
    EXPECT_EQ(Items(cloud),
              (std::map<int32_t, std::string>{{(8 << 24) | 1, app::CloudServiceAddress("/ipcam/ssservice")},
                                              {(8 << 24) | 3, name},
                                              {(8 << 24) | 9, "0"}}));
    cloud.willReturn("RemoteServiceInit", {0});
    // Called directly to see the result that a click hides: -1 without a handle, and no box. It
    // also uses up the scripted 0, so the click below gets a handle and succeeds.
    EXPECT_EQ(rec->RequestPassword(), -1);
    EXPECT_TRUE(TakeBoxes().empty());
    Click(*rec, "BtnOK");
    EXPECT_FALSE(IsGetPasswardOpen());
    EXPECT_FALSE(::IsWindow(self));
    EXPECT_EQ(owner->OpenChildCount(), 0);
    EXPECT_EQ(TakeBoxes(), (std::vector<BoxSeen>{{T(140) + T(121) + "!", T(140) + T(119), 48, owner->GetSafeHwnd()}}));
}

// ---- Adding a cloud camera ------------------------------------------------------------------------------------
TEST_F(AccountDialogsTest, AddDeviceSendsTheSessionAndTellsTheCloudDeviceWindow) {
    // Sent as item 5 of the request below. TearDown ends the cloud session, so the value does not
    // reach another test.
    app::Session().sessionId = "session-4";
    auto* add = dynamic_cast<CAddInternetDevice*>(OpenAddInternetDevice(*owner));
    ASSERT_NE(add, nullptr);
    Pump();
    const HWND self = add->GetSafeHwnd();
    // Both fields are wrong, and the serial's text is the one expected. Once the serial is
    // corrected, the empty code is reported.
    Type(*add, {{"EditSerialNum", "SN-1"}, {"EditAuthCode", ""}});
    Click(*add, "BtnOK");
    EXPECT_EQ(TakeBoxes(), (std::vector<BoxSeen>{{T(409), T(134) + T(119), 48, self}}));
    Type(*add, {{"EditSerialNum", "SN1"}});
    Click(*add, "BtnOK");
    EXPECT_EQ(TakeBoxes(), (std::vector<BoxSeen>{{T(393), T(134) + T(119), 48, self}}));
    EXPECT_EQ(cloud.count("RemoteServiceInit"), 0u);
    Type(*add, {{"EditAuthCode", "code1"}});
    // The service's codes and a time-out.
    const struct {
        int32_t error;
        const char* code;
        // Error 1 takes its text from the service's code; error 4 ignores the code and wraps the
        // time-out text 289 in the general failure sentence.
        std::string text;
    } failures[] = {{1, "-409", T(423)}, {1, "-401", T(422)}, {4, "", T(134) + T(116) + " [" + T(289) + "]!"}};
    for (const auto& f : failures) {
        SCOPED_TRACE(f.text);
        // Scripted again in each round, because one entry covers a single call.
        cloud.willReturn("RemoteServiceExecute", {-1});
        cloud.errorCode = f.error;
        cloud.answers[(5 << 24) | 14] = f.code;
        Click(*add, "BtnOK");
        EXPECT_EQ(TakeBoxes(), (std::vector<BoxSeen>{{f.text, T(134) + T(119), 0, self}}));
        EXPECT_TRUE(::IsWindow(self));
    }
    // The three failed rounds sent the same input, so the last one is enough to check the items.
    EXPECT_EQ(Items(cloud),
              (std::map<int32_t, std::string>{{(5 << 24) | 1, app::CloudServiceAddress("/ipcam/ssservice")},
                                              {(5 << 24) | 5, "session-4"},
                                              {(5 << 24) | 9, "SN1"},
                                              {(5 << 24) | 10, "code1"},
                                              {(5 << 24) | 11, "0"}}));
    // The code is read with a buffer of 63.
    const auto exports = cloud.callsOf("RemoteServiceExport");
    // Stops the test if nothing was recorded, since back() on an empty vector is undefined.
    ASSERT_FALSE(exports.empty());
    EXPECT_EQ(exports.back().args.back(), "63");
    // No handle: silent.
    cloud.willReturn("RemoteServiceInit", {0});
    Click(*add, "BtnOK");
    EXPECT_TRUE(TakeBoxes().empty());
    EXPECT_TRUE(::IsWindow(self));
    // The failures before this point must not have told the opener anything.
    EXPECT_TRUE(owner->messages.empty());
    // Success: closed, and the cloud device window told.
    Click(*add, "BtnOK");
    EXPECT_FALSE(::IsWindow(self));
    EXPECT_FALSE(IsAddInternetDeviceOpen());
    EXPECT_EQ(owner->OpenChildCount(), 0);
    // The whole list is compared, so a second notice or one sent too early would fail as well.
    EXPECT_EQ(owner->messages, std::vector<UINT>{WM_DEVICE_ADDED});
    EXPECT_TRUE(TakeBoxes().empty()) << "the cloud device window shows the news with its own box";
}

TEST_F(AccountDialogsTest, AddDeviceEscapeKeepsItOpenAndCloseEndsIt) {
    // Both ways of closing run through the same steps. The second round also needs the first to
    // have released the slot, or no new window would open.
    for (const char* button : {"BtnCancel", "BtnClose"}) {
        SCOPED_TRACE(button);
        auto* add = dynamic_cast<CAddInternetDevice*>(OpenAddInternetDevice(*owner));
        ASSERT_NE(add, nullptr);
        Pump();
        const HWND self = add->GetSafeHwnd();
        ::SetActiveWindow(self);
        // The key goes to the active window, which is why the dialog is activated just before.
        W32InputKey(VK_ESCAPE, TRUE);
        W32InputKey(VK_ESCAPE, FALSE);
        Pump();
        EXPECT_TRUE(::IsWindow(self));
        Click(*add, button);
        EXPECT_FALSE(::IsWindow(self));
        EXPECT_FALSE(IsAddInternetDeviceOpen());
        EXPECT_EQ(owner->OpenChildCount(), 0);
    }
    // Counted over both rounds: closing without OK sends nothing.
    EXPECT_EQ(cloud.count("RemoteServiceInit"), 0u);
}

} // namespace
