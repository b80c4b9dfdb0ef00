// The COM library calls: apartments per thread, and objects created from their class id. A class
// is found among the layer's own (the component categories manager), else through its
// InprocServer32 entry in the registry tree, whose module is loaded and kept until
// CoFreeUnusedLibraries finds it unused. Objects are called on the thread that holds them:
// there is no marshalling between apartments.
#pragma once

#include "com/Unknown.h"

#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2
#define COINIT_DISABLE_OLE1DDE 0x4
#define COINIT_SPEED_OVER_MEMORY 0x8
#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER)

// S_OK for the thread's first call, S_FALSE for a further one of the same kind, RPC_E_CHANGED_MODE
// for one of the other kind.
COM_API HRESULT CoInitializeEx(LPVOID reserved, DWORD flags);
COM_API HRESULT CoInitialize(LPVOID reserved);
COM_API void CoUninitialize(void);
// CO_E_NOTINITIALIZED on a thread without apartment; REGDB_E_CLASSNOTREG for a class neither
// built in nor registered with an in-process server; CLASS_E_NOAGGREGATION with an outer object.
COM_API HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID reserved, REFIID iid, LPVOID* out);
COM_API HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, LPVOID* out);
// Unloads the modules CoGetClassObject loaded whose DllCanUnloadNow answers S_OK.
COM_API void CoFreeUnusedLibraries(void);
