#include "ControlObject.h"

namespace ctl {

HRESULT CreateControlObject(REFIID, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    return E_NOTIMPL;
}

} // namespace ctl
