// The kind framework: the registry, a kind's record tail, property keys, Assign and
// SwapLayerContents through its hooks, and the property list of every kind.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/pxxBitmaps.h"
#include "layers/pxxLayers_angle.h"
#include "layers/pxxLayers_line.h"
#include "layers/pxxLayers_polyline.h"
#include "layers/pxxLayers_text.h"
#include "layers/pxxLayers_recordio.h"
#include "layers/pxxLayers_shape.h"
#include "platform/rtl/Classes_lists.h"
#include "tests/common/TestSupport.h"
#include "tests/layers/FakeLayerOwner.h"
#include "tests/layers/KindRecordSupport.h"
#include "tests/layers/ProbeLayerKind.h"

namespace {

// Flattens the property list into a vector, so one EXPECT_EQ compares two layers key by key, with
// the order of the lines counting as well as their values.
std::vector<std::string> PropertyLines(TPXLayer* Layer) {
  TStringList lines;
  LayerPropertiesToStrings(Layer, &lines);
  std::vector<std::string> v;
  for (int32_t i = 0; i < lines.Count(); ++i) v.push_back(lines.Strings(i));
  return v;
}

}  // namespace

TEST(LayerKinds, RegistryCreatesRegisteredKindsOnly) {
  FakeLayerOwner owner;
  EXPECT_EQ(MessageOf<Exception>([&] { NewLayerOfKind(static_cast<TPXLayerKind>(10), &owner); }),
            "Layer insertion error - Invalid Type: 10");
  ASSERT_NE(LayerKindFactory(pxlkImage), nullptr);
  EXPECT_EQ(NewLayerOfKind(pxlkImage, &owner)->Kind(), pxlkImage);
  {
    // The probe kind is registered only while this scope lives. The lookup after the block expects
    // null again, so a kind left registered would fail here rather than leak into later tests.
    TProbeKindScope scope;
    auto layer = NewLayerOfKind(kProbeKind, &owner);
    EXPECT_EQ(layer->Kind(), kProbeKind);
    EXPECT_EQ(layer->Owner(), &owner);
    EXPECT_EQ(layer->GetWidth(), 40);
  }
  EXPECT_EQ(LayerKindFactory(kProbeKind), nullptr);
}

TEST(LayerKinds, RecordTailRoundTripsAndIsChecked) {
  FakeLayerOwner owner;
  TProbeLayer a(&owner);
  a.Flag = 3;
  a.Probe = -123456;
  a.SetName("probe");
  TMemoryStream first;
  a.SaveToStream(&first, false, -2);
  // The common size covers a record with an empty name. The five-letter name adds 2 * 5 = 10
  // bytes, and the last 5 are the probe's own tail.
  EXPECT_EQ(first.Size(), LayerRecordCommonSize(PXLayerRecordVersion) + 2 * 5 + 5);  // name: 5 UTF-16 units
  EXPECT_EQ(a.RecordSize(), first.Size());

  first.SetPosition(0);
  TProbeLayer b(&owner);
  b.LoadFromStream(&first);
  // Stopping exactly at the end shows that the load consumed the name and the whole tail, which a
  // following record in the same stream would depend on.
  EXPECT_EQ(first.Position(), first.Size());
  EXPECT_EQ(b.Flag, 3);
  EXPECT_EQ(b.Probe, -123456);
  EXPECT_EQ(b.Name(), "probe");
  // Loading sets many properties, yet it must leave the layer unmodified and with no update still
  // open.
  EXPECT_FALSE(b.Modified());
  EXPECT_FALSE(b.Updating());
  TMemoryStream second;
  b.SaveToStream(&second, false, -2);
  ASSERT_EQ(second.Size(), first.Size());
  EXPECT_EQ(std::memcmp(first.Memory(), second.Memory(), static_cast<size_t>(first.Size())), 0);

  // A record whose size leaves no room for the whole tail is refused, though the stream goes on.
  int32_t shorter = static_cast<int32_t>(first.Size()) - 2;
  // The record opens with its own size as a 4-byte integer. Taking 2 off leaves room for only 3 of
  // the tail's 5 bytes. This overwrites the first stream, so it has to come after the byte
  // comparison with the second.
  std::memcpy(first.Memory(), &shorter, 4);
  first.SetPosition(0);
  TProbeLayer c(&owner);
  EXPECT_EQ(MessageOf<Exception>([&] { c.LoadFromStream(&first); }), "PXN File has been corrupted");
  // The update opened for loading must be closed on the exception path too, or the layer would
  // stay in its updating state.
  EXPECT_FALSE(c.Updating());
}

