// Where the control's events 201 to 204 go: by default the control's connection points (its
// event sinks); a host without sinks, such as the browser plug-in, puts an outlet of its own in
// their place. The arguments are those of the event map's entry, in its order.
#pragma once

#include <initializer_list>

#include "com/EventTable.h"

namespace ctl {

class EventOutlet {
public:
    virtual ~EventOutlet() = default;
    virtual void Fire(DISPID id, std::initializer_list<vq::com::EventArg> args) = 0;
};

} // namespace ctl
