/*
 * Pins down the destination text format from outside: parsing, rendering, validation, hashing,
 * assignment and path expansion. The table-driven tests build what they need afresh for each row,
 * so no description carries over from one row to the next, and SCOPED_TRACE names the row in a
 * failure. Rendered texts and error messages are compared in full, so a changed default, option
 * spelling or order of kinds has to be changed in the tables too.
 */
#include "logging/destination.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "logging/destination_error.h"
#include "logging/destination_hash.h"
#include "logging/expand_path.h"
#include "platform/os/system_info.h"

namespace beacon {
namespace {

struct RoundTrip {
  const char* input;
  const char* rendered;
};

// Parsing a destination string and rendering it again.
TEST(DestinationString, ParseAndRenderRoundTrips) {
  // The rows show what rendering normalises. Option names take one fixed spelling, MaxParts drops
  // out when no MaxSize is given, the date format YYYYMMDD is left out while yyyy-mm stays, and
  // empty RemoteDestinationDetails become Viewer. Of two Port options the first wins, so Port=1
  // stays and Port=9 has no effect. The second File item keeps its own spelling "file", since it
  // is stored as text and not parsed into settings.
  const RoundTrip cases[] = {
      {"Viewer", "Viewer"},
      {"viewer[ignored=1]", "Viewer"},
      {"", ""},
      {"File[Path=/var/log/app.log]", "File[Path=/var/log/app.log]"},
      {"File[path=/var/log/app.log;MaxSize=10;MaxParts=3]",
       "File[Path=/var/log/app.log;MaxSize=10;MaxParts=3]"},
      {"File[Path=/l/a.log;MaxParts=3]", "File[Path=/l/a.log]"},
      {"File[Path=/l/a.log;LogByDate=true;LogByDateFormat=YYYYMMDD]",
       "File[Path=/l/a.log;LogByDate=true]"},
      {"File[Path=/l/a.log;LogByDate=1;LogByDateFormat=yyyy-mm]",
       "File[Path=/l/a.log;LogByDate=true;LogByDateFormat=yyyy-mm]"},
      {"File[Path=a.log]", "File[Path=/a.log]"},
      {" Viewer , TCP[Host=127.0.0.1;Port=5000]",
       "Viewer,TCP[Host=127.0.0.1;Port=5000;RemoteDestinationDetails=Viewer]"},
      {"TCP[Host=h;Port=1;RemoteDestinationDetails=]",
       "TCP[Host=h;Port=1;RemoteDestinationDetails=Viewer]"},
      {"TCP[Host=h;Port=1;RemoteDestinationDetails=File[Path=/x/y.log;MaxSize=5];Port=9]",
       "TCP[Host=h;Port=1;RemoteDestinationDetails=File[Path=/x/y.log;MaxSize=5]]"},
      {"UDP[Host=::1;Port=7;RemoteDestinationDetails=TCP[Host=a;Port=2;"
       "RemoteDestinationDetails=File[Path=/q/r.log]]]",
       "UDP[Host=::1;Port=7;RemoteDestinationDetails=TCP[Host=a;Port=2;"
       "RemoteDestinationDetails=File[Path=/q/r.log]]]"},
      {"Http[URL=http://x/;ProxyServer=p;ProxyPort=8;ProxyUsername=u]",
       "HTTP[URL=http://x/;Alias=;ProxyServer=p;ProxyPort=8;ProxyUsername=u]"},
      {"Alias[Name=Team]", "Alias[Name=Team]"},
      {"File[Path=/a/1.log],file[Path=/b/2.log;MaxSize=1],Viewer",
       "Viewer,File[Path=/a/1.log],file[Path=/b/2.log;MaxSize=1]"},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.input);
    TBeaconDestination d(nullptr);
    d.SetDestinationString(c.input);
    EXPECT_EQ(d.GetDestinationString(), c.rendered);
    // The hash belongs to the rendered text, not to the input: "viewer[ignored=1]" must hash like
    // "Viewer".
    EXPECT_EQ(d.DestinationHash(), ComputeDestinationHash(c.rendered));
    // The rendered text reads back to itself.
    TBeaconDestination again(nullptr);
    again.SetDestinationString(c.rendered);
    EXPECT_EQ(again.GetDestinationString(), c.rendered);
  }
}

// Kinds match without regard to case, so "FILE" counts as the second File. The first one fills
// LogFile, its path split after the last slash; the second is kept word for word, spelling
// included.
TEST(DestinationString, SecondFileItemGoesToAdditional) {
  TBeaconDestination d(nullptr);
  d.SetDestinationString("File[Path=/a/1.log],FILE[Path=/b/2.log;MaxSize=3]");
  EXPECT_TRUE(d.LogFile().Active());
  EXPECT_EQ(d.LogFile().FilePath(), "/a/");
  EXPECT_EQ(d.LogFile().FileName(), "1.log");
  EXPECT_EQ(d.Additional(), "FILE[Path=/b/2.log;MaxSize=3]");
  EXPECT_FALSE(d.Viewer().Active());
}

// The item opens at depth 1 and "File[" raises it to 2, so after the inner "]" the "," still
// stands at depth 1 and does not end the item. Within the options the inner ";" is at depth 1 and
// does not split either. The remote details thus run to the end, and Port keeps its default of
// 3434.
TEST(DestinationString, NestedRemoteDetailsKeepTheirSemicolons) {
  TBeaconDestination d(nullptr);
  d.SetDestinationString("TCP[Host=h;RemoteDestinationDetails=File[Path=/x.log;MaxSize=2],Port=4]");
  EXPECT_EQ(d.TCP().Host(), "h");
  // The "," and "Port=4" stand inside the outer brackets: part of the value.
  EXPECT_EQ(d.TCP().Port(), 3434);
  EXPECT_EQ(d.TCP().RemoteDestinationString(), "File[Path=/x.log;MaxSize=2],Port=4");
}

struct ErrorCase {
  const char* input;
  const char* message;
  const char* still_rendered;  // what the description holds after the error
};

TEST(DestinationString, ErrorsKeepWhatWasParsedBefore) {
  // An item is made active before its options are read, and options apply one by one. So
  // "TCP[Host=a;;Port=2]" sets Host, fails on the empty entry and never reaches Port, which
  // renders as 3434; "Alias[Nom=x]" leaves an active alias without a name. An empty entry has an
  // empty name, hence the two blanks in "unknown  parameter".
  const ErrorCase cases[] = {
      {"Viewer,Printer", "Invalid Destination Type -- Printer is not recognized", "Viewer"},
      {"File[Path=/a.log;Colour=red]",
       "Invalid File Destination Option -- unknown Colour parameter", "File[Path=/a.log]"},
      {"File[Path=/a.log;]", "Invalid File Destination Option -- unknown  parameter",
       "File[Path=/a.log]"},
      {"TCP[Host=a;;Port=2]", "Invalid TCP Destination Option -- unknown  parameter",
       "TCP[Host=a;Port=3434;RemoteDestinationDetails=Viewer]"},
      {"Alias[Nom=x]", "Invalid Alias Destination Option -- unknown Nom parameter",
       "Alias[Name=]"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.input);
    TBeaconDestination d(nullptr);
    try {
      d.SetDestinationString(c.input);
      ADD_FAILURE() << "no error";
    } catch (const EBeaconInvalidDestination& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    EXPECT_EQ(d.GetDestinationString(), c.still_rendered);
    // The hash must match the partly filled description, which shows that the update is also
    // closed when parsing throws.
    EXPECT_EQ(d.DestinationHash(), ComputeDestinationHash(c.still_rendered));
  }
}

// Whatever a peer sends, what is parsed renders to a text that parses back to
// the same destination; a value with unbalanced brackets is refused by name.
TEST(DestinationString, ParseRenderParseIsAFixedPoint) {
  // In "Udp[Port=1;Host=a]b]" the first "]" closes the item, so "b]" joins the kind; with the last
  // "]" dropped, the kind reads "Udp]b". A missing outer "]" is accepted, as in "Tcp[Host=a",
  // because rendering writes it again. The second Alias of a text only has its brackets checked,
  // and its option name is what stands before the first "=": "NFile[Path".
  struct Case {
    const char* input;
    const char* error;  // nullptr when the text parses
  } cases[] = {
      {"Tcp[Host=[[", "Invalid TCP Destination -- missing or incorrect Host parameter"},
      {"Tcp[Host=[[;Port=5]", "Invalid TCP Destination -- missing or incorrect Host parameter"},
      {"Udp[Port=1;Host=a]b]", "Invalid Destination Type -- Udp]b is not recognized"},
      {"Alias[Name=x[]", nullptr},
      {"File[Path=/a.log],File[Path=[[]", "Invalid File Destination -- missing or incorrect Path parameter"},
      {"Http[URL=u;Alias=[", "Invalid HTTP Destination -- missing or incorrect Alias parameter"},
      {"Alias[Name=a],Alias[NFile[Path=/x=o",
       "Invalid Alias Destination -- missing or incorrect NFile[Path parameter"},
      {"Tcp[Host=a", nullptr},
      {"Alias[Name=[a;b]]", nullptr},
      {"Alias[Name=a,b],Viewer[[[", nullptr},
      {"File[Path=/a.log],File[Path=/b.log", nullptr},
      {"Tcp[Host=h;RemoteDestinationDetails=Udp[Host=[x];Port=2]]", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    TBeaconDestination d(nullptr);
    if (c.error) {
      try {
        d.SetDestinationString(c.input);
        ADD_FAILURE() << "no error";
      } catch (const EBeaconInvalidDestination& e) {
        EXPECT_EQ(e.Message(), c.error);
      }
      continue;
    }
    // The input itself may differ from its rendering; the rule is that a second pass changes
    // nothing more.
    d.SetDestinationString(c.input);
    const std::string once = d.GetDestinationString();
    TBeaconDestination again(nullptr);
    again.SetDestinationString(once);
    EXPECT_EQ(again.GetDestinationString(), once);
  }
}

TEST(DestinationValidate, MissingParameters) {
  struct Case {
    const char* input;
    const char* message;  // empty: valid
  };
  // These texts all parse; only Validate refuses them. "TCP[Host=]" overwrites the default host
  // with an empty one, "/only/dir/" ends in a slash and so leaves no file name, and a ProxyServer
  // makes ProxyPort a required setting.
  const Case cases[] = {
      {"Viewer", ""},
      {"File[Path=/only/dir/]", "Invalid File Destination -- missing or incorrect FileName parameter"},
      {"TCP[Host=]", "Invalid TCP Destination -- missing or incorrect Host parameter"},
      {"UDP[Host=]", "Invalid UDP Destination -- missing or incorrect Host parameter"},
      {"HTTP[Alias=a]", "Invalid HTTP Destination -- missing or incorrect URL parameter"},
      {"HTTP[URL=u;ProxyServer=p]",
       "Invalid HTTP Destination -- missing or incorrect ProxyPort parameter"},
      {"Alias[Name=]", "Invalid Alias Destination -- missing or incorrect Name parameter"},
      {"HTTP[URL=u]", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    TBeaconDestination d(nullptr);
    // Stands outside the try, so an error raised already by parsing fails the test instead of
    // passing for the expected one.
    d.SetDestinationString(c.input);
    if (c.message[0] == '\0') {
      EXPECT_NO_THROW(d.Validate());
    } else {
      try {
        d.Validate();
        ADD_FAILURE() << "no error";
      } catch (const EBeaconInvalidDestination& e) {
        EXPECT_EQ(e.Message(), c.message);
      }
    }
  }
}

TEST(DestinationValidate, HttpWithoutAliasGetsDefault) {
  TBeaconDestination d(nullptr);
  d.SetDestinationString("HTTP[URL=http://h/]");
  EXPECT_EQ(d.GetDestinationString(), "HTTP[URL=http://h/;Alias=]");
  // Validate changes the description here: it fills the empty Alias. The rendered text therefore
  // differs before and after, and a caller that needs the final text must validate first.
  d.Validate();
  EXPECT_EQ(d.GetDestinationString(), "HTTP[URL=http://h/;Alias=Default]");
}

// Worked through for "abc": 97, then 97 * 37 + 98 = 3687, then 3687 * 37 + 99 = 136518.
TEST(DestinationHash, ValuesOfKnownTexts) {
  struct Case {
    const char* text;
    std::uint32_t hash;
  };
  // Small texts by the rule h * 37 + c; long texts sample every (len div 8)th byte.
  const Case cases[] = {
      {"", 0u},
      {"abc", 136518u},
      {"Viewer", 1870682626u},
      {"a", 97u},
      // 16 bytes: samples positions 1, 3, ..., 15 of "aAbBcCdDeEfFgGhH" = a b c d e f g h.
      {"aAbBcCdDeEfFgGhH", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (std::string(c.text) == "aAbBcCdDeEfFgGhH") {
      // The sampled bytes alone decide the hash: changing an unsampled byte keeps it.
      EXPECT_EQ(ComputeDestinationHash("aAbBcCdDeEfFgGhH"), ComputeDestinationHash("a-b-c-d-e-f-g-h-"));
      // The first byte is a sampled one, so changing it must change the hash.
      EXPECT_NE(ComputeDestinationHash("aAbBcCdDeEfFgGhH"), ComputeDestinationHash("-Ab-cCdDeEfFgGhH"));
      // With 16 bytes the step is 16 / 8 = 2, which picks the eight small letters; the loop folds
      // them with the factor 39 of long texts.
      std::uint32_t h = 0;
      for (char ch : std::string("abcdefgh")) h = h * 39u + static_cast<unsigned char>(ch);
      EXPECT_EQ(ComputeDestinationHash("aAbBcCdDeEfFgGhH"), h);
    } else {
      EXPECT_EQ(ComputeDestinationHash(c.text), c.hash);
    }
  }
  // Bytes count unsigned.
  EXPECT_EQ(ComputeDestinationHash("\xE9"), 0xE9u);
}

// Walks through the moments at which the hash moves. It starts at 0, the hash of the empty text,
// and follows each setter at once. Reset writes the fields without notifying, so the old hash
// stays. Inside BeginUpdate a setter has no effect on it either, until EndUpdate brings it up to
// date.
TEST(DestinationHash, FollowsSettersButNotReset) {
  TBeaconDestination d(nullptr);
  EXPECT_EQ(d.DestinationHash(), 0u);
  d.Viewer().SetActive(true);
  EXPECT_EQ(d.DestinationHash(), 1870682626u);
  d.TCP().SetActive(true);
  EXPECT_EQ(d.GetDestinationString(),
            "Viewer,TCP[Host=localhost;Port=3434;RemoteDestinationDetails=Viewer]");
  EXPECT_EQ(d.DestinationHash(), ComputeDestinationHash(d.GetDestinationString()));
  const std::uint32_t before = d.DestinationHash();
  d.Reset();
  EXPECT_EQ(d.DestinationHash(), before);
  d.BeginUpdate();
  d.SetAdditional("Alias[Name=x]");
  EXPECT_EQ(d.DestinationHash(), before);
  d.EndUpdate();
  // Reset made the Viewer and TCP inactive, so the text added during the update is all that is
  // rendered.
  EXPECT_EQ(d.DestinationHash(), ComputeDestinationHash("Alias[Name=x]"));
}

TEST(DestinationAssign, CopiesEveryKind) {
  TBeaconDestination a(nullptr);
  // The second File item lands in Additional, so this one text covers the copying of both the
  // kinds and the extra text.
  a.SetDestinationString("Viewer,File[Path=/p/f.log;MaxSize=4;MaxParts=2],UDP[Host=h;Port=9],Alias[Name=n],File[Path=/z]");
  TBeaconDestination b(nullptr);
  b.Assign(&a);
  EXPECT_EQ(b.GetDestinationString(), a.GetDestinationString());
  EXPECT_EQ(b.DestinationHash(), a.DestinationHash());
  // A kind without an owner accepts setters as usual; Changed then has nobody to notify.
  TLogFileDestination file(nullptr);
  file.SetActive(true);
  file.SetFileName("other.log");
  b.SetLogFile(file);
  EXPECT_EQ(b.LogFile().FileName(), "other.log");
  // Assigning a kind replaces all its settings: the empty path of the source overwrites "/p/".
  EXPECT_EQ(b.LogFile().FilePath(), "");
  EXPECT_EQ(b.DestinationHash(), ComputeDestinationHash(b.GetDestinationString()));
}

// The environment is set for this test alone and cleared at the end. EXPECT_EQ does not leave the
// function on failure, so a failing row still reaches the clean-up.
TEST(ExpandPath, Macros) {
  ::setenv("BEACON_TEST_LOGS", "/srv/logs", 1);
  ::setenv("XDG_DOCUMENTS_DIR", "/home/u/Docs", 1);
  struct Case {
    std::string path;
    std::string expanded;
  };
  // A macro counts only at the start of the path: "/logs/$(AppExeDir)" and ")a$(MyDocs)/b" keep
  // theirs as text. Macro names ignore case, an unset variable becomes empty, and an unknown macro
  // stays as written. The result ends in a separator, "/" being added where there is none, so the
  // empty path becomes "/". The program directory already ends in one, which is why "sub/" is
  // joined to it directly.
  const Case cases[] = {
      {"", "/"},
      {"/var/log", "/var/log/"},
      {"C:\\Logs\\", "C:\\Logs\\"},
      {"$(AppExeDir)\\sub", os::GetProgramDirectory() + "sub/"},
      {"$(appexedir)", os::GetProgramDirectory()},
      {"$(MyDocs)/Logs", "/home/u/Docs/Logs/"},
      {"$(%BEACON_TEST_LOGS%)/app", "/srv/logs/app/"},
      {"$(%BEACON_TEST_UNSET_VARIABLE%)/app", "/app/"},
      {"$(Unknown)/x", "$(Unknown)/x/"},
      {")a$(MyDocs)/b", ")a$(MyDocs)/b/"},
      {"/logs/$(AppExeDir)", "/logs/$(AppExeDir)/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ExpandPath(c.path), c.expanded);
  }
  ::unsetenv("XDG_DOCUMENTS_DIR");
  ::unsetenv("BEACON_TEST_LOGS");
}

// The error comes out of the setter itself. SetFilePath stores the value, then the owner renders
// its text for the new hash, and rendering an active log file expands the path. LogFile is made
// active first because an inactive kind renders as empty text.
TEST(ExpandPath, UnclosedMacroFailsOnRendering) {
  TBeaconDestination d(nullptr);
  d.LogFile().SetActive(true);
  d.LogFile().SetFileName("a.log");
  try {
    d.LogFile().SetFilePath("$(MyDocs");
    ADD_FAILURE() << "no error";
  } catch (const EBeaconInvalidDestination& e) {
    EXPECT_EQ(e.Message(), "Invalid File Destination -- missing or incorrect FilePath parameter");
  }
  // The field was written before the error, so the refused path is still there afterwards.
  EXPECT_EQ(d.LogFile().FilePath(), "$(MyDocs");
}

}  // namespace
}  // namespace beacon
