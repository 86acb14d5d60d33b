/*
 * Maps a field type to a function that constructs its class, and builds fields through that map.
 * DefaultFieldClass returns a plain function pointer, so support can be tested without creating
 * anything. CreateFieldOfType calls that pointer and turns a null answer into a database error.
 */
#include "platform/data/database_error.h"
#include "platform/data/field_classes.h"
#include "platform/rtl/format.h"

namespace data {

namespace {
// Gives each class a function of the TFieldClass signature, since a constructor's address cannot
// be taken.
template <class T>
TField* Make(rtl::TComponent* owner) {
  return new T(owner);
}
TField* MakeFixedChar(rtl::TComponent* owner) {
  auto* f = new TStringField(owner);
  f->SetFixedChar(true);
  return f;
}
}  // namespace

TFieldClass DefaultFieldClass(TFieldType type) {
  switch (type) {
    case ftString: return &Make<TStringField>;
    case ftFixedChar: return &MakeFixedChar;
    case ftWideString: return &Make<TWideStringField>;
    case ftGuid: return &Make<TGuidField>;
    case ftSmallint: return &Make<TSmallintField>;
    case ftInteger: return &Make<TIntegerField>;
    case ftWord: return &Make<TWordField>;
    case ftAutoInc: return &Make<TAutoIncField>;
    case ftLargeint: return &Make<TLargeintField>;
    case ftBoolean: return &Make<TBooleanField>;
    case ftFloat: return &Make<TFloatField>;
    case ftCurrency: return &Make<TCurrencyField>;
    case ftBCD: return &Make<TBCDField>;
    case ftDate: return &Make<TDateField>;
    case ftTime: return &Make<TTimeField>;
    case ftDateTime: return &Make<TDateTimeField>;
    case ftBytes: return &Make<TBytesField>;
    case ftVarBytes: return &Make<TVarBytesField>;
    // These types share one maker, which receives the owner alone, so the type asked for does not
    // reach the new field.
    case ftBlob:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob: return &Make<TBlobField>;
    case ftMemo:
    case ftFmtMemo:
    case ftOraClob: return &Make<TMemoField>;
    case ftGraphic: return &Make<TGraphicField>;
    default: return nullptr;
  }
}

TField* CreateFieldOfType(TFieldType type, rtl::TComponent* owner) {
  TFieldClass make = DefaultFieldClass(type);
  // Must come before the call below, which would otherwise go through a null pointer.
  if (make == nullptr) DatabaseError(rtl::Format("Field type %d is not supported", static_cast<int>(type)));
  return make(owner);
}

}  // namespace data
