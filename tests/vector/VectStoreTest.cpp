// The object store: handles, the drawing list, copies, polyline points, the bitmap pool, the
// selection and the property operations.
#include <cstring>

#include "core/pxxBitmaps.h"
#include "tests/vector/VectTestSupport.h"

namespace {

// Gives the handles in drawing order. List positions and handles part company after a removal:
// with handle 1 gone, position 1 holds handle 2.
std::vector<int32_t> ListOf(TPixoranVect* v) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < v->ObjectsCount(); ++i) out.push_back(v->GetListObject(i));
  return out;
}

// Two calls with the same arguments give separate bitmaps with equal content, which the pool test
// needs to show that sharing goes by content.
std::unique_ptr<TPXBitmap> Picture(int32_t W, int32_t H, TColor C) {
  auto b = TPXBitmap::CreateAllocated(W, H, px24RGB);
  b->Fill(static_cast<double>(C));
  return b;
}

}  // namespace

TEST_F(VectTest, HandlesAndTheirErrors) {
  // In an empty store a lookup by handle fails with its own message, unlike a bad index in a
  // filled store. The template can be reached even then.
  EXPECT_EQ(ErrorOf([&] { view_->GetObject(0); }), "Invalid Object Heap");
  EXPECT_EQ(ErrorOf([&] { view_->GetObject(PXV_NEWEST); }), "Invalid Object Heap");
  EXPECT_NE(view_->GetObject(PXV_TEMPLATE), nullptr);

  TPXVObject* t = view_->GetObject(PXV_TEMPLATE);
  t->PenWidth = 7;
  // The new object takes over the template's properties, here the pen width of 7, and the template
  // is reset in the same call. Settings meant for several objects must therefore be made again for
  // each.
  EXPECT_EQ(view_->AddNewObject(true), 0);
  EXPECT_EQ(t->PenWidth, 1) << "the template is back at its defaults";
  EXPECT_EQ(view_->GetObject(0)->PenWidth, 7);
  EXPECT_EQ(view_->GetObject(PXV_NEWEST), view_->GetObject(0));
  EXPECT_EQ(view_->GetObject(PXV_ALL), nullptr);
  EXPECT_EQ(view_->GetObject(PXV_NONE), nullptr);
  // 1 is just past the only object, and the two negative values are none of the special handles.
  // The next add still returns 1, so failed lookups use up no handle.
  for (int32_t bad : {1, -5, -9})
    EXPECT_EQ(ErrorOf([&] { view_->GetObject(bad); }), "Invalid object index") << bad;
  EXPECT_EQ(view_->AddNewObject(true), 1);
}

