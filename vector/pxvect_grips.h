// The selection grips' look, and a grip rendered once and stamped: every grip of one shape and
// size gives the same antialiased pixels around its (integer) centre, so a repaint that shows
// hundreds of grips looks each ground byte up in tables instead of painting each grip anew.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

class TPXBitmap;
class TPXCanvas;

// Pen and brush of the grips: a translucent black outline over a translucent light yellow.
void SetGripStyle(TPXCanvas& Canvas);
// One grip centred at (X, Y), G pixels from the centre to each side: an ellipse for Shape 1, else
// a square.
void DrawGrip(TPXCanvas& Canvas, uint8_t Shape, int32_t G, int32_t X, int32_t Y);

// One grip's effect on a 24-bit bitmap, taken from the canvas itself: the grip is drawn over each
// of the 256 grey grounds, and every pixel it changes keeps, per byte, the table from the byte
// under it to the byte the drawing left. The canvas blends each byte from that byte alone (and
// from the pixel's place relative to the centre), so a stamp gives the canvas's own bytes; the
// build checks that on grounds of unequal bytes at several places before it is used.
class TPXGripSprite {
 public:
  // Renders the grip of Shape and G through a canvas like the view's (GdiPlus: through the
  // antialiased library). False when the grip cannot be held this way (nothing to stamp then).
  bool Build(uint8_t Shape, int32_t G, bool GdiPlus);
  // Whether the last build was for these grips, and whether it succeeded.
  bool Matches(uint8_t Shape, int32_t G, bool GdiPlus) const {
    return FTried && Shape == FShape && G == FG && GdiPlus == FGdiPlus;
  }
  bool Built() const { return FBuilt; }
  // Whether grips may be stamped onto Dest at all: a 24-bit bitmap with rows of its own (not
  // virtual) whose canvas draws without clip region or coordinate transform, as the sprite's own
  // did.
  static bool Accepts(TPXBitmap* Dest);
  // Whether the whole area a drawing of the grip centred at (X, Y) works on lies inside a
  // Width x Height bitmap (near the edges the canvas clips that area; such grips are drawn).
  bool Inside(int32_t Width, int32_t Height, int32_t X, int32_t Y) const {
    return X >= FReach && Y >= FReach && X < Width - FReach && Y < Height - FReach;
  }
  // Dest's row addresses, taken once for many stamps (a row address is a virtual call).
  static void TakeRows(TPXBitmap* Dest, std::vector<uint8_t*>& Rows);
  // Stamps the grip centred at (X, Y) onto the bitmap whose row y starts at Rows[y] (its
  // TakeRows); the caller checked Accepts and Inside.
  void Stamp(uint8_t* const* Rows, int32_t X, int32_t Y) const;

 private:
  struct TRun {
    int32_t Dy, Dx, Count, First;  // offsets from the centre; First: index of its first pixel
  };
  bool FTried = false;
  bool FBuilt = false;
  uint8_t FShape = 0;
  int32_t FG = 0;
  bool FGdiPlus = false;
  int32_t FReach = 0;  // beyond the area the canvas works on around the centre
  std::vector<TRun> FRuns;
  std::vector<uint16_t> FPixelTable;                  // per changed pixel, its table
  std::vector<std::array<uint8_t, 3 * 256>> FTables;  // bytes 0, 1, 2 of a pixel: new from old
};
