// TSafeObject: base of the engine objects whose references travel as handles
// (open databases, cursors, BLOB buffers, statements, the server's sessions).
//
// Construction writes the signature "MCSCDV_MJP" and registers the object in a
// process-wide set of live safe objects; destruction clears the signature and
// removes the object from the set.  IsValid answers true only for a registered
// object whose signature is intact, so a null, freed or foreign pointer is told
// apart without reading memory that may have been freed (the set is consulted
// first).  IsValid is thread-safe; it says nothing about how long the object
// stays alive after it returns.  The signature is cleared by the base destructor,
// which runs after the destructors of derived classes.
#pragma once

#include <string>
#include <string_view>

namespace tarn {

inline constexpr std::string_view kSafeObjectSignature = "MCSCDV_MJP";

class TSafeObject {
 public:
  TSafeObject();
  virtual ~TSafeObject();
  TSafeObject(const TSafeObject&) = delete;
  TSafeObject& operator=(const TSafeObject&) = delete;

  static bool IsValid(const TSafeObject* object);
  const std::string& Signature() const { return signature_; }

 private:
  std::string signature_;
};

}  // namespace tarn
