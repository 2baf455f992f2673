// TPixoranIO's per-format load and save members: the shared load core and save core over the
// format table's rows, the stream headers of TIFF, PCX and JPEG, and the members whose steps go
// beyond calling a codec (GIF frame composition, PSD layers, JPEG markers, icon sizes, PXM, DCX,
// DICOM, PDF and SVG). The layers-file and vector members are in pixoranio_formats_layers.cpp.
#include "io/pixoranio_formats.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/hypxutils.h"
#include "core/hypxutils_streams.h"
#include "core/hypxutils_text.h"
#include "core/pxsettings.h"
#include "core/pxxBitmaps_mask.h"
#include "io/pixoranio.h"
#include "io/pixoranio_formats_impl.h"
#include "io/pixoranio_registry.h"
#include "io/pxdecodedpicture.h"
#include "platform/rtl/SysUtils.h"

namespace {

TPXLayeredCoders& PsdCoders() {
  static TPXLayeredCoders coders;
  return coders;
}

bool CanRead(const TPXIOFormatRow& Row) {
  if (Row.Type == pxftPSD && PsdCoders().Decode) return true;
  return Row.Codec && Row.Codec->Decode;
}

bool CanWrite(TPXFileType Type) {
  if (Type == pxftPSD && PsdCoders().Encode) return true;
  return FormatCanWrite(Type);
}

// Reads the stream header Kind at the stream's position: Window then holds the picture's bytes
// and After the position the load leaves the stream at; neither for a picture without header.
// False: the header is refused.
bool OpenStreamHeader(TPXHeaderRead Kind, bool StreamHeaders, TStream* Stream,
                      std::unique_ptr<TPXWindowStream>& Window, int64_t& After) {
  if (Kind == TPXHeaderRead::None || (Kind != TPXHeaderRead::Jpeg && !StreamHeaders)) return true;
  const TPXStreamHeaderRead h = ReadStreamHeader(Stream);
  const auto bound = [&] {
    if (!h.LengthFits()) return false;
    const int64_t dataStart = h.Start + PXStreamHeaderSize;
    Window = std::make_unique<TPXWindowStream>(Stream, dataStart, h.Length);
    After = dataStart + h.Length;
    return true;
  };
  switch (Kind) {
    case TPXHeaderRead::Tiff: return h.Tag == "TIFF" && bound();
    case TPXHeaderRead::Jpeg:
      if (h.Tag == "JFIF") return bound();
      Stream->Seek(h.Start, soBeginning);  // a plain JPEG
      return true;
    case TPXHeaderRead::Pcx:
      if (!h.Complete || h.Tag.compare(0, 3, "PCX") != 0) return false;
      if (h.Tag == "PCX2") return bound();
      Stream->Seek(h.Start + 4, soBeginning);  // the older 4-byte header
      return true;
    case TPXHeaderRead::None: break;
  }
  return true;
}

bool StreamRelativeOrigin() {
  const TPXPixoranGlobalSettings* s = GlobalSettingsInstance();
  return s && s->FStreamRelativeOrigin != 0;
}

TColor ColorOf(const TRGB& c) { return RGBToTColor(c.r, c.g, c.b); }

// Icon sizes for one save: without any set, the picture's own size and bit count are written,
// and the caller's empty list comes back afterwards.
class TIcoSizesScope {
 public:
  TIcoSizesScope(TIOParams* Params, TPXBitmap* Bitmap) : params_(Params) {
    if (!Params || !Bitmap || IcoSizeCount(Params) > 0) return;
    active_ = true;
    size_ = Params->ICO_Sizes[0];
    bits_ = Params->ICO_BitCounts[0];
    Params->ICO_Sizes[0] = {Bitmap->Width(), Bitmap->Height()};
    Params->ICO_BitCounts[0] = Bitmap->BitCount();
  }
  ~TIcoSizesScope() {
    if (!active_) return;
    params_->ICO_Sizes[0] = size_;
    params_->ICO_BitCounts[0] = bits_;
  }
  TIcoSizesScope(const TIcoSizesScope&) = delete;
  TIcoSizesScope& operator=(const TIcoSizesScope&) = delete;