TEST(LayerKinds, PropertyListsOfAKindReadBackAlike) {
  FakeLayerOwner owner;
  TProbeLayer a(&owner);
  a.Probe = 77;
  a.SetRotate(30);
  a.SetFillColor(clRed);
  a.SoftShadow()->Radius = 2.5;
  const auto lines = PropertyLines(&a);
  // An assertion rather than an expectation, because the lines below index back from the end, and
  // size() - 2 would wrap around on a shorter list.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(), "PXLP_Width=40");
  EXPECT_EQ(lines[lines.size() - 2], "PXLP_SoftShadowColor=clBlack");
  EXPECT_EQ(lines.back(), "PXLP_Probe=77");
  for (const auto& l : lines) EXPECT_EQ(l.find("RotateCenter"), std::string::npos) << l;

  TProbeLayer b(&owner);
  TStringList list;
  LayerPropertiesToStrings(&a, &list);
  LayerPropertiesFromStrings(&b, &list);
  // The second layer starts with its defaults, so equal lists mean that every listed value of the
  // first one was parsed and set, including the probe's own key.
  EXPECT_EQ(PropertyLines(&b), lines);

  // A kind's key that does not convert changes nothing; common keys it does not write still act.
  SetLayerPropertyByKey(&b, "pxlp_probe", "abc");
  EXPECT_EQ(b.Probe, 77);
  SetLayerPropertyByKey(&b, "PXLP_RotateCenterX", "0.25");
  EXPECT_EQ(b.RotateCenterX(), 0.25);

  // Image layers write their rotation centre and their own keys last.
  TPXImageLayer image(&owner, TPXBitmap::CreateAllocated(4, 4, px24RGB));
  const auto imageLines = PropertyLines(&image);
  ASSERT_GE(imageLines.size(), 2u);
  EXPECT_NE(std::find(imageLines.begin(), imageLines.end(), "PXLP_RotateCenterX=0.5"), imageLines.end());
  // The expected number is read from the layer itself, so this checks the key's place and format
  // without fixing which filter is the default.
  EXPECT_EQ(imageLines[imageLines.size() - 2], "PXLP_ImageResampleFilter=" +
                                                    std::to_string(static_cast<int32_t>(image.ImageResampleFilter())));
  EXPECT_EQ(imageLines.back(), "PXLP_ImageUseResampleFilter=False");
}

TEST(LayerKinds, AssignAndSwapReachTheKindsContent) {
  FakeLayerOwner owner;
  TProbeLayer a(&owner), b(&owner);
  a.Flag = 1;
  a.Probe = 5;
  a.SetName("a");
  b.Probe = 9;
  b.Assign(&a);
  EXPECT_EQ(b.Probe, 5);
  EXPECT_EQ(b.Flag, 1);
  EXPECT_EQ(b.Name(), "a");

  // After Assign both layers are alike and a swap would not show. With 8 and "b" here against 5
  // and "a" there, each side must end with the other's values.
  b.Probe = 8;
  b.SetName("b");
  SwapLayerContents(&a, &b);
  EXPECT_EQ(a.Probe, 8);
  EXPECT_EQ(b.Probe, 5);
  EXPECT_EQ(a.Name(), "b");

  // Between different kinds only the common properties go across.
  TPXImageLayer image(&owner, TPXBitmap::CreateAllocated(4, 4, px24RGB));
  image.SetName("img");
  a.Assign(&image);
  EXPECT_EQ(a.Name(), "img");
  EXPECT_EQ(a.Probe, 8);
  EXPECT_EQ(MessageOf<Exception>([&] { SwapLayerContents(&a, &image); }), "Layers must be of same type");
}

