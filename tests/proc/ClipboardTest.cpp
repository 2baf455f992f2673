// Cut, copy and paste through the platform clipboard on a fake view: the formats written, undo,
// the paste targets, other programs' pictures and bad clipboard data.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/pxkernels_dib.h"
#include "core/pxwords.h"
#include "core/pxxBitmaps.h"
#include "core/pxxBitmaps_mask.h"
#include "platform/gdi/Clipbrd.h"
#include "platform/rtl/Classes_streams.h"
#include "proc/pixoranproc.h"
#include "tests/common/TestSupport.h"
#include "tests/proc/ProcFakeHost.h"
#include "tests/proc/ProcOracle.h"

namespace {

using Bytes = std::vector<uint8_t>;

// GoogleTest's fatal ASSERT macros return from the function they stand in, so this helper has to
// be void, and a refused open ends the helper but not the test that called it.
void ClearClipboard() {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  CloseClipboard();
}

// The bytes of a format on the clipboard (empty when absent).
Bytes ClipBytes(UINT Format) {
  // Stays empty when the open is refused as well as when the format is absent. A test that expects
  // empty bytes therefore has to know that the clipboard could be opened.
  Bytes out;
  if (!OpenClipboard(nullptr)) return out;
  if (HANDLE h = GetClipboardData(Format)) {
    const auto* p = static_cast<const uint8_t*>(GlobalLock(h));
    // The bytes are copied while the block is locked, because the block belongs to the clipboard
    // and the pointer is not to be used after the unlock.
    if (p) out.assign(p, p + GlobalSize(h));
    GlobalUnlock(h);
  }
  CloseClipboard();
  return out;
}

// Puts Data on the clipboard as Format (a registered format or CF_DIB); false when refused.
bool PutBytes(UINT Format, const Bytes& Data) {
  if (!OpenClipboard(nullptr)) return false;
  // Emptying first drops the other formats too, so after a successful call Format is the one thing
  // a paste can find.
  EmptyClipboard();
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, Data.size());
  std::memcpy(GlobalLock(h), Data.data(), Data.size());
  GlobalUnlock(h);
  const bool ok = SetClipboardData(Format, h) != nullptr;
  // A successful SetClipboardData hands the block to the clipboard, which then frees it. After a
  // refusal the block is still ours, and freeing it in both cases would free it twice.
  if (!ok) GlobalFree(h);
  CloseClipboard();
  return ok;
}

// Takes over H: the block is freed here, so a caller must not use the handle afterwards. This
// suits the blocks that _CopyBitmaptoDIBEx returns, which the tests want as plain bytes.
Bytes BlockBytes(HGLOBAL H) {
  const auto* p = static_cast<const uint8_t*>(GlobalLock(H));
  Bytes out(p, p + GlobalSize(H));
  GlobalUnlock(H);
  GlobalFree(H);
  return out;
}

// The buffer gets its size from RawStreamSize before SaveRawToStream fills it through the bare
// pointer. The result is what the tests expect to find under the raw clipboard format.
Bytes RawOf(TPXBitmap* B) {
  Bytes out(static_cast<size_t>(B->RawStreamSize()));
  B->SaveRawToStream(out.data(), nullptr, false);
  return out;
}

// The same seed and size give the same picture on each run. The braces matter: they fix the order
// of the three rng() calls from left to right, which function arguments would not.
void Randomise(TPXBitmap* B, uint32_t Seed) {
  std::mt19937 rng(Seed);
  for (int y = 0; y < B->Height(); ++y)
    for (int x = 0; x < B->Width(); ++x)
      B->SetPixel24(x, y, TRGB{static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())});
}

// Member order counts here. Members are destroyed in reverse, so Owner goes first and takes P with
// it while Host, to which P is attached, still exists. Pic is a plain pointer to the bitmap that
// layer 0 of Host holds.
struct ClipFixture {
  TFakeHost Host;
  TComponent Owner{nullptr};
  TPixoranProc* P = nullptr;
  TPXBitmap* Pic = nullptr;
  explicit ClipFixture(int W = 20, int H = 10) {
    Pic = Host.AddLayer(W, H, px24RGB).Bitmap.get();
    Randomise(Pic, 1);
    Host.Mask.AllocateBits(W, H, 1);
    Host.Dpi = 150;
    Host.Bg = 0x3366CC;  // red 0xCC, green 0x66, blue 0x33
    P = new TPixoranProc(&Owner);  // owned by Owner
    P->SetUndoLocation(pxMemory);
    P->SetUndoLimit(10);
    P->SetAutoUndo(true);
    P->SetAttachedPixoran(&Host);
    // The clipboard outlives a single test, so each fixture starts by emptying it. Test data must
    // therefore be put on the clipboard after the fixture is built, or it is lost here.
    ClearClipboard();
  }
  // Selects an ellipse around (9,5) with half-axes 5.5 and 3.5. Its outermost pixels are x 4 and
  // 14 and y 2 and 8, so the box is 11 x 7, while its corner (4,2) has r = 0.83 + 0.73 and stays
  // outside. The picture must be at least 15 x 9.
  void SelectEllipse(int Bits = 1) {
    Host.Mask.AllocateBits(Pic->Width(), Pic->Height(), Bits);
    for (int y = 2; y <= 8; ++y)
      for (int x = 4; x <= 14; ++x) {
        const double dx = (x - 9) / 5.5, dy = (y - 5) / 3.5;
        const double r = dx * dx + dy * dy;
        // With 8 bits the mask gets two strengths: (9,5) has r = 0 and takes 255, (14,5) has r =
        // 0.83 and takes 100. This lets a test tell a partial selection from a full one.
        if (r <= 1) Host.Mask.SetPixel(x, y, Bits == 8 ? (r < 0.4 ? 255 : 100) : 1);
      }
    Host.SelActive = true;
  }
};

