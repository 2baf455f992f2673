// A random walk of layer list work in the image view: layers of every kind added partly off the
// picture, removed, rearranged, selected by program and by clicks, changed in their properties,
// merged, flattened, converted, copied and pasted, undone and redone, under zoom, scroll and the
// view options that change how layers paint. After every step the window shows what a repaint of
// the whole view shows and the list stays consistent; a step that stores an undo entry undoes to
// the layers stream it started from and redoes to the one it made; a merge of plain layers shows
// what the layers showed before. A walk of mouse work on layers, each drag undone and redone
// exactly. Then the cases of merging many layers, moves that would take the background or a mask
// out of its place, the repaints after removing a layer and switching the selection of several
// layers on, layers inserted beside the background's mask, and the picture the view shows when
// the background goes from under a layer of another kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "layers/pxxLayers_polyline.h"
#include "layers/pxxLayers_shape.h"
#include "layers/pxxLayers_text.h"
#include "proc/pixoranproc.h"
#include "tests/view/ViewTestSupport.h"

namespace {

int32_t IntAt(const std::string& S, size_t At) {
  int32_t v = 0;
  if (At + 4 <= S.size()) std::memcpy(&v, S.data() + At, 4);
  return v;
}

// The layers stream of View as the undo store saves it, less what the last paint and the
// selection give each layer record (its client rectangle, its selected flag): undo and redo load
// a stream in place, which selects layer 0 alone.
std::string StreamOf(TPixoranView* View) {
  TMemoryStream m;
  View->LayersSaveToStream(&m, -2, false, false, false, false, TPXProgressEvent());
  std::string s(static_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size()));
  // The head: magic, version, compression, count, extent, description, background, no thumbnail.
  const int32_t count = IntAt(s, 21);
  size_t at = 25 + 8;
  at += 4 + 2 * size_t(IntAt(s, at)) + 2;
  for (int32_t i = 0; i < count && at + 83 <= s.size(); ++i) {
    const size_t record = at;
    std::fill(s.begin() + record + 67, s.begin() + record + 83, '\0');  // the client rectangle
    size_t p = record + 86;
    p += 4 + size_t(IntAt(s, p));      // the user data
    p += 4 + 2 * size_t(IntAt(s, p));  // the name
    p += 3 + 24 + 4;                   // mask flags, rotation, feathering
    if (p < s.size()) s[p] = '\0';     // the selected flag
    at = record + size_t(IntAt(s, record));
  }
  EXPECT_EQ(at, s.size()) << "the stream's records";
  return s;
}

uint64_t PictureHash(TPXBitmap* B) {
  uint64_t h = 1469598103934665603ull;
  const auto add = [&](const uint8_t* P, size_t N) {
    for (size_t k = 0; k < N; ++k) h = (h ^ P[k]) * 1099511628211ull;
  };
  for (int32_t y = 0; y < B->Height(); ++y) add(B->Scanline(y), (size_t(B->Width()) * B->BitCount() + 7) / 8);
  if (B->HasAlphaChannel())
    for (int32_t y = 0; y < B->Height(); ++y) add(B->GetAlphaChannel()->Scanline(y), size_t(B->Width()));
  return h;
}

// A layer stack as text: per layer what the stream keeps of it but the selected state (the
// stream keeps whole-pixel places and sizes).
std::string Describe(TPixoranView* View) {
  std::string s;
  char line[400];
  for (int32_t i = 0; i < View->LayersCount(); ++i) {
    TPXLayer* l = View->Layers(i);
    const TGUID g = l->GUID();
    uint32_t id[4];
    std::memcpy(id, &g, sizeof id);
    std::snprintf(line, sizeof line,
                  "%d kind %d %08x%08x%08x%08x at %d,%d size %d x %d rot %.3f vis %d box %d sel %d "
                  "lock %d crop %d op %d tr %d opa %.3f mask %d inv %d group %d border %d/%d feather %d shadow %d",
                  i, int(l->Kind()), id[0], id[1], id[2], id[3], l->GetPosX(), l->GetPosY(), l->GetWidth(),
                  l->GetHeight(), l->Rotate(), l->Visible(), l->VisibleBox(), l->Selectable(), l->Locked(),
                  l->Cropped(), int(l->Operation()), l->Transparency(), l->Opacity(), l->IsMask(), l->MaskInverted(),
                  l->GroupIndex(), int(l->BorderColor()), l->BorderWidth(), l->AlphaEdgeFeathering(),
                  int(l->SoftShadow()->Enabled));
    s += line;
    if (auto* image = dynamic_cast<TPXImageLayer*>(l)) {
      TPXBitmap* b = image->Bitmap();
      std::snprintf(line, sizeof line, " picture %dx%d f%d a%d %016llx", b->Width(), b->Height(),
                    int(b->PixelFormat()), b->HasAlphaChannel(), static_cast<unsigned long long>(PictureHash(b)));
      s += line;
    }
    s += "\n";
  }
  return s;
}

// View holds the stack of the stream Bytes (whose layers Text describes), as undo or redo give
// it back.
void ExpectRestored(TPixoranView* View, const std::string& Bytes, const std::string& Text, const char* What) {
  EXPECT_EQ(Describe(View), Text) << What;
  const std::string got = StreamOf(View);
  if (got == Bytes) return;
  size_t at = 0;
  while (at < got.size() && at < Bytes.size() && got[at] == Bytes[at]) ++at;
  ADD_FAILURE() << What << ": the layers stream differs from byte " << at << " on (" << got.size() << " and "
                << Bytes.size() << " bytes)";
}

