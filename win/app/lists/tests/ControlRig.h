// What the control wrapper tests share: a dialog of the live video template whose control member
// is bound by data exchange, with sink entries for the four events answering BOOLs, on the
// program's templates and shipped skins with a fake control host in place.
#pragma once

#include <string>
#include <vector>

#include "SkinTestRig.h"
#include "apptest/FakeControl.h"
#include "com/Bstr.h"
#include "lists/BusyBracket.h"
#include "lists/MessageHint.h"
#include "shell/ControlCodes.h"
#include "shell/CtlQORVIpcam.h"

namespace controltest {

// Creating the dialog runs the data exchange, which makes the control. Events then arrive through
// the sink map and are written to heard as one line each: the event number, then the arguments.
class VideoHost : public CDialog {
public:
    explicit VideoHost(UINT templateId = app::kShowVideoTemplate, UINT controlId = app::kShowVideoControlId)
        : CDialog(templateId), controlId_(controlId) {}
    ~VideoHost() override {
        // The control goes first, so that no event can arrive while the sinks are being detached
        // and the members destroyed.
        m_ctl.DestroyControl();
        DetachEventSinks();
    }
    // Create alone is not enough: the window can exist without its control, so the control's site
    // is asked for as well.
    bool Open() { return Create(m_nIDTemplate, nullptr) && m_ctl.Site(); }

    CCtlQORVIpcam m_ctl;
    std::vector<std::string> heard;
    // The value the handlers return to the control; a test can change it before firing an event.
    BOOL answer = TRUE;

protected:
    // Runs on each UpdateData, not just the first, so the binding must leave an existing control
    // alone.
    void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, static_cast<int>(controlId_), m_ctl); }
    // Puts a bar between the texts, also between empty ones, so four empty texts give "|||" and
    // the number of arguments stays visible.
    static std::string texts(std::initializer_list<BSTR> list) {
        std::string out;
        bool first = true;
        for (BSTR b : list) {
            out.append(first ? "" : "|").append(vq::com::AnsiFromBstr(b));
            first = false;
        }
        return out;
    }
    BOOL OnExceptionNotify(LONG code, LONG status, BSTR a1, BSTR a2, BSTR a3, BSTR a4) {
        heard.push_back("201 " + std::to_string(code) + " " + std::to_string(status) + " " + texts({a1, a2, a3, a4}));
        return answer;
    }
    BOOL OnAlarmNotify(BSTR a1, BSTR a2, BSTR a3, BSTR a4, BSTR a5, BSTR a6, BSTR a7, BSTR a8, BSTR a9, BSTR a10,
                       BSTR a11, BSTR a12) {
        heard.push_back("202 " + texts({a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12}));
        return answer;
    }
    BOOL OnStatusChangeNotify(BSTR a1, BSTR a2, BSTR a3, BSTR a4, BSTR a5, BSTR a6, BSTR a7, BSTR a8, BSTR a9, BSTR a10,
                              BSTR a11) {
        heard.push_back("203 " + texts({a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11}));
        return answer;
    }
    BOOL OnAdNotify(BSTR a1, BSTR a2, BSTR a3, BSTR a4, BSTR a5, BSTR a6, BSTR a7) {
        heard.push_back("204 " + texts({a1, a2, a3, a4, a5, a6, a7}));
        return answer;
    }
    DECLARE_EVENTSINK_MAP()

private:
    UINT controlId_;
};

// The boxes open on this thread.
std::vector<CMessageHint*> OpenBoxes();

class ControlTest : public skinapp::SkinTest {
protected:
    void SetUp() override {
        SkinTest::SetUp();
        auto strings = std::make_shared<vq::ui::FixedStrings>();
        for (uint32_t id : {119u, 323u, 414u, 415u, 437u, 703u})
            strings->table.byId[id] = "text " + std::to_string(id);
        strings->table.byId[kTextOK] = "OK";
        SetResourceStrings(strings);
    }
    void TearDown() override {
        // OpenBoxes returns a list of its own, so closing the boxes does not disturb the loop.
        // They are closed before the base class tears down.
        for (CMessageHint* box : OpenBoxes())
            ::PostMessageA(box->GetSafeHwnd(), WM_CLOSE, 0, 0);
        skinapp::Pump();
        SkinTest::TearDown();
    }
    // A member of the fixture, so it is in place before a test creates its dialog and outlives
    // dialogs local to the test body.
    vq::apptest::FakeControlHost host;
};

} // namespace controltest
