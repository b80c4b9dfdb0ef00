// Test hook of the COM layer: makes a chosen call of the category manager or of the type library
// registration fail with a chosen result, every time until it is cleared.
#pragma once

#include "com/ComTypes.h"

namespace vq::com {

enum class ComCall {
    RegisterCategories,
    UnRegisterCategories,
    RegisterClassImplCategories,
    UnRegisterClassImplCategories,
    RegisterClassReqCategories,
    UnRegisterClassReqCategories,
    RegisterTypeLib,
    UnRegisterTypeLib,
};

VQ_COM_API void FailComCall(ComCall call, HRESULT result);
VQ_COM_API void ClearComFaults();
// The injected failure of call, or S_OK.
VQ_COM_API HRESULT InjectedFault(ComCall call);

} // namespace vq::com
