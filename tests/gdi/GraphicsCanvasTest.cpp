// Fonts, pens, brushes and the canvas: properties by name, handle life, state selection, and
// pixels drawn through TCanvas against the same GDI calls made directly.
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/gdi/WinGdi_text.h"
#include "tests/gdi/GraphicsTestSupport.h"

// ---------------------------------------------------------------------------------------------
// Graphics objects

TEST(GraphicsFont, SizeAndHeightFollowThePlatformRounding) {
  // A new font starts at 8 points, which at 96 pixels per inch is 8 * 96 / 72 = 10.67 pixels,
  // rounded to 11. The height is negative because GDI reads a negative value as character height
  // without internal leading.
  TFont f;
  EXPECT_EQ(f.Name(), "Tahoma");
  EXPECT_EQ(f.Height(), -11);
  EXPECT_EQ(f.Size(), 8);
  EXPECT_EQ(f.Color(), clWindowText);
  EXPECT_EQ(f.Charset(), DEFAULT_CHARSET);
  // Height is -size * ppi / 72 rounded to nearest: 7 points at 96 gives 9.33, so -9, and 10 points
  // at 120 gives 16.67, so -17. A negative size turns into a positive height, so -15 gives 20.
  struct Case {
    int32_t ppi, size, height;
  } cases[] = {{96, 8, -11}, {96, 9, -12}, {96, 10, -13}, {96, 12, -16}, {96, 7, -9}, {120, 10, -17}, {96, -15, 20}};
  for (const Case& c : cases) {
    TFont g;
    // The resolution goes in before the size, so that the height is worked out with the pixels per
    // inch of this case.
    g.SetPixelsPerInch(c.ppi);
    g.SetSize(c.size);
    EXPECT_EQ(g.Height(), c.height) << c.ppi << " " << c.size;
    // Reading the size back rounds a second time and must still land on the number put in: -13 at
    // 96 is 9.75 points, which reads as 10.
    EXPECT_EQ(g.Size(), c.size) << c.ppi << " " << c.height;
  }
}

TEST(GraphicsFont, HandleIsMadeFromTheLogFontAndFreedOnChange) {
  TFont f;
  // Counts change notifications: four setters bring it to 4, then the colour and the name bring it
  // to 6. Asking for the handle adds nothing, so creating the GDI font must not count as a change.
  int changes = 0;
  f.SetOnChange(TNotifyEvent([&](TObject*) { ++changes; }));
  f.SetStyle({fsBold, fsUnderline});
  f.SetOrientation(900);
  f.SetQuality(fqNonAntialiased);
  f.SetPitch(fpFixed);
  EXPECT_EQ(changes, 4);
  HFONT h = f.Handle();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(f.Handle(), h);  // kept while nothing changes
  LOGFONT lf;
  // GetObject returns the number of bytes it copied, so comparing with the structure size proves
  // both that the handle is a live font and that lf was filled completely.
  ASSERT_EQ(GetObject(h, sizeof lf, &lf), static_cast<int32_t>(sizeof lf));
  EXPECT_EQ(lf.lfHeight, -11);
  EXPECT_EQ(lf.lfWeight, FW_BOLD);
  EXPECT_EQ(lf.lfUnderline, 1);
  EXPECT_EQ(lf.lfItalic, 0);
  EXPECT_EQ(lf.lfEscapement, 900);
  EXPECT_EQ(lf.lfQuality, NONANTIALIASED_QUALITY);
  // The low two bits of this field hold the pitch and the upper bits the font family, so the mask
  // leaves the family out of the comparison.
  EXPECT_EQ(lf.lfPitchAndFamily & 3, FIXED_PITCH);
  EXPECT_STREQ(lf.lfFaceName, "Tahoma");
  f.SetColor(clRed);  // not part of the GDI font
  EXPECT_EQ(f.Handle(), h);
  f.SetName("Arial");
  // GetObjectType returns 0 for a handle that no longer exists. This is asked before the next
  // Handle() call, because a newly created font could be given the same handle number.
  EXPECT_EQ(GetObjectType(h), 0u) << "the old font is deleted";
  EXPECT_NE(f.Handle(), nullptr);
  EXPECT_EQ(changes, 6);
}

TEST(GraphicsFont, AssignCopiesAndKeepsThePointSizeAcrossResolutions) {
  TFont a, b;
  a.SetName("Courier New");
  a.SetSize(12);
  a.SetColor(clBlue);
  a.SetStyle({fsItalic});
  // The target has its own resolution, and Assign must leave it alone: 12 points are -16 at the
  // source's 96 pixels per inch, but 12 * 120 / 72 = 20, so -20, here. Copying the height instead
  // of the size would fail the check below.
  b.SetPixelsPerInch(120);
  b.Assign(&a);
  EXPECT_EQ(b.Name(), "Courier New");
  EXPECT_EQ(b.Size(), 12);
  EXPECT_EQ(b.Height(), -20);
  EXPECT_EQ(b.Color(), clBlue);
  EXPECT_EQ(b.Style(), TFontStyles{fsItalic});
  TPen p;
  // A font cannot take its values from a pen; the mismatch is reported as a conversion error and
  // not silently ignored.
  EXPECT_THROW(b.Assign(&p), EConvertError);
}