// The list's own rules: layer 0 an image layer and never a mask, a mask directly above the image
// layer it clips, a valid current layer whose picture (or layer 0's) is the view's, the selection
// count as the flags say.
void ExpectConsistent(TPixoranView* V) {
  const int32_t n = V->LayersCount();
  ASSERT_GE(n, 1);
  auto* base = dynamic_cast<TPXImageLayer*>(V->Layers(0));
  ASSERT_NE(base, nullptr) << "layer 0 is an image layer";
  EXPECT_FALSE(base->IsMask());
  for (int32_t i = 1; i < n; ++i)
    if (V->Layers(i)->IsMask()) {
      EXPECT_FALSE(V->Layers(i - 1)->IsMask()) << "mask " << i << " above a mask";
      EXPECT_EQ(V->Layers(i - 1)->Kind(), pxlkImage) << "mask " << i << " clips an image layer";
    }
  for (int32_t i = 0; i < n; ++i) EXPECT_EQ(V->Layers(i)->GetIndex(), i);
  const int32_t c = V->LayersCurrent();
  ASSERT_TRUE(c >= 0 && c < n) << "current " << c << " of " << n;
  auto* current = dynamic_cast<TPXImageLayer*>(V->Layers(c));
  EXPECT_EQ(V->HasImageLayer(), current != nullptr);
  EXPECT_EQ(V->GetPXBitmap(), current ? current->Bitmap() : base->Bitmap());
  int32_t selected = 0;
  for (int32_t i = 1; i < n; ++i) selected += V->Layers(i)->IsSelected();
  EXPECT_EQ(V->CountSelectedLayers(false), selected);
}

// A layer a merge takes as the view shows it: an unturned, unstretched, unmasked image layer at
// a whole-pixel place, composed normally and without border, feathering, shadow or lens, and
// drawn at all (the view leaves out pictures below 2 x 2).
// Undoes the Stored entries a step made, which must give back the stack of the stream Before
// (described by DescribedBefore) and show it, then redoes them to the stack the step made.
void ExpectUndoAndRedoExact(TPixoranView* V, int32_t Stored, const std::string& Before,
                            const std::string& DescribedBefore) {
  const std::string after = StreamOf(V), describedAfter = Describe(V);
  for (int32_t k = 0; k < Stored; ++k) V->Proc()->Undo(true);
  ProcessPending();
  ExpectRestored(V, Before, DescribedBefore, "undone");
  ExpectConsistent(V);
  ViewTest::ExpectShowsWholeRepaint(V, "undone");
  for (int32_t k = 0; k < Stored; ++k) V->Proc()->Redo(true);
  ProcessPending();
  ExpectRestored(V, after, describedAfter, "redone");
  ExpectConsistent(V);
}

bool PlainForMerge(TPXLayer* L, bool OnBackground) {
  auto* image = dynamic_cast<TPXImageLayer*>(L);
  if (!image || L->Rotate() != 0 || !image->IsNaturalSize() || L->IsMask() || L->GetMaskLayer()) return false;
  if (L->Operation() != 0 || (L->BorderWidth() > 0 && L->BorderColor() != clNone)) return false;
  if (L->AlphaEdgeFeathering() != 0 || L->SoftShadow()->Enabled || image->MagnifierEnabled()) return false;
  if (L->GetPosXD() != L->GetPosX() || L->GetPosYD() != L->GetPosY()) return false;
  if (L->Cropped() && !OnBackground) return false;
  return image->Bitmap()->Width() >= 2 || image->Bitmap()->Height() >= 2;
}

// The stack drawn at 100 % as the view composes it.
std::unique_ptr<TPXBitmap> Flat(TPixoranView* View) {
  auto b = std::make_unique<TPXBitmap>();
  View->LayersDrawTo(b.get(), true);
  return b;
}

// The largest difference of a channel between two flat pictures of the same size.
int32_t WorstDifference(TPXBitmap* A, TPXBitmap* B, std::string& Where) {
  if (A->Width() != B->Width() || A->Height() != B->Height()) {
    Where = "sizes " + std::to_string(A->Width()) + "x" + std::to_string(A->Height()) + " and " +
            std::to_string(B->Width()) + "x" + std::to_string(B->Height());
    return 256;
  }
  int32_t worst = 0;
  for (int32_t y = 0; y < A->Height(); ++y)
    for (int32_t x = 0; x < A->Width(); ++x) {
      const TRGB a = A->GetPixelRGB(x, y), b = B->GetPixelRGB(x, y);
      const int32_t d = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
      if (d > worst) {
        worst = d;
        Where = "at " + std::to_string(x) + "," + std::to_string(y);
      }
    }
  return worst;
}

