// The I/O parameters: defaults and their sources, the linked setters, the full copy, metadata
// clearing, thumbnail preparation, the description texts, and a bitmap carrying parameters.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/pxicc.h"
#include "core/pxsettings.h"
#include "core/pxxBitmaps.h"
#include "io/pixoranio_registry.h"
#include "io/pxioparams.h"

namespace {

// Stands in for the I/O component that owns a record.
class FakeOwnerIO : public TObject, public IPXParamsOwnerIO {
 public:
  // Throw is tested before Bitmap is handed out, so a test can switch the same owner from
  // answering to failing without building another record.
  TPXBitmap* ParamsBitmap() override {
    if (Throw) throw EPXException("no bitmap");
    return Bitmap;
  }
  // Counts the notices without recording a value, so a test can ask whether one arrived without
  // fixing how many a single DPI change sends.
  void ParamsDpiChanged() override { ++DpiChanges; }
  TPXBitmap* Bitmap = nullptr;
  bool Throw = false;
  int DpiChanges = 0;
};

// RegisterBitmapParams runs again before each test of the fixture, so it has to tolerate repeated
// calls within one process.
class Params : public ::testing::Test {
 protected:
  void SetUp() override { RegisterBitmapParams(); }
};

}  // namespace

// Builds records with no owner, a foreign owner, an I/O owner and a bitmap owner, and checks where
// size and resolution come from, both at construction and after ResetToDefaults.
TEST_F(Params, DpiFromSettingsUnlessOwnedByABitmap) {
  TIOParams none;
  EXPECT_EQ(none.DpiX, 300);
  EXPECT_EQ(none.DpiY, 300);
  EXPECT_EQ(none.Owner(), nullptr);

  TObject other;
  TIOParams foreign(&other);  // an owner of another class is kept as none
  EXPECT_EQ(foreign.Owner(), nullptr);

  // io and bmp are declared before the records that refer to them. Locals are destroyed in reverse
  // order, so the owners outlive their records.
  FakeOwnerIO io;
  TPXBitmap bmp;
  bmp.Allocate(40, 30, px24RGB);
  io.Bitmap = &bmp;
  TIOParams ioOwned(&io);
  EXPECT_EQ(ioOwned.GetOwnerIO(), &io);
  EXPECT_EQ(ioOwned.Width, 40);
  EXPECT_EQ(ioOwned.Height, 30);
  ioOwned.SetDpiX(72);
  EXPECT_GT(io.DpiChanges, 0);
  // With an I/O owner the reset drops the 72 set above and takes 300 again. The bitmap owner
  // further down behaves the other way.
  ioOwned.ResetToDefaults();
  EXPECT_EQ(ioOwned.DpiX, 300);
  io.Throw = true;  // an owner that cannot answer leaves 0 x 0
  // The exception from ParamsBitmap has to be caught inside ResetToDefaults. Nothing here catches
  // it, so one that escaped would fail the test.
  ioOwned.ResetToDefaults();
  EXPECT_EQ(ioOwned.Width, 0);
  EXPECT_EQ(ioOwned.Height, 0);

  // A record owned by a bitmap keeps 72 and 96 through the reset instead of going back to 300, and
  // EXIF_XResolution has to show the same 72.
  TIOParams bmpOwned(&bmp);
  EXPECT_EQ(bmpOwned.Width, 40);
  bmpOwned.SetDpiX(72);
  bmpOwned.SetDpiY(96);
  bmpOwned.ResetToDefaults();
  EXPECT_EQ(bmpOwned.DpiX, 72);
  EXPECT_EQ(bmpOwned.DpiY, 96);
  EXPECT_EQ(bmpOwned.EXIF_XResolution, 72);
}

// Compares a fresh record with literal defaults, then changes the shared settings and builds a
// second one. Values that mean "not set" lie outside the useful range: -1 for page and tile
// numbers, where 0 is a real index, and -1000 for EXIF brightness, which can itself be negative.
TEST_F(Params, Defaults) {
  TIOParams p;
  EXPECT_EQ(p.JPEG_Quality, 80);
  EXPECT_EQ(p.PNG_Compression, 5);
  EXPECT_EQ(p.GIF_Version, "GIF89a");
  EXPECT_EQ(p.TIFF_SubIndex, -1);
  EXPECT_EQ(p.TIFF_GetTile, -1);
  EXPECT_EQ(p.TIFF_PageNumber, -1);
  EXPECT_EQ(p.PS_Title, "No Title");
  EXPECT_EQ(p.ICO_BitCounts[0], 8);
  for (int i = 1; i < 16; ++i) EXPECT_EQ(p.ICO_BitCounts[i], 0);
  EXPECT_EQ(p.BitsPerSample, 8);
  EXPECT_EQ(p.SamplesPerPixel, 3);
  EXPECT_TRUE(p.ReadMetadata);
  EXPECT_FALSE(p.BMP_IgnoreAlpha);
  EXPECT_EQ(p.ICO_Background.r, 255);
  EXPECT_EQ(p.GIF_Disposal, 2);
  EXPECT_DOUBLE_EQ(p.J2000_Rate, 0.95);
  EXPECT_DOUBLE_EQ(p.DICOM_RangeValues[1], 1.0);
  EXPECT_EQ(p.SVG_ImageFileType, 8);
  EXPECT_EQ(p.Layers_HeaderValueA, -1);
  EXPECT_DOUBLE_EQ(p.EXIF_BrightnessValue, -1000);
  EXPECT_EQ(p.EXIF_SubjectArea[3], -1);
  // The value changes from day to day, so a lower bound is all that can be checked.
  EXPECT_GT(p.TGA_Date, 40000.0);  // today
  EXPECT_TRUE(p.Dictionary.IsEmpty());
  // These accessors just look and may return null. GetInputICCProfile, GetDicomTags and
  // GetImagingAnnot create the holder when there is none, so a test for presence has to go through
  // the accessors.
  EXPECT_EQ(p.InputICC(), nullptr);
  EXPECT_EQ(p.DICOM_Tags(), nullptr);
  EXPECT_EQ(p.ImagingAnnot(), nullptr);

  // The settings' I/O defaults reach new records.
  TIOParamDefaults& d = *GlobalSettingsInstance()->FIOParamDefaults;
  // The settings object is shared by the whole process. A quality of 91 left behind would reach
  // records built by later tests, and the first half of this one expects 80.
  const int32_t savedQuality = d.JpegQuality;
  d.JpegQuality = 91;
  d.AutoRotate = 1;
  d.PsdLoadLayers = 1;
  TIOParams q;
  // The settings go back as soon as q exists and before the checks. q must therefore have taken
  // its values at construction and not look them up when read.
  d.JpegQuality = savedQuality;
  d.AutoRotate = 0;
  d.PsdLoadLayers = 0;
  // One quality setting feeds the JPEG, TIFF and DICOM fields, and one AutoRotate setting feeds
  // three flags.
  EXPECT_EQ(q.JPEG_Quality, 91);
  EXPECT_EQ(q.TIFF_JPEGQuality, 91);
  EXPECT_EQ(q.DICOM_JPEGQuality, 91);
  EXPECT_TRUE(q.AutoRotate && q.TIFF_AutoRotate && q.JPEG_AutoRotate);
  EXPECT_TRUE(q.PSD_LoadLayers);
}

