// Open and Save As of the main window, against pictures Pillow makes and reads: the format index
// of a name, the open path and its failures, and every writable format saved from the merged
// layers (Pillow's composition of the view's own layers is the reference).
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <functional>
#include <random>

#include "controls/CvBmpBtn.h"
#include "controls/CvButton.h"
#include "controls/CvPanel.h"
#include "controls/CvRadChk.h"
#include "controls/CvSpnEdt.h"
#include "controls/CvStatus.h"
#include "controls/CvTrkBar.h"
#include "core/hypxutils_text.h"
#include "dialogs/iopreviews.h"
#include "dialogs/pxopensavedlg.h"
#include "io/pixoranio.h"
#include "io/pxioparams.h"
#include "layers/pxxLayers.h"
#include "platform/forms/Buttons.h"
#include "platform/forms/ComCtrls_pages.h"
#include "platform/forms/ComCtrls_range.h"
#include "platform/forms/FormsTesting.h"
#include "platform/forms/Menus.h"
#include "platform/rtl/Classes_streams.h"
#include "proc/pixoranproc.h"
#include "tests/app/QuillaneTestSupport.h"
#include "view/pixoran.h"

namespace {

TEST(FormatIndexOfFile, ExtensionsAsTextInTheLists) {
  const struct {
    const char* Name;
    int32_t Index;
  } cases[] = {
      {"a.png", 7},   {"/x/A.PNG", 7}, {"a.tif", 1},  {"a.fax", 1},  {"a.if", 1},  {"a.f", 1},   {"a.jpe", 3},
      {"a.e", 3},     {"a.rle", 5},    {"a.vst", 8},  {"a.pbm", 9},  {"a.j2c", 12}, {"a.eps", 13}, {"a.dcx", 15},
      {"a.psd", 16},  {"a.pxv", 17},   {"a.lyr", 18}, {"a.all", 19}, {"a.avi", 20}, {"a.g3n", 0},  {"a.xif", 0},
      {"a.jif", 0},   {"noext", 0},    {"a.gif", 2},  {"a.pcx", 4},  {"a.ico", 6},  {"a.wbmp", 10}, {"a.jp2", 11},
      {"a.pdf", 14},  {"dir.png/x", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatIndexOfFile(c.Name), c.Index) << c.Name;
}

// The rectangle the view's layers cover together: the merged picture's.
TRect MergedRect(TPixoran* V) {
  TRect merged(0, 0, 0, 0);
  for (int32_t i = 0; i < V->LayersCount(); ++i) {
    TPXLayer* l = V->Layers(i);
    const TRect r(l->GetPosX(), l->GetPosY(), l->GetPosX() + l->GetWidth(), l->GetPosY() + l->GetHeight());
    if (i == 0) merged = r;
    else UnionRect(merged, merged, r);
  }
  return merged;
}

class QuillaneFile : public QuillaneTest {
 protected:
  void SetUp() override {
    QuillaneTest::SetUp();
    WriteOptions("[LANGUAGE]\nDefault=7\n");
  }

  // The fixtures: an RGBA picture with a transparent hole and a half-transparent edge, a JPEG,
  // an 8-bit palette BMP and a 1-bit PNG.
  void MakeFixtures() {
    Python("d = sys.argv[0].rsplit('/', 1)[0] + '/'\n"
           "w, h = 64, 48\n"
           "a = np.zeros((h, w, 4), np.uint8)\n"
           "for y in range(h):\n"
           "  for x in range(w):\n"
           "    a[y, x] = (40 + x * 4, 60 + y * 6, 200 - x * 3, 255)\n"
           "a[10:20, 20:32, 3] = 0\n"
           "a[:, w - 3:, 3] = 128\n"
           "Image.fromarray(a, 'RGBA').save(d + 'rgba.png')\n"
           "Image.fromarray(a[:, :, :3], 'RGB').save(d + 'photo.jpg', quality=95)\n"
           "Image.fromarray(a[:, :, :3], 'RGB').convert('P', palette=Image.ADAPTIVE, colors=16).save(d + 'palette.bmp')\n"
           "Image.fromarray((a[:, :, 0] > 80).astype(np.uint8) * 255, 'L').convert('1').save(d + 'bits.png')\n");
  }

  // The view's layer as text for Python (see LayerText).
  void DumpLayer(int32_t Index, const std::string& File) {
    FILE* f = std::fopen(File.c_str(), "w");
    const std::string text = LayerText(Index);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  TPixoran* View() { return form_->PixoranDis; }
  // The window, with the RGBA fixture opened in it (the fixtures made first).
  TFrmQuillane* OpenRgba() {
    MakeFixtures();
    TFrmQuillane* f = Open();
    OpenFile(dir_.File("rgba.png"));
    return f;
  }
  // Act runs on every parameters page that shows, once the page has taken its values (the page
  // is modal meanwhile), until the screen's handler is set again.
  void OnParametersPage(std::function<void(TfIOPreviews*)> Act) {
    Screen()->SetOnActiveFormChange([Act](TObject*) {
      auto* page = dynamic_cast<TfIOPreviews*>(Screen()->ActiveForm());
      if (!page) return;
      Application()->QueueCall([Act, page] {
        ProcessPending();
        Act(page);
      });
    });
  }
};

// Python: reads layer dumps into (array RGBA, x, y).
const char* kReadLayer =
    "def layer(name):\n"
    "  lines = open(name).read().split()\n"
    "  w, h, x, y = map(int, lines[:4])\n"
    "  px = np.array([[int(r[i:i + 2], 16) for i in range(0, len(r), 2)] for r in lines[4:4 + h]], np.int64)\n"
    "  return px.reshape(h, w, 4), x, y\n";

TEST_F(QuillaneFile, OpensAndBuildsTheReflection) {
  MakeFixtures();
  TFrmQuillane* f = Open();
  // The dialog starts in LastDir; cancelled, nothing happens.
  std::string initial = "?";
  TDialogAnswer cancel = TDialogAnswer::Cancelled();
  cancel.WhileOpen = [&](TCommonDialog* d) { initial = static_cast<TOpenDialog*>(d)->InitialDir(); };
  TDialogScript::Push(cancel);
  f->M_OpenClick(f->BtnOpen);
  EXPECT_EQ(initial, "");
  EXPECT_FALSE(f->ImageLoaded());

  for (const char* name : {"rgba.png", "photo.jpg", "palette.bmp", "bits.png"}) {
    SCOPED_TRACE(name);
    OpenFile(dir_.File(name));
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(f->ImageLoaded());
    EXPECT_TRUE(f->BtnSaveAs->Enabled());
    EXPECT_EQ(f->CvStatusPane1->Caption(), dir_.File(name));
    EXPECT_EQ(f->LastDir() + "/", dir_.Path());
    EXPECT_EQ(f->ImageSrc()->GetPXBitmap()->Width(), 64);
    ASSERT_EQ(View()->LayersCount(), 2);
    EXPECT_EQ(f->ReflectLayer(), 1);
    EXPECT_TRUE(View()->Layers(1)->Locked());
    // Bottom, spacing 0: the canvas holds the picture and its reflection below it.
    EXPECT_EQ(View()->Layers(0)->GetBitmap()->Height(), 96);
    EXPECT_EQ(View()->Layers(1)->GetPosY(), 48);
    // Smaller than the view: shown at 100 %.
    EXPECT_EQ(View()->Zoom(), 100);
    // A new picture starts without history: nothing of the build or of the last picture is
    // left to undo.
    EXPECT_FALSE(View()->Proc()->CanUndo());
  }
  // The next open starts in the file's folder with the last name in its name box; the filter
  // that name preselects is still the one of all pictures.
  std::string name;
  int32_t filter = -1;
  cancel.WhileOpen = [&](TCommonDialog* d) {
    auto* open = static_cast<TOpenDialog*>(d);
    initial = open->InitialDir();
    name = open->FileName();
    filter = open->FilterIndex();
  };
  for (const char* last : {"rgba.png", "photo.jpg", "palette.bmp"}) {
    OpenFile(dir_.File(last));
    TDialogScript::Push(cancel);
    f->M_OpenClick(f->BtnOpen);
    EXPECT_EQ(initial + "/", dir_.Path());
    EXPECT_EQ(name, dir_.File(last));
    EXPECT_EQ(filter, 1) << last;
  }
  // A PNG named .jpg opens by its content.
  std::filesystem::copy_file(dir_.File("rgba.png"), dir_.File("named.jpg"));
  OpenFile(dir_.File("named.jpg"));
  EXPECT_TRUE(f->ImageLoaded());
  EXPECT_TRUE(View()->Layers(0)->GetBitmap()->HasAlphaChannel());
}

TEST_F(QuillaneFile, ZoomAndFit) {
  Python("d = sys.argv[0].rsplit('/', 1)[0] + '/'\n"
         "Image.new('RGB', (1200, 300), (10, 20, 30)).save(d + 'wide.png')\n"
         "Image.new('RGB', (40, 30), (10, 20, 30)).save(d + 'small.png')\n");
  TFrmQuillane* f = Open();
  OpenFile(dir_.File("wide.png"));
  // Wider than the view: fitted.
  EXPECT_LT(View()->Zoom(), 100);
  const double fitted = View()->Zoom();
  // The whole extent shows: no scroll bar takes room from it.
  EXPECT_EQ(View()->ClientWidth(), View()->Width());
  EXPECT_EQ(View()->ClientHeight(), View()->Height());
  f->BtnZoomOutClick(f->BtnZoomOut);
  EXPECT_NEAR(View()->Zoom(), fitted * 1.2, 1e-9);
  f->BtnZoomInClick(f->BtnZoomIn);
  EXPECT_NEAR(View()->Zoom(), fitted * 0.96, 1e-9);
  f->BtnRealClick(f->BtnReal);
  EXPECT_EQ(View()->Zoom(), 100);
  f->BtnFitClick(f->BtnFit);
  EXPECT_NEAR(View()->Zoom(), fitted, 1e-9);
  // A position change does not refit.
  f->BtnRealClick(f->BtnReal);
  f->BtnRight->SetDown(true);
  f->BtnLeftClick(f->BtnRight);
  EXPECT_EQ(View()->Zoom(), 100);
  OpenFile(dir_.File("small.png"));
  EXPECT_EQ(View()->Zoom(), 100);
}

TEST_F(QuillaneFile, FailedOpensShowTheBoxAndKeepTheOldReflection) {
  MakeFixtures();
  TFrmQuillane* f = Open();
  {
    std::ifstream in(dir_.File("rgba.png"), std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    std::ofstream(dir_.File("truncated.png"), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  }
  std::ofstream(dir_.File("empty.png"));
  std::ofstream(dir_.File("text.png")) << "this is not a picture\n";
  std::ofstream(dir_.File("movie.avi")) << "RIFF....AVI LIST";
  for (const char* name : {"missing.png", "empty.png", "truncated.png", "text.png", "movie.avi"}) {
    SCOPED_TRACE(name);
    OpenFile(dir_.File("rgba.png"));
    ASSERT_TRUE(f->ImageLoaded());
    const int32_t height = View()->Layers(0)->GetBitmap()->Height();
    TDialogScript::Stop();
    TDialogScript::Start();
    OpenFile(dir_.File(name), true);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Error: Can not open file"});
    EXPECT_EQ(TDialogScript::Shown().back().Flags & MB_ICONMASK, static_cast<uint32_t>(MB_ICONERROR));
    EXPECT_FALSE(f->ImageLoaded());
    EXPECT_FALSE(f->BtnSaveAs->Enabled());
    EXPECT_EQ(View()->LayersCount(), 2);
    EXPECT_EQ(View()->Layers(0)->GetBitmap()->Height(), height);
    // The option handlers are inert.
    f->SpinEditSpc->SetIntValue(50);
    EXPECT_EQ(View()->Layers(0)->GetBitmap()->Height(), height);
    f->SpinEditSpc->SetIntValue(0);
  }
  // The language file's texts.
  WriteLanguage("English.isl", "[Messages]\nMs_Error=Fehler\nMs_OpenError=Kaputt#13#10Zeile\n");
  f->ApplyLanguage(0);
  TDialogScript::Stop();
  TDialogScript::Start();
  OpenFile(dir_.File("missing.png"), true);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Fehler: Kaputt\r\nZeile"});
}

// Every format saved from the view's layers, read back by Pillow and compared with Pillow's
// composition of the same layers: TIFF and PNG keep the alpha channel, the others are flattened
// onto the swatch colour, GIF and icon make exactly the swatch-coloured pixels transparent; with
// remove-alpha every pixel is the colour of the topmost layer covering it.
TEST_F(QuillaneFile, SavesTheMergedLayersInEveryWritableFormat) {
  MakeFixtures();
  TFrmQuillane* f = Open();
  const struct {
    const char* Ext;
    int32_t Tolerance;  // largest difference; JPEG: mean difference
    bool KeepsAlpha;
    bool Transparent;  // the swatch colour becomes transparent
    bool Grey;         // the format stores shades of grey (or black and white) only
  } formats[] = {
      {"png", 1, true, false, false}, {"bmp", 1, false, false, false}, {"pcx", 1, false, false, false},
      {"tga", 1, false, false, false}, {"ppm", 1, false, false, false}, {"ico", 1, false, true, false},
      {"jpg", 3, false, false, false}, {"tif", 1, true, false, false}, {"gif", 8, false, true, false},
  };
  struct Options {
    const char* Name;
    const char* Source;
    bool RemoveAlpha;
    TColor Background;
  } options[] = {
      {"alpha kept", "rgba.png", false, clWhite},
      {"remove-alpha on green", "rgba.png", true, static_cast<TColor>(0x00FF00)},
      {"palette picture", "palette.bmp", false, static_cast<TColor>(0x102030)},
  };
  for (const Options& o : options) {
    OpenFile(dir_.File(o.Source));
    ASSERT_TRUE(f->ImageLoaded());
    f->PanelBkColor->SetColor(o.Background);
    f->CheckBoxRemoveAlpa->SetChecked(o.RemoveAlpha);
    DumpLayer(0, dir_.File("layer0.txt"));
    DumpLayer(1, dir_.File("layer1.txt"));
    const std::string state = WindowState();
    for (const auto& fmt : formats) {
      SCOPED_TRACE(std::string(o.Name) + " as " + fmt.Ext);
      const std::string file = dir_.File(std::string("out.") + fmt.Ext);
      std::remove(file.c_str());
      TDialogScript::Stop();
      TDialogScript::Start();
      const bool writable = FormatCanWrite(FileTypeForSaving(file, false));
      SaveFile(file, !writable);
      ASSERT_EQ(WindowState(), state);
      if (!writable) {
        EXPECT_EQ(Boxes(), std::vector<std::string>{"Error: Can not save file: the format is not available"});
        struct stat st;
        EXPECT_NE(stat(file.c_str(), &st), 0);
        continue;
      }
      ASSERT_TRUE(Boxes().empty()) << Boxes().front();
      const TRGB bg = TColorToRGB(o.Background);
      const std::string result = Python(
          std::string(kReadLayer) + "d = sys.argv[0].rsplit('/', 1)[0] + '/'\n" +
          "bg = np.array([" + std::to_string(bg.r) + "," + std::to_string(bg.g) + "," + std::to_string(bg.b) + "])\n" +
          "remove = " + (o.RemoveAlpha ? "True" : "False") + "\n" +
          "keep = " + (fmt.KeepsAlpha && !o.RemoveAlpha ? "True" : "False") + "\n" +
          "transparent = " + (fmt.Transparent ? "True" : "False") + "\n" +
          "a, ax, ay = layer(d + 'layer0.txt')\n"
          "b, bx, by = layer(d + 'layer1.txt')\n"
          "x0, y0 = min(ax, bx), min(ay, by)\n"
          "x1, y1 = max(ax + a.shape[1], bx + b.shape[1]), max(ay + a.shape[0], by + b.shape[0])\n"
          "if remove:\n"
          "  out = np.zeros((y1 - y0, x1 - x0, 4), np.int64); out[:, :, :3] = bg; out[:, :, 3] = 0\n"
          "  for p, px, py in ((a, ax, ay), (b, bx, by)):\n"
          "    out[py - y0:py - y0 + p.shape[0], px - x0:px - x0 + p.shape[1], :3] = p[:, :, :3]\n"
          "    out[py - y0:py - y0 + p.shape[0], px - x0:px - x0 + p.shape[1], 3] = 255\n"
          "  ref = out[:, :, :3]; alpha = np.full(ref.shape[:2], 255)\n"
          "else:\n"
          "  ca = Image.new('RGBA', (x1 - x0, y1 - y0), (0, 0, 0, 0))\n"
          "  ca.paste(Image.fromarray(a.astype(np.uint8), 'RGBA'), (ax - x0, ay - y0))\n"
          "  cb = Image.new('RGBA', (x1 - x0, y1 - y0), (0, 0, 0, 0))\n"
          "  cb.paste(Image.fromarray(b.astype(np.uint8), 'RGBA'), (bx - x0, by - y0))\n"
          "  m = np.array(Image.alpha_composite(ca, cb)).astype(np.int64)\n"
          "  if keep:\n"
          "    ref = m[:, :, :3]; alpha = m[:, :, 3]\n"
          "  else:\n"
          "    ref = bg + np.floor_divide((m[:, :, :3] - bg) * m[:, :, 3:4], 256); alpha = np.full(ref.shape[:2], 255)\n"
          "if transparent:\n"
          "  alpha = np.where((ref == bg).all(axis=2), 0, 255)\n"
          "if " + (std::string(fmt.Ext) == "jpg" ? "True" : "False") + ":\n"
          "  # JPEG: against the reference through libjpeg at the writer's quality, so both lose alike.\n"
          "  Image.fromarray(ref.astype(np.uint8), 'RGB').save(d + 'ref.jpg', quality=80)\n"
          "  ref = np.array(Image.open(d + 'ref.jpg').convert('RGB')).astype(np.int64)\n"
          "im = Image.open(d + 'out." + fmt.Ext + "')\n"
          "got = np.array(im.convert('RGBA')).astype(np.int64)\n"
          "if got.shape[:2] != ref.shape[:2]:\n"
          "  print('size', got.shape, ref.shape); sys.exit(0)\n"
          "seen = alpha > 0\n"
          "diff = np.abs(got[:, :, :3] - ref)[seen]\n"
          "print('alpha', int(np.abs(got[:, :, 3] - alpha).max()) if (keep or transparent) else 0)\n"
          "print('max', int(diff.max()) if diff.size else 0)\n"
          "print('mean', float(diff.mean()) if diff.size else 0.0)\n");
      SCOPED_TRACE(result);
      ASSERT_EQ(result.rfind("size", 0), std::string::npos);
      int alphaDiff = -1, maxDiff = -1;
      double meanDiff = -1;
      ASSERT_EQ(std::sscanf(result.c_str(), "alpha %d\nmax %d\nmean %lf", &alphaDiff, &maxDiff, &meanDiff), 3);
      if (std::string(fmt.Ext) == "jpg") {
        EXPECT_LE(meanDiff, fmt.Tolerance);
      } else if (std::string(fmt.Ext) == "gif") {
        // Reduced to a palette of 256 colours from many more: close on average, the transparency
        // exact.
        EXPECT_LE(meanDiff, fmt.Tolerance);
        EXPECT_EQ(alphaDiff, 0);
      } else {
        EXPECT_LE(maxDiff, fmt.Tolerance);
        EXPECT_LE(alphaDiff, 1);
      }
    }
    // The Photoshop writer is handed the view's own layers: they too stay as they were.
    std::remove(dir_.File("out.psd").c_str());
    TDialogScript::Stop();
    TDialogScript::Start();
    SaveFile(dir_.File("out.psd"));
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(WindowState(), state);
    EXPECT_EQ(View()->LayersCount(), 2);
    EXPECT_TRUE(f->ImageLoaded());
  }
}

// What the dialog's Advanced page sets is what the saved file holds, in the merged route as in
// the Photoshop one (Pillow reads the files back).
TEST_F(QuillaneFile, TheAdvancedPagesOptionsReachTheSavedFile) {
  TFrmQuillane* f = OpenRgba();
  ASSERT_TRUE(f->ImageLoaded());
  const struct {
    const char* Name;
    std::function<void(TIOParams*)> Page;
    const char* Check;  // Python printing what Pillow reads of the file
    const char* Want;
  } cases[] = {
      // Quality 20 scales the first luminance quantizer, 16, by 5000 / 20 %.
      {"out.jpg", [](TIOParams* p) { p->JPEG_Quality = 20; }, "print(im.quantization[0][0])", "40"},
      {"out.jpg", [](TIOParams* p) { p->JPEG_Progressive = true; }, "print(im.info.get('progressive', 0))", "1"},
      {"out.png", [](TIOParams* p) { p->PNG_Interlaced = true; }, "print(im.info.get('interlace', 0))", "1"},
      {"out.tif", [](TIOParams* p) { p->TIFF_Compression = 5; }, "print(im.info.get('compression'))", "tiff_lzw"},
      // The colours the page's rows give.
      {"out.png", [](TIOParams* p) { p->SamplesPerPixel = 1; p->BitsPerSample = 1; }, "print(im.mode)", "1"},
      {"out.png", [](TIOParams* p) { p->SamplesPerPixel = 1; p->BitsPerSample = 8; }, "print(im.mode)", "P"},
      {"out.bmp", [](TIOParams* p) { p->SamplesPerPixel = 1; p->BitsPerSample = 4; },
       "print(im.mode, len(im.getcolors(256)) <= 16)", "P True"},
      {"out.pcx", [](TIOParams* p) { p->SamplesPerPixel = 1; p->BitsPerSample = 1; }, "print(im.mode)", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = dir_.File(c.Name);
    std::remove(file.c_str());
    TDialogAnswer choose = TDialogAnswer::ChooseFiles({file});
    choose.WhileOpen = [&](TCommonDialog* d) {
      // As the parameters page the Advanced button opens writes them.
      auto* save = static_cast<TSavePixoranDialog*>(d);
      auto* io = dynamic_cast<TPixoranIO*>(save->AttachedPixoranIO());
      ASSERT_NE(io, nullptr);
      c.Page(io->Params());
    };
    TDialogScript::Push(choose);
    f->M_SaveAsClick(f->BtnSaveAs);
    Pump();
    ASSERT_TRUE(Boxes().empty()) << Boxes().front();
    const std::string got = Python(std::string("im = Image.open(sys.argv[0].rsplit('/', 1)[0] + '/") + c.Name +
                                   "')\n" + c.Check + "\n");
    EXPECT_EQ(got, std::string(c.Want) + "\n");
    f->PixoranDis->IO()->Params()->ResetToDefaults();
  }
}

// As a person saves a JPEG at a quality of their own: the name typed into the toolkit's save
// dialog, the Advanced button pressed, the quality moved on the parameters page with the keys,
// OK, then the save dialog confirmed. The file's quantizers are those of the quality the page
// showed (Pillow reads them).
TEST_F(QuillaneFile, AQualitySetThroughTheAdvancedButtonIsTheSavedFiles) {
  TFrmQuillane* f = OpenRgba();
  ASSERT_TRUE(f->ImageLoaded());
  TDialogScript::Stop();
  TDialogScript::Start(true);
  int32_t quality = -1, pages = 0;
  OnParametersPage([&](TfIOPreviews* page) {
    ++pages;
    std::vector<TControl*> bars = Pressable(page->PageControl1->ActivePage(), [](TControl*) { return false; });
    std::erase_if(bars, [](TControl* c) { return !dynamic_cast<TTrackBar*>(c); });
    ASSERT_EQ(bars.size(), 1u);
    auto* bar = static_cast<TTrackBar*>(bars[0]);
    bar->SetFocus();
    Press(VK_HOME);  // the least quality, then 29 up
    for (int i = 0; i < 29; ++i) Press(VK_RIGHT);
    ProcessPending();
    quality = bar->Position();
    Click(page->btnOK, 5, 5);
  });
  TDialogAnswer confirm = TDialogAnswer::Accepted();
  confirm.WhileOpen = [&](TCommonDialog* d) {
    auto* save = static_cast<TSavePixoranDialog*>(d);
    SimulateFileNameTyping("q.jpg");
    Pump();
    AdvanceTime(100);  // the button follows the name on the dialog's timer
    Pump();
    ASSERT_TRUE(save->AdvancedButton()->Enabled());
    Click(save->AdvancedButton(), 10, 10);
    Pump();
  };
  TDialogScript::Push(confirm);
  f->M_SaveAsClick(f->BtnSaveAs);
  Pump();
  Screen()->SetOnActiveFormChange(nullptr);
  EXPECT_EQ(pages, 1);
  ASSERT_GT(quality, 1);
  ASSERT_LT(quality, 100);
  // libjpeg's scaling of the first luminance quantizer, 16, for a quality.
  const int32_t scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  const int32_t want = std::clamp((16 * scale + 50) / 100, 1, 255);
  EXPECT_EQ(Python("print(Image.open(sys.argv[0].rsplit('/', 1)[0] + '/q.jpg').quantization[0][0])\n"),
            std::to_string(want) + "\n")
      << "quality " << quality;
}

// The parameters page the Advanced button opens shows the picture that will be saved, the
// reflection merged onto the picture, at its size, and sizes that one; what the page set stays
// for the next Save As once a file is saved with it.
TEST_F(QuillaneFile, TheParametersPageShowsTheMergedPicture) {
  TFrmQuillane* f = OpenRgba();
  ASSERT_TRUE(f->ImageLoaded());
  TPixoran* v = View();
  ASSERT_EQ(v->LayersCount(), 2);
  const TRect merged = MergedRect(v);
  TPXBitmap* reflection = v->Layers(1)->GetBitmap();
  ASSERT_NE(reflection->Height(), merged.Height());  // the layer alone would not pass
  int32_t width = 0, height = 0, pages = 0;
  std::string original;
  OnParametersPage([&](TfIOPreviews* page) {
    ++pages;
    width = page->pxnSource->GetPXBitmap()->Width();
    height = page->pxnSource->GetPXBitmap()->Height();
    for (int32_t i = 0; i < page->ComponentCount(); ++i) {
      auto* l = dynamic_cast<TLabel*>(page->Components(i));
      if (l && l->Name().starts_with("lblJPEG") && l->Name().ends_with("Orig")) original = l->Caption();
    }
    Click(page->btnOK, 5, 5);
  });
  TPixoranIO* first = nullptr;
  const std::string file = dir_.File("m.jpg");
  TDialogAnswer confirm = TDialogAnswer::ChooseFiles({file});
  confirm.WhileOpen = [&](TCommonDialog* d) {
    auto* save = static_cast<TSavePixoranDialog*>(d);
    first = dynamic_cast<TPixoranIO*>(save->AttachedPixoranIO());
    save->SetFileNameText("m.jpg");
    save->AdvancedClick();
    if (first) first->Params()->JPEG_Quality = 33;  // as the page's quality box writes it
  };
  TDialogScript::Push(confirm);
  f->M_SaveAsClick(f->BtnSaveAs);
  Pump();
  Screen()->SetOnActiveFormChange(nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(pages, 1);
  EXPECT_EQ(width, merged.Width());
  EXPECT_EQ(height, merged.Height());
  const int64_t bytes = static_cast<int64_t>((merged.Width() * 3 + 3) / 4 * 4) * merged.Height();
  EXPECT_EQ(original, BytesToText(bytes, 102400)) << "the page sizes the merged picture";
  int32_t quality = -1;
  TDialogAnswer look = TDialogAnswer::Cancelled();
  look.WhileOpen = [&](TCommonDialog* d) {
    auto* io = dynamic_cast<TPixoranIO*>(static_cast<TSavePixoranDialog*>(d)->AttachedPixoranIO());
    if (io) quality = io->Params()->JPEG_Quality;
  };
  TDialogScript::Push(look);
  f->M_SaveAsClick(f->BtnSaveAs);
  Pump();
  EXPECT_EQ(quality, 33);
  v->IO()->Params()->ResetToDefaults();
}

// Save As with the options a person may choose on each format's parameters page: the page's
// boxes, check boxes and track bars set at random through the mouse and the keys, OK, and the
// merged picture saved, with the alpha channel kept and flattened. Each file is written without a
// message and reads back at the size of the merged layers; the window keeps its layers.
TEST_F(QuillaneFile, EveryChoiceOfAParametersPageSavesAFileThatReadsBack) {
  TFrmQuillane* f = OpenRgba();
  ASSERT_TRUE(f->ImageLoaded());
  TPixoran* v = View();
  TRect merged;
  std::string state;
  const char* const formats[] = {"jpg", "png", "tif", "bmp", "pcx", "gif", "tga", "ppm", "ico"};
  std::mt19937 random(1);
  const TPick pick = [&](int32_t Lo, int32_t Hi) { return std::uniform_int_distribution<int32_t>(Lo, Hi)(random); };
  std::string chosen;
  OnParametersPage([&](TfIOPreviews* page) {
    std::vector<TControl*> inputs = Pressable(page->PageControl1->ActivePage(), [](TControl*) { return false; });
    for (TControl* c : inputs) {
      if (!c->Enabled() || pick(0, 2) == 0) continue;
      if (WalkChange(pick, c)) chosen += " " + c->Name();
    }
    ProcessPending();
    Click(page->btnOK, 5, 5);
  });
  for (int32_t round = 0; round < 36; ++round) {
    if (round % 18 == 0) {
      // Half the rounds with the alpha channel kept, half flattened onto the background.
      f->CheckBoxRemoveAlpa->SetChecked(round == 18);
      Pump();
      merged = MergedRect(v);
      state = WindowState();
    }
    const std::string ext = formats[round % 9];
    chosen.clear();
    const std::string file = dir_.File("walk." + ext);
    std::remove(file.c_str());
    TDialogScript::Stop();
    TDialogScript::Start();
    TDialogAnswer choose = TDialogAnswer::ChooseFiles({file});
    choose.WhileOpen = [&](TCommonDialog* d) {
      auto* save = static_cast<TSavePixoranDialog*>(d);
      save->SetFileNameText("walk." + ext);
      save->AdvancedClick();
    };
    TDialogScript::Push(choose);
    f->M_SaveAsClick(f->BtnSaveAs);
    Pump();
    TIOParams* written = v->IO()->Params();
    SCOPED_TRACE(ext + ", round " + std::to_string(round) + ", remove-alpha " + (round >= 18 ? "on" : "off") +
                 ", changed:" + chosen + "; samples " +
                 std::to_string(written->SamplesPerPixel) + " x " + std::to_string(written->BitsPerSample) + " bits");
    EXPECT_TRUE(Boxes().empty()) << Boxes().front();
    EXPECT_EQ(WindowState(), state);
    // Neither Pillow nor netpbm reads an uncompressed PCX: ImageMagick turns it into a pixmap.
    std::string read = "walk." + ext;
    if (ext == "pcx") {
      read = "walk.pcx.ppm";
      EXPECT_EQ(RunTool({"/usr/bin/convert", file, "ppm:" + dir_.File(read)}, "/dev/null"), 0);
    }
    EXPECT_EQ(Python("im = Image.open(sys.argv[0].rsplit('/', 1)[0] + '/" + read + "')\nim.load()\n"
                     "print(im.size[0], im.size[1])\n"),
              std::to_string(merged.Width()) + " " + std::to_string(merged.Height()) + "\n");
    if (::testing::Test::HasFailure()) break;
  }
  Screen()->SetOnActiveFormChange(nullptr);
}

// A .lyr name writes the library's layers file: the merged picture as its one layer, flattened
// onto the swatch colour as a BMP of the same save is.
TEST_F(QuillaneFile, SavesALayersFile) {
  TFrmQuillane* f = OpenRgba();
  ASSERT_TRUE(f->ImageLoaded());
  f->PanelBkColor->SetColor(static_cast<TColor>(0x3080C0));
  for (const char* name : {"out.lyr", "out.bmp"}) {
    TDialogScript::Stop();
    TDialogScript::Start();
    SaveFile(dir_.File(name));
    EXPECT_TRUE(Boxes().empty()) << name;
  }
  std::ifstream in(dir_.File("out.lyr"), std::ios::binary);
  std::string magic(13, '\0');
  in.read(magic.data(), 13);
  EXPECT_EQ(magic, "DOZUROVAZERAR");
  TPixoranView layers(nullptr);
  // Known by its content as well as by its name.
  ASSERT_TRUE(layers.IO()->LoadFromFile(dir_.File("out.lyr"), pxftUnknown));
  ASSERT_EQ(layers.LayersCount(), 1);
  TPXBitmap bmp;
  ASSERT_TRUE(TPixoranIO::CreateForBitmap(&bmp)->LoadFromFile(dir_.File("out.bmp"), 0));
  TPXBitmap* got = layers.Layers(0)->GetBitmap();
  ASSERT_EQ(got->Width(), bmp.Width());
  ASSERT_EQ(got->Height(), bmp.Height());
  ASSERT_EQ(got->PixelFormat(), bmp.PixelFormat());
  for (int32_t y = 0; y < bmp.Height(); ++y)
    ASSERT_EQ(std::memcmp(got->Scanline(y), bmp.Scanline(y), static_cast<size_t>(bmp.Width()) * 3), 0) << y;
  EXPECT_EQ(f->PixoranDis->LayersCount(), 2);
}

// A picture that loads but whose reflection cannot be built (no memory for the widened canvas),
// on open or on an option change: the application's report, and the display's layers given back
// instead of a half-built picture offered for saving (Save As off). The picture stays loaded: the
// next option change builds it whole with the options it then has, as an open does.
TEST_F(QuillaneFile, AReflectionThatCannotBeBuiltIsBuiltWholeByTheNextChange) {
  MakeFixtures();
  TFrmQuillane* f = Open();
  OpenFile(dir_.File("photo.jpg"));
  ASSERT_TRUE(f->ImageLoaded());
  TPXPixoranGlobalSettings* settings = GlobalSettingsInstance();
  const std::string temp = settings->FTempDirectory;
  // Room for the 64 x 48 picture's rows, not for the canvas of twice its height.
  auto noMemory = [&](bool On, int64_t Block = 12000) {
    SetMaxSingleBlockSize(On ? Block : 0);
    settings->FSegmentedMemory = On ? 0 : 1;
    settings->FFileFallback = On ? 0 : 1;
    settings->FTempDirectory = On ? dir_.File("missing") : temp;
  };
  TDialogScript::Stop();
  TDialogScript::Start();
  TDialogScript::Push(TDialogAnswer::ChooseFiles({dir_.File("rgba.png")}));
  noMemory(true);
  Click(f->BtnOpen, 10, 10);
  Pump();
  noMemory(false);
  // The report and an empty display, nothing to save; the picture is still the one loaded.
  const auto nothingShown = [&] {
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_NE(Reports()[0].find("Out of memory"), std::string::npos) << Reports()[0];
    EXPECT_TRUE(f->ImageLoaded());
    EXPECT_FALSE(f->BtnSaveAs->Enabled());
    f->M_FilesClick(f->M_Files);
    EXPECT_FALSE(f->M_SaveAs->Enabled());
    EXPECT_EQ(f->CvStatusPane1->Caption(), dir_.File("rgba.png"));
    EXPECT_EQ(View()->LayersCount(), 1);
    EXPECT_TRUE(View()->Layers(0)->GetBitmap()->IsEmpty() || View()->Layers(0)->GetBitmap()->Width() <= 1);
  };
  nothingShown();
  // The next change builds the loaded picture whole, as an open with these options does: the
  // canvas, the reflection, no undo copies, Save As on.
  const auto builtWhole = [&](int32_t Space) {
    EXPECT_EQ(View()->LayersCount(), 2);
    EXPECT_EQ(f->ReflectLayer(), 1);
    EXPECT_EQ(View()->Layers(0)->GetBitmap()->Width(), 64);
    EXPECT_EQ(View()->Layers(0)->GetBitmap()->Height(), 96 + Space);
    EXPECT_EQ(View()->Layers(1)->GetPosY(), 48 + Space);
    EXPECT_FALSE(View()->Proc()->CanUndo());
    EXPECT_TRUE(f->BtnSaveAs->Enabled());
    f->M_FilesClick(f->M_Files);
    EXPECT_TRUE(f->M_SaveAs->Enabled());
  };
  f->SpinEditSpc->SetIntValue(50);
  builtWhole(50);
  f->SpinEditSpc->SetIntValue(0);
  EXPECT_EQ(View()->Layers(0)->GetBitmap()->Height(), 96);
  // The same after a failed change: room for the canvas of 96 rows of 192 bytes, not for one
  // row more, when a space of 1 is typed.
  Reports().clear();
  f->SpinEditSpc->SetFocus();
  noMemory(true, 96 * 192 + 128 + 100);
  Press(VK_UP);
  Pump();
  noMemory(false);
  nothingShown();
  // The whole build takes the options as they are now, the space of 1 among them.
  ASSERT_EQ(f->SpinEditSpc->IntValue(), 1);
  f->RadioButtonH->SetChecked(true);
  Pump();
  builtWhole(1);
  EXPECT_EQ(Reports().size(), 1u);
  // What the whole build shows is what an open of the file with these options shows.
  const std::string rebuilt = LayerText(1);
  OpenFile(dir_.File("rgba.png"));
  EXPECT_EQ(LayerText(1), rebuilt);
}

TEST_F(QuillaneFile, SaveFailuresLeaveNoFileAndKeepAnOldOne) {
  TFrmQuillane* f = OpenRgba();
  // The save dialog preselects the loaded file's filter in its folder.
  int32_t index = -1;
  std::string initial;
  TDialogAnswer cancel = TDialogAnswer::Cancelled();
  cancel.WhileOpen = [&](TCommonDialog* d) {
    index = static_cast<TOpenDialog*>(d)->FilterIndex();
    initial = static_cast<TOpenDialog*>(d)->InitialDir();
  };
  TDialogScript::Push(cancel);
  f->M_SaveAsClick(f->BtnSaveAs);
  EXPECT_EQ(index, 7);
  EXPECT_EQ(initial + "/", dir_.Path());
  // Formats the merged picture cannot be written in: objects and layers-and-objects files need a
  // vector view, video has no picture writer, and WebP and HEIF are read only (the save dialog
  // lists neither).
  for (const char* ext : {"pxv", "all", "avi", "webp", "heic"}) {
    const std::string file = dir_.File(std::string("out.") + ext);
    TDialogScript::Stop();
    TDialogScript::Start();
    SaveFile(file, true);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Error: Can not save file: the format is not available"}) << ext;
    EXPECT_FALSE(std::filesystem::exists(file)) << ext;
  }
  // A writer that gives up without raising (an icon holds at most 256 x 256 pixels): the box, no
  // file.
  Python("d = sys.argv[0].rsplit('/', 1)[0] + '/'\n"
         "Image.new('RGB', (300, 40), (10, 200, 30)).save(d + 'wide.png')\n");
  OpenFile(dir_.File("wide.png"));
  TDialogScript::Stop();
  TDialogScript::Start();
  SaveFile(dir_.File("wide.ico"), true);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Error: Can not save file"});
  EXPECT_FALSE(std::filesystem::exists(dir_.File("wide.ico")));
  // A writer that cannot create its file raises: the application's report, no file.
  TDialogScript::Stop();
  TDialogScript::Start();
  TDialogScript::Push(TDialogAnswer::ChooseFiles({dir_.File("nofolder/out.png")}));
  Click(f->BtnSaveAs, 10, 10);
  Pump();
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_NE(Reports()[0].find("nofolder/out.png"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir_.File("nofolder")));
  // An existing file keeps its content when the writer gives up.
  std::ofstream(dir_.File("keep.ico")) << "old";
  TDialogScript::Stop();
  TDialogScript::Start();
  TDialogScript::Push(TDialogAnswer::ChooseFiles({dir_.File("keep.ico")}));
  TDialogScript::Push(TDialogAnswer::PressButton(IDYES));  // replace it?
  TDialogScript::Push(TDialogAnswer::Accepted());
  f->M_SaveAsClick(f->BtnSaveAs);
  Pump();
  ASSERT_FALSE(Boxes().empty());
  EXPECT_EQ(Boxes().back(), "Error: Can not save file");
  std::ifstream in(dir_.File("keep.ico"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
}

}  // namespace

// The picture a view holds as bytes (size, format, rows, alpha rows), with its I/O parameters'
// stream unless PixelsOnly.
std::string PictureBytes(TPixoran* V, bool PixelsOnly = false) {
  TPXBitmap* b = V->GetPXBitmap();
  std::string s = std::to_string(b->Width()) + "x" + std::to_string(b->Height()) + "/" +
                  std::to_string(int(b->PixelFormat())) + "\n";
  const auto rows = [&s](TPXBitmap* B) {
    for (int32_t y = 0; y < B->Height(); ++y)
      s.append(reinterpret_cast<const char*>(B->Scanline(y)), size_t(B->RowLen()));
  };
  rows(b);
  if (b->HasAlphaChannel()) rows(b->GetAlphaChannel());
  if (PixelsOnly) return s;
  TMemoryStream params;
  V->IO()->Params()->SaveToStream(&params);
  s.append(static_cast<const char*>(params.Memory()), size_t(params.Size()));
  return s;
}

// The preview decodes a PNG whole; the open that follows takes that picture instead of decoding
// the file again, and ends as a plain load of the file. A file rewritten after the preview is
// decoded again.
TEST_F(QuillaneFile, OpenTakesThePreviewsPictureOfAnUnchangedFile) {
  MakeFixtures();
  Python("d = sys.argv[0].rsplit('/', 1)[0] + '/'\n"
         "g = np.arange(40 * 30 * 2, dtype=np.uint16).reshape(30, 40, 2)\n"
         "Image.fromarray((g[:, :, 0] * 37 % 65536).astype(np.uint16), 'I;16').save(d + 'gray16.png')\n"
         "Image.fromarray(np.full((30, 40, 3), 90, np.uint8), 'RGB').save(d + 'other.png')\n");
  TFrmQuillane* f = Open();
  ASSERT_TRUE(f->OpenPixoranDialog1->PreviewCheck()->Checked());
  // A JPEG's preview is reduced and not shared; the window's source view keeps some of its
  // parameters from one load to the next, so only its pixels compare with a fresh view's.
  for (const char* name : {"rgba.png", "bits.png", "gray16.png", "photo.jpg", "rgba.png"}) {
    SCOPED_TRACE(name);
    OpenFile(dir_.File(name));
    ASSERT_TRUE(f->ImageLoaded());
    TPixoran plain(nullptr);
    ASSERT_TRUE(LoadSourceImage(&plain, dir_.File(name)));
    const bool png = std::strstr(name, ".png") != nullptr;
    EXPECT_TRUE(PictureBytes(f->ImageSrc(), !png) == PictureBytes(&plain, !png));
  }

  // Rewritten once the preview has shown it: the open decodes the new file.
  const std::string changed = dir_.File("changed.png");
  std::filesystem::copy_file(dir_.File("rgba.png"), changed);
  const auto rewrite = [&](bool SameKey) {
    TDialogAnswer answer = TDialogAnswer::ChooseFiles({changed});
    answer.WhileOpen = [&, SameKey](TCommonDialog* d) {
      static_cast<TOpenDialog*>(d)->SetOnSelectionChange([&, SameKey](TObject*) {
        struct stat before {};
        ASSERT_EQ(stat(changed.c_str(), &before), 0);
        std::filesystem::remove(changed);
        std::filesystem::copy_file(dir_.File(SameKey ? "other.png" : "bits.png"), changed);
        if (SameKey) {
          // Same size and time: only the key tells files apart.
          std::filesystem::resize_file(changed, before.st_size);
          const timespec times[2] = {before.st_atim, before.st_mtim};
          ASSERT_EQ(utimensat(AT_FDCWD, changed.c_str(), times, 0), 0);
        }
      });
    };
    TDialogScript::Push(answer);
    f->M_OpenClick(f->BtnOpen);
    f->OpenPixoranDialog1->SetOnSelectionChange(nullptr);
    Pump();
  };
  rewrite(false);
  ASSERT_TRUE(f->ImageLoaded());
  {
    TPixoran plain(nullptr);
    ASSERT_TRUE(LoadSourceImage(&plain, changed));
    EXPECT_TRUE(PictureBytes(f->ImageSrc()) == PictureBytes(&plain));
  }
  // The key is what decides: a file rewritten under the same size and time gives the previewed
  // picture, which shows that the open took it.
  std::filesystem::remove(changed);
  std::filesystem::copy_file(dir_.File("rgba.png"), changed);
  TPixoran previewed(nullptr);
  ASSERT_TRUE(LoadSourceImage(&previewed, changed));
  rewrite(true);
  ASSERT_TRUE(f->ImageLoaded());
  TPXBitmap* shown = f->ImageSrc()->GetPXBitmap();
  EXPECT_EQ(shown->Width(), previewed.GetPXBitmap()->Width());
  EXPECT_TRUE(shown->HasAlphaChannel());
}