// A picture with a gradient and, WithAlpha, an alpha channel of clear, opaque and half bands.
std::unique_ptr<TPXBitmap> Picture(int32_t W, int32_t H, bool WithAlpha, int32_t Seed) {
  auto b = TPXBitmap::CreateAllocated(W, H, px24RGB);
  for (int32_t y = 0; y < H; ++y) {
    TRGB* row = reinterpret_cast<TRGB*>(b->Scanline(y));
    for (int32_t x = 0; x < W; ++x)
      row[x] = TRGB{uint8_t(x * 3 + Seed * 40), uint8_t(y * 5 + Seed * 70), uint8_t((x + y) * 2 + Seed * 20)};
  }
  if (WithAlpha) {
    TPXBitmap* a = b->GetAlphaChannel();
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        const int32_t band = (x / 7 + y / 5 + Seed) % 4;
        a->Scanline(y)[x] = uint8_t(band == 0 ? 0 : band == 1 ? 255 : band == 2 ? 128 : (x * 9 + y) & 255);
      }
    a->MarkAlphaChanged();
  }
  return b;
}

}  // namespace

TEST_F(ViewTest, ARandomWalkOfLayerListWorkRepaintsAndUndoesExactly) {
  TPixoranView* v = NewView(320, 240);
  // Drawn at full quality throughout: a click's delayed drawing shows the new state later.
  v->SetLayersFastDrawing(pxfNormal);
  v->Proc()->SetAutoUndo(true);
  v->Proc()->SetUndoLimit(1000);
  const TPXLayerOptions options =
      v->LayerOptions() + loAllowMultiSelect + loAutoUndoChangesByCode + loAutoUndoChangesByUser;
  const TPXLayerKind kinds[] = {pxlkImage, pxlkImage, pxlkShape, pxlkLine, pxlkPolyline, pxlkText, pxlkAngle};
  const TPXMouseInteractLayers modes[] = {{mlMoveLayers}, {mlMoveLayers, mlResizeLayers}, {mlRotateLayers}, {}};
  const int32_t moveTargets[] = {-9, -8, -7, -6};
  const double opacities[] = {0.0, 0.3, 0.5, 1.0};
  int32_t made = 0;
  const auto addLayer = [&](const TPick& pick, std::string& what) {
    const TPXLayerKind kind = kinds[pick(0, int32_t(std::size(kinds)) - 1)];
    const int32_t x = pick(-60, 250), y = pick(-50, 170), w = pick(8, 120), h = pick(8, 90);
    const bool inside = pick(0, 3) == 0;
    const int32_t at = inside ? pick(0, v->LayersCount()) : v->LayersCount();
    what = "add kind " + std::to_string(int(kind)) + " at " + std::to_string(x) + "," + std::to_string(y) + " " +
           std::to_string(w) + "x" + std::to_string(h) + (inside ? " into " + std::to_string(at) : "");
    if (inside) v->LayersInsertAt(at, kind, x, y, w, h);
    else v->LayersAdd(kind, x, y, w, h);
    TPXLayer* l = v->CurrentLayer();
    l->SetName("layer " + std::to_string(++made));
    // The program gives the new layer its content and shows it.
    if (auto* image = dynamic_cast<TPXImageLayer*>(l)) {
      image->Bitmap()->Assign(Picture(w, h, pick(0, 1) == 1, made).get());
      if (pick(0, 3) > 0) image->RestoreSize();  // shown at the picture's own size
      image->Changed(true);
    } else if (auto* text = dynamic_cast<TPXTextLayer*>(l)) {
      text->SetText("Walk " + std::to_string(made));
    } else if (auto* polyline = dynamic_cast<TPXPolylineLayer*>(l)) {
      const TPoint points[] = {{0, 0}, {w, h / 2}, {w / 3, h}};
      polyline->SetPoints(points, 3, pxpbLayer);
    } else if (auto* shape = dynamic_cast<TPXShapeLayer*>(l)) {
      shape->SetShape(static_cast<TPXShape>(pick(0, 5)));
    } else {
      return;
    }
    v->Update();
  };
  const auto anyIndex = [&](const TPick& pick) { return pick(0, v->LayersCount() - 1); };
  const auto changeProperty = [&](const TPick& pick, std::string& what) {
    const int32_t i = anyIndex(pick);
    TPXLayer* l = v->Layers(i);
    const int32_t p = pick(0, 15);
    what = "layer " + std::to_string(i) + " property " + std::to_string(p);
    switch (p) {
      case 0: l->SetVisible(!l->Visible()); break;
      case 1: l->SetOpacity(opacities[pick(0, 3)]); break;
      case 2: l->SetTransparency(pick(0, 1) ? 255 : pick(0, 255)); break;
      case 3: l->SetOperation(uint8_t(pick(0, 1) ? 0 : pick(1, PXBlendOperationListed - 1))); break;
      case 4: l->SetRotate(pick(0, 1) ? 0 : pick(-3, 3) * 30 + pick(0, 1) * 7); break;
      case 5: l->SetLocked(!l->Locked()); break;
      case 6: l->SetSelectable(!l->Selectable()); break;
      case 7: l->SetCropped(!l->Cropped()); break;
      case 8:
        l->SetPosX(pick(-80, 260));
        l->SetPosY(pick(-60, 190));
        break;
      case 9:
        l->SetWidth(pick(4, 200));
        l->SetHeight(pick(4, 150));
        break;
      case 10:
        // An angle layer lays its margins out for its pen again only when it is loaded.
        if (l->Kind() == pxlkAngle) break;
        l->SetBorderColor(pick(0, 1) ? clNone : TColor(0x3060C0));
        l->SetBorderWidth(pick(0, 4));
        break;
      case 11: l->SetAlphaEdgeFeathering(pick(0, 1) ? 0 : pick(1, 6)); break;
      case 12:
        l->SoftShadow()->Enabled = !l->SoftShadow()->Enabled;
        l->Changed(true);
        break;
      case 13:
        // A mask over an image layer: the layer directly above it, an image layer itself.
        if (i >= 1 && !v->Layers(i - 1)->IsMask() && v->Layers(i - 1)->Kind() == pxlkImage &&
            l->Kind() == pxlkImage && (i + 1 >= v->LayersCount() || !v->Layers(i + 1)->IsMask())) {
          l->SetIsMask(!l->IsMask());
          what += l->IsMask() ? " (mask)" : " (no mask)";
        } else if (l->IsMask()) {
          l->SetMaskInverted(!l->MaskInverted());
        }
        break;
      case 14: l->SetGroupIndex(pick(0, 2)); break;
      default:
        l->SetPosXD(l->GetPosXD() + pick(-20, 20) / 4.0);
        l->SetWidthD(l->GetWidthD() + pick(-8, 8) / 3.0);
        break;
    }
    // A program that changes layers by hand shows them with an update.
    v->Update();
  };
  const auto select = [&](const TPick& pick, std::string& what) {
    const int32_t s = pick(0, 8);
    int32_t i = anyIndex(pick);
    switch (s) {
      case 0: {
        int32_t index = pick(0, 3) == 0 ? (pick(0, 1) ? PXLayerPrevious : PXLayerNext) : i;
        const bool toggle = pick(0, 1);
        what = "click-select " + std::to_string(index) + (toggle ? " toggling" : "");
        v->ClickSelectLayer(index, toggle);
        break;
      }
      case 1:
        what = "current " + std::to_string(i);
        v->SetLayersCurrent(i);
        break;
      case 2:
        what = "select all";
        v->SelectAllLayers(pick(0, 1));
        break;
      case 3:
        what = "deselect all";
        v->DeselectAllLayers();
        break;
      case 4: {
        const TRect r(pick(-10, 330), pick(-10, 250), pick(-10, 330), pick(-10, 250));
        what = "select in " + std::to_string(r.Left) + "," + std::to_string(r.Top) + " " + std::to_string(r.Right) +
               "," + std::to_string(r.Bottom);
        v->SelectLayersInRect(r);
        break;
      }
      case 5:
        what = "selected " + std::to_string(i);
        v->Layers(i)->SetSelected(!v->Layers(i)->Selected());
        break;
      case 6: {
        const bool on = !v->IsMultiSelectOn();
        what = on ? "multi-select on" : "multi-select off";
        v->SetLayerOptions(on ? v->LayerOptions() + loAllowMultiSelect : v->LayerOptions() - loAllowMultiSelect);
        break;
      }
      default: {
        // A click (Shift: toggling) on a layer's middle, or anywhere.
        const TRect c = v->Layers(i)->ClientRect();
        TPoint p = pick(0, 3) ? TPoint((c.Left + c.Right) / 2, (c.Top + c.Bottom) / 2)
                              : TPoint(pick(0, v->ClientWidth() - 1), pick(0, v->ClientHeight() - 1));
        p = TPoint(std::clamp(p.X, 0, v->ClientWidth() - 1), std::clamp(p.Y, 0, v->ClientHeight() - 1));
        const TShiftState shift = pick(0, 2) == 0 ? TShiftState{ssShift} : TShiftState{};
        what = std::string(shift.Contains(ssShift) ? "shift-click " : "click ") + std::to_string(p.X) + "," +
               std::to_string(p.Y);
        MouseMove(v, p.X, p.Y, shift);
        MouseDown(v, p.X, p.Y, mbLeft, shift);
        MouseUp(v, p.X, p.Y, mbLeft, shift);
        break;
      }
    }
  };
  // Merges; a merge of neighbouring plain layers must show what they showed (within the rounding
  // of one blend a layer), a flattening exactly.
  const auto merge = [&](const TPick& pick, std::string& what) {
    const int32_t n = v->LayersCount();
    const int32_t m = pick(0, 4);
    int32_t first = 0, last = n - 1;
    bool removesUpper = true;
    std::vector<int32_t> list;
    if (m <= 1) {
      int32_t a = anyIndex(pick), b = pick(0, 2) ? std::min(a + 1, n - 1) : anyIndex(pick);
      removesUpper = pick(0, 4) > 0;
      what = "merge pair " + std::to_string(a) + "," + std::to_string(b) + (removesUpper ? "" : " keeping the upper");
      first = std::min(a, b), last = std::max(a, b);
      if (first == last) removesUpper = false;
      list = {a, b};
    } else if (m == 2) {
      first = anyIndex(pick);
      last = std::min(n - 1, first + pick(1, 3));
      for (int32_t i = first; i <= last; ++i) list.push_back(i);
      what = "merge " + std::to_string(first) + ".." + std::to_string(last);
    } else {
      what = m == 3 ? "merge all" : "flatten";
    }
    const bool flatten = m == 4;
    // Layers between a pair's two go below the merged one: only a neighbouring pair shows alike.
    bool plain = v->EnableAlphaChannel() && removesUpper && n >= 2 && last > first && (m >= 2 || last == first + 1);
    // A merge into the background gives it a new box, which the Cropped layers above are cut to.
    for (int32_t i = 0; plain && i < n; ++i)
      plain = !v->Layers(i)->IsMask() && (i < first || i > last ? first > 0 || !v->Layers(i)->Cropped()
                                                                : PlainForMerge(v->Layers(i), first == 0));
    std::unique_ptr<TPXBitmap> before = plain || flatten ? Flat(v) : nullptr;
    if (m <= 1) v->MergeLayerPair(list[0], list[1], removesUpper);
    else if (m == 2) v->LayersMerge(list);
    else v->LayersMergeAll(m == 3);
    if (!before) return;
    std::unique_ptr<TPXBitmap> after = Flat(v);
    std::string where;
    const int32_t worst = WorstDifference(before.get(), after.get(), where);
    const int32_t allowed = flatten ? 0 : last - first + 1;
    EXPECT_LE(worst, allowed) << what << ": the merged layers show otherwise " << where;
  };
  const auto rearrange = [&](const TPick& pick, std::string& what) {
    const int32_t n = v->LayersCount();
    if (pick(0, 1)) {
      const int32_t index = pick(0, 2) ? anyIndex(pick) : PXLayersSelected;
      const bool keepBackground = pick(0, 1);
      what = "remove " + std::to_string(index) + (keepBackground ? " moving the background's flags" : "");
      v->LayersRemove(index, keepBackground);
    } else {
      const int32_t index = pick(0, 2) ? anyIndex(pick) : PXLayersSelected;
      const int32_t target = pick(0, 2) ? moveTargets[pick(0, 3)] : pick(-1, n);
      const bool keepBackground = pick(0, 1);
      what = "move " + std::to_string(index) + " to " + std::to_string(target) +
             (keepBackground ? " moving the background's flags" : "");
      v->LayersMove(index, target, true, true, keepBackground);
    }
  };
  const auto convert = [&](const TPick& pick, std::string& what) {
    const int32_t c = pick(0, 4);
    const int32_t index = c == 0 ? PXLayersAll : c == 1 ? PXLayersSelected : anyIndex(pick);
    if (pick(0, 3) == 0) {
      const int32_t f = pick(0, 2);
      what = "fix " + std::string(f == 0 ? "sizes" : f == 1 ? "borders" : "rotations") + " of " +
             std::to_string(index);
      if (f == 0) v->LayersFixSizes(index);
      else if (f == 1) v->LayersFixBorders(index);
      else v->LayersFixRotations(index);
    } else {
      const TPXLayerKind kind = pick(0, 2) ? pxlkImage : pxlkPolyline;
      const double scale = pick(0, 1) ? 1.0 : 2.0;
      const bool crop = pick(0, 1), fix = pick(0, 1);
      what = "convert " + std::to_string(index) + " to kind " + std::to_string(int(kind)) + " at " +
             std::to_string(scale) + (crop ? " cropped" : "") + (fix ? " unturned" : "");
      v->LayersConvert(index, kind, scale, crop, fix, true);
    }
    v->Update();  // conversions and fixes leave the showing to their caller
  };
  const auto duplicate = [&](std::string& what) {
    what = "copy and paste the selected layers";
    if (v->Proc()->ClipboardCopy(3)) v->Proc()->ClipboardPaste(3, false, false, false);
  };
  const auto viewOption = [&](const TPick& pick, std::string& what) {
    switch (pick(0, 4)) {
      case 0: {
        const int32_t m = pick(0, int32_t(std::size(modes)) - 1);
        what = "layer mode " + std::to_string(m);
        v->SetMouseInteractLayers(modes[m]);
        break;
      }
      case 1:
        what = "all boxes";
        v->AllLayerBoxes = !v->AllLayerBoxes;
        v->Update();
        break;
      case 2:
        what = "alpha display";
        v->SetEnableAlphaChannel(!v->EnableAlphaChannel());
        break;
      case 3: {
        const bool on = !v->LayerOptions().Contains(loDynamicCanvas);
        what = on ? "dynamic canvas on" : "dynamic canvas off";
        v->SetLayerOptions(on ? v->LayerOptions() + loDynamicCanvas : v->LayerOptions() - loDynamicCanvas);
        break;
      }
      default:
        what = "chessboard";
        v->SetBackgroundStyle(v->BackgroundStyle() == pxbsChessboard ? pxbsSolid : pxbsChessboard);
        break;
    }
  };

  const auto begin = [&] {
    v->SetMouseInteractLayers({mlMoveLayers});
    v->SetLayerOptions(options);
    v->AllLayerBoxes = false;
    v->SetEnableAlphaChannel(true);
    v->SetBackgroundStyle(pxbsChessboard);
    v->LayersClear(true);
    v->GetPXBitmap()->Assign(Picture(260, 180, false, 0).get());
    v->Update();
    v->SetZoom(100);
    v->SetViewXY(0, 0);
    for (int32_t i = 0; i < 2; ++i) {
      const int32_t at = v->LayersAppend(pxlkImage, 30 + 90 * i, 20 + 40 * i, 0, 0, nullptr, false, false, false, true);
      v->Layers(at)->SetPosX(30 + 90 * i);
      v->Layers(at)->SetPosY(20 + 40 * i);
      dynamic_cast<TPXImageLayer*>(v->Layers(at))->Bitmap()->Assign(Picture(100, 70, i == 1, i + 1).get());
    }
    v->Update();
    v->Proc()->ClearAllUndo();
    v->Proc()->ClearAllRedo();
    PaintNow(v);
  };
  const auto step = [&](const TPick& pick, std::string& what) {
    const int32_t undos = v->Proc()->UndoCount();
    const std::string before = StreamOf(v), describedBefore = Describe(v);
    const int32_t action = pick(0, 19);
    if (action <= 2) addLayer(pick, what);
    else if (action <= 4) rearrange(pick, what);
    else if (action <= 7) select(pick, what);
    else if (action <= 10) changeProperty(pick, what);
    else if (action <= 12) merge(pick, what);
    else if (action == 13) convert(pick, what);
    else if (action == 14) duplicate(what);
    else if (action == 15) viewOption(pick, what);
    else if (action == 16) what = WalkStep(v, wsUndoRedo, pick, {});
    else if (action == 17) what = WalkStep(v, wsZoom, pick, {25, 50, 100, 150, 300});
    else what = WalkStep(v, wsScroll, pick, {});
    Pump();
    SCOPED_TRACE(what);
    ExpectConsistent(v);
    ExpectShowsWholeRepaint(v, "after the step");
    if (HasFatalFailure() || action == 16) return;
    const int32_t stored = v->Proc()->UndoCount() - undos;
    if (stored <= 0) return;
    // The step's undo entries give back the stack it started from, its redo the one it made.
    ExpectUndoAndRedoExact(v, stored, before, describedBefore);
  };
  Walk(v, {1u, 2u, 3u, 4u, 5u, 6u, 24u, 55u, 75u, 83u}, 80, begin, step);
}