// The same colour as Host.Bg. TRGB lists blue, green, red, hence 0x33 comes first.
const TRGB kBg{0x33, 0x66, 0xCC};

// --- copy and cut --------------------------------------------------------------------------------

TEST(Clipboard, CopyOfTheWholePicture) {
  ClipFixture f;
  // Target 0 leaves the choice to the proc: with no active selection it is the whole picture,
  // while with one, as in the ellipse test below, it is the selection.
  EXPECT_TRUE(f.P->ClipboardCopy(0));
  // The block as built, less the 4 spare bytes at its end that the desktop's BMP leaves out.
  Bytes dib = BlockBytes(_CopyBitmaptoDIBEx(f.Pic, 0, 0, 0, 0, 150, 150));
  dib.resize(dib.size() - 4);
  // The expected block was built with 150 as its last two arguments, the value of Host.Dpi, so the
  // comparison covers the resolution in the header as well as the pixels.
  EXPECT_EQ(ClipBytes(CF_DIB), dib);
  EXPECT_EQ(ClipBytes(PixoranRawClipboardFormat()), RawOf(f.Pic));
  EXPECT_EQ(f.P->UndoCount(), 0);
  // Cutting without selection or selected layers does nothing.
  auto before = TPXBitmap::CreateCopy(f.Pic);
  EXPECT_FALSE(f.P->ClipboardCut(0, TPXClearAlpha(false), TPXClearOnly(false)));
  EXPECT_TRUE(SamePixels(f.Pic, before.get()));
  EXPECT_EQ(f.P->UndoCount(), 0);
  // A 1 x 1 picture is not copied; the clipboard keeps what it had.
  ClipFixture tiny(1, 1);
  // Three marker bytes, put down after the fixture's constructor has emptied the clipboard. If the
  // refused copies emptied it before giving up, the marker would be gone.
  PutBytes(PixoranRawClipboardFormat(), {1, 2, 3});
  EXPECT_FALSE(tiny.P->ClipboardCopy(1));
  EXPECT_FALSE(tiny.P->ClipboardCopy(0));
  EXPECT_EQ(ClipBytes(PixoranRawClipboardFormat()), (Bytes{1, 2, 3}));
}

// The two formats treat a selection differently. Both hold the selection's bounding box, but the
// DIB has its colours blended with the background, while the raw format keeps the source colours
// and carries the selection in its alpha channel.
TEST(Clipboard, CopyOfAnEllipticalSelection) {
  for (int bits : {1, 8}) {
    SCOPED_TRACE(bits);
    ClipFixture f;
    // 180 lies between the two mask strengths of the 8-bit ellipse, so the alpha check below meets
    // both outcomes of the minimum: 255 gives 180 and 100 gives 100.
    f.Pic->GetAlphaChannel()->Fill(180);
    f.SelectEllipse(bits);
    TPXMask& m = f.Host.Mask;
    EXPECT_TRUE(f.P->ClipboardCopy(0));
    TPXBitmap dib, raw;
    const Bytes d = ClipBytes(CF_DIB), r = ClipBytes(PixoranRawClipboardFormat());
    ASSERT_EQ(CopyDIBToBitmap(d.data(), &dib, {}, true, d.size()), 24);
    ASSERT_TRUE(raw.LoadRawFromStream(r.data(), static_cast<int64_t>(r.size()), nullptr));
    // X2 and Y2 are inclusive, hence the + 1: 14 - 4 + 1 = 11 columns and 8 - 2 + 1 = 7 rows.
    ASSERT_EQ(dib.Width(), m.X2() - m.X1() + 1);
    ASSERT_EQ(dib.Height(), m.Y2() - m.Y1() + 1);
    ASSERT_EQ(raw.Width(), dib.Width());
    ASSERT_TRUE(raw.HasAlphaChannel());
    for (int y = 0; y < dib.Height(); ++y)
      for (int x = 0; x < dib.Width(); ++x) {
        const int v = m.GetPixel(x + m.X1(), y + m.Y1());
        const TRGB s = f.Pic->GetPixelRGB(x + m.X1(), y + m.Y1());
        // A set pixel of a 1-bit mask weighs 256 and copies the colour exactly. In an 8-bit mask
        // even 255 falls just short: background 51 and colour 200 give 51 + ((149 * 255) >> 8) =
        // 199. The expectation has to repeat this rounding, since the pixels are compared exactly.
        const int weight = bits == 8 ? v : (v ? 256 : 0);
        auto blend = [&](int b, int c) { return static_cast<uint8_t>(weight == 256 ? c : b + (((c - b) * weight) >> 8)); };
        EXPECT_EQ(dib.GetPixelRGB(x, y), (TRGB{blend(kBg.b, s.b), blend(kBg.g, s.g), blend(kBg.r, s.r)})) << x << "," << y;
        EXPECT_EQ(raw.GetPixelRGB(x, y), s);
        EXPECT_EQ(raw.GetAlpha(x, y), v == 0 ? 0 : bits == 8 ? std::min(v, 180) : 180);
      }
    // The corner of the box lies outside the ellipse, so the DIB shows pure background there.
    EXPECT_EQ(dib.GetPixelRGB(0, 0), kBg);
    EXPECT_EQ(f.P->UndoCount(), 0);
  }
}