 private:
  TIOParams* params_;
  bool active_ = false;
  TPXIcoSize size_;
  int32_t bits_ = 0;
};

// W x H px24RGB pixels of Background with Draw(bitmap) drawn over them.
template <class TDraw>
std::unique_ptr<TPXBitmap> DrawnOver(int32_t W, int32_t H, double Background, TDraw Draw) {
  auto b = TPXBitmap::CreateAllocated(W, H, px24RGB);
  b->Fill(Background);
  Draw(b.get());
  return b;
}

// The layers merged with their own alpha into a W x H px24RGB picture with an 8-bit alpha
// channel, or nil when the view gives none of that size.
std::unique_ptr<TPXBitmap> MergedWithAlpha(IPXIOView* View, int32_t W, int32_t H) {
  auto m = std::make_unique<TPXBitmap>();
  View->LayersMergedTo(m.get());
  if (m->IsEmpty() || m->Width() != W || m->Height() != H) return nullptr;
  if (m->PixelFormat() != px24RGB) m->SetPixelFormat(px24RGB);
  TPXBitmap* alpha = m->GetAlphaChannel();
  if (m->PixelFormat() != px24RGB || !alpha || alpha->PixelFormat() != px8g || alpha->Width() != W ||
      alpha->Height() != H)
    return nullptr;
  alpha->UpdateFull();  // drawn as it holds, whatever its flag said
  return m;
}

// The layers' own transparency for their merged picture (drawn over the view's background).
// The stack is drawn once more over black and over white. Each drawing moves a pixel only 255/256
// of the way to an opaque colour, so the two leave opaque pixels a level apart and alone cannot
// give the alpha exactly: where the layers merged with their own alpha, drawn the same way, give
// both drawings, the merged colour and alpha are taken as they are; elsewhere each pixel's alpha
// is what the two backgrounds leave of each other, and its colour the black drawing divided by
// that alpha. A picture the layers cover everywhere keeps no alpha channel.
void AddMergedTransparency(IPXIOView* View, TPXBitmap* Merged) {
  if (Merged->IsEmpty() || Merged->PixelFormat() != px24RGB) return;
  const int32_t w = Merged->Width(), h = Merged->Height();
  auto drawLayers = [&](TPXBitmap* B) { View->LayersDrawTo(B); };
  const std::unique_ptr<TPXBitmap> black = DrawnOver(w, h, 0, drawLayers);
  const std::unique_ptr<TPXBitmap> white = DrawnOver(w, h, 0xFFFFFF, drawLayers);
  if (black->Width() != w || black->Height() != h || white->Width() != w || white->Height() != h) return;
  bool covered = true;
  for (int32_t y = 0; y < h && covered; ++y)
    covered = std::memcmp(black->Scanline(y), white->Scanline(y), size_t(w) * 3) == 0;
  if (covered) return;
  const std::unique_ptr<TPXBitmap> own = MergedWithAlpha(View, w, h);
  std::unique_ptr<TPXBitmap> ownBlack, ownWhite;
  if (own) {
    auto drawOwn = [&](TPXBitmap* B) {
      own->RenderToPXBitmap(B, 0, 0, w, h, 0, 0, w, h, true, 255, rfNone, pxboNormal, 1.0);
    };
    ownBlack = DrawnOver(w, h, 0, drawOwn);
    ownWhite = DrawnOver(w, h, 0xFFFFFF, drawOwn);
  }
  TPXBitmap* alpha = Merged->GetAlphaChannel();
  alpha->MarkAlphaChanged();
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* k = black->Scanline(y);
    const uint8_t* l = white->Scanline(y);
    const uint8_t* ok = own ? ownBlack->Scanline(y) : nullptr;
    const uint8_t* ol = own ? ownWhite->Scanline(y) : nullptr;
    const uint8_t* oc = own ? own->Scanline(y) : nullptr;
    const uint8_t* oa = own ? own->PeekAlphaChannel()->Scanline(y) : nullptr;
    uint8_t* d = Merged->Scanline(y);
    uint8_t* a = alpha->Scanline(y);
    for (int32_t x = 0; x < w; ++x, k += 3, l += 3, d += 3) {
      if (own && std::memcmp(ok + 3 * x, k, 3) == 0 && std::memcmp(ol + 3 * x, l, 3) == 0) {
        std::memcpy(d, oc + 3 * x, 3);
        a[x] = oa[x];
        continue;
      }
      int32_t gap = 0;
      for (int32_t c = 0; c < 3; ++c) gap = std::max(gap, int32_t(l[c]) - int32_t(k[c]));
      const int32_t av = std::clamp(255 - gap, 0, 255);
      a[x] = static_cast<uint8_t>(av);
      for (int32_t c = 0; c < 3; ++c)
        d[c] = static_cast<uint8_t>(av == 0 ? 255 : std::min(255, (int32_t(k[c]) * 255 + av / 2) / av));
    }
  }
}

}  // namespace

void RegisterPsdLayeredCoders(TPXLayeredCoders Coders) { PsdCoders() = std::move(Coders); }

namespace {
std::map<TPXFileType, TPXEncodeLayersProc>& LayersEncoders() {
  static std::map<TPXFileType, TPXEncodeLayersProc> encoders;
  return encoders;
}
}  // namespace

void RegisterLayersEncoder(TPXFileType Type, TPXEncodeLayersProc Proc) {
  if (Proc) LayersEncoders()[Type] = std::move(Proc);
  else LayersEncoders().erase(Type);
}

const TPXEncodeLayersProc* LayersEncoder(TPXFileType Type) {
  const auto it = LayersEncoders().find(Type);
  return it == LayersEncoders().end() ? nullptr : &it->second;
}
const TPXLayeredCoders& PsdLayeredCoders() { return PsdCoders(); }