// Goes through the property functions by name, then reads the result through the ordinary getters,
// so a published name bound to the wrong setter shows up here.
TEST(GraphicsObjects, PublishedPropertiesAreSetByName) {
  TFont f;
  SetStrProp(&f, "Name", "Times New Roman");
  SetSetProp(&f, "Style", "[fsBold, fsStrikeOut]");
  SetEnumProp(&f, "Pitch", "fpVariable");
  SetEnumProp(&f, "Quality", "fqClearType");
  SetOrdProp(&f, "Size", 14);
  SetOrdProp(&f, "Color", clRed);
  SetOrdProp(&f, "Charset", 238);
  EXPECT_EQ(f.Name(), "Times New Roman");
  EXPECT_EQ(f.Style(), (TFontStyles{fsBold, fsStrikeOut}));
  EXPECT_EQ(f.Pitch(), fpVariable);
  EXPECT_EQ(f.Quality(), fqClearType);
  // 14 points at the default 96 pixels per inch are 18.67 pixels, rounded to 19, so setting Size
  // by name has also updated the height.
  EXPECT_EQ(f.Height(), -19);
  // The text form of a set has no blanks after the commas, although blanks are accepted when it is
  // read, as in the call above.
  EXPECT_EQ(GetSetProp(&f, "Style"), "[fsBold,fsStrikeOut]");
  // Size reports itself as not stored even though it has just been set; it is another view of the
  // height.
  EXPECT_FALSE(IsStoredProp(&f, "Size"));
  // An unknown element name and an ordinal outside the property's range raise different
  // exceptions. 238 was accepted for Charset above, while 256 is one past what a byte can hold.
  EXPECT_THROW(SetSetProp(&f, "Style", "[fsBlink]"), EPropertyConvertError);
  EXPECT_THROW(SetOrdProp(&f, "Charset", 256), ERangeError);

  TPen p;
  SetEnumProp(&p, "Mode", "pmXor");
  SetEnumProp(&p, "Style", "psDot");
  SetOrdProp(&p, "Width", 3);
  EXPECT_EQ(p.Mode(), pmXor);
  EXPECT_EQ(p.Style(), psDot);
  EXPECT_EQ(p.Width(), 3);
  EXPECT_EQ(GetPropInfo(&p, "Color")->Default, clBlack);

  TBrush b;
  SetEnumProp(&b, "Style", "bsDiagCross");
  EXPECT_EQ(b.Style(), bsDiagCross);
  EXPECT_EQ(GetEnumProp(&b, "Style"), "bsDiagCross");
}

TEST(GraphicsObjects, PenAndBrushHandlesDescribeTheirProperties) {
  TPen p;
  // A system colour is an index and not an RGB value, so it has to be resolved when the handle is
  // made; the check on lopnColor compares with the current system setting.
  p.SetColor(clBtnFace);
  p.SetWidth(4);
  p.SetStyle(psInsideFrame);
  LOGPEN lp;
  ASSERT_EQ(GetObject(p.Handle(), sizeof lp, &lp), static_cast<int32_t>(sizeof lp));
  EXPECT_EQ(lp.lopnStyle, static_cast<UINT>(PS_INSIDEFRAME));
  // LOGPEN keeps the width in a POINT, of which GDI uses the x part alone.
  EXPECT_EQ(lp.lopnWidth.X, 4);
  EXPECT_EQ(lp.lopnColor, GetSysColor(COLOR_BTNFACE));
  p.SetStyle(psClear);
  // Handle() is asked for again because the style change makes the earlier handle out of date.
  ASSERT_EQ(GetObject(p.Handle(), sizeof lp, &lp), static_cast<int32_t>(sizeof lp));
  EXPECT_EQ(lp.lopnStyle, static_cast<UINT>(PS_NULL));

  struct Case {
    TBrushStyle style;
    UINT lbStyle;
    ULONG_PTR hatch;
  } cases[] = {{bsSolid, BS_SOLID, 0},           {bsClear, BS_NULL, 0},         {bsHorizontal, BS_HATCHED, HS_HORIZONTAL},
               {bsVertical, BS_HATCHED, HS_VERTICAL}, {bsFDiagonal, BS_HATCHED, HS_FDIAGONAL},
               {bsBDiagonal, BS_HATCHED, HS_BDIAGONAL}, {bsCross, BS_HATCHED, HS_CROSS},
               {bsDiagCross, BS_HATCHED, HS_DIAGCROSS}};
  for (const Case& c : cases) {
    TBrush b;
    b.SetColor(clRed);
    b.SetStyle(c.style);
    LOGBRUSH lb;
    ASSERT_EQ(GetObject(b.Handle(), sizeof lb, &lb), static_cast<int32_t>(sizeof lb));
    EXPECT_EQ(lb.lbStyle, c.lbStyle) << static_cast<int>(c.style);
    // lbHatch has a meaning for hatched brushes here and is ignored by GDI for solid and null
    // ones, so it is compared for the hatched cases alone.
    if (c.lbStyle == BS_HATCHED) {
      EXPECT_EQ(lb.lbHatch, c.hatch);
    }
  }
  // As in the class library: a clear brush reads white, and a colour makes it solid again.
  TBrush b;
  b.SetColor(clRed);
  b.SetStyle(bsClear);
  EXPECT_EQ(b.Color(), clWhite);
  b.SetColor(clLime);
  EXPECT_EQ(b.Style(), bsSolid);
}

