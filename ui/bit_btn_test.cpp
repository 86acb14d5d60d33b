// The picture side of TVnBitBtn: kind pictures, image lists, the disabled
// looks and the action link's image index.
#include <gtest/gtest.h>

#include <set>

#include "platform/gui/action.h"
#include "platform/gui/application.h"
#include "platform/gui/backend_headless.h"
#include "platform/gui/form.h"
#include "platform/gui/image_list.h"
#include "ui/button.h"

namespace ui {
namespace {

using gui::TColor;

// bkCustom is left out because it has no picture. The size of this array is also the number of
// distinct shapes expected below.
const TBitBtnKind kAllKinds[] = {bkOK,    bkCancel, bkHelp,  bkYes,    bkNo,
                                 bkClose, bkAbort,  bkRetry, bkIgnore, bkAll};

// Gathers the distinct colours in r, whose right and bottom edges are exclusive. The mask drops
// the byte above the RGB value, so the results compare directly with plain colours.
std::set<TColor> ColoursIn(const gui::TBitmap& bmp, const gui::TRect& r) {
  std::set<TColor> out;
  for (int y = r.Top; y < r.Bottom; ++y)
    for (int x = r.Left; x < r.Right; ++x) out.insert(bmp.Pixels().Get(x, y) & 0xFFFFFF);
  return out;
}

TEST(KindPictures, TwoCellsOnATransparentGround) {
  const int n = kKindPictureSize;
  const TColor olive = gui::clOlive;
  // System colours have to be resolved to RGB before they can be compared with pixels.
  const TColor shadow = gui::ColorToRGB(gui::clBtnShadow), highlight = gui::ColorToRGB(gui::clBtnHighlight);
  EXPECT_EQ(KindPicture(bkCustom), nullptr);
  std::set<std::string> normal_cells;
  for (TBitBtnKind kind : kAllKinds) {
    const gui::TBitmap* pic = KindPicture(kind);
    ASSERT_NE(pic, nullptr) << kind;
    EXPECT_EQ(pic, KindPicture(kind)) << "drawn once and shared";
    EXPECT_EQ(pic->Width(), 2 * n);
    EXPECT_EQ(pic->Height(), n);
    EXPECT_EQ(pic->TransparentColor() & 0xFFFFFF, olive) << kind;
    // The normal cell shows a shape in colour; the disabled one only the
    // embossed greys.
    std::set<TColor> normal = ColoursIn(*pic, {0, 0, n, n});
    // Two colours are the least that can show anything: the olive ground and one colour for the
    // shape.
    EXPECT_GE(normal.size(), 2u) << kind;
    for (TColor c : {shadow, highlight}) EXPECT_EQ(normal.count(c), 0u) << kind;
    std::set<TColor> disabled = ColoursIn(*pic, {n, 0, 2 * n, n});
    EXPECT_EQ(disabled.count(shadow), 1u) << kind;
    // Nothing beyond the ground and the two greys may appear; the shadow must be there, while the
    // highlight is merely allowed.
    for (TColor c : disabled) EXPECT_TRUE(c == olive || c == shadow || c == highlight) << kind << " " << c;
    std::string key;
    // Turns the normal cell into a text of n * n characters, taking the bottom left pixel as the
    // ground: equal pixels give '.', others '#'. Colour is lost on purpose, so two kinds with one
    // shape in different colours would share a key and make the set too small.
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) key += pic->Pixels().Get(x, y) == pic->Pixels().Get(0, n - 1) ? '.' : '#';
    normal_cells.insert(key);
  }
  EXPECT_EQ(normal_cells.size(), std::size(kAllKinds)) << "every kind has a shape of its own";
}

class BitBtnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The form belongs to the application, and the button and the image list belong to the form,
    // so the fixture does not delete them.
    form = new gui::TForm(&app);
    form->SetBounds(0, 0, 200, 80);
    btn = new TVnBitBtn(form);
    btn->SetParent(form);
    btn->SetBounds(10, 10, 100, 30);
    btn->SetCaption("Go");
    images = new gui::TImageList(form);
    images->SetWidth(16);
    images->SetHeight(16);
    for (TColor c : {gui::clRed, gui::clBlue}) {
      // Each image is a 16 x 16 fuchsia square with an 8 x 8 coloured middle. Fuchsia is masked
      // out, which leaves red at index 0 and blue at index 1.
      gui::TBitmap square(16, 16, gui::pf24bit);
      square.Canvas()->Brush()->SetColor(gui::clFuchsia);
      square.Canvas()->FillRect({0, 0, 16, 16});
      square.Canvas()->Brush()->SetColor(c);
      square.Canvas()->FillRect({4, 4, 12, 12});
      images->AddMasked(&square, gui::clFuchsia);
    }
    form->Show();
  }
  // The colours painted inside the button's picture rectangle.
  std::set<TColor> PictureColours() {
    // The whole form is rendered, while GlyphRect is relative to the button; hence the shift by
    // the button's position.
    gui::TBitmap image = gui::RenderWindow(form);
    gui::TRect r = btn->GlyphRect();
    gui::OffsetRect(r, btn->Left(), btn->Top());
    return ColoursIn(image, r);
  }
  // Declared before the application, which takes its address, and therefore destroyed after it.
  gui::THeadlessBackend backend;
  gui::TApplication app{&backend};
  gui::TForm* form = nullptr;
  TVnBitBtn* btn = nullptr;
  gui::TImageList* images = nullptr;
};