// ---------------------------------------------------------------------------------------------
// Load core

int32_t TPixoranIO::LoadCore(const TPXIOFormatRow& Row, TStream* Stream, const std::string& FileName) {
  const int32_t failed = Row.CountResult ? -1 : 0;
  FAborting = false;
  TPXProgressRecord progress;
  InitProgress(progress);
  const TPXFormatRow* codec = Row.Codec;
  if (!codec || !codec->Decode) {
    // Format unavailable: the picture stays as it was.
    FAborting = true;
    DoFinishWork();
    return failed;
  }
  if (!PrepareBitmap({})) {
    FAborting = true;
    DoFinishWork();
    return failed;
  }
  const bool streamLoad = FileName.empty();

  // Stream headers: the picture lies in a window of the stream, after which the stream is left.
  std::unique_ptr<TPXWindowStream> window;
  int64_t after = -1;
  if (streamLoad && !OpenStreamHeader(Row.HeaderRead, FStreamHeaders, Stream, window, after)) {
    FAborting = true;
    DoFinishWork();
    return failed;
  }
  TStream* source = window ? window.get() : Stream;

  TIOParams* params = GetParams();
  // A whole decode of this file made elsewhere and offered to this load: only the header is
  // read, the pixels are taken.
  const std::unique_ptr<TPXDecodedPicture> decoded =
      streamLoad ? nullptr : TakeOfferedPicture(this, FileName, Row.Type, params->NativePixelFormat);
  const bool reuse = decoded != nullptr;
  params->ClearMetadata(0);
  if (Row.PngBackground) params->PNG_Background = TColorToRGB(Background());
  FBitmap->RemoveAlphaChannel(false, clWhite);

  int32_t count = 0;
  try {
    {
      std::unique_ptr<TPXBufferedReadStream> buffered;
      if (Row.ReadBufferSize > 0 && (!streamLoad || Row.BufferStreams)) {
        const bool relative = Row.BufferStreams ? StreamRelativeOrigin() : true;
        buffered = std::make_unique<TPXBufferedReadStream>(source, Row.ReadBufferSize, relative);
      }
      std::unique_ptr<TPXMask> mask;
      count = codec->Decode(buffered ? buffered.get() : source, FBitmap, params, progress, reuse, mask);
      if (reuse && !FAborting) decoded->Pixels->MoveStorageTo(FBitmap);
      if (mask) MaskToAlphaChannel(mask.get(), FBitmap);
    }
    if (after >= 0) Stream->Seek(after, soBeginning);
    if (Row.ApplyDefaultDpi) ApplyDefaultDPI();
    if (Row.AdjustDpi && FAutoAdjustDPI) AdjustDPI();
    params->FileName = FileName;
    params->FileType = Row.Type;
    if (Row.PngBackground) SetBackground(ColorOf(params->PNG_Background));
  } catch (...) {
    FAborting = true;
    FinishLoad(false);
    throw;
  }
  FinishLoad(false);
  // The imaging component's types: a load that leaves no picture is an error.
  if (Row.NeedsPicture && FBitmap->IsEmpty()) throw EPXException("WIC Loading Error");
  if (FAborting) return failed;
  return Row.CountResult ? count : 1;
}

// ---------------------------------------------------------------------------------------------
// GIF: frames composed on a logical-screen canvas