TEST(Clipboard, CutsAndTheirUndoEntries) {
  {
    // The whole picture: the view blanks it.
    ClipFixture f;
    auto before = TPXBitmap::CreateCopy(f.Pic);
    EXPECT_TRUE(f.P->ClipboardCut(1, TPXClearAlpha(false), TPXClearOnly(false)));
    // Blanking goes through the host, which counts the calls; the picture is left 1 pixel wide,
    // unlike the 0 x 0 result without a view further down.
    EXPECT_EQ(f.Host.Blanks, 1);
    EXPECT_EQ(f.Pic->Width(), 1);
    EXPECT_EQ(LastUndo(*f.P).Caption, "Cut");
    EXPECT_EQ(LastUndo(*f.P).Code, 111);
    TPXBitmap copied;
    const Bytes r = ClipBytes(PixoranRawClipboardFormat());
    ASSERT_TRUE(copied.LoadRawFromStream(r.data(), static_cast<int64_t>(r.size()), nullptr));
    EXPECT_TRUE(SamePixels(&copied, before.get()));
    f.P->Undo(true);
    EXPECT_TRUE(SamePixels(f.Pic, before.get()));
    // Clear only: nothing copied.
    ClearClipboard();
    // The clipboard was emptied just before, because the data of the first cut would otherwise
    // still be there and hide whether this call copies.
    EXPECT_TRUE(f.P->ClipboardCut(1, TPXClearAlpha(false), TPXClearOnly(true)));
    EXPECT_EQ(LastUndo(*f.P).Caption, "Clear");
    EXPECT_EQ(LastUndo(*f.P).Code, 19);
    EXPECT_TRUE(ClipBytes(CF_DIB).empty());
  }
  {
    // Without a view the picture becomes 0 x 0.
    auto b = TPXBitmap::CreateAllocated(5, 4, px24RGB);
    // The bitmap is declared before the proc that works on it, so it is destroyed after it.
    auto p = TPixoranProc::CreateForBitmap(b.get());
    EXPECT_TRUE(p->ClipboardCut(1, TPXClearAlpha(false), TPXClearOnly(false)));
    EXPECT_TRUE(b->IsEmpty());
    // The block above ended with an empty clipboard, so a DIB found here comes from this cut.
    EXPECT_FALSE(ClipBytes(CF_DIB).empty());
  }
  for (bool clearOnly : {false, true}) {
    // The selection: selected pixels take the background and, with ClearAlpha, alpha 0.
    ClipFixture f;
    // Opaque everywhere at first, so that the zeros after the cut mark exactly the selected
    // pixels.
    f.Pic->GetAlphaChannel()->Fill(255);
    f.SelectEllipse();
    auto before = TPXBitmap::CreateCopy(f.Pic);
    EXPECT_TRUE(f.P->ClipboardCut(2, TPXClearAlpha(true), TPXClearOnly(clearOnly)));
    EXPECT_EQ(LastUndo(*f.P).Caption, clearOnly ? "Delete Selection" : "Cut Selection");
    EXPECT_EQ(LastUndo(*f.P).Code, clearOnly ? 131 : 87);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 20; ++x) {
        const bool sel = f.Host.Mask.IsPointInside(x, y);
        EXPECT_EQ(f.Pic->GetPixelRGB(x, y), sel ? kBg : before->GetPixelRGB(x, y));
        EXPECT_EQ(f.Pic->GetAlpha(x, y), sel ? 0 : 255);
      }
    // The fixture emptied the clipboard, so it is still empty after a delete and filled after a
    // cut.
    EXPECT_EQ(ClipBytes(CF_DIB).empty(), clearOnly);
  }
}

