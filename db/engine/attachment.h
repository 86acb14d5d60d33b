// TAttachment: what a higher layer keeps for one engine object (a session, an
// open database, a cursor) for as long as that object lives.
//
// The engine component hands events session, database and record components
// it makes for engine objects that have none of their own; the engine object
// holds such a component in its slot, so that the component goes when the
// object goes and never outlives what it points at.  An object holds at most
// one attachment, freed first thing in its destructor (setting another frees
// the one before); the layer that attaches it knows its type.
#pragma once

#include <memory>

namespace tarn {

class TAttachment {
 public:
  TAttachment() = default;
  virtual ~TAttachment() = default;
  TAttachment(const TAttachment&) = delete;
  TAttachment& operator=(const TAttachment&) = delete;
};

// The slot itself.  Release hands the attachment back without freeing it (for
// a holder that goes before the object does).
class TAttachmentSlot {
 public:
  TAttachment* Get() const { return held_.get(); }
  void Set(std::unique_ptr<TAttachment> attachment) { held_ = std::move(attachment); }
  std::unique_ptr<TAttachment> Release() { return std::move(held_); }
  // Frees the attachment now; the slot is already empty while it goes.
  void Clear() { held_.reset(); }

 private:
  std::unique_ptr<TAttachment> held_;
};

}  // namespace tarn