int32_t TPixoranIO::LoadGifCore(const TPXIOFormatRow& Row, TStream* Stream, const std::string& FileName) {
  FAborting = false;
  TPXProgressRecord progress;
  InitProgress(progress);
  const TPXFormatRow* row = Row.Codec;
  if (!row || !row->Decode) {
    FAborting = true;
    DoFinishWork();
    return -1;
  }
  if (!PrepareBitmap({})) {
    FAborting = true;
    DoFinishWork();
    return -1;
  }
  TIOParams* p = GetParams();
  p->ClearMetadata(0);
  FBitmap->RemoveAlphaChannel(false, clWhite);
  int32_t count = 0;
  try {
    if (p->GIF_FrameOnly) {
      std::unique_ptr<TPXMask> mask;
      count = row->Decode(Stream, FBitmap, p, progress, false, mask);
      if (mask) MaskToAlphaChannel(mask.get(), FBitmap);
      ApplyDefaultDPI();
      if (FAttachedPixoran && FAttachedPixoran->IsLayerView())
        FAttachedPixoran->SetCurrentLayerPos(p->GIF_XPos, p->GIF_YPos);
    } else {
      const int64_t start = Stream->Position();
      const int32_t target = std::max(0, p->GIF_ImageIndex);
      TPXProgressRecord frameProgress;
      if (target > 0) ResetProgressRecordSafe(&FAborting, false, frameProgress);
      else frameProgress = progress;
      auto canvas = std::make_unique<TPXBitmap>();
      std::unique_ptr<TPXBitmap> saved;
      uint8_t prevDisposal = 0;
      int32_t prevLeft = 0, prevTop = 0, prevWidth = 0, prevHeight = 0;
      for (int32_t i = 0;; ++i) {
        auto frame = std::make_unique<TPXBitmap>();
        Stream->Seek(start, soBeginning);
        p->SetImageIndex(i);
        std::unique_ptr<TPXMask> mask;
        count = row->Decode(Stream, frame.get(), p, frameProgress, false, mask);
        const TPXPixelFormat frameFormat = frame->PixelFormat();
        ApplyDefaultDPI();
        const int32_t wantWidth = std::max(frame->Width(), p->GIF_ScreenWidth);
        const int32_t wantHeight = std::max(frame->Height(), p->GIF_ScreenHeight);
        if (mask) MaskToAlphaChannel(mask.get(), frame.get());
        TPXBitmap* result = frame.get();
        if (count > 1 && !FAborting && !frame->IsEmpty() && wantWidth > 0 && wantHeight > 0) {
          // The screen is declared, not decoded: one larger than the file's data could fill is
          // refused before the canvas is made at its size.
          const int64_t area =
              int64_t{std::max(canvas->Width(), wantWidth)} * std::max(canvas->Height(), wantHeight);
          if (GifAreaBeyondData(area, Stream->Size() - start)) {
            FAborting = true;
            break;
          }
          const uint8_t disposal = p->GIF_Disposal;
          const double background = ColorOf(p->GIF_Background);
          // The previous frame's disposal first, so that a frame to be restored afterwards
          // comes back to the canvas as it was after that disposal.
          if (prevDisposal == 3 && saved) canvas->AssignFrom(saved.get(), false);
          if (prevDisposal == 2 && !canvas->IsEmpty()) {
            const int32_t x2 = prevLeft + prevWidth - 1, y2 = prevTop + prevHeight - 1;
            canvas->FillRect(prevLeft, prevTop, x2, y2, background);
            if (TPXBitmap* a = canvas->GetAlphaChannel()) {
              a->FillRect(prevLeft, prevTop, x2, y2, 0);
              a->MarkAlphaChanged();
            }
          }
          if (disposal == 3) {
            if (!saved) saved = std::make_unique<TPXBitmap>();
            saved->AssignFrom(canvas.get(), false);
          }
          if (canvas->Width() == 0) {
            canvas->Allocate(wantWidth, wantHeight, px24RGB);
            canvas->Fill(background);
            if (TPXBitmap* a = canvas->GetAlphaChannel()) {
              a->Fill(0);
              a->MarkAlphaChanged();
            }
          }
          if (canvas->PixelFormat() != px24RGB) canvas->SetPixelFormat(px24RGB);
          if (canvas->Width() < wantWidth || canvas->Height() < wantHeight)
            canvas->ResizeCanvas(std::max(canvas->Width(), wantWidth), std::max(canvas->Height(), wantHeight),
                                 background, 255, 0, 0);
          DrawFrameOnCanvas(canvas.get(), frame.get(), p->GIF_XPos, p->GIF_YPos);
          prevLeft = p->GIF_XPos;
          prevTop = p->GIF_YPos;
          prevWidth = frame->Width();
          prevHeight = frame->Height();
          frame.reset();
          result = canvas.get();
          prevDisposal = disposal;
          p->GIF_Disposal = 2;
          p->GIF_XPos = 0;
          p->GIF_YPos = 0;
        }
        if (FAborting) break;  // the working bitmap keeps the last completed frame
        if (count > 0) {
          progress.PerCentPerUnit = 100.0 / count;
          FBitmap->AssignFrom(result, false);
          if (frameFormat != pxNoFormat && FBitmap->PixelFormat() != frameFormat) FBitmap->SetPixelFormat(frameFormat);
          if (progress.Event) progress.Event(this, Trunc32(static_cast<long double>(i) * 100 / count));
        }
        if (i + 1 >= count || i >= target) break;
      }
      p->SetImageIndex(target);
    }
    if (FAutoAdjustDPI) AdjustDPI();
    SetBackground(ColorOf(p->GIF_HasTransparentColor ? p->GIF_TransparentColor : p->GIF_Background));
    p->FileType = pxftGIF;
    p->FileName = FileName;
  } catch (...) {
    FAborting = true;
    FinishLoad(false);
    throw;
  }
  FinishLoad(false);
  return FAborting ? -1 : count;
}

// ---------------------------------------------------------------------------------------------
// PSD: the merged picture and, on request, its layers