TEST(Clipboard, UndoOfACutThatMadeAnAlphaChannelGivesThePictureWithoutOne) {
  // A view showing alpha channels gives the picture one for the cut: undo takes it away again.
  for (bool clearOnly : {false, true}) {
    ClipFixture f;
    f.Host.ShowAlpha = true;
    f.SelectEllipse();
    auto before = TPXBitmap::CreateCopy(f.Pic);
    ASSERT_FALSE(f.Pic->HasAlphaChannel());
    EXPECT_TRUE(f.P->ClipboardCut(2, TPXClearAlpha(true), TPXClearOnly(clearOnly)));
    EXPECT_TRUE(f.Pic->HasAlphaChannel());
    // (9,5) is the centre of the ellipse and becomes transparent; (0,0) lies outside it and shows
    // that the new channel starts out opaque.
    EXPECT_EQ(f.Pic->GetAlpha(9, 5), 0);
    EXPECT_EQ(f.Pic->GetAlpha(0, 0), 255);
    f.P->Undo(true);
    EXPECT_FALSE(f.Pic->HasAlphaChannel());
    EXPECT_TRUE(SamePixels(f.Pic, before.get()));
  }
  // A refused clipboard still leaves the new alpha channel's entry to undo.
  ClipFixture f;
  f.Host.ShowAlpha = true;
  f.SelectEllipse();
  // The test holds the clipboard open itself, which makes the proc's own attempt to open it fail.
  // It has to be closed again before anything else uses the clipboard.
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_FALSE(f.P->ClipboardCut(2, TPXClearAlpha(true), TPXClearOnly(false)));
  CloseClipboard();
  // The cut answered false, yet one entry exists. Undoing it must remove the channel, or a failed
  // cut would leave the picture changed for good.
  ASSERT_EQ(f.P->UndoCount(), 1);
  f.P->Undo(true);
  EXPECT_FALSE(f.Pic->HasAlphaChannel());
}

// Three layers, 1 and 2 selected, 2 current.
struct LayerFixture : ClipFixture {
  // Layer 0 is the 20 x 10 picture of ClipFixture, which is already built when this body runs. The
  // added layers are 6 x 4 and can be told apart by colour (0x010203 and 0x020406) and by Value
  // (10 and 20).
  LayerFixture() {
    for (int i = 1; i <= 2; ++i) {
      TFakeHost::TLayer& l = Host.AddLayer(6, 4, px24RGB);
      l.Bitmap->Fill(0x010203 * i);
      l.Value = 10 * i;
      l.Selected = true;
    }
    Host.Current = 2;
    // Fired after Current is set, so that whoever handles the event already sees layer 2 as the
    // current one.
    Host.Fire(pxbcBitmapReplaced);
  }
};

TEST(Clipboard, CutOfLayers) {
  {
    LayerFixture f;
    // A marker byte: clearing layers must leave the clipboard as it was.
    PutBytes(PixoranRawClipboardFormat(), {9});
    EXPECT_TRUE(f.P->ClipboardCut(3, TPXClearAlpha(false), TPXClearOnly(true)));
    EXPECT_EQ(f.Host.Layers.size(), 1u);
    EXPECT_TRUE(f.Host.RemoveArgs.SaveUndo);
    EXPECT_TRUE(f.Host.RemoveArgs.Reselect);
    EXPECT_EQ(ClipBytes(PixoranRawClipboardFormat()), (Bytes{9}));
    // For a clear the host is asked to save the undo itself (SaveUndo), so the proc adds no entry
    // of its own. A cut does the reverse: SaveUndo is false and the proc records the step if
    // UndoByUser allows it.
    EXPECT_EQ(f.P->UndoCount(), 0);
  }
  for (bool byUser : {true, false}) {
    LayerFixture f;
    f.Host.UndoByUser = byUser;
    f.Host.SwapBackground = true;
    TMemoryStream expected;
    // Saved before the cut, while the selected layers still exist, and with the same compression
    // of -2 that the proc is expected to pass.
    f.Host.LayersSaveToStream(&expected, -2, true, false, false, false, {});
    auto current = TPXBitmap::CreateCopy(f.Host.Layers[2].Bitmap.get());
    EXPECT_TRUE(f.P->ClipboardCut(3, TPXClearAlpha(false), TPXClearOnly(false)));
    const Bytes layers = ClipBytes(PixoranLayerClipboardFormat());
    EXPECT_EQ(layers, Bytes(static_cast<const uint8_t*>(expected.Memory()),
                            static_cast<const uint8_t*>(expected.Memory()) + expected.Size()));
    EXPECT_EQ(f.Host.LastCompression, -2);
    // The layer format holds both selected layers, but the raw format holds just the current one.
    EXPECT_EQ(ClipBytes(PixoranRawClipboardFormat()), RawOf(current.get()));
    EXPECT_FALSE(ClipBytes(CF_DIB).empty());
    EXPECT_EQ(f.Host.Layers.size(), 1u);
    EXPECT_FALSE(f.Host.RemoveArgs.SaveUndo);
    EXPECT_TRUE(f.Host.RemoveArgs.MoveBackgroundProps);
    EXPECT_EQ(f.P->UndoCount(), byUser ? 1 : 0);
    if (byUser) {
      EXPECT_EQ(LastUndo(*f.P).Caption, "Cut");
      EXPECT_EQ(LastUndo(*f.P).Code, 112);
    }
  }
}

// --- paste -----------------------------------------------------------------------------------

