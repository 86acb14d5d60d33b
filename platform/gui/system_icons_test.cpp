// The system image list stand-in: a file or folder gets its content type's
// icon from the icon theme at 16 and 32 pixels (existing or not), and icon
// numbers give the stock icons.
#include "platform/gui/system_icons.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/gui/bitmap.h"
#include "platform/gui/image_decoders.h"
#include "platform/gui/message_icon.h"
#include "platform/gui/picture.h"

namespace gui {
namespace {

namespace fs = std::filesystem;

// A folder of its own under the temporary folder, removed at the end.
struct IconScratch {
  IconScratch() : root(fs::temp_directory_path() / ("ferrovane_icons_" + std::to_string(getpid()))) {
    fs::create_directories(root / "a folder");
    std::ofstream(root / "notes.txt") << "Plain words.\n";
    TBitmap picture(3, 3, pf24bit);
    std::ofstream(root / "photo.png", std::ios::binary) << EncodePng(picture);
  }
  ~IconScratch() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path root;
};

// graphic drawn on a white square of its size.
TBitmap OnWhite(TGraphic& graphic, int side) {
  TBitmap b(side, side, pf24bit);
  b.Canvas()->Brush()->SetColor(clWhite);
  b.Canvas()->FillRect({0, 0, side, side});
  graphic.Draw(b.Canvas(), {0, 0, side, side});
  return b;
}

int DifferingPixels(const TBitmap& a, const TBitmap& b) {
  int n = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (a.Pixels().Get(x, y) != b.Pixels().Get(x, y)) ++n;
  return n;
}

int NonWhitePixels(const TBitmap& a) {
  int n = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (a.Pixels().Get(x, y) != clWhite) ++n;
  return n;
}

// The icon equals the theme file (loaded here on its own) that the type names.
void ExpectThemeIcon(TGraphic* icon, const std::string& file, const std::string& theme_tail, int side,
                     const std::string& what) {
  ASSERT_NE(icon, nullptr) << what;
  EXPECT_EQ(icon->Width(), side) << what;
  EXPECT_EQ(icon->Height(), side) << what;
  ASSERT_GE(file.size(), theme_tail.size()) << what << ": " << file;
  EXPECT_EQ(file.substr(file.size() - theme_tail.size()), theme_tail) << what;
  TPNGImage expected;
  expected.LoadFromFile(file);
  expected.SetTransparent(true);
  ASSERT_EQ(expected.Width(), side) << what;
  const TBitmap want = OnWhite(expected, side);
  const TBitmap got = OnWhite(*icon, side);
  EXPECT_EQ(DifferingPixels(got, want), 0) << what;
  EXPECT_GT(NonWhitePixels(got), side) << what << ": the icon shows something";
  EXPECT_LT(NonWhitePixels(got), side * side) << what << ": its corners stay transparent";
}

TEST(SystemIcons, FilesAndFoldersShowTheirContentTypesThemeIcon) {
  IconScratch scratch;
  struct Case {
    const char* name;  // under the scratch folder
    const char* icon;  // theme file, "mimetypes/NAME.png"
  } cases[] = {
      {"notes.txt", "text-x-generic"},
      {"photo.png", "image-x-generic"},
      {"a folder", "inode-directory"},
      {"missing/report.txt", "text-x-generic"},  // does not exist: guessed from the name
  };
  for (const Case& c : cases) {
    for (TSystemIconSize size : {TSystemIconSize::Small, TSystemIconSize::Large}) {
      const int side = SystemIconPixels(size);
      const std::string path = (scratch.root / c.name).string();
      const std::string file = SystemIconFile(path, size);
      const std::string tail =
          "/icons/Adwaita/" + std::to_string(side) + "x" + std::to_string(side) + "/mimetypes/" + c.icon + ".png";
      std::unique_ptr<TGraphic> icon = SystemFileIcon(path, size);
      ExpectThemeIcon(icon.get(), file, tail, side, std::string(c.name) + " at " + std::to_string(side));
    }
  }
  EXPECT_EQ(SystemIconPixels(TSystemIconSize::Small), 16);
  EXPECT_EQ(SystemIconPixels(TSystemIconSize::Large), 32);
}

TEST(SystemIcons, StockNumbersGiveTheDocumentFolderAndMessageIcons) {
  IconScratch scratch;
  for (TSystemIconSize size : {TSystemIconSize::Small, TSystemIconSize::Large}) {
    const int side = SystemIconPixels(size);
    const std::string what = "at " + std::to_string(side);
    // Document and folder are the theme's icons for any file and for a folder.
    std::unique_ptr<TGraphic> document = SystemStockIcon(siidDocument, size);
    ASSERT_NE(document, nullptr) << what;
    EXPECT_EQ(DifferingPixels(OnWhite(*document, side), OnWhite(*SystemFileIcon("anything", size), side)), 0)
        << what;
    std::unique_ptr<TGraphic> folder = SystemStockIcon(siidFolder, size);
    ASSERT_NE(folder, nullptr) << what;
    EXPECT_EQ(DifferingPixels(OnWhite(*folder, side),
                              OnWhite(*SystemFileIcon((scratch.root / "a folder").string(), size), side)),
              0)
        << what;
    // The message icons are those that message boxes paint.
    const std::pair<int, TMsgDlgType> messages[] = {
        {siidWarning, mtWarning}, {siidInformation, mtInformation}, {siidError, mtError}, {siidQuestion, mtConfirmation}};
    for (const auto& [number, type] : messages) {
      std::unique_ptr<TGraphic> icon = SystemStockIcon(number, size);
      ASSERT_NE(icon, nullptr) << number << " " << what;
      EXPECT_EQ(icon->Width(), side);
      TBitmap painted(kMessageIconSize, kMessageIconSize, pf24bit);
      painted.Canvas()->Brush()->SetColor(clWhite);
      painted.Canvas()->FillRect({0, 0, kMessageIconSize, kMessageIconSize});
      PaintMessageIcon(painted.Canvas(), type, 0, 0);
      if (side == kMessageIconSize) {
        EXPECT_EQ(DifferingPixels(OnWhite(*icon, side), painted), 0) << number;
      } else {
        // Halved: each pixel is one of the four painted pixels it stands for.
        const TBitmap small = OnWhite(*icon, side);
        int strays = 0;
        for (int y = 0; y < side; ++y)
          for (int x = 0; x < side; ++x) {
            const TColor c = small.Pixels().Get(x, y);
            bool found = false;
            for (int dy = 0; dy < 2; ++dy)
              for (int dx = 0; dx < 2; ++dx) found = found || painted.Pixels().Get(2 * x + dx, 2 * y + dy) == c;
            if (!found) ++strays;
          }
        EXPECT_EQ(strays, 0) << number;
        EXPECT_GT(NonWhitePixels(small), side) << number;
      }
    }
  }
}

TEST(SystemIcons, UnknownStockNumbersHaveNoIcon) {
  for (int number : {-1, 1, 2, 4, 77, 81, 93, 95, 100000})
    for (TSystemIconSize size : {TSystemIconSize::Small, TSystemIconSize::Large})
      EXPECT_EQ(SystemStockIcon(number, size), nullptr) << number;
}

}  // namespace
}  // namespace gui