// A random walk of a user's mouse work on layers of several kinds: presses on a layer's
// centre, corners and edge middles (its grips once selected) or anywhere, drags of a few moves
// and plain clicks, with Shift, in the move, resize and rotate modes, under zoom. A drag that
// changed the layers stores its undo entry before the change, which gives back the stream the
// drag started from, and its redo the one it made.
TEST_F(ViewTest, ARandomWalkOfLayerMouseWorkUndoesExactly) {
  TPixoranView* v = NewView(320, 240);
  v->SetLayersFastDrawing(pxfNormal);
  v->Proc()->SetAutoUndo(true);
  v->Proc()->SetUndoLimit(1000);
  v->SetLayerOptions(v->LayerOptions() + loAllowMultiSelect + loAutoUndoChangesByUser);
  const TPXMouseInteractLayers modes[] = {
      {mlMoveLayers}, {mlMoveLayers, mlResizeLayers}, {mlRotateLayers, mlMoveLayers}, {mlResizeLayers}};
  const auto begin = [&] {
    v->LayersClear(true);
    v->GetPXBitmap()->Assign(Picture(260, 180, false, 0).get());
    v->SetZoom(100);
    v->SetViewXY(0, 0);
    const TPXLayerKind kinds[] = {pxlkImage, pxlkShape, pxlkImage, pxlkText};
    for (int32_t i = 0; i < 4; ++i) {
      const int32_t at = v->LayersAdd(kinds[i], 20 + 60 * i, 25 + 30 * i, 70, 50);
      if (auto* image = dynamic_cast<TPXImageLayer*>(v->Layers(at))) {
        image->Bitmap()->Assign(Picture(70, 50, i == 2, i + 1).get());
        image->Changed(true);
      } else if (auto* text = dynamic_cast<TPXTextLayer*>(v->Layers(at))) {
        text->SetText("Walk");
      }
    }
    v->Layers(0)->SetSelectable(false);
    v->Update();
    v->Proc()->ClearAllUndo();
    v->Proc()->ClearAllRedo();
    PaintNow(v);
  };
  const auto step = [&](const TPick& pick, std::string& what) {
    if (pick(0, 9) == 0) {
      what = WalkStep(v, wsZoom, pick, {50, 100, 150});
      return;
    }
    v->SetMouseInteractLayers(modes[pick(0, int32_t(std::size(modes)) - 1)]);
    TPoint from(pick(0, v->ClientWidth() - 1), pick(0, v->ClientHeight() - 1));
    if (pick(0, 3) > 0) {
      TPXLayer* l = v->Layers(pick(1, v->LayersCount() - 1));
      const int32_t x0 = v->BitmapToClientX(l->GetPosX(), false), y0 = v->BitmapToClientY(l->GetPosY(), false);
      const int32_t x1 = v->BitmapToClientX(l->GetPosX() + l->GetWidth(), false);
      const int32_t y1 = v->BitmapToClientY(l->GetPosY() + l->GetHeight(), false);
      const int32_t xs[] = {x0, (x0 + x1) / 2, x1}, ys[] = {y0, (y0 + y1) / 2, y1};
      from = TPoint(std::clamp(xs[pick(0, 2)], 0, v->ClientWidth() - 1), std::clamp(ys[pick(0, 2)], 0, v->ClientHeight() - 1));
    }
    const TShiftState shift = pick(0, 4) == 0 ? TShiftState{ssShift} : TShiftState{};
    const int32_t moves = pick(0, 3);
    what = "press at " + std::to_string(from.X) + "," + std::to_string(from.Y) + ", " + std::to_string(moves) + " moves";
    const int32_t undos = v->Proc()->UndoCount();
    const std::string before = StreamOf(v), describedBefore = Describe(v);
    MouseMove(v, from.X, from.Y, shift);
    MouseDown(v, from.X, from.Y, mbLeft, shift);
    TPoint p = from;
    for (int32_t k = 0; k < moves; ++k) {
      p = TPoint(p.X + pick(-40, 40), p.Y + pick(-30, 30));
      MouseMove(v, p.X, p.Y, shift + TShiftState{ssLeft});
    }
    MouseUp(v, p.X, p.Y, mbLeft, shift);
    Pump();
    SCOPED_TRACE(what);
    ExpectConsistent(v);
    const int32_t stored = v->Proc()->UndoCount() - undos;
    // A drag that ends where it started may leave an entry that restores what it holds.
    if (Describe(v) == describedBefore && stored == 0) return;
    ASSERT_GT(stored, 0) << "the layers changed without an undo entry";
    ExpectUndoAndRedoExact(v, stored, before, describedBefore);
  };
  Walk(v, {1u, 2u, 3u, 4u, 5u, 6u}, 60, begin, step);
}