TEST(Clipboard, CanPasteTable) {
  // A small valid raw picture. It also stands in for layer data in the table, which works because
  // CanPaste goes by the formats present and not by their content; the PNG case gets by with four
  // bytes for the same reason.
  auto raw = [] {
    TPXBitmap b;
    b.Allocate(3, 3, px24RGB);
    return RawOf(&b);
  };
  // Target and Allow are the two arguments of CanPaste; Selection, Current and Format set up the
  // host and the clipboard beforehand.
  struct TCase {
    const char* Name;
    int Target;
    bool Allow;
    bool Selection;
    int Current;
    UINT Format;  // 0: empty clipboard
    bool Want;
  };
  const UINT rawF = PixoranRawClipboardFormat(), layerF = PixoranLayerClipboardFormat();
  // Registering a name that is already known returns the number it has, so this matches the format
  // the proc registers under the same name.
  const UINT pngF = RegisterClipboardFormat("PNG");
  const std::vector<TCase> cases = {
      {"target 2 without selection", 2, true, false, 0, rawF, false},
      {"target 2 with selection", 2, true, true, 0, rawF, true},
      {"layer 0, layers only, layer format", 3, false, false, 0, layerF, true},
      {"layer 0, layers only, raw", 3, false, false, 0, rawF, false},
      {"layer 1, raw", 3, false, false, 1, rawF, true},
      {"images allowed, png", 3, true, false, 0, pngF, true},
      {"target 1, dib", 1, true, false, 0, CF_DIB, true},
      {"target 1, layer format", 1, true, false, 0, layerF, false},
      {"target 1, empty", 1, true, false, 0, 0, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new fixture for each case empties the clipboard, which is what the case with Format 0
    // relies on.
    LayerFixture f;
    f.Host.Current = c.Current;
    f.Host.SelActive = c.Selection;
    if (c.Selection) f.Host.Mask.SetPixel(1, 1, 1);
    if (c.Format == CF_DIB) {
      // Only the DIB.
      f.P->ClipboardCopy(1);
      // The copy writes the raw format too, so the DIB is read back and put down again alone;
      // PutBytes drops the rest.
      const Bytes d = ClipBytes(CF_DIB);
      ASSERT_TRUE(PutBytes(CF_DIB, d));
    } else if (c.Format) {
      ASSERT_TRUE(PutBytes(c.Format, c.Format == pngF ? Bytes{0x89, 'P', 'N', 'G'} : raw()));
    }
    EXPECT_EQ(f.P->CanPaste(static_cast<uint8_t>(c.Target), c.Allow), c.Want);
  }
  // Without a view: target 3 never.
  auto b = TPXBitmap::CreateAllocated(4, 4, px24RGB);
  auto p = TPixoranProc::CreateForBitmap(b.get());
  ASSERT_TRUE(PutBytes(PixoranRawClipboardFormat(), raw()));
  EXPECT_FALSE(p->CanPaste(3, true));
  EXPECT_TRUE(p->CanPaste(1, true));
}

// The captions of the cut, clear and paste entries are words of the word lookup, so they follow
// the language in effect (here English words overridden).
TEST(Clipboard, UndoCaptionsAreWordsOfTheLanguageInEffect) {
  // The word table is shared by the whole process. Restoring it in a destructor also covers a test
  // that ends early, so later tests see the usual captions.
  struct TRestore {
    ~TRestore() {
      ClearCustomizedWords();
      ResetWordTable();
    }
  } restore;
  SetCustomizedWords({{1, PXWordCut, "Ausschneiden"}, {1, PXWordClear, "Leeren"}, {1, PXWordPaste, "Einfuegen"},
                      {1, PXWordCutSelection, "Auswahl ausschneiden"}});
  {
    ClipFixture f;
    f.SelectEllipse();
    EXPECT_TRUE(f.P->ClipboardCut(2, TPXClearAlpha(false), TPXClearOnly(false)));
    EXPECT_EQ(LastUndo(*f.P).Caption, "Auswahl ausschneiden");
    // Switches the selection off before the paste, which takes the picture the cut has just put on
    // the clipboard.
    f.Host.SelActive = false;
    EXPECT_TRUE(f.P->ClipboardPaste(1, false, false, false));
    EXPECT_EQ(LastUndo(*f.P).Caption, "Einfuegen");
    // The caption follows the language, but the code does not, so an entry can be recognised by
    // its code whatever the words are.
    EXPECT_EQ(LastUndo(*f.P).Code, PXUndoIndexPasteImage);
  }
  for (bool clearOnly : {false, true}) {
    ClipFixture f;
    EXPECT_TRUE(f.P->ClipboardCut(1, TPXClearAlpha(false), TPXClearOnly(clearOnly)));
    EXPECT_EQ(LastUndo(*f.P).Caption, clearOnly ? "Leeren" : "Ausschneiden");
  }
}

TEST(Clipboard, PasteOfPictures) {
  // Raw: the picture is replaced with its alpha.
  {
    ClipFixture f;
    TPXBitmap src;
    src.Allocate(7, 5, px24RGB);
    Randomise(&src, 9);
    src.GetAlphaChannel()->Fill(33);
    // Put down after the fixture is built, since its constructor empties the clipboard.
    ASSERT_TRUE(PutBytes(PixoranRawClipboardFormat(), RawOf(&src)));
    EXPECT_TRUE(f.P->ClipboardPaste(1, false, false, false));
    EXPECT_TRUE(SamePixels(f.Pic, &src));
    EXPECT_EQ(f.Pic->GetAlpha(3, 3), 33);
    EXPECT_EQ(LastUndo(*f.P).Caption, "Paste");
    EXPECT_EQ(LastUndo(*f.P).Code, 71);
  }
  // A DIB pastes colour only.
  {
    ClipFixture f;
    // The picture gets an alpha channel first, so that its absence at the end shows that the paste
    // replaced the picture and did not merely recolour it.
    f.Pic->GetAlphaChannel()->Fill(10);
    TPXBitmap src;
    src.Allocate(6, 3, px24RGB);
    Randomise(&src, 4);
    HGLOBAL dib = _CopyBitmaptoDIBEx(&src, 0, 0, 0, 0, 72, 72);
    ASSERT_TRUE(PutBytes(CF_DIB, BlockBytes(dib)));
    // Target 0 replaces the picture here because layer 0 is current and nothing is selected. With
    // a higher layer current it adds a layer, as the test of layer pastes shows.
    EXPECT_TRUE(f.P->ClipboardPaste(0, false, false, false));
    EXPECT_TRUE(SamePixels(f.Pic, &src));
    EXPECT_FALSE(f.Pic->HasAlphaChannel());
  }
}

// The selection is 100 x 40 and the source 50 x 50. Keeping the aspect, the scale is min(100 / 50,
// 40 / 50) = 0.8, which gives 40 x 40 pixels at the top left of the box: x 5 to 44, y 10 to 49.
TEST(Clipboard, PasteIntoTheSelection) {
  TPXBitmap src;
  src.Allocate(50, 50, px24RGB);
  Randomise(&src, 5);
  src.GetAlphaChannel()->Fill(255);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 25; ++x) src.SetAlpha(x, y, 0);  // the left half transparent
  for (bool maskWithAlpha : {false, true}) {
    SCOPED_TRACE(maskWithAlpha);
    ClipFixture f(120, 60);
    f.Host.Mask.AllocateBits(120, 60, 1);
    for (int y = 10; y < 50; ++y) f.Host.Mask.FillSpan(1, 5, 104, y);
    f.Host.SelActive = true;
    auto before = TPXBitmap::CreateCopy(f.Pic);
    ASSERT_TRUE(PutBytes(PixoranRawClipboardFormat(), RawOf(&src)));
    EXPECT_TRUE(f.P->ClipboardPaste(2, maskWithAlpha, true, false));
    EXPECT_EQ(LastUndo(*f.P).Code, 88);
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 120; ++x) {
        const bool inFit = x >= 5 && x < 45 && y >= 10 && y < 50;
        // Nearest source pixel by integer division: x = 24 gives 19 * 50 / 40 = 23, still
        // transparent, and x = 25 gives 25, the first opaque column. The loop also computes these
        // outside the fitted area, where they are not used.
        const int sx = (x - 5) * 50 / 40, sy = (y - 10) * 50 / 40;
        const bool transparent = inFit && sx < 25;
        // Pixels of the selection that the fitted picture does not reach keep their old colour, as
        // do transparent ones when the alpha acts as a mask.
        if (!inFit || (maskWithAlpha && transparent)) {
          ASSERT_EQ(f.Pic->GetPixelRGB(x, y), before->GetPixelRGB(x, y)) << x << "," << y;
        } else {
          ASSERT_EQ(f.Pic->GetPixelRGB(x, y), src.GetPixelRGB(sx, sy)) << x << "," << y;
          ASSERT_EQ(f.Pic->GetAlpha(x, y), transparent ? 0 : 255);
        }
      }
    // (6,20) maps to source column 1, which is transparent, so masking with alpha takes it out of
    // the selection. (40,20) maps to column 43 and stays selected in both runs.
    EXPECT_EQ(f.Host.Mask.IsPointInside(6, 20), !maskWithAlpha);
    EXPECT_TRUE(f.Host.Mask.IsPointInside(40, 20));
  }
  // A DIB pasted into the selection carries no alpha; without FitKeepAspect it fills the box.
  ClipFixture f(30, 20);
  f.Host.Mask.AllocateBits(30, 20, 1);
  for (int y = 2; y < 12; ++y) f.Host.Mask.FillSpan(1, 3, 22, y);
  f.Host.SelActive = true;
  TPXBitmap small;
  small.Allocate(4, 4, px24RGB);
  small.Fill(0x00FF00);
  ASSERT_TRUE(PutBytes(CF_DIB, BlockBytes(_CopyBitmaptoDIBEx(&small, 0, 0, 0, 0, 96, 96))));
  EXPECT_TRUE(f.P->ClipboardPaste(0, true, false, false));
  EXPECT_EQ(LastUndo(*f.P).Code, 89);
  // (22,11) is the last pixel of the 20 x 10 box. A 4 x 4 picture that kept its aspect would be 10
  // x 10 and end at x = 12, so green here proves the stretch.
  EXPECT_EQ(f.Pic->GetPixelRGB(22, 11), (TRGB{0, 255, 0}));
  EXPECT_FALSE(f.Pic->HasAlphaChannel());
}