// Each of the two setters writes both orientation fields. They differ just in their defaults, 1
// for TIFF and 0 for EXIF, so the reset starts from 3 to show that neither keeps the old value.
TEST_F(Params, OrientationPair) {
  TIOParams p;
  p.SetExifOrientation(3);
  p.ResetToDefaults();
  EXPECT_EQ(p.TIFF_Orientation, 1);
  EXPECT_EQ(p.EXIF_Orientation, 0);
  p.SetExifOrientation(6);
  EXPECT_EQ(p.TIFF_Orientation, 6);
  EXPECT_EQ(p.EXIF_Orientation, 6);
  p.SetTiffOrientation(8);
  EXPECT_EQ(p.EXIF_Orientation, 8);
}

// The general setters pass one value on to the fields of the single formats. Code that writes such
// a field directly skips this and leaves the group out of step.
TEST_F(Params, IndexAndCountSetters) {
  TIOParams p;
  p.SetImageIndex(3);
  for (int v : {p.ImageIndex, p.TIFF_ImageIndex, p.DCX_ImageIndex, p.GIF_ImageIndex, p.ICO_ImageIndex,
                p.CUR_ImageIndex})
    EXPECT_EQ(v, 3);
  p.SetImageCount(9);
  for (int v : {p.ImageCount, p.TIFF_ImageCount, p.AVI_FrameCount, p.GIF_ImageCount, p.Media_FrameCount})
    EXPECT_EQ(v, 9);
  p.SetGetThumbnail(true);
  EXPECT_TRUE(p.JPEG_GetThumbnail && p.RAW_GetExifThumbnail && p.Layers_GetThumbnail);
  // The link is not symmetric: switching the JPEG flag off clears the general flag too, but the
  // RAW flag that SetGetThumbnail switched on stays on.
  p.SetJpegGetThumbnail(false);
  EXPECT_FALSE(p.GetThumbnail || p.JPEG_GetThumbnail);
  EXPECT_TRUE(p.RAW_GetExifThumbnail);
  // A fresh record has 3 samples of 8 bits, so the fall to 1 sample shows that the pixel format
  // was applied.
  p.SetColorsFromPixelFormat(px8g);
  EXPECT_EQ(p.BitsPerSample, 8);
  EXPECT_EQ(p.SamplesPerPixel, 1);
  EXPECT_EQ(p.JPEG_ColorSpace, 1);
}

