// Vector objects to layers and back.
#pragma once

#include <cstdint>

class TPixoranVect;
class TPixoranView;

// Every listed object of Source, in list order, into Dest: as objects (with private copies of
// their bitmaps) when Dest is a vector view, else as one new layer per object (kinds without a
// layer are left out).
void CopyVectObjectsToView(TPixoranVect* Source, TPixoranView* Dest);
// One object per suitable layer of Source added to Dest (layer 0 only with IncludeLayer0, image
// layers only with IncludeImageLayers; shapes other than ellipse and rectangles give none).
void ObjectsFromLayers(TPixoranVect* Dest, TPixoranView* Source, bool IncludeLayer0, bool IncludeImageLayers);
// Copies object Handle of Source into Dest, its bitmap into a pool entry of its own; the new
// handle in Dest.
int32_t CopyObjectToVect(TPixoranVect* Source, int32_t Handle, TPixoranVect* Dest);
