#include "platform/gui/message_icon.h"

#include "platform/gui/draw_text.h"

namespace gui {

// The 32 x 32 icon of a message type at (x, y): a white cross on a red disc
// for errors, a black "!" in a yellow triangle for warnings, a blue "i" or "?"
// on a white disc for information and questions.
void PaintMessageIcon(TCanvas* c, TMsgDlgType type, int x, int y) {
  c->Pen()->SetStyle(psSolid);
  c->Brush()->SetStyle(bsSolid);
  if (type == mtWarning) {
    c->Pen()->SetColor(clBlack);
    c->Brush()->SetColor(clYellow);
    c->Polygon({{x + 16, y + 1}, {x + 31, y + 30}, {x + 1, y + 30}});
    c->Brush()->SetColor(clBlack);
    c->Pen()->SetColor(clBlack);
    c->Polygon({{x + 14, y + 10}, {x + 18, y + 10}, {x + 17, y + 21}, {x + 15, y + 21}});
    c->Rectangle(x + 14, y + 24, x + 18, y + 28);
    return;
  }
  const bool error = type == mtError;
  c->Pen()->SetColor(error ? clMaroon : clGray);
  c->Brush()->SetColor(error ? clRed : clWhite);
  c->Ellipse(x, y, x + 32, y + 32);
  if (error) {
    // Two bars crossing at the centre.
    c->Pen()->SetColor(clWhite);
    c->Brush()->SetColor(clWhite);
    c->Polygon({{x + 9, y + 11}, {x + 11, y + 9}, {x + 23, y + 21}, {x + 21, y + 23}});
    c->Polygon({{x + 21, y + 9}, {x + 23, y + 11}, {x + 11, y + 23}, {x + 9, y + 21}});
    return;
  }
  c->Font()->SetName("Arial");
  c->Font()->SetHeight(-24);
  c->Font()->SetStyle(fsBold);
  c->Font()->SetColor(clBlue);
  c->Brush()->SetStyle(bsClear);
  TRect r = Rect(x, y, x + 32, y + 32);
  DrawText(c->Handle(), type == mtInformation ? "i" : "?", &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  c->Brush()->SetStyle(bsSolid);
}

}  // namespace gui