TEST(Clipboard, PasteOfLayers) {
  {
    // The layer format appends the stream's layers and answers the new current index.
    LayerFixture f;
    f.Host.Current = 0;
    f.Host.Fire(pxbcBitmapReplaced);
    f.P->ClipboardCopy(3);
    // Layers 1 and 2 are the selected ones and get copied although layer 0 is current. They are
    // appended as 3 and 4, and the answer is the index of the last.
    EXPECT_EQ(f.P->PasteLayers(), 4);
    ASSERT_EQ(f.Host.Layers.size(), 5u);
    EXPECT_EQ(f.Host.Layers[3].Value, 10);
    EXPECT_EQ(f.Host.Layers[4].Value, 20);
    // Locks taken on the host during the paste must all have been released.
    EXPECT_EQ(f.Host.Locks, 0);
    EXPECT_EQ(LastUndo(*f.P).Code, 113);
    f.P->ClipboardCopy(3);
    EXPECT_TRUE(f.P->ClipboardPaste(0, false, false, false));
    EXPECT_EQ(f.Host.Layers.size(), 7u);
  }
  {
    // With a layer above 0 current and a picture on the clipboard, target 0 adds an image layer.
    LayerFixture f;
    TPXBitmap src;
    src.Allocate(5, 5, px24RGB);
    Randomise(&src, 8);
    ASSERT_TRUE(PutBytes(PixoranRawClipboardFormat(), RawOf(&src)));
    // Layer 2 is current, so the picture goes into a new layer on top, index 3, which also becomes
    // the current one.
    EXPECT_TRUE(f.P->ClipboardPaste(0, false, false, false));
    ASSERT_EQ(f.Host.Layers.size(), 4u);
    EXPECT_EQ(f.Host.Current, 3);
    EXPECT_TRUE(SamePixels(f.Host.Layers[3].Bitmap.get(), &src));
  }
}