TEST(GraphicsObjects, PlainPensAndBrushesShareHandlesThatOutliveEachUser) {
  auto a = std::make_unique<TBrush>();
  a->SetColor(clRed);
  TBrush b;
  b.SetColor(clRed);
  // Two brushes with equal properties must return the same GDI handle, not merely two equal ones.
  // The handle therefore belongs to both, and destroying one brush must not delete it.
  const HBRUSH red = b.Handle();
  EXPECT_EQ(a->Handle(), red);
  a.reset();  // b keeps the handle
  LOGBRUSH lb;
  ASSERT_EQ(GetObject(red, sizeof lb, &lb), static_cast<int32_t>(sizeof lb));
  // A COLORREF is laid out as 0x00BBGGRR, so red is 0x0000FF and blue, further down, is 0xFF0000.
  EXPECT_EQ(lb.lbColor, 0x0000FFu);
  b.SetColor(clBlue);
  ASSERT_EQ(GetObject(b.Handle(), sizeof lb, &lb), static_cast<int32_t>(sizeof lb));
  EXPECT_EQ(lb.lbColor, 0xFF0000u);
  // A handle still selected when the list lets it go is refused by DeleteObject and stays usable
  // there; the many colours of a gradient never fail to get a handle.
  TestCanvas c(4, 1);
  TPen p;
  p.SetColor(clLime);
  // The pen is selected directly, behind the back of its TPen, so the colour change on the next
  // line cannot take it out of this device context.
  SelectObject(c.dc(), p.Handle());
  p.SetColor(clBlack);
  for (int32_t i = 0; i < 300; ++i) {
    TBrush t;
    // The counter is spread over red and green to keep the 300 colours distinct: i = 299 gives red
    // 43 and green 1. Equal colours would share a handle and put no load on the list.
    t.SetColor(static_cast<TColor>(RGB(i & 255, i >> 8, 7)));
    ASSERT_NE(t.Handle(), nullptr) << i;
    TPen q;
    q.SetColor(static_cast<TColor>(RGB(i & 255, i >> 8, 9)));
    ASSERT_NE(q.Handle(), nullptr) << i;
  }
  MoveToEx(c.dc(), 0, 0, nullptr);
  // LineTo leaves out its end point, so a line from 0 to 4 covers pixels 0 to 3, the whole width
  // of the surface. Green there proves that the lime pen still draws.
  LineTo(c.dc(), 4, 0);
  EXPECT_EQ(c.Map(), Rows({"gggg"}));
  // Puts a stock pen in its place, so the shared lime handle is not left selected when the surface
  // goes.
  SelectObject(c.dc(), GetStockObject(BLACK_PEN));
}

namespace {

// Brush colours no other test uses, a new one at each call.
TColor FreshBrushColor() {
  // Atomic because the threads of SharedHandlesHoldAcrossThreads call this at the same time. The
  // counter runs on across tests and fills two colour bytes, so colours start to repeat after
  // 65536 calls.
  static std::atomic<int32_t> next{0};
  const int32_t i = next++;
  return static_cast<TColor>(RGB(i & 255, (i >> 8) & 255, 0xC3));
}

// The handle of a brush of Color, made and dropped again: it joins the unused shared handles.
HBRUSH UnusedBrush(TColor Color) {
  // The return value is read before b is destroyed, so the caller gets a handle with no user left.
  // It is good for comparing and for BrushAlive, but it may be deleted as later handles become
  // unused. Calling again with the same colour makes that handle the most recently unused one.
  TBrush b;
  b.SetColor(Color);
  return b.Handle();
}

// Whether Handle is still the brush of Color (a deleted handle's number may come back for another).
bool BrushAlive(HBRUSH Handle, TColor Color) {
  // For a deleted handle GetObject does not return the full size, and the && then stops before lb,
  // which would be unset, is read.
  LOGBRUSH lb;
  return GetObject(Handle, sizeof lb, &lb) == static_cast<int32_t>(sizeof lb) &&
         lb.lbColor == static_cast<COLORREF>(Color);
}

}  // namespace

