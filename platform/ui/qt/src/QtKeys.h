// Qt's key events as the model's keys (the backend's sources only).
#pragma once
#include <QKeyEvent>
#include <string>

#include "ui/Event.h"

namespace vq::ui::qt {

struct ModelKey {
    Key key = Key::None;
    std::string characters;
    unsigned modifiers = 0;
};
// False for a key the model has no use for (a lone modifier, a key without text or name).
bool modelKeyOf(const QKeyEvent& e, ModelKey* out);

} // namespace vq::ui::qt