// The EXIF setters also keep the list of tags present. A real value adds the setter's tag number
// to EXIF_Tags, and the field's unset value takes it out again. The table pairs each tag with its
// setter and that unset value.
TEST_F(Params, ExifSettersMarkTheirTag) {
  // The unset value depends on the field: -1000 for brightness, exposure bias and maximum
  // aperture, 0 for compressed bits per pixel and the pixel dimensions, and -1 for the rest.
  // Passing the wrong one would store it as a real value.
  struct Case {
    int32_t tag;
    std::function<void(TIOParams&, double)> set;
    double unset;
  };
  using P = TIOParams;
  // The two lambdas wrap int32_t and double setters in one call shape, so both fit the same table.
  // The cast cuts off fractions, which changes nothing for the whole numbers used here.
  auto i = [](void (P::*f)(int32_t)) { return [f](P& p, double v) { (p.*f)(static_cast<int32_t>(v)); }; };
  auto d = [](void (P::*f)(double)) { return [f](P& p, double v) { (p.*f)(v); }; };
  const std::vector<Case> cases = {
      {33434, d(&P::SetExifExposureTime), -1},          {33437, d(&P::SetExifFNumber), -1},
      {37377, d(&P::SetExifShutterSpeedValue), -1},     {37378, d(&P::SetExifApertureValue), -1},
      {37382, d(&P::SetExifSubjectDistance), -1},       {37386, d(&P::SetExifFocalLength), -1},
      {41486, d(&P::SetExifFocalPlaneXResolution), -1}, {41487, d(&P::SetExifFocalPlaneYResolution), -1},
      {41493, d(&P::SetExifExposureIndex), -1},         {37379, d(&P::SetExifBrightnessValue), -1000},
      {37380, d(&P::SetExifExposureBiasValue), -1000},  {37381, d(&P::SetExifMaxApertureValue), -1000},
      {37122, d(&P::SetExifCompressedBitsPerPixel), 0}, {34850, i(&P::SetExifExposureProgram), -1},
      {37383, i(&P::SetExifMeteringMode), -1},          {37384, i(&P::SetExifLightSource), -1},
      {37385, i(&P::SetExifFlash), -1},                 {40961, i(&P::SetExifColorSpace), -1},
      {41488, i(&P::SetExifFocalPlaneResolutionUnit), -1}, {41495, i(&P::SetExifSensingMethod), -1},
      {41728, i(&P::SetExifFileSource), -1},            {41729, i(&P::SetExifSceneType), -1},
      {40962, i(&P::SetExifPixelXDimension), 0},        {40963, i(&P::SetExifPixelYDimension), 0},
  };
  // One record serves all rows, since each row ends by removing the tag it added.
  TIOParams p;
  for (const Case& c : cases) {
    c.set(p, 5);
    EXPECT_TRUE(p.IsExifTagMarked(c.tag)) << c.tag;
    c.set(p, 6);  // marked once
    EXPECT_EQ(std::count(p.EXIF_Tags().begin(), p.EXIF_Tags().end(), c.tag), 1) << c.tag;
    c.set(p, c.unset);
    EXPECT_FALSE(p.IsExifTagMarked(c.tag)) << c.tag;
  }
  // The reset needs something to undo: both the list entry and the value have to go, the value
  // back to -1 and not to 0.
  p.SetExifFlash(1);
  p.ResetExif();
  EXPECT_TRUE(p.EXIF_Tags().empty());
  EXPECT_EQ(p.EXIF_Flash, -1);
}

// Minutes and seconds of 60 or more are carried upwards. 10 degrees 90 minutes becomes 11 degrees
// 30 minutes, and 2 degrees 3600 seconds becomes 3 degrees, because 3600 seconds are 60 minutes
// and those are one degree. The references N and W stay as they were.
TEST_F(Params, NormalizeGps) {
  TIOParams p;
  p.EXIF_GPSLatitudeRef = "N";
  p.EXIF_GPSLatitude = {10, 90, 0};
  p.EXIF_GPSDestLongitudeRef = "W";
  p.EXIF_GPSDestLongitude = {2, 0, 3600};
  p.NormalizeGps();
  EXPECT_EQ(p.EXIF_GPSLatitudeRef, "N");
  EXPECT_DOUBLE_EQ(p.EXIF_GPSLatitude[0], 11);
  EXPECT_DOUBLE_EQ(p.EXIF_GPSLatitude[1], 30);
  EXPECT_NEAR(p.EXIF_GPSLatitude[2], 0, 1e-6);
  EXPECT_EQ(p.EXIF_GPSDestLongitudeRef, "W");
  EXPECT_DOUBLE_EQ(p.EXIF_GPSDestLongitude[0], 3);
  // A pair the file did not hold stays without a reference (the writer leaves it out); a value
  // without its reference is taken by its sign.
  EXPECT_EQ(p.EXIF_GPSLongitudeRef, "");
  EXPECT_EQ(p.EXIF_GPSDestLatitudeRef, "");
  // The second call works on a record that is already normalized. One second is positive and so
  // gives E, while the destination latitude, still all zero, again gets no reference.
  p.EXIF_GPSLongitude = {0, 0, 1};
  p.NormalizeGps();
  EXPECT_EQ(p.EXIF_GPSLongitudeRef, "E");
  EXPECT_EQ(p.EXIF_GPSDestLatitudeRef, "");
}

// DpiX is a whole number and EXIF_XResolution is not, so the EXIF setter rounds for the first and
// keeps the fraction in the second. 72.5 lies midway between 72 and 73 and goes to the even one.
// SetDpiY works in the other direction and writes the EXIF value as well.
TEST_F(Params, ExifResolutionMirrorsDpi) {
  TIOParams p;
  p.SetExifXResolution(72.5);
  EXPECT_EQ(p.DpiX, 72);  // half to even
  EXPECT_DOUBLE_EQ(p.EXIF_XResolution, 72.5);
  p.SetDpiY(150);
  EXPECT_DOUBLE_EQ(p.EXIF_YResolution, 150);
}

