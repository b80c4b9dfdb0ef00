// The dialog builder: a skin file's markup read once, then built into control trees as often as
// needed (one parsed row skin serves every row of a list).
#pragma once

#include <memory>
#include <string>

#include "skin/PaintManager.h"
#include "skin/SkinReader.h"

namespace DuiLib {

// Makes the controls of classes the kit does not know; null leaves the class unknown.
class IDialogBuilderCallback {
public:
    virtual ~IDialogBuilderCallback() = default;
    virtual CControlUI* CreateControl(const std::string& pstrClass) = 0;
};

class CDialogBuilder {
public:
    // Reads the skin file (from the manager's resources, or markup itself when it starts with '<')
    // and builds it; null on failure with GetLastFault naming file and line. The Window element's
    // attributes go to the manager. parent, when given, takes the built controls.
    CControlUI* Create(const std::string& xml, const std::string& type = "", IDialogBuilderCallback* callback = nullptr,
                       CPaintManagerUI* manager = nullptr, CControlUI* parent = nullptr);
    // Builds again from the markup read before.
    CControlUI* Create(IDialogBuilderCallback* callback = nullptr, CPaintManagerUI* manager = nullptr,
                       CControlUI* parent = nullptr);
    const SkinMarkup* GetMarkup() const { return m_markup.get(); }
    const SkinFault& GetLastFault() const { return m_fault; }

private:
    CControlUI* build(IDialogBuilderCallback* callback, CPaintManagerUI* manager, CControlUI* parent);
    std::shared_ptr<SkinMarkup> m_markup;
    SkinFault m_fault;
};

// The control of a skin class name ("Button" -> CButtonUI); null for a class the kit lacks.
CControlUI* CreateBuiltinControl(const std::string& cls);

} // namespace DuiLib