// --- other programs --------------------------------------------------------------------------

TEST(Clipboard, OtherProgramsPictures) {
  if (!ToolExists(kProcPython) || !ToolExists(kProcConvert)) GTEST_SKIP() << "Python or ImageMagick missing";
  TestTempDir dir;
  // Our copy as image/png, decoded by Pillow.
  {
    // An odd width on purpose useful for row handling: 13 pixels take 39 bytes, but a DIB row is
    // padded to 40, so a padding mistake would shift the later rows.
    ClipFixture f(13, 7);
    ASSERT_TRUE(f.P->ClipboardCopy(1));
    const std::string png = ClipboardMimeBytes("image/png");
    ASSERT_FALSE(png.empty());
    std::ofstream(dir.File("our.png"), std::ios::binary) << png;
    const Bytes rgb = PillowRgb(dir.File("our.png"), dir.File("our.raw"));
    // Checked before the loop, which indexes the bytes as tightly packed rows.
    ASSERT_EQ(rgb.size(), 13u * 7 * 3);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 13; ++x) {
        const TRGB c = f.Pic->GetPixelRGB(x, y);
        const uint8_t* q = &rgb[(y * 13 + x) * 3];
        // Pillow gives red, green, blue while TRGB starts with blue, hence the reversed indices.
        ASSERT_EQ((TRGB{q[2], q[1], q[0]}), c) << x << "," << y;
      }
  }
  // An RGBA PNG from Pillow as image/png pastes with its alpha.
  {
    const std::string script =
        "import sys\nfrom PIL import Image\n"
        "im = Image.new('RGBA', (6, 4))\n"
        "im.putdata([(10 * i, 200 - i, 7, 40 * (i % 6)) for i in range(24)])\n"
        "im.save(sys.argv[1])\n";
    ASSERT_EQ(RunTool({kProcPython, "-c", script, dir.File("rgba.png")}, dir.File("o.txt")), 0);
    ClipFixture f;
    SetClipboardMimeData({{"image/png", ProcReadFile(dir.File("rgba.png"))}});
    EXPECT_TRUE(f.P->ClipboardPaste(1, false, false, false));
    ASSERT_EQ(f.Pic->Width(), 6);
    ASSERT_TRUE(f.Pic->HasAlphaChannel());
    for (int i = 0; i < 24; ++i) {
      // The values follow the formula in the script. For i = 23 it gives red 230, green 177 and
      // blue 7, with alpha 40 * 5 = 200, so nothing exceeds a byte.
      EXPECT_EQ(f.Pic->GetPixelRGB(i % 6, i / 6), (TRGB{7, static_cast<uint8_t>(200 - i), static_cast<uint8_t>(10 * i)}));
      EXPECT_EQ(f.Pic->GetAlpha(i % 6, i / 6), 40 * (i % 6));
    }
  }
  // A BMP that ImageMagick writes, put as image/bmp, pastes through the DIB importer.
  {
    ASSERT_EQ(RunTool({kProcConvert, "-size", "9x5", "gradient:red-blue", "-type", "TrueColor", "BMP3:" + dir.File("g.bmp")},
                      dir.File("o.txt")),
              0);
    const std::string bmp = ProcReadFile(dir.File("g.bmp"));
    ClipFixture f;
    SetClipboardMimeData({{"image/bmp", bmp}});
    EXPECT_TRUE(f.P->ClipboardPaste(1, false, false, false));
    TPXBitmap direct;
    // A BMP file is a 14-byte file header followed by what CF_DIB holds, so skipping the header
    // gives the block that the importer reads.
    const Bytes dib(bmp.begin() + 14, bmp.end());
    ASSERT_EQ(CopyDIBToBitmap(dib.data(), &direct, {}, true, dib.size()), 24);
    EXPECT_TRUE(SamePixels(f.Pic, &direct));
    EXPECT_EQ(f.Pic->Width(), 9);
  }
}