TEST(GraphicsObjects, UnusedSharedHandlesGoLongestUnusedFirstBeyondFiveHundredTwelve) {
  // The limit is 512 unused handles, and a, b and c count towards it. With 509 others the total is
  // exactly 512 and all three stay; 510 pushes out a, 511 also b, 512 also c. Retaking b changes
  // the order to a, c, b, so with 511 others c goes and b stays.
  struct Case {
    bool retake_b;  // b used again after c, so it became unused last
    int32_t others; // unused handles that came after a, b and c
    bool a, b, c;   // which of them remain
  };
  static constexpr Case kCases[] = {
      {false, 509, true, true, true},  {false, 510, false, true, true}, {false, 511, false, false, true},
      {false, 512, false, false, false}, {true, 509, true, true, true},  {true, 510, false, true, true},
      {true, 511, false, true, false},  {true, 512, false, false, false}, {false, 0, true, true, true},
  };
  for (const Case& t : kCases) {
    SCOPED_TRACE(testing::Message() << "retake " << t.retake_b << ", others " << t.others);
    // Fills the list with 512 new handles first, so leftovers of earlier tests are pushed out and
    // the outcome does not depend on which tests ran before.
    for (int32_t i = 0; i < 512; ++i) UnusedBrush(FreshBrushColor());  // the unused list is ours alone
    const TColor ca = FreshBrushColor(), cb = FreshBrushColor(), cc = FreshBrushColor();
    const HBRUSH a = UnusedBrush(ca), b = UnusedBrush(cb), c = UnusedBrush(cc);
    if (t.retake_b) {
      EXPECT_EQ(UnusedBrush(cb), b) << "an unused handle is taken again";
    }
    for (int32_t i = 0; i < t.others; ++i) UnusedBrush(FreshBrushColor());
    // These checks read the handles without taking them into use, so they leave the order of the
    // unused list as it is. Taking c again has to wait until all three are checked.
    EXPECT_EQ(BrushAlive(a, ca), t.a);
    EXPECT_EQ(BrushAlive(b, cb), t.b);
    EXPECT_EQ(BrushAlive(c, cc), t.c);
    // One that stays is shared again, not made anew.
    if (t.c) {
      EXPECT_EQ(UnusedBrush(cc), c);
    }
  }
}

