// The vector view's fixture: a shown form holding a TPixoranVect over a white picture, and
// helpers that build object records and raw object streams.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"
#include "tests/view/ViewTestSupport.h"
#include "vector/pxvect.h"

class VectTest : public ViewTest {
 public:
  void SetUp() override {
    ViewTest::SetUp();
    view_ = NewView<TPixoranVect>(320, 240);
    SetPicture(view_, 200, 150);
  }

  // A new object of Kind at (X1, Y1)-(X2, Y2) from the template.
  int32_t Add(TPXVObjectKind Kind, int32_t X1 = 10, int32_t Y1 = 10, int32_t X2 = 50, int32_t Y2 = 40) {
    TPXVObject* t = view_->GetObject(PXV_TEMPLATE);
    t->Kind = Kind;
    t->X1 = X1, t->Y1 = Y1, t->X2 = X2, t->Y2 = Y2;
    return view_->AddNewObject(true);
  }

  // The message of the EPXException that Call raises ("" when none).
  template <class F>
  static std::string ErrorOf(F&& Call) {
    try {
      Call();
    } catch (const EPXException& e) {
      return e.Message();
    }
    return "";
  }

  TPixoranVect* view_ = nullptr;
};

// Little-endian byte building for hand-made streams.
struct Bytes {
  std::vector<uint8_t> b;
  Bytes& u8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  Bytes& i32(int32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    return *this;
  }
  Bytes& f64(double v) {
    uint8_t t[8];
    std::memcpy(t, &v, 8);
    b.insert(b.end(), t, t + 8);
    return *this;
  }
  Bytes& raw(const void* p, size_t n) {
    const auto* q = static_cast<const uint8_t*>(p);
    b.insert(b.end(), q, q + n);
    return *this;
  }
  Bytes& str(const std::string& s) { return i32(static_cast<int32_t>(s.size())).raw(s.data(), s.size()); }
  Bytes& append(const Bytes& o) { return raw(o.b.data(), o.b.size()); }
};

// zlib's own deflate of Data at the default level.
inline std::vector<uint8_t> Deflate(const std::vector<uint8_t>& Data) {
  uLongf n = compressBound(Data.size());
  std::vector<uint8_t> out(n);
  compress2(out.data(), &n, Data.data(), Data.size(), Z_DEFAULT_COMPRESSION);
  out.resize(n);
  return out;
}

// A PXV stream of Version with an empty pool (or the given pool bytes) and the records.
inline std::vector<uint8_t> PxvStream(char Version, const Bytes& Records, int32_t PoolCount = 0,
                                      const Bytes& Pool = Bytes()) {
  Bytes s;
  s.raw("PXV", 3).u8(static_cast<uint8_t>(Version)).i32(0);
  if (Version == '1') s.i32(1);
  else s.f64(1.0);
  s.i32(PoolCount).append(Pool);
  const std::vector<uint8_t> z = Deflate(Records.b);
  s.raw(z.data(), z.size());
  return s.b;
}

inline std::unique_ptr<TMemoryStream> StreamOf(const std::vector<uint8_t>& Data) {
  auto m = std::make_unique<TMemoryStream>();
  if (!Data.empty()) m->WriteBuffer(Data.data(), static_cast<int64_t>(Data.size()));
  m->SetPosition(0);
  return m;
}

inline std::vector<uint8_t> BytesOf(TMemoryStream& M) {
  const auto* p = static_cast<const uint8_t*>(M.Memory());
  return std::vector<uint8_t>(p, p + M.Size());
}