// --- failures --------------------------------------------------------------------------------

TEST(Clipboard, ClipboardHeldOpenElsewhere) {
  LayerFixture f;
  // Gives target 2 a real selection, so that its refusals below come from the clipboard and not
  // from a missing selection.
  f.SelectEllipse();
  f.Host.Current = 0;
  f.Host.Fire(pxbcBitmapReplaced);
  // Copies while the clipboard is still free. The pastes below thus have a picture to find, and
  // fail just because they cannot open the clipboard.
  f.P->ClipboardCopy(1);
  auto before = TPXBitmap::CreateCopy(f.Pic);
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_FALSE(f.P->ClipboardCopy(1));
  EXPECT_FALSE(f.P->ClipboardCopy(2));
  EXPECT_FALSE(f.P->ClipboardCut(1, TPXClearAlpha(false), TPXClearOnly(false)));
  EXPECT_FALSE(f.P->ClipboardCut(2, TPXClearAlpha(true), TPXClearOnly(false)));
  EXPECT_FALSE(f.P->ClipboardCut(3, TPXClearAlpha(false), TPXClearOnly(false)));
  EXPECT_FALSE(f.P->CanPaste(1, true));
  for (uint8_t target : {0, 1, 2, 3}) EXPECT_FALSE(f.P->ClipboardPaste(target, false, false, false));
  EXPECT_EQ(f.P->PasteLayers(), -1);
  CloseClipboard();
  EXPECT_TRUE(SamePixels(f.Pic, before.get()));
  EXPECT_EQ(f.Host.Layers.size(), 3u);
  // Here the host does not show alpha channels, so the failed cut with ClearAlpha makes none and
  // leaves no entry, unlike the refused cut in the alpha channel test.
  EXPECT_EQ(f.P->UndoCount(), 0);
  // Every path closed the clipboard, also one an exception left.
  EXPECT_TRUE(OpenClipboard(nullptr));
  CloseClipboard();
  // Makes the host throw in the middle of a layer copy. The open that follows would be refused if
  // the exception had left the clipboard open.
  f.Host.ThrowOnLayersSave = true;
  EXPECT_THROW(f.P->ClipboardCopy(3), EPXException);
  EXPECT_TRUE(OpenClipboard(nullptr));
  CloseClipboard();
}

TEST(Clipboard, BadClipboardDataChangesNothing) {
  TPXBitmap src;
  src.Allocate(8, 6, px24RGB);
  Randomise(&src, 3);
  const Bytes raw = RawOf(&src);
  Bytes cut(raw.begin(), raw.end() - 1);
  Bytes tall = raw;
  // The height: after the 12-byte magic, the version, the palette count and palette, the width.
  const size_t heightAt = 12 + 4 + 4 + 3 * static_cast<size_t>(raw[16]) + 4;
  // Guards the offset worked out above: byte 16 is the low byte of the palette count, each palette
  // entry takes 3 bytes, and the byte found must be the real height of 6. If the raw layout
  // changes, this stops the test before it alters some other field.
  ASSERT_EQ(tall[heightAt], 6);
  // The header now claims 60 rows while the data holds 6.
  tall[heightAt] = 60;
  // Put is a function and not a block of bytes because the data has to go on the clipboard after
  // the fixture has emptied it. The lambdas refer to the local byte arrays, which outlive the
  // loop.
  struct TCase {
    const char* Name;
    std::function<void()> Put;
  };
  const std::vector<TCase> cases = {
      {"raw cut short", [&] { PutBytes(PixoranRawClipboardFormat(), cut); }},
      {"raw claiming more rows", [&] { PutBytes(PixoranRawClipboardFormat(), tall); }},
      {"PNG that is none", [&] { SetClipboardMimeData({{"image/png", "not a PNG at all"}}); }},
      {"malformed DIB", [&] { SetClipboardMimeData({{"image/bmp", std::string("BM") + std::string(60, '\x7f')}}); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    LayerFixture f;
    f.Host.Current = 2;
    f.Host.Fire(pxbcBitmapReplaced);
    // Gives target 2 a selection to paste into, at a point that also lies within the 6 x 4 current
    // layer.
    f.Host.Mask.SetPixel(3, 3, 1);
    f.Host.SelActive = true;
    c.Put();
    auto before = TPXBitmap::CreateCopy(f.Host.Layers[2].Bitmap.get());
    for (uint8_t target : {1, 2}) EXPECT_FALSE(f.P->ClipboardPaste(target, false, false, false));
    // None of the cases puts the layer format on the clipboard, so there are no layers to paste
    // and the answer is -1.
    EXPECT_EQ(f.P->PasteLayers(), -1);
    EXPECT_EQ(f.Host.Current, 2);
    EXPECT_TRUE(SamePixels(f.Host.Layers[2].Bitmap.get(), before.get()));
    EXPECT_EQ(f.Host.Layers.size(), 3u);
    EXPECT_EQ(f.P->UndoCount(), 0);
  }
}

}  // namespace