// Merging three or more layers converts and unturns them one by one; the picture the I/O
// component follows must not be one of the layers the merge frees (a line layer asks the
// component for its resolution when it is drawn).
TEST_F(ViewTest, MergingManyLayersLeavesTheComponentsNoFreedPicture) {
  struct Case {
    TPXLayerKind Second;
    double Turn;
  } const cases[] = {{pxlkShape, 0}, {pxlkImage, 30}, {pxlkText, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << int(c.Second) << " turned " << c.Turn);
    TPixoranView* v = NewView(200, 150);
    v->GetPXBitmap()->Assign(Picture(120, 90, false, 0).get());
    v->IO();
    v->LayersAdd(c.Second, 10, 10, 40, 30);
    v->CurrentLayer()->SetRotate(c.Turn);
    v->LayersAdd(pxlkLine, 20, 15, 60, 40);
    v->LayersMergeAll(true);
    ASSERT_EQ(v->LayersCount(), 1);
    EXPECT_EQ(v->GetPXBitmap(), dynamic_cast<TPXImageLayer*>(v->Layers(0))->Bitmap());
  }
}

// Only an image layer can be the background: a move that would bring a layer of another kind to
// the bottom changes nothing, one that brings an image layer there goes ahead.
TEST_F(ViewTest, MovingTheBackgroundUpKeepsAnImageLayerAtTheBottom) {
  struct Case {
    TPXLayerKind Second;
    int32_t Index, Target;
    bool Moves;
  } const cases[] = {{pxlkShape, 0, PXMoveTop, false},   {pxlkText, 0, PXMoveUp, false},
                     {pxlkLine, 0, 2, false},            {pxlkShape, PXLayersSelected, PXMoveTop, false},
                     {pxlkImage, 0, PXMoveUp, true},     {pxlkImage, PXLayersSelected, PXMoveTop, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << int(c.Second) << ", move " << c.Index << " to " << c.Target);
    TPixoranView* v = NewView(200, 150);
    v->SetLayerOptions(v->LayerOptions() + loAllowMultiSelect);
    v->GetPXBitmap()->Assign(Picture(120, 90, false, 0).get());
    v->LayersAdd(c.Second, 10, 10, 40, 30);
    v->LayersAdd(pxlkImage, 20, 15, 60, 40);
    TPXLayer* background = v->Layers(0);
    int32_t zero = 0;
    v->ClickSelectLayer(zero, false);  // the background alone selected and current
    v->LayersMove(c.Index, c.Target, false, false, false);
    ASSERT_NE(dynamic_cast<TPXImageLayer*>(v->Layers(0)), nullptr);
    EXPECT_EQ(v->Layers(0) != background, c.Moves);
    v->LayersClear(true);  // the background's picture is cleared: it must be one
    EXPECT_EQ(v->GetPXBitmap(), dynamic_cast<TPXImageLayer*>(v->Layers(0))->Bitmap());
  }
}

