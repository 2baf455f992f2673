// Whether two bitmaps hold the same picture: size, pixel format, presence of an alpha channel
// and identical rows (the alpha rows included).
#pragma once

class TPXBitmap;

bool BitmapsEqual(TPXBitmap* A, TPXBitmap* B);