TEST(GraphicsObjects, SharedHandlesHoldAcrossThreads) {
  constexpr int32_t kKept = 8;
  // These brushes live through the whole test, so their handles always have a user and must
  // survive, although the threads push 4 * 400 = 1600 other handles through a list that keeps 512.
  std::vector<std::unique_ptr<TBrush>> kept;
  std::vector<HBRUSH> handles;
  for (int32_t i = 0; i < kKept; ++i) {
    kept.push_back(std::make_unique<TBrush>());
    kept.back()->SetColor(FreshBrushColor());
    handles.push_back(kept.back()->Handle());
  }
  std::atomic<int32_t> mismatches{0};
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // Each pass takes a kept handle into use and drops it again, while UnusedBrush adds and
      // evicts others, so lookup, use counting and eviction run against each other. The two
      // vectors do not change until the threads are joined and are read without a lock.
      for (int32_t i = 0; i < 400; ++i) {
        const int32_t k = i % kKept;
        TBrush b;
        b.SetColor(kept[static_cast<size_t>(k)]->Color());
        if (b.Handle() != handles[static_cast<size_t>(k)]) ++mismatches;
        UnusedBrush(FreshBrushColor());  // others come and go meanwhile
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
  for (size_t i = 0; i < kept.size(); ++i) EXPECT_TRUE(BrushAlive(handles[i], kept[i]->Color())) << i;
}

// ---------------------------------------------------------------------------------------------
// Canvas

namespace {

// A canvas over a white 32-bit surface.
struct CanvasOver {
  // The surface is declared before the canvas so that it is built first and destroyed last. The
  // destructor detaches the device context while both still exist, so the canvas does not hold a
  // context that is already gone.
  TestCanvas surface;
  TCanvas canvas;
  explicit CanvasOver(int32_t w = 16, int32_t h = 16) : surface(w, h) { canvas.SetHandle(surface.dc()); }
  ~CanvasOver() { canvas.SetHandle(nullptr); }
};

}  // namespace

TEST(GraphicsCanvas, DrawingCallsMatchTheGdiCallsWithTheSameObjects) {
  // One operation in two forms: through the canvas, and as plain GDI calls. The direct form relies
  // on the loop below having selected the pen, brush, raster operation and background beforehand.
  struct Case {
    const char* name;
    std::function<void(TCanvas&)> viaCanvas;
    std::function<void(HDC)> direct;
  };
  const TPoint pts[] = {{1, 1}, {12, 3}, {7, 13}, {2, 9}};
  const std::vector<Case> cases = {
      {"Rectangle", [](TCanvas& c) { c.Rectangle(1, 2, 11, 12); }, [](HDC dc) { Rectangle(dc, 1, 2, 11, 12); }},
      {"Ellipse", [](TCanvas& c) { c.Ellipse(TRect(0, 1, 15, 12)); }, [](HDC dc) { Ellipse(dc, 0, 1, 15, 12); }},
      {"RoundRect", [](TCanvas& c) { c.RoundRect(1, 1, 14, 13, 6, 5); }, [](HDC dc) { RoundRect(dc, 1, 1, 14, 13, 6, 5); }},
      {"Pie", [](TCanvas& c) { c.Pie(1, 1, 15, 15, 15, 8, 8, 0); }, [](HDC dc) { Pie(dc, 1, 1, 15, 15, 15, 8, 8, 0); }},
      {"Chord", [](TCanvas& c) { c.Chord(1, 1, 15, 15, 15, 8, 8, 0); }, [](HDC dc) { Chord(dc, 1, 1, 15, 15, 15, 8, 8, 0); }},
      {"Arc", [](TCanvas& c) { c.Arc(1, 1, 15, 15, 15, 8, 8, 0); }, [](HDC dc) { Arc(dc, 1, 1, 15, 15, 15, 8, 8, 0); }},
      {"Polygon", [&](TCanvas& c) { c.Polygon(pts); }, [&](HDC dc) { Polygon(dc, pts, 4); }},
      {"Polyline", [&](TCanvas& c) { c.Polyline(pts); }, [&](HDC dc) { Polyline(dc, pts, 4); }},
      {"Lines", [](TCanvas& c) { c.MoveTo(0, 0); c.LineTo(15, 6); c.LineTo(3, 14); },
       [](HDC dc) { MoveToEx(dc, 0, 0, nullptr); LineTo(dc, 15, 6); LineTo(dc, 3, 14); }},
      {"FillRect", [](TCanvas& c) { c.FillRect(TRect(2, 3, 9, 7)); },
       [](HDC dc) { FillRect(dc, TRect(2, 3, 9, 7), static_cast<HBRUSH>(GetCurrentObject(dc, OBJ_BRUSH))); }},
      {"FrameRect", [](TCanvas& c) { c.FrameRect(TRect(2, 3, 9, 7)); },
       [](HDC dc) { FrameRect(dc, TRect(2, 3, 9, 7), static_cast<HBRUSH>(GetCurrentObject(dc, OBJ_BRUSH))); }},
      {"Pixels", [](TCanvas& c) { c.SetPixels(3, 4, clRed); }, [](HDC dc) { SetPixel(dc, 3, 4, 0x0000FF); }},
      {"FocusRect", [](TCanvas& c) { c.DrawFocusRect(TRect(1, 1, 12, 9)); }, [](HDC dc) { DrawFocusRect(dc, TRect(1, 1, 12, 9)); }},
  };
  struct Tools {
    int32_t width;
    TPenStyle pen;
    TPenMode mode;
    TBrushStyle brush;
  } tools[] = {{1, psSolid, pmCopy, bsSolid}, {3, psSolid, pmNotXor, bsClear}, {1, psDash, pmCopy, bsCross},
               {1, psSolid, pmNot, bsSolid}};
  for (const Tools& t : tools) {
    for (const Case& k : cases) {
      // Both surfaces are new for each combination, so a difference or an empty picture can be put
      // down to this one call.
      CanvasOver a;
      a.canvas.Pen()->SetColor(clNavy);
      a.canvas.Pen()->SetWidth(t.width);
      a.canvas.Pen()->SetStyle(t.pen);
      a.canvas.Pen()->SetMode(t.mode);
      a.canvas.Brush()->SetColor(clOlive);
      a.canvas.Brush()->SetStyle(t.brush);
      k.viaCanvas(a.canvas);

      TestCanvas b(16, 16);
      // The table of tools uses two pen styles on the GDI side, so index 1 stands for psDash and
      // index 0 for the rest. A new pen style in the tools needs an entry here too.
      static constexpr int32_t kStyles[] = {PS_SOLID, PS_DASH};
      HPEN pen = CreatePen(kStyles[t.pen == psDash ? 1 : 0], t.width, 0x800000);
      LOGBRUSH lb;
      lb.lbColor = 0x008080;
      lb.lbStyle = t.brush == bsSolid ? BS_SOLID : t.brush == bsClear ? BS_NULL : BS_HATCHED;
      // Read by GDI for a hatched brush alone; the one hatched tool is bsCross, hence the fixed
      // value.
      lb.lbHatch = HS_CROSS;
      PenBrush pb(b.dc(), pen, CreateBrushIndirect(lb));
      SetROP2(b.dc(), PenModeToROP2(t.mode));
      // The gaps of a dashed pen and of a hatch are painted by the background mode and colour, so
      // these must match what the canvas sets: opaque with the brush colour for a solid brush,
      // otherwise transparent with its complement, here 0xFF7F7F.
      SetBkMode(b.dc(), t.brush == bsSolid ? OPAQUE : TRANSPARENT);
      SetBkColor(b.dc(), t.brush == bsSolid ? 0x008080 : ~0x008080u & 0xFFFFFF);
      k.direct(b.dc());
      EXPECT_EQ(a.surface.Map({{0x800000, 'n'}, {0x008080, 'o'}}), b.Map({{0x800000, 'n'}, {0x008080, 'o'}}))
          << k.name << " width " << t.width << " mode " << static_cast<int>(t.mode);
      // Guards against two blank pictures comparing equal. With a clear brush, names containing
      // Rect are excused, which covers RoundRect, FillRect, FrameRect and FocusRect; Rectangle
      // contains it too and is put back under the check. The comparison above applies to them
      // regardless.
      const bool nothing = t.brush == bsClear && std::string(k.name).find("Rect") != std::string::npos &&
                           std::string(k.name) != "Rectangle";
      if (!nothing) {
        EXPECT_NE(a.surface.Bytes(), TestCanvas(16, 16).Bytes()) << k.name << " drew nothing";
      }
    }
  }
}

TEST(GraphicsCanvas, PenModesSelectTheirRop2) {
  // Indexed by the ordinal of TPenMode, so the order of this table has to follow the enumeration:
  // mode 4 must give R2_COPYPEN.
  const int32_t expected[] = {R2_BLACK,       R2_WHITE,      R2_NOP,         R2_NOT,        R2_COPYPEN,  R2_NOTCOPYPEN,
                              R2_MERGEPENNOT, R2_MASKPENNOT, R2_MERGENOTPEN, R2_MASKNOTPEN, R2_MERGEPEN, R2_NOTMERGEPEN,
                              R2_MASKPEN,     R2_NOTMASKPEN, R2_XORPEN,      R2_NOTXORPEN};
  CanvasOver a;
  for (int i = 0; i < 16; ++i) {
    a.canvas.Pen()->SetMode(static_cast<TPenMode>(i));
    // Setting the mode alone is not enough to look at the device context; the drawing call is what
    // selects the pen and its raster operation there.
    a.canvas.LineTo(1, 1);
    EXPECT_EQ(GetROP2(a.surface.dc()), expected[i]) << i;
  }
}

TEST(GraphicsCanvas, TextSelectsColoursAndBackgroundModeAndMovesThePen) {
  CanvasOver a(60, 20);
  a.canvas.Font()->SetColor(clRed);
  a.canvas.Brush()->SetColor(clYellow);
  a.canvas.TextOut(2, 3, "Hi!");
  EXPECT_EQ(GetTextColor(a.surface.dc()), 0x0000FFu);
  EXPECT_EQ(GetBkColor(a.surface.dc()), 0x00FFFFu);
  EXPECT_EQ(GetBkMode(a.surface.dc()), OPAQUE);
  const int32_t w = a.canvas.TextWidth("Hi!");
  EXPECT_GT(w, 0);
  // TextOut leaves the pen at the right end of the text on the same y, so a following call can
  // carry on from there.
  EXPECT_EQ(a.canvas.PenPos(), TPoint(2 + w, 3));
  // The same text drawn directly with the font's handle gives the same pixels.
  TestCanvas b(60, 20);
  // A default font matches the one on the canvas. The red set there is not part of the GDI font
  // and is given separately through SetTextColor.
  TFont f;
  HGDIOBJ old = SelectObject(b.dc(), f.Handle());
  SetTextColor(b.dc(), 0x0000FF);
  SetBkColor(b.dc(), 0x00FFFF);
  SetBkMode(b.dc(), OPAQUE);
  ExtTextOut(b.dc(), 2, 3, 0, nullptr, "Hi!");
  // Takes the font out of the context before f goes out of scope, since GDI does not delete a font
  // that is still selected.
  SelectObject(b.dc(), old);
  EXPECT_EQ(a.surface.Bytes(), b.Bytes());

  // A changed font colour and a clear brush are selected at the next call.
  a.canvas.Font()->SetColor(clBlue);
  a.canvas.Brush()->SetStyle(bsClear);
  a.canvas.TextOut(2, 3, "x");
  EXPECT_EQ(GetTextColor(a.surface.dc()), 0xFF0000u);
  EXPECT_EQ(GetBkMode(a.surface.dc()), TRANSPARENT);
  EXPECT_EQ(a.canvas.TextExtent("Hi!").cy, a.canvas.TextHeight("Hi!"));
}

TEST(GraphicsCanvas, TextRectClipsAndTheFormatFormMeasures) {
  CanvasOver a(40, 20);
  a.canvas.Brush()->SetColor(clLime);
  // The text starts at 0, 0, outside the rectangle, and is wide enough to cross it, so only
  // clipping keeps it in. Right and bottom are exclusive: x = 10 stays white, while row 11 is the
  // last one painted.
  a.canvas.TextRect(TRect(5, 5, 10, 12), 0, 0, "WWWWWW");
  // Outside the rectangle nothing was painted; inside the background is opaque.
  EXPECT_EQ(a.surface.At(4, 6), 0xFFFFFFu);
  EXPECT_EQ(a.surface.At(10, 6), 0xFFFFFFu);
  EXPECT_EQ(a.surface.At(5, 11), 0x00FF00u);
  TRect r(0, 0, 200, 0);
  std::string text = "Two words";
  // With tfCalcRect the rectangle is an output: nothing is drawn, the width of 200 shrinks to that
  // of the text and the height grows from 0 to the line height.
  a.canvas.TextRect(r, text, {tfCalcRect, tfSingleLine});
  TRect expect(0, 0, 200, 0);
  DrawText(a.surface.dc(), "Two words", &expect, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(r, expect);
  EXPECT_EQ(r.Width(), a.canvas.TextWidth("Two words"));
  EXPECT_EQ(TextFormatToFlags({tfCenter, tfVerticalCenter, tfWordBreak, tfEndEllipsis, tfNoPrefix}),
            static_cast<UINT>(DT_CENTER | DT_VCENTER | DT_WORDBREAK | DT_END_ELLIPSIS | DT_NOPREFIX));
}

TEST(GraphicsCanvas, WithoutAHandleDrawingRaises) {
  TCanvas c;
  EXPECT_FALSE(c.HandleAllocated());
  try {
    c.Rectangle(0, 0, 1, 1);
    // Reached when Rectangle returns without raising. The exception is caught by hand because its
    // message is checked as well as its type.
    FAIL();
  } catch (const EInvalidOperation& e) {
    EXPECT_EQ(e.Message(), "Canvas does not allow drawing");
  }
}

TEST(GraphicsCanvas, ChangeEventsAndObjectsLeaveTheDeviceContext) {
  CanvasOver a;
  int changing = 0, changed = 0;
  a.canvas.SetOnChanging(TNotifyEvent([&](TObject*) { ++changing; }));
  a.canvas.SetOnChange(TNotifyEvent([&](TObject*) { ++changed; }));
  // Two drawing calls give one changing and one changed event apiece; MoveTo must add to neither
  // count.
  a.canvas.Rectangle(0, 0, 4, 4);
  a.canvas.FillRect(TRect(0, 0, 2, 2));
  a.canvas.MoveTo(3, 3);  // moving draws nothing
  EXPECT_EQ(changing, 2);
  EXPECT_EQ(changed, 2);
  HPEN pen = a.canvas.Pen()->Handle();
  // The pen stays selected after a drawing call has finished, until Refresh or a change of the pen
  // takes it out.
  EXPECT_EQ(GetCurrentObject(a.surface.dc(), OBJ_PEN), pen);
  a.canvas.Refresh();
  EXPECT_NE(GetCurrentObject(a.surface.dc(), OBJ_PEN), pen);
  // A pen changed while selected is deselected first, so its old handle really goes: it waits
  // among the unused shared handles and is deleted once enough others came and went, which
  // DeleteObject refuses for a handle still selected.
  a.canvas.Pen()->SetColor(static_cast<TColor>(RGB(1, 2, 3)));  // a pen no other object holds
  a.canvas.Rectangle(0, 0, 4, 4);
  const HPEN used = a.canvas.Pen()->Handle();
  a.canvas.Pen()->SetColor(clRed);
  // No drawing call lies between the colour change and this check, so the old pen must leave the
  // context at the change itself and not at the next drawing.
  EXPECT_NE(GetCurrentObject(a.surface.dc(), OBJ_PEN), used);
  for (int32_t i = 0; i < 600; ++i) {  // more than the unused handles kept
    TPen other;
    // The colours have to differ for the pens to get separate handles: i % 256 and i / 256
    // together are unique over the 600 passes.
    other.SetColor(static_cast<TColor>(RGB(i % 256, 200 + i / 256, 100)));
    ASSERT_NE(other.Handle(), nullptr);
  }
  EXPECT_EQ(GetObjectType(used), 0u);
}

TEST(GraphicsCanvas, PixelsAndClipRect) {
  CanvasOver a(8, 6);
  a.canvas.SetPixels(2, 3, clBtnShadow);
  EXPECT_EQ(a.canvas.Pixels(2, 3), static_cast<TColor>(GetSysColor(COLOR_BTNSHADOW)));
  EXPECT_EQ(a.canvas.ClipRect(), TRect(0, 0, 8, 6));
  // The region is narrowed on the device context directly, so ClipRect must ask the context again
  // and not return the rectangle it gave before.
  IntersectClipRect(a.surface.dc(), 1, 1, 4, 5);
  EXPECT_EQ(a.canvas.ClipRect(), TRect(1, 1, 4, 5));
  // The point lies outside the 8 by 6 surface; GetPixel's failure value comes through unchanged
  // instead of raising.
  EXPECT_EQ(static_cast<uint32_t>(a.canvas.Pixels(20, 20)), CLR_INVALID);
}

TEST(GraphicsCanvas, CopyRectUsesTheCopyMode) {
  CanvasOver src(4, 4), dst(4, 4);
  // The source ends up black in its left two columns and white in the right two. ANDed with red,
  // black gives black and white gives red, hence "##rr" in each row.
  src.canvas.Brush()->SetColor(clBlack);
  src.canvas.FillRect(TRect(0, 0, 2, 4));
  dst.canvas.Brush()->SetColor(clRed);
  dst.canvas.FillRect(TRect(0, 0, 4, 4));
  dst.canvas.SetCopyMode(cmSrcAnd);
  dst.canvas.CopyRect(TRect(0, 0, 4, 4), &src.canvas, TRect(0, 0, 4, 4));
  EXPECT_EQ(dst.surface.Map(), Rows({"##rr", "##rr", "##rr", "##rr"}));
  dst.canvas.SetCopyMode(cmSrcInvert);
  dst.canvas.CopyRect(TRect(0, 0, 2, 2), &src.canvas, TRect(2, 0, 4, 2));  // white source inverts
  // The target square was black after the first copy, and black XOR white is white. Pixel 2, 0
  // lies just right of the square and must still be red.
  EXPECT_EQ(dst.surface.At(0, 0), 0xFFFFFFu);
  EXPECT_EQ(dst.surface.At(2, 0), 0x0000FFu);
}

TEST(GraphicsCanvas, LockIsReentrantAndTryLockFailsWhileHeld) {
  TCanvas c;
  c.Lock();
  c.Lock();
  EXPECT_EQ(c.LockCount(), 2);
  // TryLock fails even for the thread that already holds the lock, unlike Lock, which just raises
  // the count.
  EXPECT_FALSE(c.TryLock());
  // Starts as true so that the check after the join passes only if the other thread really stored
  // a failure.
  std::atomic<bool> other{true};
  std::thread([&] { other = c.TryLock(); }).join();
  EXPECT_FALSE(other.load());
  c.Unlock();
  c.Unlock();
  EXPECT_EQ(c.LockCount(), 0);
  std::thread([&] {
    other = c.TryLock();
    // The thread that obtained the lock also gives it back, before it ends.
    if (other) c.Unlock();
  }).join();
  EXPECT_TRUE(other.load());
}

TEST(GraphicsCanvas, BrushCopyReplacesTheColourWithTheBrushOrLeavesTheCanvas) {
  TBitmap bmp(3, 1);
  bmp.SetPixelFormat(pf24bit);
  bmp.Canvas()->SetPixels(0, 0, clFuchsia);
  bmp.Canvas()->SetPixels(1, 0, clBlue);
  bmp.Canvas()->SetPixels(2, 0, clFuchsia);
  CanvasOver a(3, 2);
  a.canvas.Brush()->SetColor(clLime);
  // The brush is solid here, so the two fuchsia pixels come out lime and the blue one is copied:
  // "gbg". The second copy, with a clear brush, leaves the white surface showing at those places:
  // ".b.".
  a.canvas.BrushCopy(TRect(0, 0, 3, 1), &bmp, TRect(0, 0, 3, 1), clFuchsia);
  a.canvas.Brush()->SetStyle(bsClear);
  a.canvas.BrushCopy(TRect(0, 1, 3, 2), &bmp, TRect(0, 0, 3, 1), clFuchsia);
  EXPECT_EQ(a.surface.Map(), Rows({"gbg", ".b."}));
}

TEST(GraphicsCanvas, PatternBrushesTileTheBitmap) {
  TBitmap pattern(2, 2);
  pattern.SetPixelFormat(pf24bit);
  // A two by two checkerboard, red where x equals y. Repeated from the origin, it puts red
  // wherever x + y is even, and the odd width of 5 makes the last tile a partial one.
  FillPixels(pattern, [](int32_t x, int32_t y) { return x == y ? clRed : clBlue; });
  CanvasOver a(5, 3);
  a.canvas.Brush()->SetBitmap(&pattern);
  LOGBRUSH lb;
  ASSERT_EQ(GetObject(a.canvas.Brush()->Handle(), sizeof lb, &lb), static_cast<int32_t>(sizeof lb));
  EXPECT_EQ(lb.lbStyle, static_cast<UINT>(BS_PATTERN));
  a.canvas.FillRect(TRect(0, 0, 5, 3));
  EXPECT_EQ(a.surface.Map(), Rows({"rbrbr", "brbrb", "rbrbr"}));
  // Detaches the pattern from the brush while the bitmap still exists.
  a.canvas.Brush()->SetBitmap(nullptr);
}