int32_t TPixoranIO::LoadPsdCore(const TPXIOFormatRow& Row, TStream* Stream, const std::string& FileName) {
  FAborting = false;
  TPXProgressRecord progress;
  InitProgress(progress);
  const TPXLayeredCoders& coders = PsdCoders();
  const TPXFormatRow* row = Row.Codec;
  if (!coders.Decode && (!row || !row->Decode)) {
    FAborting = true;
    DoFinishWork();
    return 0;
  }
  if (!PrepareBitmap({})) {
    FAborting = true;
    DoFinishWork();
    return 0;
  }
  TIOParams* p = GetParams();
  p->ClearMetadata(0);
  IPXIOView* view = FAttachedPixoran && FAttachedPixoran->IsLayerView() ? FAttachedPixoran : nullptr;
  const bool loadLayers = p->PSD_LoadLayers;
  try {
    if (loadLayers && p->PSD_ReplaceLayers && view) view->LayersClear(false);
    FBitmap->RemoveAlphaChannel(false, clWhite);
    std::vector<TPXDecodedLayer> layers;
    if (coders.Decode) {
      const bool wantLayers = loadLayers || !p->PSD_LoadMerged;
      coders.Decode(Stream, FBitmap, p, progress, wantLayers ? &layers : nullptr);
    } else {
      std::unique_ptr<TPXMask> mask;
      row->Decode(Stream, FBitmap, p, progress, false, mask);
      if (mask) MaskToAlphaChannel(mask.get(), FBitmap);
    }
    if (!FAborting) {
      if (loadLayers && view) {
        if (!layers.empty()) {
          if (layers.front().PosX != 0 || layers.front().PosY != 0) {
            // A transparent background layer of the picture's size goes underneath.
            TPXDecodedLayer base;
            base.Bitmap = TPXBitmap::CreateAllocated(FBitmap->Width(), FBitmap->Height(), px24RGB);
            base.Bitmap->Fill(ColorOf(TRGB{255, 255, 255}));
            if (TPXBitmap* a = base.Bitmap->GetAlphaChannel()) {
              a->Fill(0);
              a->MarkAlphaChanged();
            }
            layers.insert(layers.begin(), std::move(base));
          }
          view->LayersFromDecoded(layers, !p->PSD_ReplaceLayers);
        }
      } else if (!p->PSD_LoadMerged && !layers.empty() && !p->GetThumbnail) {
        if (std::unique_ptr<IPXIOView> temp = CreateTemporaryView()) {
          temp->LayersFromDecoded(layers, false);
          temp->LayersMergeAll();
          if (TPXBitmap* merged = temp->GetPXBitmap()) FBitmap->AssignFrom(merged, false);
        }
      } else if (layers.size() == 1 && !p->GetThumbnail && layers.front().Bitmap) {
        // The single layer's alpha, placed at its position on the picture.
        TPXDecodedLayer& layer = layers.front();
        TPXBitmap* src = layer.Bitmap->PeekAlphaChannel();
        if (src && !FBitmap->IsEmpty()) {
          TPXBitmap* dst = FBitmap->GetAlphaChannel();
          dst->Fill(0);
          for (int32_t y = 0; y < src->Height(); ++y) {
            const int64_t ty = int64_t{y} + layer.PosY;
            if (ty < 0 || ty >= dst->Height()) continue;
            const uint8_t* s = src->Scanline(y);
            uint8_t* d = dst->Scanline(static_cast<int32_t>(ty));
            for (int32_t x = 0; x < src->Width(); ++x) {
              const int64_t tx = int64_t{x} + layer.PosX;
              if (tx >= 0 && tx < dst->Width()) d[tx] = s[x];
            }
          }
          dst->MarkAlphaChanged();
          FBitmap->DoChange();
        }
      }
    }
    layers.clear();
    ApplyDefaultDPI();
    if (FAutoAdjustDPI) AdjustDPI();
    p->FileName = FileName;
    p->FileType = pxftPSD;
  } catch (...) {
    FAborting = true;
    FinishLoad(loadLayers);
    throw;
  }
  FinishLoad(loadLayers);
  return FAborting ? 0 : 1;
}

// ---------------------------------------------------------------------------------------------
// Save core

