// The module's two class factories: the control and its property page.
#include "ControlObject.h"
#include "CtlModule.h"
#include "PropPage.h"
#include "com/SelfReg.h"
#include "ctl/CtlGuids.h"
#include "ctl/CtlResources.h"

namespace ctl {

namespace {

std::string ResourceString(UINT id) {
    // A missing string yields an empty one, so registration goes on with an empty type name.
    const std::string* s = CtlModule().Resources().String(id);
    return s ? *s : std::string();
}

class CCtlQORVIpcamCtrlFactory : public vq::com::ObjectFactory {
public:
    CCtlQORVIpcamCtrlFactory() : ObjectFactory(CtlModule(), CLSID_CtlQORVIpcam, kControlProgId) {}

    HRESULT CreateObject(REFIID iid, void** out) override { return CreateControlObject(iid, out); }

    bool UpdateRegistry(bool doRegister) override {
        // Removal needs only the two identifiers; the record below is built for registering alone.
        if (!doRegister) return vq::com::UnregisterClassEntries(ClassId(), ProgId());
        vq::com::ClassRegistration reg;
        reg.clsid = ClassId();
        reg.progId = ProgId();
        reg.userTypeName = ResourceString(IDS_CTLQORVIPCAM);
        // COM then keeps each instance in a single-threaded apartment, as a control tied to its
        // window's thread requires.
        reg.threadingModel = "Apartment";
        // From here to the type library version, the entries are set for the control only; the
        // property page leaves them at their defaults.
        reg.control = true;
        reg.miscStatus = kMiscStatus;
        reg.toolboxBitmapId = IDB_CTLQORVIPCAM;
        reg.libid = LIBID_CTLQORVIPCAMLib;
        reg.libMajor = kTypeLibMajor;
        reg.libMinor = kTypeLibMinor;
        return vq::com::RegisterClassEntries(Module(), reg);
    }
};

class CCtlQORVIpcamPropPageFactory : public vq::com::ObjectFactory {
public:
    CCtlQORVIpcamPropPageFactory() : ObjectFactory(CtlModule(), CLSID_CtlQORVIpcamPropPage, kPageProgId) {}

    HRESULT CreateObject(REFIID iid, void** out) override {
        return vq::com::CreateComObject<CCtlQORVIpcamPropPage>(iid, out);
    }

    bool UpdateRegistry(bool doRegister) override {
        if (!doRegister) return vq::com::UnregisterClassEntries(ClassId(), ProgId());
        vq::com::ClassRegistration reg;
        reg.clsid = ClassId();
        reg.progId = ProgId();
        reg.userTypeName = ResourceString(IDS_CTLQORVIPCAM_PPG);
        reg.threadingModel = "Apartment";
        return vq::com::RegisterClassEntries(Module(), reg);
    }
};

// Both factories are built during static initialisation and pass CtlModule() to their base, so
// that function has to work before main code runs.
CCtlQORVIpcamCtrlFactory controlFactory;
CCtlQORVIpcamPropPageFactory pageFactory;

} // namespace

} // namespace ctl