// A mask stays directly above the layer it clips: moved alone (to the bottom, down over another
// layer, or as the only selected layer) it stays where it is; its layer moved takes it along.
TEST_F(ViewTest, MovingAMaskAwayFromItsLayerChangesNothing) {
  struct Case {
    int32_t Index, Target;
    bool Moves;
  } const cases[] = {{3, 0, false}, {3, PXMoveBottom, false}, {3, PXMoveDown, false}, {3, 1, false},
                     {PXLayersSelected, PXMoveDown, false}, {2, PXMoveDown, true}, {1, PXMoveTop, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "move " << c.Index << " to " << c.Target);
    TPixoranView* v = NewView(200, 150);
    v->GetPXBitmap()->Assign(Picture(120, 90, false, 0).get());
    v->LayersAdd(pxlkText, 10, 10, 40, 30);
    v->LayersAdd(pxlkImage, 20, 15, 60, 40);
    v->LayersAdd(pxlkImage, 30, 20, 30, 20);
    TPXLayer* owner = v->Layers(2);
    TPXLayer* mask = v->Layers(3);
    mask->SetIsMask(true);
    v->DeselectAllLayers();
    mask->SetSelected(true);  // for the selected layers: the mask alone
    v->LayersMove(c.Index, c.Target, false, false, false);
    EXPECT_EQ(mask->GetIndex(), owner->GetIndex() + 1);
    EXPECT_EQ(owner->GetIndex() != 2, c.Moves);
    EXPECT_FALSE(v->Layers(0)->IsMask());
  }
}