TPXBitmap* TPixoranIO::BitmapForWriter(TPXFileType Type, bool ToStream, std::unique_ptr<TPXBitmap>& Converted) {
  IPXIOView* layerView = FAttachedPixoran && FAttachedPixoran->IsLayerView() ? FAttachedPixoran : nullptr;
  if (Type == pxftSVG) return FBitmap;  // the document writer takes what there is
  if (Type == pxftPDF && layerView && layerView->GetLayersCount() > 1) {
    // All layers on one page.
    Converted = std::make_unique<TPXBitmap>();
    layerView->LayersDrawTo(Converted.get());
    if (!Converted->IsEmpty() && Converted->PixelFormat() != px24RGB) Converted->SetPixelFormat(px24RGB);
    return Converted.get();
  }
  if (!PrepareBitmap({})) return nullptr;
  if (Type == pxftPSD && layerView) {
    Converted = std::make_unique<TPXBitmap>();
    layerView->LayersDrawTo(Converted.get());
    const TPXPixelFormat first = layerView->FirstLayerPixelFormat();
    // Bitmap, indexed and Lab documents hold no merged transparency: their merged picture stays
    // drawn over the view's background.
    if (first != px1g && first != px8p && first != pxCIELab && first != px32RGB)
      AddMergedTransparency(layerView, Converted.get());
    if (!Converted->IsEmpty() && first != pxNoFormat && Converted->PixelFormat() != first)
      Converted->SetPixelFormat(first);
    return Converted.get();
  }
  const TPXSaveConversion conversion = IOFormatRow(Type).Conversion;
  TPXPixelFormatSet allowed;
  switch (conversion) {
    case TPXSaveConversion::Any:
      return FBitmap;
    case TPXSaveConversion::To24:
      allowed = TPXPixelFormatSet{px24RGB, px1g};
      break;
    case TPXSaveConversion::Pxm:
      allowed = ToStream ? TPXPixelFormatSet{px24RGB, px1g} : TPXPixelFormatSet{px24RGB, px1g, pxRGB48};
      break;
    case TPXSaveConversion::J2000:
      allowed = TPXPixelFormatSet{px1g, px8g, px16g, px24RGB, pxRGB48};
      break;
  }
  if (FBitmap->IsEmpty() || allowed.Contains(FBitmap->PixelFormat())) return FBitmap;
  // Writers convert a copy: the caller's picture keeps its format and alpha.
  Converted = TPXBitmap::CreateCopy(FBitmap);
  if (conversion == TPXSaveConversion::J2000) Converted->EnsurePixelFormat(allowed, true);
  else Converted->SetPixelFormat(px24RGB);
  return Converted.get();
}

void TPixoranIO::SaveCore(TPXFileType Type, TStream* Stream, bool ToStream) {
  FAborting = false;
  TPXProgressRecord progress;
  InitProgress(progress);
  const TPXIOFormatRow format = IOFormatRow(Type);
  const TPXFormatRow* row = format.Codec;
  const TPXLayeredCoders& psd = PsdCoders();
  const bool layered = Type == pxftPSD && psd.Encode;
  // A view's layers go to the document writers as layers: each draws itself on the page.
  IPXIOView* layerView = FAttachedPixoran && FAttachedPixoran->IsLayerView() ? FAttachedPixoran : nullptr;
  // A vector view's objects reach the SVG document as layers of a view of their own over a copy of
  // its picture.
  std::unique_ptr<IPXIOView> objectLayers;
  if (IPXIOVectorView* vect = Type == pxftSVG && layerView ? layerView->AsVectorView() : nullptr;
      vect && vect->ObjectsCount() > 0 && (objectLayers = CreateTemporaryView())) {
    objectLayers->SetLayersCurrent(0);
    if (TPXBitmap* base = objectLayers->GetPXBitmap(); base && layerView->GetPXBitmap())
      base->AssignFrom(layerView->GetPXBitmap(), true);
    if (vect->CopyObjectsToView(objectLayers.get())) layerView = objectLayers.get();
  }
  if (const TPXEncodeLayersProc* encodeLayers = LayersEncoder(Type);
      encodeLayers && layerView && (Type == pxftSVG || layerView->GetLayersCount() > 1)) {
    const std::vector<TPXLayer*> layers = layerView->LayerObjects();
    if (!layers.empty()) {
      (*encodeLayers)(Stream, layers, GetParams(), progress);
      return;
    }
  }
  if (!layered && (!row || !row->Encode)) {
    FAborting = true;
    return;
  }
  std::unique_ptr<TPXBitmap> converted;
  TPXBitmap* bitmap = BitmapForWriter(Type, ToStream, converted);
  if (!bitmap && Type != pxftSVG) {
    FAborting = true;
    return;
  }
  TIOParams* params = GetParams();
  if (format.BeforeWrite) format.BeforeWrite(params, bitmap, Stream, ToStream);

  std::unique_ptr<TPXMask> mask;
  if (format.AlphaMaskOnSave && bitmap) mask = AlphaChannelToMask(bitmap);
  const bool header = ToStream && FStreamHeaders && !format.SaveHeader.empty();
  const int64_t start = header ? WriteStreamHeaderPlaceholder(Stream) : 0;
  {
    TIcoSizesScope icoSizes(format.IcoSizes ? params : nullptr, bitmap);
    if (layered) {
      std::vector<TPXLayer*> layers;
      if (FAttachedPixoran && FAttachedPixoran->IsLayerView()) layers = FAttachedPixoran->LayerObjects();
      psd.Encode(Stream, bitmap, layers, params, progress);
    } else {
      row->Encode(Stream, bitmap, format.WriterGetsParams ? params : nullptr, mask.get(), progress);
    }
  }
  if (header && (format.HeaderWhenAborted || !FAborting)) FillStreamHeader(Stream, start, format.SaveHeader);
}

// ---------------------------------------------------------------------------------------------
// The member shapes

int32_t TPixoranIO::LoadByRow(const TPXIOFormatRow& Row, TStream* Stream, const std::string* FileName) {
  CheckBitmap();
  if (IsAsync()) {
    if (FileName) Row.HandFile(*this, *FileName, Row.Type);
    else Row.HandStream(*this, Stream, Row.Type);
    return Row.CountResult ? -1 : 1;
  }
  return LoadByRowNow(Row, Stream, FileName);
}