// Fills one field or holder of nearly every kind, copies the record over one that already has a
// holder of its own, and then copies a plain record over the result to see the holders go away.
TEST_F(Params, AssignCopiesEverythingAndKeepsIndexesTogether) {
  TIOParams src;
  // Writing the fields directly bypasses SetImageIndex and gives the formats five different
  // indexes, so the copy shows which one is passed on to the others.
  src.TIFF_ImageIndex = 1;
  src.GIF_ImageIndex = 2;
  src.DCX_ImageIndex = 3;
  src.ICO_ImageIndex = 4;
  src.CUR_ImageIndex = 5;
  // The counts disagree in the same way: after the copy the 7 from AVI stands in the TIFF field
  // too, in place of 2.
  src.TIFF_ImageCount = 2;
  src.AVI_FrameCount = 7;
  src.SetDpiX(150);
  src.SetDpiY(200);
  src.JPEG_Quality = 33;
  src.PNG_TextKeys = {"Title"};
  src.TIFF_PhotoshopResources = {1, 2, 3};
  src.WIC_CodecInfo.Author = "me";
  const TRGB pal[2] = {{1, 2, 3}, {4, 5, 6}};
  src.SetColorMap(pal, 2);
  src.Dictionary.InsertString("k", "v");
  src.JPEG_Markers.AddMarker(PX_JPEG_COM, "hi", 2);
  src.IPTC_Info.AddItem(2, 5, 2, "t1");
  // Cleared after the item is added, so the check on dst shows that copying the items leaves no
  // changed mark behind.
  src.IPTC_Info.SetUserChanged(false);
  src.GetDicomTags()->AddTag(0x0010, 0x0010, nullptr, 4, "Doe^", 15);
  src.GetImagingAnnot()->AddObject(std::make_unique<TPXImagingObject>());
  src.GetInputICCProfile()->LoadSRGB();
  // The 15 bytes are the 12 of the leading mark and 3 of content.
  src.PixoranAnnot.LoadFromBuffer("PIXORANANNOTxyz", 15);
  src.SetExifOrientation(6);
  src.EXIF_Make = "Cam";
  src.SetExifFNumber(2.8);
  src.EXIF_GPSDestLongitudeRef = "E";
  src.EXIF_MakerNote.SetRawData("note", 4);
  src.CreateExifThumbnail()->Allocate(8, 6, px24RGB);
  src.EXIF_SubjectArea = {1, 2, 3, 4};

  TIOParams dst;
  dst.GetOutputICCProfile();  // freed: the source has none
  dst.Assign(&src);
  for (int v : {dst.ImageIndex, dst.TIFF_ImageIndex, dst.DCX_ImageIndex, dst.GIF_ImageIndex, dst.ICO_ImageIndex,
                dst.CUR_ImageIndex})
    EXPECT_EQ(v, 5);  // the cursor index wins
  for (int v : {dst.ImageCount, dst.TIFF_ImageCount, dst.GIF_ImageCount, dst.Media_FrameCount}) EXPECT_EQ(v, 7);
  EXPECT_EQ(dst.DpiX, 150);
  EXPECT_EQ(dst.DpiY, 200);
  EXPECT_EQ(dst.JPEG_Quality, 33);
  EXPECT_EQ(dst.PNG_TextKeys, src.PNG_TextKeys);
  EXPECT_EQ(dst.TIFF_PhotoshopResources, src.TIFF_PhotoshopResources);
  EXPECT_EQ(dst.WIC_CodecInfo.Author, "me");
  ASSERT_EQ(dst.ColorMapCount, 2);
  EXPECT_EQ(dst.ColorMap[1].r, 6);
  EXPECT_EQ(dst.Dictionary.GetString("k"), "v");
  EXPECT_EQ(dst.JPEG_Markers.GetCount(), 1);
  EXPECT_EQ(dst.IPTC_Info.GetCount(), 1);
  EXPECT_FALSE(dst.IPTC_Info.UserChanged());
  ASSERT_NE(dst.DICOM_Tags(), nullptr);
  EXPECT_EQ(dst.DICOM_Tags()->GetTagTextOf(0x0010, 0x0010), "Doe^");
  ASSERT_NE(dst.ImagingAnnot(), nullptr);
  EXPECT_EQ(dst.ImagingAnnot()->GetCount(), 1);
  // The parent must be the receiving record. A parent copied along with the content would still
  // point at src.
  EXPECT_EQ(dst.ImagingAnnot()->Parent, &dst);
  ASSERT_NE(dst.InputICC(), nullptr);
  EXPECT_EQ(dst.InputICC()->ProfileSize(), src.InputICC()->ProfileSize());
  EXPECT_EQ(dst.OutputICC(), nullptr);
  EXPECT_FALSE(dst.PixoranAnnot.IsEmpty());
  EXPECT_EQ(dst.TIFF_Orientation, 6);
  EXPECT_EQ(dst.EXIF_Orientation, 6);
  EXPECT_EQ(dst.EXIF_Make, "Cam");
  EXPECT_TRUE(dst.IsExifTagMarked(33437));
  EXPECT_EQ(dst.EXIF_GPSDestLongitudeRef, "E");
  EXPECT_EQ(dst.EXIF_MakerNote.RawLength(), 4);
  ASSERT_NE(dst.EXIF_Thumbnail(), nullptr);
  // The thumbnail is copied as a bitmap of its own: another address, the same width.
  EXPECT_NE(dst.EXIF_Thumbnail(), src.EXIF_Thumbnail());
  EXPECT_EQ(dst.EXIF_Thumbnail()->Width(), 8);
  EXPECT_EQ(dst.EXIF_SubjectArea[3], 4);

  // Holders the source lacks are freed.
  TIOParams plain;
  dst.Assign(&plain);
  EXPECT_EQ(dst.DICOM_Tags(), nullptr);
  EXPECT_EQ(dst.ImagingAnnot(), nullptr);
  EXPECT_EQ(dst.InputICC(), nullptr);
  EXPECT_EQ(dst.EXIF_Thumbnail(), nullptr);
  EXPECT_EQ(dst.DpiX, 300);  // a fresh record's resolution survives the EXIF copy
  // The plain record holds 1 for TIFF and 0 for EXIF, so the copy must not let the EXIF value
  // overwrite the TIFF one.
  EXPECT_EQ(dst.TIFF_Orientation, 1);
}