// The features each drawn kind answers (bit F for feature F), by the state that decides them.
TEST(LayerKinds, FeaturesOfTheDrawnKindsFollowTheirState) {
  // Renders the layer once, then asks for features 0 to 10 and sets one bit for each that is
  // supported. Asking before the render would miss the features that depend on the label box.
  const auto features = [](TPXLayer& L) {
    std::unique_ptr<TPXBitmap> drawn;  // a line's label box comes from its last layout
    L.RenderContent(drawn, -1, -1, false, false, true, 0, 0);
    uint32_t bits = 0;
    for (uint8_t f = 0; f <= 10; ++f) bits |= L.SupportsFeature(f) ? 1u << f : 0;
    return bits;
  };
  // Builds the expected mask from feature numbers: {0, 3, 6} gives 1 + 8 + 64 = 73.
  const auto bits = [](std::initializer_list<int> F) {
    uint32_t b = 0;
    for (int f : F) b |= 1u << f;
    return b;
  };
  struct Case {
    const char* Name;
    // A factory instead of a finished layer: the table is copied from an initializer list, which a
    // unique_ptr member would not allow.
    std::function<std::unique_ptr<TPXLayer>()> Make;
    uint32_t Want;
  };
  // Returns a factory that holds its own copy of Set, since it runs long after this call has
  // ended. Set is applied after the end points, so each variation starts from the same horizontal
  // line of length 200.
  const auto line = [](std::function<void(TPXLineLayer&)> Set) {
    return [Set] {
      auto l = std::make_unique<TPXLineLayer>(nullptr);
      l->SetEndPoints(false, true, 0, 0, 200, 0);
      Set(*l);
      return std::unique_ptr<TPXLayer>(std::move(l));
    };
  };
  const Case cases[] = {
      {"bare line", line([](TPXLineLayer&) {}), bits({0, 3, 6})},
      {"line with an end label", line([](TPXLineLayer& l) { l.SetLabelText("A"); }), bits({0, 1, 2, 3, 5, 6, 7, 9})},
      {"read-only label", line([](TPXLineLayer& l) { l.SetLabelText("A"), l.SetReadOnly(true); }),
       bits({0, 1, 2, 3, 6, 7, 9})},
      {"ruler", line([](TPXLineLayer& l) { l.SetIsRuler(true); }), bits({0, 1, 2, 3, 6, 7, 9})},
      {"inline label", line([](TPXLineLayer& l) { l.SetLabelText("A"), l.SetLabelPosition(3); }),
       bits({0, 3, 5, 6, 9})},
      {"arrow at the end", line([](TPXLineLayer& l) { l.SetLineEndShape(1); }), bits({0, 1, 3, 6})},
      {"bar at the start", line([](TPXLineLayer& l) { l.SetLineStartShape(6); }), bits({0, 3, 6})},
      {"open polyline", [] { return std::unique_ptr<TPXLayer>(std::make_unique<TPXPolylineLayer>(nullptr)); },
       bits({0, 3, 6})},
      {"closed polyline",
       [] {
         auto p = std::make_unique<TPXPolylineLayer>(nullptr);
         p->SetPolylineClosed(true);
         return std::unique_ptr<TPXLayer>(std::move(p));
       },
       bits({0, 1, 2, 3, 6})},
      {"polyline of a 2:3 shape in a square",
       [] {
         auto p = std::make_unique<TPXPolylineLayer>(nullptr);
         p->SetPointsFromShape(63, true);
         return std::unique_ptr<TPXLayer>(std::move(p));
       },
       bits({0, 1, 2, 3, 6, 8})},
      {"angle", [] { return std::unique_ptr<TPXLayer>(std::make_unique<TPXAngleLayer>(nullptr)); }, bits({0, 3, 6, 9})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TPXLayer> layer = c.Make();
    EXPECT_EQ(features(*layer), c.Want);
  }
}

// Within a drawn kind, Assign copies every property the list shows and SwapLayerContents
// exchanges them all.
TEST(LayerKinds, AssignAndSwapCarryEveryPropertyOfADrawnKind) {
  FakeLayerOwner owner;
  for (TPXLayerKind kind : kDrawnLayerKinds) {
    SCOPED_TRACE(int(kind));
    std::unique_ptr<TPXLayer> source = NewLayerOfKind(kind, &owner);
    GiveKindContent(source.get());
    source->SetBounds(TRect(10, 20, 150, 90));
    if (auto* text = dynamic_cast<TPXTextLayer*>(source.get())) text->SetAutoSize(true);
    // Read only after the last setter, because bounds and auto size can both affect the box; the
    // list must describe the source as it finally stands.
    const std::vector<std::string> given = PropertyLines(source.get());
    std::unique_ptr<TPXLayer> copy = NewLayerOfKind(kind, &owner);
    const std::vector<std::string> fresh = PropertyLines(copy.get());
    // Guards the checks below: if the content equalled the defaults, they would pass even when
    // Assign copied nothing.
    ASSERT_NE(given, fresh);
    copy->Assign(source.get());
    EXPECT_EQ(PropertyLines(copy.get()), given);

    std::unique_ptr<TPXLayer> other = NewLayerOfKind(kind, &owner);
    // The other layer is still new, so the swap must move the given list to it and bring the
    // default list back. A one-way copy would fail the second check.
    SwapLayerContents(copy.get(), other.get());
    EXPECT_EQ(PropertyLines(other.get()), given);
    EXPECT_EQ(PropertyLines(copy.get()), fresh);
  }
}

// Where a 90 x 90 box shows its content: a shape with a preferred ratio in the centred part of
// that ratio; a polyline by its stored ratio only when that is locked.
TEST(LayerKinds, ContentCornersFollowEachKindsRatio) {
  struct Case {
    const char* Name;
    std::function<std::unique_ptr<TPXLayer>()> Make;
    TRect Content;
  };
  const auto shape = [](uint8_t Shape, bool Locked) {
    return [=] {
      auto s = std::make_unique<TPXShapeLayer>(nullptr);
      s->SetShape(static_cast<TPXShape>(Shape));
      s->SetAspectRatioLocked(Locked);
      return std::unique_ptr<TPXLayer>(std::move(s));
    };
  };
  const auto polyline = [](bool Locked) {
    return [=] {
      auto p = std::make_unique<TPXPolylineLayer>(nullptr);
      p->SetBounds(TRect(0, 0, 90, 90));
      p->SetPointsFromShape(63, true);  // stores the shape's 2:3
      if (Locked) {
        // Locking has to come first. It stores the ratio of the 90 x 90 box, 1:1, and would
        // overwrite a 2:3 set before it.
        p->SetAspectRatioLocked(true);  // stores the box's ratio
        p->SetStoredAspectRatio(2.0 / 3);
      }
      return std::unique_ptr<TPXLayer>(std::move(p));
    };
  };
  const Case cases[] = {
      {"shape of ratio 2:3", shape(63, false), TRect(15, 0, 75, 90)},
      {"rectangle", shape(4, false), TRect(0, 0, 90, 90)},
      {"polyline, ratio free", polyline(false), TRect(0, 0, 90, 90)},
      {"polyline, ratio locked", polyline(true), TRect(15, 0, 75, 90)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TPXLayer> layer = c.Make();
    layer->SetBounds(TRect(0, 0, 90, 90));
    std::array<TPoint, 4> corners;
    layer->GetContentCorners(corners);
    // Corners 0 and 2 are opposite, so they give the whole rectangle. For a ratio of 2:3 the
    // height of 90 allows a width of 60, and centring leaves (90 - 60) / 2 = 15 on each side: 15
    // to 75.
    EXPECT_EQ(TRect(corners[0].X, corners[0].Y, corners[2].X, corners[2].Y), c.Content);
  }
}