TEST_F(BitBtnTest, KindPictureIsTheGlyphWithItsDisabledCell) {
  const TColor shadow = gui::ColorToRGB(gui::clBtnShadow);
  btn->SetKind(bkOK);
  EXPECT_EQ(btn->Glyph()->Width(), 2 * kKindPictureSize);
  EXPECT_EQ(btn->NumGlyphs(), 2);
  EXPECT_EQ(btn->Kind(), bkOK) << "the kind's own picture does not count as replaced";
  EXPECT_EQ(btn->GlyphSize().cx, kKindPictureSize);
  std::set<TColor> on = PictureColours();
  EXPECT_EQ(on.count(gui::clGreen), 1u);
  EXPECT_EQ(on.count(gui::clOlive), 0u) << "the ground is transparent";
  // Disabling switches to the second cell, which has the greys but no green.
  btn->SetEnabled(false);
  std::set<TColor> off = PictureColours();
  EXPECT_EQ(off.count(gui::clGreen), 0u);
  EXPECT_EQ(off.count(shadow), 1u);
}

TEST_F(BitBtnTest, ImageListPictures) {
  const TColor red = gui::clRed, blue = gui::clBlue, shadow = gui::ColorToRGB(gui::clBtnShadow);
  const gui::TRect bare = btn->GlyphRect();  // no picture yet
  btn->SetImages(images);
  EXPECT_FALSE(btn->HasPicture()) << "ImageIndex -1";
  btn->SetImageIndex(0);
  EXPECT_TRUE(btn->HasPicture());
  EXPECT_EQ(btn->GlyphSize().cx, 16);
  EXPECT_EQ(btn->GlyphSize().cy, 16);
  EXPECT_NE(btn->GlyphRect().Width(), bare.Width());
  // ImageIndex stays 0, the red image, in all rows; only the enabled state and DisabledIndex vary.
  struct Case {
    bool enabled;
    int disabled_index;
    TColor present, absent;
  } cases[] = {
      {true, -1, red, blue},     // ImageIndex
      {false, -1, shadow, red},  // the list's greyed look
      {true, 1, red, blue},      // enabled ignores DisabledIndex
      {false, 1, blue, red},     // DisabledIndex in its normal look
  };
  for (const Case& c : cases) {
    btn->SetEnabled(c.enabled);
    btn->SetDisabledIndex(c.disabled_index);
    std::set<TColor> colours = PictureColours();
    EXPECT_EQ(colours.count(c.present), 1u) << c.enabled << " " << c.disabled_index;
    EXPECT_EQ(colours.count(c.absent), 0u) << c.enabled << " " << c.disabled_index;
  }
  // The button follows the list's changes.
  btn->SetEnabled(true);
  gui::TBitmap green(16, 16, gui::pf24bit);
  green.Canvas()->Brush()->SetColor(gui::clLime);
  green.Canvas()->FillRect({0, 0, 16, 16});
  // The replacement covers the full cell and has no mask, so lime must show inside the picture
  // rectangle.
  images->Replace(0, &green, nullptr);
  EXPECT_EQ(PictureColours().count(gui::clLime), 1u);
  // And forgets the list when it is freed.
  rtl::TComponent::Free(images);
  // The button outlives the list here; its Notification has cleared the pointer.
  EXPECT_EQ(btn->Images(), nullptr);
  EXPECT_FALSE(btn->HasPicture());
  EXPECT_EQ(PictureColours().count(gui::clLime), 0u);
}

TEST_F(BitBtnTest, KindPictureWinsOverTheImageList) {
  btn->SetImages(images);
  btn->SetImageIndex(0);
  // PaintContent uses the list only while Kind() is bkCustom, but GlyphSize asks the list first,
  // which is why the size below is still 16.
  btn->SetKind(bkOK);
  std::set<TColor> colours = PictureColours();
  EXPECT_EQ(colours.count(gui::clGreen), 1u);
  EXPECT_EQ(colours.count(gui::clRed), 0u);
  EXPECT_EQ(btn->GlyphSize().cx, 16) << "an image list's size still lays the picture out";
  btn->SetKind(bkCustom);
  // Switching to bkCustom keeps the modal result that bkOK had set, so it is cleared by hand.
  btn->SetModalResult(0);
  EXPECT_EQ(btn->Kind(), bkCustom);
}

TEST_F(BitBtnTest, ActionGivesItsImageIndex) {
  // Row two traced: the button has 0 and the action 1, linking keeps 0, and when the action later
  // changes to 2 the button follows.
  struct Case {
    int button_index;  // before the link
    int action_index;
    int linked;        // after the link
    int changed_to;    // the action's index changes to this
  } cases[] = {
      {-1, 1, 1, 0},  // an unset index is filled in
      {0, 1, 0, 2},   // a set one is kept at link time, followed afterwards
      {2, -1, 2, 3},
  };
  for (const Case& c : cases) {
    auto* action = new gui::TAction(form);
    action->SetCaption("Go");
    action->SetImageIndex(c.action_index);
    // Unlinked first, so that button_index is set with no action attached and the next SetAction
    // is a fresh link.
    btn->SetAction(nullptr);
    btn->SetImageIndex(c.button_index);
    btn->SetAction(action);
    EXPECT_EQ(btn->ImageIndex(), c.linked) << c.button_index << " " << c.action_index;
    action->SetImageIndex(c.changed_to);
    EXPECT_EQ(btn->ImageIndex(), c.changed_to);
    btn->SetAction(nullptr);
    rtl::TComponent::Free(action);
  }
}

}  // namespace
}  // namespace ui