// The dictionary is copied by content, also over a record that held other entries, and over one
// that held the same shape (copied in place).
TEST_F(Params, AssignCopiesTheDictionaryByContent) {
  // Turns a dictionary into text. The end of the test compares just the lengths of two such texts,
  // which does not depend on the order of the entries.
  auto json = [](TPXDictionary& d) {
    std::string t;
    d.Dump(0, t);
    return t;
  };
  TIOParams src;
  // SetXmpInfo also parses the packet into a nested dictionary under the key XMP. Together with n
  // and l this gives the source the three entries counted below.
  src.SetXmpInfo("<a><b>1</b><c>two</c></a>");
  src.Dictionary.InsertInteger("n", 7);
  // The list is created as the owner of its items, so it frees the value added with new, and the
  // move hands the list itself to the dictionary.
  auto list = std::make_unique<TObjectList>(true);
  list->Add(new TPXDictionaryValueWideString("x"));
  src.Dictionary.InsertList("l", std::move(list));

  TIOParams dst;
  // Sets up three conflicts for the copy: a key the source lacks, a key holding another kind of
  // value, and a nested dictionary with an entry that is out of date.
  dst.Dictionary.InsertString("gone", "y");
  dst.Dictionary.InsertString("n", "text");  // another kind under the same key
  auto nested = std::make_unique<TPXDictionary>();
  nested->InsertString("old", "1");
  dst.Dictionary.InsertDictionary("XMP", std::move(nested));
  dst.Assign(&src);
  EXPECT_FALSE(dst.Dictionary.ContainsKey("gone"));
  EXPECT_EQ(dst.Dictionary.GetString("n"), "7");
  // The second argument extends the search to nested dictionaries. It is needed for b and c below,
  // which lie inside the XMP entry.
  EXPECT_FALSE(dst.Dictionary.ContainsKey("old", true));
  EXPECT_EQ(dst.Dictionary.GetString("b", true), "1");
  EXPECT_EQ(dst.Dictionary.GetString("c", true), "two");
  ASSERT_NE(dynamic_cast<TObjectList*>(dst.Dictionary.GetValue("l")), nullptr);
  EXPECT_EQ(dst.Dictionary.Count(), 3);

  // Same shape: the values follow the source, nothing stale stays.
  src.SetXmpInfo("<a><b>3</b><c>four</c></a>");
  dst.Assign(&src);
  EXPECT_EQ(dst.Dictionary.GetString("b", true), "3");
  EXPECT_EQ(dst.Dictionary.GetString("c", true), "four");
  // A copy of the copy must dump to the same length as the first source, so an entry left over
  // from an earlier Assign would show up here.
  TIOParams again;
  again.Assign(&dst);
  EXPECT_EQ(json(again.Dictionary).size(), json(src.Dictionary).size());
}

// The options for writing travel, while FileName and ImageIndex, which belong to the picture at
// hand, keep their defaults. The EXIF orientation arrives together with its TIFF partner.
TEST_F(Params, AssignSaveOptionsCopiesWriterFieldsOnly) {
  TIOParams src;
  src.JPEG_Quality = 40;
  src.TIFF_Compression = 5;
  src.SetTiffOrientation(3);
  src.FileName = "a.jpg";
  src.SetImageIndex(4);
  TIOParams dst;
  dst.AssignSaveOptions(&src);
  EXPECT_EQ(dst.JPEG_Quality, 40);
  EXPECT_EQ(dst.TIFF_Compression, 5);
  EXPECT_EQ(dst.EXIF_Orientation, 3);
  EXPECT_EQ(dst.FileName, "");
  EXPECT_EQ(dst.ImageIndex, 0);
}

TEST_F(Params, ClearMetadata) {
  // Puts something into each kind of metadata that is checked below. The two APP2 markers stand at
  // positions 1 and 3 with another marker between them, so a removal that skips a neighbour after
  // deleting would be noticed.
  auto fill = [](TIOParams& p) {
    p.JPEG_Markers.AddMarker(PX_JPEG_APP1, "Exif\0\0", 6);
    p.JPEG_Markers.AddMarker(PX_JPEG_APP2, "ICC_PROFILE", 11);
    p.JPEG_Markers.AddMarker(PX_JPEG_APP13, "x", 1);
    p.JPEG_Markers.AddMarker(PX_JPEG_APP2, "ICC_PROFILE", 11);
    p.IPTC_Info.AddItem(2, 5, 1, "t");
    p.GetImagingAnnot();
    p.PixoranAnnot.LoadFromBuffer("PIXORANANNOTxyz", 15);
    p.SetExifFlash(1);
    p.GetDicomTags()->AddTag(8, 8, nullptr, 2, "ab", 3);
    p.DICOM_RangeValues = {5, 5, 5, 5};
    p.GIF_Comments = {"c"};
    p.TIFF_PageName = "page";
    p.SetXmpInfo("<x>1</x>");
    p.GetInputICCProfile();
  };
  TIOParams p;
  fill(p);
  // Clearing the markers alone spares APP2, which carries the ICC profile: four markers go in and
  // two remain. They go once pxcmInputProfile joins the mask in the next call.
  p.ClearMetadata(pxcmMarkers);
  ASSERT_EQ(p.JPEG_Markers.GetCount(), 2);
  EXPECT_EQ(p.JPEG_Markers.GetMarkerType(0), PX_JPEG_APP2);
  EXPECT_EQ(p.JPEG_Markers.GetMarkerType(1), PX_JPEG_APP2);
  EXPECT_EQ(p.IPTC_Info.GetCount(), 1);
  EXPECT_NE(p.InputICC(), nullptr);

  p.ClearMetadata(pxcmMarkers | pxcmInputProfile);
  EXPECT_EQ(p.JPEG_Markers.GetCount(), 0);
  EXPECT_EQ(p.InputICC(), nullptr);

  TIOParams q;
  fill(q);
  // A mask of 0 means everything, not nothing. Even the input profile goes, without its own flag.
  q.ClearMetadata(0);
  EXPECT_EQ(q.JPEG_Markers.GetCount(), 0);
  EXPECT_EQ(q.IPTC_Info.GetCount(), 0);
  EXPECT_EQ(q.ImagingAnnot(), nullptr);
  EXPECT_TRUE(q.PixoranAnnot.IsEmpty());
  EXPECT_FALSE(q.IsExifTagMarked(37385));
  EXPECT_EQ(q.DICOM_Tags(), nullptr);
  // The range values go back to their defaults and not to zero: index 1 held 5 and is 1.0 again.
  EXPECT_DOUBLE_EQ(q.DICOM_RangeValues[1], 1.0);
  EXPECT_TRUE(q.GIF_Comments.empty());
  EXPECT_EQ(q.TIFF_PageName, "");
  EXPECT_EQ(q.XMP_Info, "");
  EXPECT_FALSE(q.Dictionary.ContainsKey("XMP"));
  EXPECT_EQ(q.InputICC(), nullptr);
}