int32_t TPixoranIO::LoadByRowNow(const TPXIOFormatRow& Row, TStream* Stream, const std::string* FileName) {
  TPXIOOperation operation(this);
  if ((!FileName && !Stream) || !CanRead(Row)) {
    FAborting = true;
    DoFinishWork();
    return Row.CountResult ? -1 : 0;
  }
  std::unique_ptr<TPXWideFileStream> opened;
  if (FileName) {
    FAborting = true;  // stays set when the file cannot be opened
    opened = OpenFileForLoad(this, *FileName);
    Stream = opened.get();
  }
  // A row without a core of its own (reached by the imaging members) reads through the codec's.
  const TPXLoadCore core = Row.Core ? Row.Core : &TPixoranIO::LoadCore;
  return (this->*core)(Row, Stream, FileName ? *FileName : std::string());
}

void TPixoranIO::SaveNow(TPXFileType Type, TStream* Stream, const std::string* FileName) {
  TPXIOOperation operation(this);
  FAborting = true;
  if ((!FileName && !Stream) || !CanWrite(Type)) {
    DoFinishWork();  // format unavailable: nothing is written
    return;
  }
  try {
    if (FileName) WriteFileSafely(*FileName, [&](TStream* File) { SaveCore(Type, File, false); });
    else SaveCore(Type, Stream, true);
  } catch (...) {
    FAborting = true;
    DoFinishWork();
    throw;
  }
  if (FileName && !FAborting) {
    TIOParams* params = GetParams();
    params->FileName = *FileName;
    params->FileType = Type;
  }
  DoFinishWork();
}

// ---------------------------------------------------------------------------------------------
// The members

// The load members are the row's load from a file or a stream; the TIFF and GIF ones answer the
// page or frame count, the others whether the load succeeded.
#define PX_INT_LOAD_MEMBERS(Name, Type)                                                                   \
  int32_t TPixoranIO::LoadFromFile##Name(const std::string& FileName) {                                   \
    return LoadByRow(IOFormatRow(Type), nullptr, &FileName);                                             \
  }                                                                                                      \
  int32_t TPixoranIO::LoadFromStream##Name(TStream* Stream) { return LoadByRow(IOFormatRow(Type), Stream, nullptr); }
#define PX_BOOL_LOAD_MEMBERS(Name, Type)                                                                  \
  bool TPixoranIO::LoadFromFile##Name(const std::string& FileName) {                                      \
    return LoadByRow(IOFormatRow(Type), nullptr, &FileName) > 0;                                         \
  }                                                                                                      \
  bool TPixoranIO::LoadFromStream##Name(TStream* Stream) { return LoadByRow(IOFormatRow(Type), Stream, nullptr) > 0; }
// The save members are the row's save to a file or a stream.
#define PX_SAVE_MEMBERS(Name, Type)                                                                       \
  void TPixoranIO::SaveToFile##Name(const std::string& FileName) {                                        \
    SaveByRow(IOFormatRow(Type), nullptr, &FileName, Type);                                              \
  }                                                                                                      \
  void TPixoranIO::SaveToStream##Name(TStream* Stream) { SaveByRow(IOFormatRow(Type), Stream, nullptr, Type); }

PX_INT_LOAD_MEMBERS(Tiff, pxftTIFF)
PX_SAVE_MEMBERS(Tiff, pxftTIFF)
PX_INT_LOAD_MEMBERS(Gif, pxftGIF)
PX_SAVE_MEMBERS(Gif, pxftGIF)
PX_BOOL_LOAD_MEMBERS(Jpeg, pxftJPEG)
PX_SAVE_MEMBERS(Jpeg, pxftJPEG)
PX_BOOL_LOAD_MEMBERS(Pcx, pxftPCX)
PX_SAVE_MEMBERS(Pcx, pxftPCX)
PX_BOOL_LOAD_MEMBERS(Bmp, pxftBMP)
PX_SAVE_MEMBERS(Bmp, pxftBMP)
PX_BOOL_LOAD_MEMBERS(Ico, pxftICO)
PX_SAVE_MEMBERS(Ico, pxftICO)
PX_BOOL_LOAD_MEMBERS(Cur, pxftCUR)
PX_BOOL_LOAD_MEMBERS(Png, pxftPNG)
PX_SAVE_MEMBERS(Png, pxftPNG)
PX_BOOL_LOAD_MEMBERS(Tga, pxftTGA)
PX_SAVE_MEMBERS(Tga, pxftTGA)
PX_BOOL_LOAD_MEMBERS(Pxm, pxftPXM)
PX_SAVE_MEMBERS(Pxm, pxftPXM)
PX_BOOL_LOAD_MEMBERS(Jp2, pxftJP2)
PX_SAVE_MEMBERS(Jp2, pxftJP2)
PX_BOOL_LOAD_MEMBERS(J2k, pxftJ2K)
PX_SAVE_MEMBERS(J2k, pxftJ2K)
PX_BOOL_LOAD_MEMBERS(Wbmp, pxftWBMP)
PX_SAVE_MEMBERS(Wbmp, pxftWBMP)
PX_SAVE_MEMBERS(PS, pxftPS)
PX_SAVE_MEMBERS(PDF, pxftPDF)
PX_BOOL_LOAD_MEMBERS(Dcx, pxftDCX)
PX_SAVE_MEMBERS(Dcx, pxftDCX)
PX_BOOL_LOAD_MEMBERS(RAW, pxftRAW)
PX_BOOL_LOAD_MEMBERS(Psd, pxftPSD)
PX_SAVE_MEMBERS(Psd, pxftPSD)
PX_BOOL_LOAD_MEMBERS(Dicom, pxftDICOM)
PX_SAVE_MEMBERS(Dicom, pxftDICOM)
PX_BOOL_LOAD_MEMBERS(HDP, pxftHDP)
PX_SAVE_MEMBERS(HDP, pxftHDP)
PX_SAVE_MEMBERS(Svg, pxftSVG)