namespace {

// A view of a picture with two image layers side by side over it, shown without the selection of
// several layers (the current layer shows its box), layer Current current.
TPixoranView* TwoLayerView(ViewTest& Test, int32_t Current) {
  TPixoranView* v = Test.NewView(200, 150);
  v->GetPXBitmap()->Assign(Picture(160, 120, false, 0).get());
  v->SetMouseInteractLayers({mlMoveLayers});
  for (int32_t i = 0; i < 2; ++i) {
    const int32_t at = v->LayersAppend(pxlkImage, 20 + 60 * i, 20, 0, 0, nullptr, false, false, false, true);
    v->Layers(at)->SetPosX(20 + 60 * i);
    v->Layers(at)->SetPosY(20);
    dynamic_cast<TPXImageLayer*>(v->Layers(at))->Bitmap()->Assign(Picture(50, 40, false, at).get());
  }
  v->SetLayerOptions(v->LayerOptions() - loAllowMultiSelect);
  v->SetLayersCurrent(Current);
  ViewTest::PaintNow(v);
  return v;
}

}  // namespace

// A removed layer leaves the window whichever layer stays current.
TEST_F(ViewTest, RemovingALayerRepaintsWhicheverLayerStaysCurrent) {
  struct Case {
    int32_t Current, Removed;
    bool MultiSelect;
  } const cases[] = {{1, 2, false}, {2, 1, false}, {0, 2, false}, {1, PXLayersSelected, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "current " << c.Current << ", removed " << c.Removed);
    TPixoranView* v = TwoLayerView(*this, c.Current);
    if (c.MultiSelect) {
      v->SetLayerOptions(v->LayerOptions() + loAllowMultiSelect);
      v->Layers(2)->SetSelected(true);
      Pump();
    }
    v->LayersRemove(c.Removed, false);
    Pump();
    ExpectShowsWholeRepaint(v, "removed");
  }
}