// EXIF and XMP both travel in APP1, so the marker type cannot decide and the leading bytes must.
// One call takes out a single Exif marker: of the three, the 28 byte XMP marker and one Exif
// marker remain.
TEST_F(Params, ResetExifDropsOnlyTheExifMarker) {
  TIOParams p;
  p.JPEG_Markers.AddMarker(PX_JPEG_APP1, "http://ns.adobe.com/xap/1.0/", 28);
  p.JPEG_Markers.AddMarker(PX_JPEG_APP1, "Exif\0\0", 6);
  p.JPEG_Markers.AddMarker(PX_JPEG_APP1, "Exif\0\0", 6);
  p.ResetExif();
  ASSERT_EQ(p.JPEG_Markers.GetCount(), 2);
  EXPECT_EQ(p.JPEG_Markers.GetMarkerLength(0), 28);
}

// All calls run on one record, so each must also undo what an earlier one switched on. The
// requested size decides which shortcuts apply: 120 x 120 still uses the embedded JPEG thumbnail,
// while its height of 120 is over the RAW limit of 100.
TEST_F(Params, PrepareForThumbnail) {
  TIOParams p;
  EXPECT_TRUE(p.PrepareForThumbnail(120, 120, true));
  EXPECT_TRUE(p.JPEG_GetThumbnail);
  EXPECT_EQ(p.JPEG_Scale, 0);
  EXPECT_EQ(p.JPEG_DCTMethod, 1);
  EXPECT_EQ(p.Width, 120);
  EXPECT_EQ(p.J2000_ReduceFactor, -1);
  EXPECT_FALSE(p.RAW_GetExifThumbnail);  // 150 x 100 at most
  p.PrepareForThumbnail(150, 100, true);
  EXPECT_TRUE(p.RAW_GetExifThumbnail);

  // One pixel over 120 is enough to give up the JPEG thumbnail. The next call shows that a small
  // size does not bring it back when the last argument is false.
  p.PrepareForThumbnail(121, 120, true);
  EXPECT_FALSE(p.JPEG_GetThumbnail);
  p.PrepareForThumbnail(100, 100, false);
  EXPECT_FALSE(p.JPEG_GetThumbnail);
  EXPECT_FALSE(p.PrepareForThumbnail(300, 300, true));  // above the layers-file thumbnail size
  EXPECT_EQ(p.JPEG_DCTMethod, 0);

  // A width of 0 asks for no thumbnail at all, so the call returns false and puts back the values
  // for full reading: scale 1, DCT method 0 and no reduction.
  EXPECT_FALSE(p.PrepareForThumbnail(0, 50, true));
  EXPECT_EQ(p.JPEG_Scale, 1);
  EXPECT_FALSE(p.JPEG_GetThumbnail);
  EXPECT_EQ(p.JPEG_DCTMethod, 0);
  EXPECT_EQ(p.J2000_ReduceFactor, 0);
  EXPECT_FALSE(p.RAW_GetExifThumbnail);
}

// GetImageDelayTime answers in milliseconds from the field that FileType selects. GIF counts
// hundredths of a second, so 7 gives 70. For AVI 40.5 gives 40, and for DICOM 25 frames per second
// give 1000 / 25 = 40. PNG has no delay and gives 0.
TEST_F(Params, DelayAndRawMultiplier) {
  TIOParams p;
  p.FileType = pxftGIF;
  p.GIF_DelayTime = 7;
  EXPECT_EQ(p.GetImageDelayTime(), 70);
  p.FileType = pxftAVI;
  p.AVI_FrameDelay = 40.5;
  EXPECT_EQ(p.GetImageDelayTime(), 40);
  p.FileType = pxftDICOM;
  p.GetDicomTags()->AddTag(0x0018, 0x0040, nullptr, 2, "25", 9);  // frames per second
  EXPECT_EQ(p.GetImageDelayTime(), 40);
  p.FileType = pxftPNG;
  EXPECT_EQ(p.GetImageDelayTime(), 0);
  p.RAW_Multipliers = {1, 2, 3, 4};
  // Valid indexes are 0 to 3; anything outside gives 0 and does not read past the array.
  EXPECT_EQ(p.GetRawMultiplier(3), 4);
  EXPECT_EQ(p.GetRawMultiplier(4), 0);
  EXPECT_EQ(p.GetRawMultiplier(-1), 0);
}

