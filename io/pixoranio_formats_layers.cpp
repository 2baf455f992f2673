// TPixoranIO's members for the files of the view above the I/O layer: the layers file (type 26)
// and the vector-object files (types 25 and 27). The view and vector subsystems do the reading
// and writing through the interfaces of io/pixoranio_view.h.
#include <memory>
#include <string>

#include "core/hypxutils_streams.h"
#include "io/pixoranio.h"
#include "io/pixoranio_formats_impl.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Runs loads and saves of view-level files by handing the stream to a view object and keeping the
// component's state around that call. An attached view is filled or written directly; without one,
// a load reads into a temporary view, flattens it and copies the picture into FBitmap, while a
// layers save raises. The file loads open the file and run the matching stream load, then record
// the file name. Past the entry checks, each load and save holds a TPXIOOperation, reports its
// outcome through FAborting and ends in DoFinishWork.
constexpr const char* kNeedsLayerView = "Must be attached to a TPixoranView to save in PXN format";

}  // namespace

// ---------------------------------------------------------------------------------------------
// Layers file

bool TPixoranIO::ReadLayersHeaderToParams(TStream* Stream) {
  // Counts as failed until the last field is stored, so the early return leaves the flag set. The
  // stream is not moved back; a caller that wants to read the file afterwards must seek itself.
  FAborting = true;
  TPXLayersStreamHeader header;
  if (!ReadLayersStreamHeader(Stream, nullptr, header)) return false;
  TIOParams* p = GetParams();
  p->Layers_HeaderValueA = header.HeaderValueA;
  p->Layers_HeaderValueB = header.HeaderValueB;
  p->Layers_Version = header.Version;
  p->Layers_Description.clear();
  // Size and description are taken from version 7000 on. For 6999 and below the description ends
  // up empty and the width and height in the parameters keep their earlier values.
  if (header.Version > 6999) {
    p->Layers_Description = header.Description;
    p->Width = header.Width;
    p->Height = header.Height;
    p->OriginalWidth = header.Width;
    p->OriginalHeight = header.Height;
  }
  p->FileType = pxftPXN;
  FAborting = false;
  return true;
}

bool TPixoranIO::LoadFromStreamLayers(TStream* Stream, bool Merge) {
  TPXIOOperation operation(this);
  FAborting = false;
  TIOParams* p = GetParams();
  // An attached view that does not handle layers is treated like no view at all: the file is then
  // flattened into FBitmap.
  IPXIOView* view = FAttachedPixoran && FAttachedPixoran->IsLayerView() ? FAttachedPixoran : nullptr;
  try {
    const int64_t position = Stream->Position();
    p->ClearMetadata(0);
    if (p->Layers_GetThumbnail) {
      // The stored thumbnail is enough.
      TPXLayersStreamHeader header;
      // A thumbnail one pixel wide or less does not count as a picture; the stream then goes back
      // to its start and the full load runs.
      if (FBitmap && ReadLayersStreamHeader(Stream, FBitmap, header) && FBitmap->Width() > 1) {
        p->FileName.clear();
        p->FileType = pxftPXN;
        UpdateAttached();
        DoFinishWork();
        ClearModified(true);
        return true;
      }
      Stream->Seek(position, soBeginning);
    }
    if (view) {
      // Merge reaches only an attached view; the temporary view below is loaded with false.
      FAborting = !view->LayersLoadFromStream(Stream, Merge, FProgressCallback);
    } else {
      // Fills the parameters from the header, then rewinds because the view reads the file from
      // its beginning. The result is not tested: FAborting is set anew by either branch below.
      ReadLayersHeaderToParams(Stream);
      Stream->Seek(position, soBeginning);
      std::unique_ptr<IPXIOView> temp = CreateTemporaryView();
      if (!temp || !FBitmap) {
        FAborting = true;  // no view subsystem to read it with
      } else {
        FAborting = !temp->LayersLoadFromStream(Stream, false, FProgressCallback);
        if (!FAborting) {
          temp->LayersMergeAll();
          // The temporary view dies with this block, so its merged picture has to be copied into
          // FBitmap before that.
          if (TPXBitmap* merged = temp->GetPXBitmap()) FBitmap->AssignFrom(merged, false);
        }
        UpdateAttached();
      }
    }
  } catch (...) {
    FAborting = true;
    DoFinishWork();
    throw;
  }
  p->FileName.clear();
  p->FileType = pxftPXN;
  DoFinishWork();
  if (!FAborting) ClearModified(true);
  return !FAborting;
}

bool TPixoranIO::LoadFromFileLayers(const std::string& FileName, bool Merge) {
  TPXIOOperation operation(this);
  // Set before the open because OpenFileForLoad finishes the operation with this flag as it
  // stands; the stream load resets it.
  FAborting = true;
  const std::unique_ptr<TPXWideFileStream> opened = OpenFileForLoad(this, FileName);
  TPXWideFileStream& file = *opened;
  const bool ok = LoadFromStreamLayers(&file, Merge);
  TIOParams* p = GetParams();
  // Has to follow the stream load, which clears the name.
  if (p->FileName.empty() || !Merge) p->FileName = FileName;
  return ok;
}

