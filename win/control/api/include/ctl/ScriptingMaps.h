// The control's scripting surface as data: the dispatch map of _DCtlQORVIpcam (dispids 1 to 135,
// parameter and result kinds, handlers), the event map of _DCtlQORVIpcamEvents, and the type
// library the module carries as its TYPELIB resource. The dispatch map and the type library are
// separate tables and differ in two places: SetRtpTimeout (78) is only in the type library, and
// 130 to 135 are only in the dispatch map.
#pragma once

#include <utility>
#include <vector>

#include "com/EventTable.h"
#include "com/TypeLib.h"

namespace ctl {

const vq::com::DispatchTable& DispatchMap();
// The dispatch map with the given handlers in place of the entries' own (the control binds its
// methods so).
vq::com::DispatchTable DispatchMapWith(const std::vector<std::pair<DISPID, vq::com::DispHandler>>& handlers);
const vq::com::EventTable& EventMap();
const vq::com::TypeLibTable& TypeLibrary();

// Dispids of the stock events.
inline constexpr DISPID kDispidClick = -600;
inline constexpr DISPID kDispidDblClick = -601;
inline constexpr DISPID kDispidKeyDown = -602;
inline constexpr DISPID kDispidKeyPress = -603;
inline constexpr DISPID kDispidKeyUp = -604;
inline constexpr DISPID kDispidMouseDown = -605;
inline constexpr DISPID kDispidMouseMove = -606;
inline constexpr DISPID kDispidMouseUp = -607;
inline constexpr DISPID kDispidError = -608;
inline constexpr DISPID kDispidReadyStateChange = -609;

} // namespace ctl