// The position in the table is the compression number. Once the record has elements, the transfer
// syntax element (0002,0010) is the source of the answer and the DICOM_Compression field is no
// longer asked.
TEST_F(Params, DicomCompressionThroughTheElement) {
  static const std::array<std::string, 11> table = {"1.2.840.10008.1.2", "1.2.840.10008.1.2.1", "a", "b", "c", "d",
                                                    "e",                 "f",                   "g", "h", "i"};
  // The function receives the address of the table, which is static and so stays valid. The null
  // at the end takes it away again before other tests run.
  SetDicomTransferSyntaxes(&table);
  TIOParams p;
  p.DICOM_Compression = 4;
  EXPECT_EQ(p.GetDicomCompression(), 4);  // no elements
  p.GetDicomTags();
  p.SetDicomCompression(1);
  EXPECT_EQ(p.DICOM_Tags()->GetTagTextOf(2, 0x10), "1.2.840.10008.1.2.1");
  // The field says 7, but the element still holds the text of row 1, so the answer is 1. Setting 0
  // then replaces that element instead of adding a second one.
  p.DICOM_Compression = 7;
  EXPECT_EQ(p.GetDicomCompression(), 1);
  p.SetDicomCompression(0);
  EXPECT_EQ(p.DICOM_Tags()->GetCount(), 1);
  EXPECT_EQ(p.GetDicomCompression(), 0);
  SetDicomTransferSyntaxes(nullptr);
}

TEST_F(Params, Descriptions) {
  // Another test in the same process may have filled the registry already, so it is filled here
  // just when it is empty.
  if (FileFormatCount() == 0) RegisterFileFormats();
  TIOParams p;
  p.FileType = pxftJPEG;
  p.JPEG_ColorSpace = 2;
  EXPECT_EQ(p.GetFormatDescription(), "JPEG Image (JPEG YCbCr)");
  p.FileType = 0;
  EXPECT_EQ(p.GetFormatDescription(), "");

  struct Case {
    int32_t w, h, samples, bits;
    const char* text;
  };
  // A width of 0 drops the size part, and 0 samples drop the colour part. The bit total alone does
  // not choose the wording: 4 x 8 and 1 x 32 both make 32 bits, yet the first reads as 16M Colors
  // and the second as a depth.
  const std::vector<Case> cases = {
      {640, 480, 3, 8, "640 x 480 pixels, 16M Colors"},
      {640, 480, 4, 8, "640 x 480 pixels, 16M Colors"},
      {0, 480, 1, 8, "256 Colors"},
      {10, 10, 1, 16, "10 x 10 pixels, 65,536 Colors"},
      {1, 1, 1, 1, "1 x 1 pixels, 2 Colors"},
      {5, 5, 3, 16, "5 x 5 pixels, 48 bit Colors"},
      // 2^(samples x bits) cannot be counted beyond 24 bits: 64 and 32 read as depths.
      {5, 5, 4, 16, "5 x 5 pixels, 64 bit Colors"},
      {5, 5, 1, 32, "5 x 5 pixels, 32 bit Colors"},
      {5, 5, 0, 8, "5 x 5 pixels"},
  };
  for (const Case& c : cases) {
    p.OriginalWidth = c.w;
    p.OriginalHeight = c.h;
    p.SamplesPerPixel = c.samples;
    p.BitsPerSample = c.bits;
    EXPECT_EQ(p.GetImageDescription(), c.text);
  }
}

TEST_F(Params, XmpPacketAndDictionary) {
  TIOParams p;
  p.XMP_Info = "<x:xmpmeta><dc>t</dc></x:xmpmeta>";
  std::vector<uint8_t> marker;
  BuildXmpMarker(&p, marker);
  // The marker puts 29 bytes before the packet: a 28 byte identifier and its closing zero, which
  // is the byte at index 28.
  ASSERT_EQ(marker.size(), p.XMP_Info.size() + 29);
  EXPECT_EQ(marker[28], 0);
  const uint8_t* packet = FindXmpPacket(marker.data(), static_cast<int32_t>(marker.size()));
  ASSERT_EQ(packet, marker.data() + 29);

  TIOParams q;
  EXPECT_TRUE(ReadXmpMarker(marker.data(), static_cast<int32_t>(marker.size()), &q));
  EXPECT_EQ(q.XMP_Info, p.XMP_Info);
  EXPECT_TRUE(q.Dictionary.ContainsKey("XMP"));
  q.SetXmpInfo("");
  EXPECT_FALSE(q.Dictionary.ContainsKey("XMP"));

  EXPECT_EQ(FindXmpPacket(marker.data(), 29), nullptr);  // 29 bytes are never XMP
  // The length of 32 counts the 31 characters of the literal and its closing zero. It is long
  // enough for XMP, so the refusal has to come from the leading bytes.
  EXPECT_FALSE(ReadXmpMarker("Exif\0\0 and then some more bytes", 32, &q));
}

