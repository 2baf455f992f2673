// The vector side of a view as the I/O component sees it (IPXIOVectorView).
#pragma once

#include <memory>
#include <string>

#include "vector/pxvect.h"
#include "vector/pxvect_layers.h"

// The vector side of a view as the I/O component sees it. A temporary view (made for a load
// without an attached vector view) is owned by its side.
class TPXVectIOSide : public IPXIOVectorView {
 public:
  explicit TPXVectIOSide(TPixoranVect* View) : FView(View) {}
  explicit TPXVectIOSide(std::unique_ptr<TPixoranVect> Owned) : FView(Owned.get()), FOwned(std::move(Owned)) {}

  IPXIOView* AsView() override { return FView; }
  bool LoadObjectsFromStream(TStream* Stream, bool Append) override {
    return FView->LoadObjectsFromStreamEx(Stream, Append);
  }
  bool LoadAllFromStream(TStream* Stream) override { return FView->LoadAllFromStreamEx(Stream); }
  void SaveObjectsToFile(const std::string& FileName, int32_t hobj) override {
    FView->SaveObjectsToFile(FileName, hobj);
  }
  void SaveAllToFile(const std::string& FileName, int32_t Compression) override {
    FView->SaveAllToFile(FileName, Compression);
  }
  TRect GetObjectsExtent() override { return FView->GetObjectsExtent(); }
  void DrawObjectsOntoImage() override { FView->DrawObjectOntoImage(PXV_ALL); }
  int32_t ObjectsCount() override { return FView->ObjectsCount(); }
  void DrawObjectsToBitmap(TPXBitmap* Bitmap, bool Antialias, bool To24Bit) override {
    FView->DrawObjectsToBitmap(Bitmap, Antialias, To24Bit);
  }
  void SetObjAntialias(bool Value) override { FView->SetObjAntialias(Value); }
  void DpiChanged() override { FView->DpiChanged(); }
  bool ObjectsFromLayers(IPXIOView* Source, bool IncludeLayer0, bool IncludeImageLayers) override {
    auto* view = dynamic_cast<TPixoranView*>(Source);
    if (!view) return false;
    ::ObjectsFromLayers(FView, view, IncludeLayer0, IncludeImageLayers);
    return true;
  }
  bool CopyObjectsToView(IPXIOView* Dest) override {
    auto* view = dynamic_cast<TPixoranView*>(Dest);
    if (!view) return false;
    CopyVectObjectsToView(FView, view);
    return true;
  }

 private:
  TPixoranVect* FView;
  std::unique_ptr<TPixoranVect> FOwned;
};
