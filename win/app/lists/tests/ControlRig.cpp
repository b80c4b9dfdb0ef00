/*
 * Connects the events of the hosted controls to the VideoHost handlers and finds the message boxes
 * now open. An event is routed by control id and event number, and its VTS list must match the
 * handler's parameters in number and type. The box search reads the thread's windows afresh on
 * each call.
 */
#include "ControlRig.h"

namespace controltest {

BEGIN_EVENTSINK_MAP(VideoHost, CDialog)
ON_EVENT(VideoHost, app::kShowVideoControlId, 201, OnExceptionNotify, VTS_I4 VTS_I4 VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR)
ON_EVENT(VideoHost, app::kShowVideoControlId, 202, OnAlarmNotify,
         VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR)
ON_EVENT(VideoHost, app::kShowVideoControlId, 203, OnStatusChangeNotify,
         VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR)
ON_EVENT(VideoHost, app::kShowVideoControlId, 204, OnAdNotify,
         VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR)
ON_EVENT(VideoHost, app::kSdMediaControlId, 201, OnExceptionNotify, VTS_I4 VTS_I4 VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR)
END_EVENTSINK_MAP()

std::vector<CMessageHint*> OpenBoxes() {
    std::vector<CMessageHint*> boxes;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM found) -> BOOL {
            // FromHandlePermanent gives null for a window without a lasting CWnd, and dynamic_cast
            // passes null through, so foreign windows drop out.
            if (auto* box = dynamic_cast<CMessageHint*>(CWnd::FromHandlePermanent(hwnd)))
                if (::IsWindowVisible(hwnd)) reinterpret_cast<std::vector<CMessageHint*>*>(found)->push_back(box);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&boxes));
    return boxes;
}

} // namespace controltest