void TPixoranIO::SaveToStreamLayers(TStream* Stream) {
  IPXIOView* view = FAttachedPixoran && FAttachedPixoran->IsLayerView() ? FAttachedPixoran : nullptr;
  // Raised before the operation starts, so there is nothing to finish on this path.
  if (!view) throw EPXException(kNeedsLayerView);
  TPXIOOperation operation(this);
  if (!Stream) {
    FAborting = true;
    DoFinishWork();
    return;
  }
  TIOParams* p = GetParams();
  try {
    view->LayersSaveToStream(Stream, p->Layers_HeaderValueA, false, !p->Layers_Flag, false, true, FProgressCallback);
    FAborting = false;
  } catch (...) {
    // An error from the view's writer does not propagate here; the caller learns of it from
    // FAborting.
    FAborting = true;
  }
  DoFinishWork();
}

void TPixoranIO::SaveToFileLayers(const std::string& FileName) {
  IPXIOView* view = FAttachedPixoran && FAttachedPixoran->IsLayerView() ? FAttachedPixoran : nullptr;
  if (!view) throw EPXException(kNeedsLayerView);
  TPXIOOperation operation(this);
  TIOParams* p = GetParams();
  FAborting = true;
  try {
    WriteFileSafely(FileName, [&](TStream* Stream) {
      try {
        view->LayersSaveToStream(Stream, p->Layers_HeaderValueA, false, !p->Layers_Flag, false, true, FProgressCallback);
        FAborting = false;
      } catch (...) {
        FAborting = true;  // the temporary file is dropped; the old file stays
      }
    });
  } catch (...) {
    FAborting = true;
    DoFinishWork();
    throw;
  }
  // Name and type change only after a successful write, so a failed save leaves the parameters
  // describing the earlier file.
  if (!FAborting) {
    p->FileName = FileName;
    p->FileType = pxftPXN;
  }
  DoFinishWork();
}

// ---------------------------------------------------------------------------------------------
// Vector objects (25) and layers with objects (27)

namespace {

// The picture of a vector view sized to its objects, white, with a transparent alpha channel.
void FitToObjects(IPXIOVectorView* Vector) {
  TPXBitmap* bitmap = Vector->AsView() ? Vector->AsView()->GetPXBitmap() : nullptr;
  if (!bitmap) return;
  const TRect extent = Vector->GetObjectsExtent();
  // Right and Bottom serve as the size, so the space left of and above the objects is kept:
  // objects spanning 10 to 200 across and 20 to 100 down give a 200 x 100 picture. With no
  // positive extent the picture stays as it was.
  if (extent.Right < 1 || extent.Bottom < 1) return;
  if (!bitmap->Allocate(extent.Right, extent.Bottom, px24RGB)) return;
  bitmap->Fill(static_cast<double>(clWhite));
  if (TPXBitmap* alpha = bitmap->GetAlphaChannel()) {
    alpha->Fill(0);
    alpha->MarkAlphaChanged();
  }
}

}  // namespace

bool TPixoranIO::LoadFromStreamVect(TStream* Stream, TPXFileType FileType) {
  if (FileType != pxftPXV && FileType != pxftALL) return false;
  TPXIOOperation operation(this);
  FAborting = false;
  IPXIOVectorView* attached = FAttachedPixoran ? FAttachedPixoran->AsVectorView() : nullptr;
  bool ok = false;
  try {
    if (attached) {
      if (FileType == pxftPXV) {
        ok = attached->LoadObjectsFromStream(Stream, false);
        // In an attached view the objects stay objects; only the picture beneath them is sized.
        if (ok) FitToObjects(attached);
      } else {
        ok = attached->LoadAllFromStream(Stream);
      }
    } else if (std::unique_ptr<IPXIOVectorView> temp = CreateTemporaryVectorView()) {
      ok = FileType == pxftPXV ? temp->LoadObjectsFromStream(Stream, false) : temp->LoadAllFromStream(Stream);
      if (ok) {
        // A file with layers brings its own picture, which FitToObjects would reallocate and wipe;
        // that step is for files with objects alone.
        if (FileType == pxftALL && temp->AsView()) temp->AsView()->LayersMergeAll();
        else FitToObjects(temp.get());
        // Needs the final picture, so it comes after the merge or the sizing and before the copy
        // into FBitmap.
        temp->DrawObjectsOntoImage();
        CheckBitmap();
        TPXBitmap* picture = temp->AsView() ? temp->AsView()->GetPXBitmap() : nullptr;
        if (picture && FBitmap) FBitmap->AssignFrom(picture, false);
        UpdateAttached();
        ClearModified(false);
      }
    }
  } catch (...) {
    FAborting = true;
    DoFinishWork();
    throw;
  }
  // Also covers the case where no temporary vector view could be made: ok is still false then.
  FAborting = !ok;
  GetParams()->FileType = FileType;
  DoFinishWork();
  return ok;
}

bool TPixoranIO::LoadFromFileVect(const std::string& FileName, TPXFileType FileType) {
  if (FileType != pxftPXV && FileType != pxftALL) return false;
  TPXIOOperation operation(this);
  FAborting = true;
  const std::unique_ptr<TPXWideFileStream> opened = OpenFileForLoad(this, FileName);
  TPXWideFileStream& file = *opened;
  const bool ok = LoadFromStreamVect(&file, FileType);
  // LoadFromStreamVect sets the type but not the name, so the name is added here.
  TIOParams* p = GetParams();
  p->FileName = FileName;
  p->FileType = FileType;
  return ok;
}
