// Event types shared by the GUI layer: the sender is any persistent object, as
// in the component library's TNotifyEvent.
#pragma once

#include <functional>

#include "platform/rtl/component.h"

namespace gui {

using TObject = rtl::TPersistent;
using TNotifyEvent = std::function<void(TObject* sender)>;

}  // namespace gui