#undef PX_INT_LOAD_MEMBERS
#undef PX_BOOL_LOAD_MEMBERS
#undef PX_SAVE_MEMBERS

bool TPixoranIO::LoadFromStreamBmpRaw(TStream* Stream) {
  return LoadByRow(IOFormatRow(pxftBMPRAW), Stream, nullptr) > 0;
}

// The imaging component's types, read and written through the rows its providers fill. Their
// stream load leaves CheckBitmap to the caller.
bool TPixoranIO::LoadFromFileWIC(const std::string& FileName, TPXFileType FileType) {
  CheckBitmap();
  if (IsAsync()) {
    StartIOThread(&TPixoranIO::LoadFromFileWIC, FileName, FileType);
    return true;
  }
  return LoadByRowNow(IOFormatRow(FileType), nullptr, &FileName) > 0;
}

bool TPixoranIO::LoadFromStreamWIC(TStream* Stream, TPXFileType FileType) {
  if (IsAsync()) {
    StartIOThread(&TPixoranIO::LoadFromStreamWIC, Stream, FileType);
    return true;
  }
  return LoadByRowNow(IOFormatRow(FileType), Stream, nullptr) > 0;
}

void TPixoranIO::SaveToFileWIC(const std::string& FileName, TPXFileType FileType) {
  SaveByRow(IOImagingSaveRow(FileType), nullptr, &FileName, FileType);
}

void TPixoranIO::SaveToStreamWIC(TStream* Stream, TPXFileType FileType) {
  SaveByRow(IOImagingSaveRow(FileType), Stream, nullptr, FileType);
}

// ---------------------------------------------------------------------------------------------
// PDF through a plug-in reader (registry entries pxftPluginPDF, else pxftMagickPDF)

bool TPixoranIO::LoadFromStreamPDF(TStream* Stream, int32_t Width, int32_t Height, const std::string& Password) {
  TPXIOOperation operation(this);
  FAborting = false;
  TPXProgressRecord progress;
  InitProgress(progress);
  if (!PrepareBitmap({})) {
    FAborting = true;
    DoFinishWork();
    return false;
  }
  TPXFileFormatInfo* entry = FileFormatByType(pxftPluginPDF);
  if (!entry) entry = FileFormatByType(pxftMagickPDF);
  if (!entry || !entry->ReadFunction || entry->InternalFormat || !Stream) {
    FAborting = true;
    DoFinishWork();
    return false;
  }
  TIOParams* p = GetParams();
  try {
    p->ClearMetadata(0);
    FBitmap->RemoveAlphaChannel(false, clWhite);
    if (Width > 0 && Height > 0) {
      p->Dictionary.InsertInteger("PDF:DesiredWidth", Width);
      p->Dictionary.InsertInteger("PDF:DesiredHeight", Height);
    }
    if (!Password.empty()) p->Dictionary.InsertString("PDF:Password", Password);
    entry->ReadFunction(Stream, FBitmap);
    ApplyDefaultDPI();
    if (FAutoAdjustDPI) AdjustDPI();
    p->FileName.clear();
    p->FileType = pxftPDF;
  } catch (...) {
    FAborting = true;
    FinishLoad(false);
    throw;
  }
  FinishLoad(false);
  return !FAborting;
}

bool TPixoranIO::LoadFromFilePDF(const std::string& FileName, int32_t Width, int32_t Height, const std::string& Password) {
  TPXIOOperation operation(this);
  FAborting = true;
  const std::unique_ptr<TPXWideFileStream> opened = OpenFileForLoad(this, FileName);
  TPXWideFileStream& file = *opened;
  const bool ok = LoadFromStreamPDF(&file, Width, Height, Password);
  GetParams()->FileName = FileName;
  return ok;
}