TEST_F(VectTest, RemovingReusesOnlyTheNewestHandle) {
  for (int i = 0; i < 3; ++i) Add(pxvkBox);
  // The name is set so that clearing the record can be seen after the removal.
  view_->SetObjName(1, "middle");
  view_->RemoveObject(1);
  EXPECT_EQ(ListOf(view_), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(view_->GetObject(1)->Name, "") << "a stale handle reaches its cleared record";
  // Handle 1 is free but not the newest, so it is not given out again; a caller still holding it
  // cannot end up on a different object.
  EXPECT_EQ(Add(pxvkBox), 3);

  view_->RemoveObject(3);
  EXPECT_EQ(Add(pxvkBox), 3) << "the newest handle is given out again";
  view_->RemoveObject(1);  // already removed: nothing happens
  EXPECT_EQ(ListOf(view_), (std::vector<int32_t>{0, 2, 3}));

  // The stale record takes part in no stream.
  TMemoryStream m;
  view_->SaveObjectsToStream(&m, PXV_ALL);
  // Saving leaves the stream at its end, so it is rewound before loading.
  m.SetPosition(0);
  ASSERT_TRUE(view_->LoadObjectsFromStreamEx(&m, false));
  // Three means that loading replaced the objects and that the removed record was not saved.
  // Adding to the old ones would give at least 6, and saving the stale record would give 4.
  EXPECT_EQ(view_->ObjectsCount(), 3);

  view_->RemoveAllObjects();
  EXPECT_EQ(ErrorOf([&] { view_->GetObject(0); }), "Invalid Object Heap");
}

TEST_F(VectTest, AddObjectOrdersBoxesAndCopiesDeeply) {
  EXPECT_EQ(Add(pxvkBox, 50, 40, 10, 5), 0);
  const TPXVObject& box = *view_->GetObject(0);
  // A box has its corners sorted, so X1 <= X2 and Y1 <= Y2. The line below keeps its points as
  // given, since sorting them would change its direction.
  EXPECT_EQ((std::vector<int32_t>{box.X1, box.Y1, box.X2, box.Y2}), (std::vector<int32_t>{10, 5, 50, 40}));
  EXPECT_EQ(Add(pxvkLine, 50, 40, 10, 5), 1);
  const TPXVObject& line = *view_->GetObject(1);
  EXPECT_EQ((std::vector<int32_t>{line.X1, line.Y1, line.X2, line.Y2}), (std::vector<int32_t>{50, 40, 10, 5}));

  // A source record with every owned block set, and run-time fields that must not travel.
  auto source = std::make_unique<TPXVObject>();
  source->Kind = pxvkText;
  source->Text = u"curved";
  source->LogFont = LOGFONT{};
  std::strcpy(source->LogFont->lfFaceName, "Liberation Sans");
  source->CurvePoints = {{0, 0.5}, {1, 0.5}};
  source->CurveCount = 2;
  source->Name = "caption";
  source->SoftShadow->Enabled = 1;
  source->SoftShadow->Radius = 7.5;
  source->UserData = {1, 2, 3};
  source->UserDataLen = 3;
  source->ScreenPoints = {{1, 1}};
  // Only the lasting properties are taken over. UserData and ScreenPoints are filled above just to
  // show that they stay behind.
  const int32_t h = view_->AddObject(*source);
  source.reset();  // freeing the source changes nothing
  const TPXVObject& r = *view_->GetObject(h);
  EXPECT_EQ(*r.Text, u"curved");
  EXPECT_STREQ(r.LogFont->lfFaceName, "Liberation Sans");
  EXPECT_EQ(r.CurveCount, 2);
  EXPECT_EQ(r.CurvePoints[1].X, 1);
  EXPECT_EQ(r.Name, "caption");
  EXPECT_EQ(r.SoftShadow->Radius, 7.5);
  EXPECT_TRUE(r.UserData.empty()) << "user data is not copied";
  EXPECT_TRUE(r.ScreenPoints.empty());

  // A memo copies its formats; a polyline its points.
  TPXVObject memo;
  memo.Kind = pxvkMemo;
  memo.Text = u"ab";
  // Two entries for the two characters of the text, both 0, and Formats holds the single entry
  // with that index.
  memo.CharFormats = std::vector<int32_t>{0, 0};
  memo.Formats = TPXCharFormatList(1);
  memo.Formats->at(0).FontHeight = -13;
  const int32_t hm = view_->AddObject(memo);
  // The source is changed after the copy. The stored height stays at -13, so the format list is a
  // separate one.
  memo.Formats->at(0).FontHeight = -99;
  EXPECT_EQ(view_->GetObject(hm)->Formats->at(0).FontHeight, -13);
  EXPECT_EQ(view_->GetObject(hm)->CharFormats->size(), 2u);
}

TEST_F(VectTest, PolylinePointsWidenTheBoxAndMapIntoIt) {
  const int32_t h = Add(pxvkPolyline);
  view_->AddPolylinePoint(h, 10, 10);
  view_->AddPolylinePoint(h, 10, 10);
  view_->AddPolylinePoint(h, 30, 20);
  view_->AddPolylinePoint(h, 20, 50);
  TPXVObject* r = view_->GetObject(h);
  EXPECT_EQ(r->PolyPointCount, 3) << "the repeated point is skipped";
  // The box is the smallest and largest coordinate of the points: x from 10 to 30 and y from 10 to
  // 50. PolyBaseRect keeps the same rectangle as the base for later scaling.
  EXPECT_EQ((std::vector<int32_t>{r->X1, r->Y1, r->X2, r->Y2}), (std::vector<int32_t>{10, 10, 30, 50}));
  EXPECT_EQ(r->PolyBaseRect, TRect(10, 10, 30, 50));

  // Moved by (100, 0) and twice as wide: x = (p - 10) * 2 + 110; (20 - 10) * 2.5 = 25 exactly,
  // halves go to the even neighbour.
  struct Case {
    int32_t X1, Y1, X2, Y2, Index;
    TPoint Want;
  } cases[] = {
      {110, 10, 150, 50, 1, {150, 20}},
      {110, 10, 150, 50, 2, {130, 50}},
      {0, 0, 50, 40, 2, {25, 40}},    // fx = 2.5, fy = 1
      {0, 0, 5, 40, 1, {5, 10}},      // fx = 0.25: (30 - 10) * 0.25 = 5
      {0, 0, 5, 40, 2, {2, 40}},      // 2.5 -> 2
      {0, 0, 15, 40, 2, {8, 40}},     // fx = 0.75: 7.5 -> 8
      {0, 0, 30, 40, 3, {-1, -1}},    // past the count
  };
  for (const Case& c : cases) {
    // Only the box is changed; the stored points and PolyBaseRect stay as they were. The factor is
    // new size over base size, so a width of 40 over 20 gives 2, and x = 20 maps to (20 - 10) * 2
    // + 110 = 130.
    r->X1 = c.X1, r->Y1 = c.Y1, r->X2 = c.X2, r->Y2 = c.Y2;
    EXPECT_EQ(view_->GetObjPolylinePoint(h, c.Index), c.Want) << c.X2 << " " << c.Index;
  }
  // A base without extent gives factor 1.
  const int32_t flat = Add(pxvkPolyline);
  view_->AddPolylinePoint(flat, 5, 5);
  view_->AddPolylinePoint(flat, 25, 5);
  TPXVObject* f = view_->GetObject(flat);
  // The base has height 0, so the taller box must not lead to a division by zero. With factor 1
  // the result is (5 - 5) * 1 + 20 = 20.
  f->Y1 = 20, f->Y2 = 60;
  EXPECT_EQ(view_->GetObjPolylinePoint(flat, 1), TPoint(25, 20));
}

TEST_F(VectTest, BitmapPoolSharesAndCopies) {
  EXPECT_EQ(view_->PoolCount(), 1) << "the template's stock picture";
  ASSERT_NE(view_->GetPoolBitmap(0), nullptr);
  EXPECT_EQ(view_->GetPoolBitmap(0)->Width(), 64);
  EXPECT_EQ(view_->GetPoolBitmap(0)->Height(), 64);

  auto red = Picture(8, 6, clRed);
  // A second bitmap with the same content as the first, so the shared slot below cannot come from
  // comparing pointers.
  auto red2 = Picture(8, 6, clRed);
  const int32_t a = Add(pxvkBitmap), b = Add(pxvkBitmap);
  view_->SetObjBitmap(a, red.get());
  view_->SetObjBitmap(b, red2.get());
  const int32_t slot = view_->GetObject(a)->BitmapIndex;
  EXPECT_EQ(view_->GetObject(b)->BitmapIndex, slot);
  // Each object that uses the slot counts once. Removing an object lowers the count, and at 0 the
  // bitmap is freed.
  EXPECT_EQ(view_->GetPoolRefCount(slot), 2);
  view_->RemoveObject(a);
  EXPECT_EQ(view_->GetPoolRefCount(slot), 1);
  view_->RemoveObject(b);
  EXPECT_EQ(view_->GetPoolBitmap(slot), nullptr) << "freed with its last user";

  // With sharing off even the same source bitmap gets one entry per object, and assigning another
  // object's index makes a copy too.
  view_->SetShareBitmaps(false);
  const int32_t c = Add(pxvkBitmap), d = Add(pxvkBitmap);
  view_->SetObjBitmap(c, red.get());
  view_->SetObjBitmap(d, red.get());
  EXPECT_NE(view_->GetObject(c)->BitmapIndex, view_->GetObject(d)->BitmapIndex);
  view_->SetObjBitmapIndex(d, view_->GetObject(c)->BitmapIndex);
  EXPECT_NE(view_->GetObject(c)->BitmapIndex, view_->GetObject(d)->BitmapIndex) << "a copy, not a share";
  view_->SetShareBitmaps(true);

  // Packing drops the free entries and renumbers the users.
  const int32_t e = Add(pxvkBitmap);
  // Its width of 3 differs from the 8 and 64 of the other pictures, so a wrong index after packing
  // would show up.
  auto blue = Picture(3, 3, clBlue);
  view_->SetObjBitmap(e, blue.get());
  // The picture of c has no other user, since d holds its own copy, so this leaves a free entry
  // for the packing to drop.
  view_->RemoveObject(c);
  const int32_t before = view_->PoolCount();
  view_->PackBitmaps();
  EXPECT_LT(view_->PoolCount(), before);
  for (int32_t i = 0; i < view_->PoolCount(); ++i) EXPECT_NE(view_->GetPoolBitmap(i), nullptr);
  // The index is read from the object after packing. One remembered from before may point to
  // another entry or past the end.
  EXPECT_EQ(view_->GetPoolBitmap(view_->GetObject(e)->BitmapIndex)->Width(), 3);
  EXPECT_EQ(view_->GetPoolBitmap(view_->GetObject(PXV_TEMPLATE)->BitmapIndex)->Width(), 64);

  view_->RemoveAllObjects();
  // Only the template's stock picture remains, and the template refers to it at slot 0 again.
  EXPECT_EQ(view_->PoolCount(), 1);
  EXPECT_EQ(view_->GetObject(PXV_TEMPLATE)->BitmapIndex, 0);
  EXPECT_EQ(view_->GetPoolBitmap(0)->Width(), 64);
}

TEST_F(VectTest, SelectionFollowsStylesAndGroups) {
  int32_t events = 0;
  view_->SetOnSelectObject(TNotifyEvent([&](TObject*) { ++events; }));
  const int32_t a = Add(pxvkBox), b = Add(pxvkBox), c = Add(pxvkBox), hidden = Add(pxvkBox);
  // a and c form group 4, while b and hidden are not put in it.
  view_->GetObject(a)->GroupIndex = 4;
  view_->GetObject(c)->GroupIndex = 4;
  view_->GetObject(hidden)->Style -= pxvsSelectable;

  view_->AddSelObject(hidden, true);
  EXPECT_FALSE(view_->IsSelObject(hidden));
  view_->AddSelObject(a, true);
  EXPECT_TRUE(view_->IsSelObject(c)) << "the group comes along";
  EXPECT_FALSE(view_->IsSelObject(b));

  // The selecting above raised events too, so the counter restarts before the check that an empty
  // change raises none.
  events = 0;
  view_->UnSelObjectEx(b, false);
  EXPECT_EQ(events, 0) << "nothing changed";
  view_->UnSelObject(a);
  EXPECT_FALSE(view_->IsSelObject(c));
  EXPECT_GT(events, 0);

  // Selecting twice keeps one entry, so removing the selection meets each object once.
  view_->SelectObjectNoEvent(b, false);
  // Here the group does not come along: b and a make 2, and c, which is in a's group, stays out.
  view_->SelectObjectNoEvent(b, false);
  view_->SelectObjectNoEvent(PXV_NEWEST, false);  // hidden: not selectable
  view_->SelectObjectNoEvent(a, false);
  EXPECT_EQ(view_->SelObjectsCount(), 2);
  // The count is taken just before the removal to show that removing two objects costs one
  // repaint, not one for each.
  const int32_t repaints = view_->RepaintCount();
  view_->RemoveObject(PXV_SELECTED);
  // c is in the same group as the removed a but was not selected, so it stays.
  EXPECT_EQ(ListOf(view_), (std::vector<int32_t>{c, hidden}));
  EXPECT_EQ(view_->SelObjectsCount(), 0);
  EXPECT_EQ(view_->RepaintCount(), repaints + 1);

  view_->RemoveObject(PXV_SELECTED);  // nothing selected: nothing removed, one repaint
  EXPECT_EQ(view_->ObjectsCount(), 2);
}

TEST_F(VectTest, PropertyOperations) {
  const int32_t m = Add(pxvkMemo);
  TPXVObject* r = view_->GetObject(m);
  r->CharFormats = std::vector<int32_t>{0};
  r->Formats = TPXCharFormatList(1);
  // A CR LF pair becomes one LF and the lone CR at the end is dropped. The character formats go as
  // well, because they belonged to the old text.
  view_->SetObjText(m, u"a\r\nb\r");
  r = view_->GetObject(m);
  EXPECT_EQ(*r->Text, u"a\nb");
  EXPECT_FALSE(r->CharFormats.has_value());
  EXPECT_FALSE(r->Formats.has_value());

  const int32_t t = Add(pxvkBox);
  // Changing the kind also supplies what the new kind needs: an empty text and a default font,
  // which a box does without.
  view_->SetObjKind(t, pxvkText);
  r = view_->GetObject(t);
  ASSERT_TRUE(r->Text.has_value());
  EXPECT_TRUE(r->Text->empty());
  ASSERT_TRUE(r->LogFont.has_value());
  EXPECT_STREQ(r->LogFont->lfFaceName, "Arial");

  view_->SetObjFontName(t, std::string(40, 'x'));
  // A face name keeps at most 31 characters, so 9 of the 40 are cut off.
  EXPECT_EQ(std::string(view_->GetObject(t)->LogFont->lfFaceName), std::string(31, 'x'));
  view_->SetObjFontName(t, std::string(30, 'x') + "\xC3\xA9\xC3\xA9");  // 32 characters
  // The limit counts characters, not bytes. The 30 letters and one two-byte character make 31
  // characters in 32 bytes; a cut after 31 bytes would split that character.
  EXPECT_EQ(std::string(view_->GetObject(t)->LogFont->lfFaceName), std::string(30, 'x') + "\xC3\xA9");

  view_->SetObjFontStyles(t, {TFontStyle::fsBold, TFontStyle::fsUnderline});
  EXPECT_EQ(view_->GetObject(t)->LogFont->lfWeight, 700);
  EXPECT_EQ(view_->GetObjFontStyles(t), (TFontStyles{TFontStyle::fsBold, TFontStyle::fsUnderline}));

  // Three points are required. The size is checked before anything is stored, so the old points
  // survive the error.
  EXPECT_EQ(ErrorOf([&] { view_->SetObjAnglePoints(t, {{0, 0}, {5, 5}}); }), "Invalid Points array size");
  EXPECT_EQ(view_->GetObject(t)->AnglePoints[1], TPoint(50, 0)) << "unchanged";
  view_->SetObjAnglePoints(t, {{10, 20}, {40, 5}, {30, 60}});
  r = view_->GetObject(t);
  // The box follows the points: x is the range of 10, 40 and 30, and y the range of 20, 5 and 60.
  EXPECT_EQ(TRect(r->X1, r->Y1, r->X2, r->Y2), TRect(10, 5, 40, 60));
}
