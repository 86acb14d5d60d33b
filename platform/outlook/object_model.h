// Outlook's object model as its clients see it: the interfaces, class and
// interface identifiers and constants that a client of the Outlook application
// calls.  Header only, so a client can use it without linking the stand-in.
//
// Every getter answers an HRESULT; text comes back as a BSTR the caller frees;
// interfaces come back with one reference the caller releases.
#pragma once

#include <cstdint>

#include "platform/com/dispatch.h"
#include "platform/outlook/contact_properties.h"

namespace outlook_app {

using com::BSTR;
using com::HRESULT;

// Application classes: the one tried first, and the older one tried second.
inline constexpr com::GUID kApplicationClass =
    com::MakeGuid(0x0006F03A, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
inline constexpr com::GUID kApplicationClassOlder =
    com::MakeGuid(0x0006F033, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
// The outgoing interface of the application's events.
inline constexpr com::GUID kApplicationEventsIID =
    com::MakeGuid(0x0006304E, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);

inline constexpr std::int32_t olFolderContacts = 10;

// DISPIDs of the application events.
inline constexpr com::DISPID kEventItemSend = 0xF002;
inline constexpr com::DISPID kEventNewMail = 0xF003;
inline constexpr com::DISPID kEventReminder = 0xF004;
inline constexpr com::DISPID kEventOptionsPagesAdd = 0xF005;
inline constexpr com::DISPID kEventStartup = 0xF006;
inline constexpr com::DISPID kEventQuit = 0xF007;

class _ContactItem : public com::IDispatch {
 public:
  static constexpr com::GUID kIID =
      com::MakeGuid(0x00063021, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
#define OUTLOOK_CONTACT_GETTER(name) virtual HRESULT get_##name(BSTR* value) = 0;
  OUTLOOK_CONTACT_PROPERTIES(OUTLOOK_CONTACT_GETTER)
#undef OUTLOOK_CONTACT_GETTER
  virtual HRESULT get_JobTitle(BSTR* value) = 0;

 protected:
  ~_ContactItem() = default;
};

class _Items : public com::IDispatch {
 public:
  static constexpr com::GUID kIID =
      com::MakeGuid(0x00063041, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
  virtual HRESULT get_Count(std::int32_t* count) = 0;
  // index: a whole number from 1 to Count.
  virtual HRESULT Item(com::VARIANT index, com::IDispatch** item) = 0;

 protected:
  ~_Items() = default;
};

class MAPIFolder : public com::IDispatch {
 public:
  static constexpr com::GUID kIID =
      com::MakeGuid(0x00063006, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
  virtual HRESULT get_Items(_Items** items) = 0;

 protected:
  ~MAPIFolder() = default;
};

class _NameSpace : public com::IDispatch {
 public:
  static constexpr com::GUID kIID =
      com::MakeGuid(0x00063002, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
  virtual HRESULT GetDefaultFolder(std::int32_t folder_type, MAPIFolder** folder) = 0;
  virtual HRESULT Logoff() = 0;

 protected:
  ~_NameSpace() = default;
};

class _Application : public com::IDispatch {
 public:
  static constexpr com::GUID kIID =
      com::MakeGuid(0x00063001, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
  virtual HRESULT get_Version(BSTR* value) = 0;
  virtual HRESULT get_Name(BSTR* value) = 0;
  // type: "MAPI"; *result is none when the namespace is not available.
  virtual HRESULT GetNamespace(BSTR type, _NameSpace** result) = 0;

 protected:
  ~_Application() = default;
};

}  // namespace outlook_app
