// What a factory's registry update writes for its class, under HKEY_CLASSES_ROOT:
//   CLSID\{clsid}                    default: the user type name
//     InprocServer32                 default: the module file; ThreadingModel
//     ProgID                         default: the ProgID
//   and for a control also Control, MiscStatus (default "0", subkey 1: the status in decimal),
//     ToolboxBitmap32 ("file, id"), TypeLib (the library id) and Version ("major.minor")
//   {ProgID}                         default: the user type name; CLSID: the class id
#pragma once

#include <string>

#include "com/ComTypes.h"

namespace vq::com {

class ComModule;

struct ClassRegistration {
    CLSID clsid{};
    std::string progId;
    std::string userTypeName;
    std::string threadingModel = "Apartment";
    bool control = false;
    // Control only.
    DWORD miscStatus = 0;
    UINT toolboxBitmapId = 0;
    GUID libid{};
    WORD libMajor = 1, libMinor = 0;
};

// Writes the entries with the module's file as its server; false when the tree refuses a change.
VQ_COM_API bool RegisterClassEntries(const ComModule& module, const ClassRegistration& reg);
// Removes the class id's key and the ProgID's key.
VQ_COM_API bool UnregisterClassEntries(REFCLSID clsid, const std::string& progId);

// The class id a ProgID names in the registry tree.
VQ_COM_API HRESULT ClassIdFromProgId(const std::string& progId, CLSID* clsid);

} // namespace vq::com

// ProgID to class id, through the registry tree: CO_E_CLASSSTRING when the ProgID is unknown.
COM_API HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