// Switching the selection of several layers on shows the boxes the layers' own flags ask for (none
// here: the layers were deselected when it was switched off).
TEST_F(ViewTest, SwitchingMultiSelectOnShowsTheSelectedLayersBoxes) {
  TPixoranView* v = TwoLayerView(*this, 1);
  v->SetLayerOptions(v->LayerOptions() + loAllowMultiSelect);
  Pump();
  ExpectShowsWholeRepaint(v, "multi-select on");
}

// Nothing goes between a layer and its mask: a layer of another kind than an image layer, which
// cannot become the background, goes above the background and its mask; an image layer goes
// below the background and becomes the new one.
TEST_F(ViewTest, InsertingBesideTheBackgroundsMaskKeepsTheMaskOnIt) {
  struct Case {
    int32_t At;
    TPXLayerKind Kind;
    int32_t Lands;
  } const cases[] = {{1, pxlkShape, 2}, {0, pxlkText, 2}, {1, pxlkAngle, 2}, {1, pxlkImage, 0}, {2, pxlkLine, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << int(c.Kind) << " at " << c.At);
    TPixoranView* v = NewView(200, 150);
    v->GetPXBitmap()->Assign(Picture(120, 90, false, 0).get());
    v->LayersAdd(pxlkImage, 10, 10, 40, 30);
    TPXLayer* background = v->Layers(0);
    TPXLayer* mask = v->Layers(1);
    mask->SetIsMask(true);
    v->LayersInsertAt(c.At, c.Kind, 20, 15, 60, 40);
    EXPECT_EQ(v->CurrentLayer()->Kind(), c.Kind);
    EXPECT_EQ(v->LayersCurrent(), c.Lands);
    EXPECT_EQ(mask->GetIndex(), background->GetIndex() + 1);
  }
}

// While a layer of another kind is current the view shows the background's picture: removing the
// background leaves the view and its I/O component on the new background's picture.
TEST_F(ViewTest, RemovingTheBackgroundUnderADrawnLayerTakesTheNewBackground) {
  for (const bool reselect : {true, false}) {
    SCOPED_TRACE(reselect ? "reselecting" : "not reselecting");
    TPixoranView* v = NewView(200, 150);
    v->GetPXBitmap()->Assign(Picture(120, 90, false, 0).get());
    v->IO();
    v->LayersAdd(pxlkImage, 10, 10, 40, 30);
    v->LayersAdd(pxlkShape, 20, 15, 60, 40);
    TPXBitmap* gone = v->GetPXBitmap();
    ASSERT_EQ(gone, dynamic_cast<TPXImageLayer*>(v->Layers(0))->Bitmap());
    v->LayersRemoveEx(0, false, false, false, reselect);
    if (reselect) {
      EXPECT_EQ(v->LayersCurrent(), 1);
    }
    TPXBitmap* background = dynamic_cast<TPXImageLayer*>(v->Layers(0))->Bitmap();
    if (reselect) EXPECT_EQ(v->GetPXBitmap(), background);
    else EXPECT_TRUE(v->GetPXBitmap() == nullptr || v->GetPXBitmap() == background);
    v->SetLayersCurrent(0);
    v->IO()->Params();  // the component follows a picture that is there
    PaintNow(v);
    EXPECT_EQ(v->GetPXBitmap(), background);
  }
}
