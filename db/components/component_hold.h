// TComponentHold: an engine session or open database holding the component
// the engine component made to stand for it (for events that need one).
//
// The hold frees the component when the engine object goes, so the component
// never points at a freed session or database.  A component that goes first
// (its owner or the engine component frees it) drops the hold from the
// object's slot without freeing itself twice.
#pragma once

#include <memory>

#include "db/engine/attachment.h"
#include "platform/rtl/component.h"

namespace tarn {

class TComponentHold final : public TAttachment {
 public:
  explicit TComponentHold(rtl::TComponent* component) : component_(component) {}
  ~TComponentHold() override { rtl::TComponent::Free(component_); }

  // Takes component's hold off slot, leaving the component alone.  Nothing
  // happens when the slot holds nothing of component's (it is being freed by
  // its hold right now, or it was never attached).
  static void Drop(TAttachmentSlot& slot, const rtl::TComponent* component) {
    auto* hold = dynamic_cast<TComponentHold*>(slot.Get());
    if (hold == nullptr || hold->component_ != component) return;
    hold->component_ = nullptr;
    slot.Clear();
  }

 private:
  rtl::TComponent* component_;
};

}  // namespace tarn