TEST_F(Params, PixoranAnnotBlock) {
  TIOParams p;
  TPXPixoranAnnot& a = p.PixoranAnnot;
  EXPECT_EQ(a.Params(), &p);
  bool vec = false;
  // Eleven bytes are one short of the 12 byte mark, so neither the check nor the load may accept
  // them.
  EXPECT_FALSE(TPXPixoranAnnot::CheckMagic("PIXORANANNO", 11, vec));
  a.LoadFromBuffer("PIXORANANNO", 11);
  EXPECT_TRUE(a.IsEmpty());
  // Each of the two 12 byte marks stands for one form of the block. Loading strips the mark and
  // remembers the form, so 18 bytes leave 6 in the stream, and saving puts the matching mark back
  // in front.
  a.LoadFromBuffer("ZEDODODIREDElayers", 18);
  EXPECT_FALSE(a.IsVectorForm);
  EXPECT_EQ(a.ObjectStream()->Size(), 6);
  std::vector<uint8_t> out;
  a.SaveToBuffer(out);
  EXPECT_EQ(std::string(out.begin(), out.end()), "ZEDODODIREDElayers");
  a.LoadFromBuffer("PIXORANANNOTvec", 15);
  EXPECT_TRUE(a.IsVectorForm);
  a.SaveToBuffer(out);
  EXPECT_EQ(std::string(out.begin(), out.end()), "PIXORANANNOTvec");
  // out still holds the previous block. Saving an empty one has to clear it and must not write a
  // mark on its own.
  a.Clear();
  a.SaveToBuffer(out);
  EXPECT_TRUE(out.empty());
}

TEST_F(Params, HoldersAsData) {
  TPXTagsHandler m;
  EXPECT_TRUE(m.IsEmpty());
  m.SetRawData("abc", 3);
  m.TagStream()->WriteBuffer("\1\0", 2);
  m.LittleEndian = false;
  m.DeviceInfo.Header = "Nikon";
  TPXTagsHandler c;
  // The raw bytes and the tag stream are separate stores, and both must arrive. LittleEndian is
  // set to false beforehand because true is its default and would prove nothing.
  c.Assign(&m);
  EXPECT_EQ(c.RawLength(), 3);
  EXPECT_EQ(c.TagStream()->Size(), 2);
  EXPECT_FALSE(c.LittleEndian);
  EXPECT_EQ(c.DeviceInfo.Header, "Nikon");
  c.Clear();
  EXPECT_TRUE(c.IsEmpty());
  EXPECT_TRUE(c.LittleEndian);

  // Elements are kept sorted by group, and equal tags stay in the order they were added: cl from
  // group 0008 comes first, then id, then i2, and the sequence in group 0040 last.
  TPXDicomTags t;
  t.AddTag(0x0010, 0x0020, nullptr, 2, "id", 10);
  t.AddTag(0x0008, 0x0016, nullptr, 2, "cl", 22);
  t.AddTag(0x0010, 0x0020, nullptr, 2, "i2", 10);
  auto items = std::make_unique<TPXDicomItems>();
  items->push_back(std::make_unique<TPXDicomTags>());
  items->back()->AddTag(1, 1, nullptr, 1, "n", 3);
  t.AddTag(0x0040, 0x0001, std::move(items), -1, nullptr, 18);
  ASSERT_EQ(t.GetCount(), 4);
  EXPECT_EQ(t.GetTag(0)->Group, 0x0008);
  EXPECT_EQ(t.GetTagText(1), "id");
  EXPECT_EQ(t.GetTagText(2), "i2");
  // The copy must go down into the nested items: the item has another address but the same text.
  TPXDicomTags copy;
  copy.Assign(&t);
  ASSERT_EQ(copy.GetCount(), 4);
  ASSERT_NE(copy.GetTag(3)->Children, nullptr);
  EXPECT_NE((*copy.GetTag(3)->Children)[0].get(), (*t.GetTag(3)->Children)[0].get());
  EXPECT_EQ((*copy.GetTag(3)->Children)[0]->GetTagText(0), "n");
  // The value is handed over as the address of its 4 raw bytes, and the value type tells how to
  // turn them into text, here with six decimals.
  const float fl = 1.5f;
  t.AddTag(0x0028, 0x0030, nullptr, 4, &fl, TPXDicomTags::VrFromText("FL"));
  EXPECT_EQ(t.GetTagTextOf(0x0028, 0x0030), "1.500000");
  EXPECT_EQ(TPXDicomTags::VrToText(28), "SS");
  // Unknown value types do not fail: a number outside the table gives two question marks, and an
  // unknown text gives 29.
  EXPECT_EQ(TPXDicomTags::VrToText(40), "??");
  EXPECT_EQ(TPXDicomTags::VrFromText("XX"), 29);
  t.Clear();
  EXPECT_TRUE(t.IsEmpty());
}

// SetHasParams creates and removes the record, and GetParams returns null while there is none.
// Assign copies values into a record that is already there, and that record keeps its own bitmap
// as owner.
TEST_F(Params, BitmapCarriesParameters) {
  TPXBitmap a;
  a.Allocate(12, 9, px24RGB);
  EXPECT_FALSE(a.HasParams());
  EXPECT_EQ(a.GetParams(), nullptr);
  a.SetHasParams(true);
  ASSERT_NE(a.GetParams(), nullptr);
  EXPECT_EQ(a.GetParams()->Owner(), &a);
  EXPECT_EQ(a.GetParams()->Width, 12);
  a.GetParams()->JPEG_Quality = 55;
  a.GetParams()->SetDpiX(72);

  TPXBitmap b;
  b.SetHasParams(true);
  b.Assign(&a);  // both carry parameters: they are copied
  EXPECT_EQ(b.GetParams()->JPEG_Quality, 55);
  EXPECT_EQ(b.GetParams()->DpiX, 72);
  EXPECT_EQ(b.GetParams()->Owner(), &b);
  TPXBitmap c;
  c.Assign(&a);  // only a bitmap that carries parameters receives them
  EXPECT_FALSE(c.HasParams());

  a.SetHasParams(false);
  EXPECT_EQ(a.GetParams(), nullptr);
}
