// TPXVirtualImageList: the image cache.
#include "io/pximagecache.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>

#include "core/hypxutils_containers.h"
#include "core/pxxBitmaps.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Seed of the hash SetImageName keeps. SaveToStream writes that hash out, so with another seed the
// hashes in streams already saved would no longer match freshly computed ones.
constexpr uint32_t kNameSeed = 0x9747B28C;
constexpr char kSignature[] = "VIRTUALIMAGELIST";
// The signature goes into the stream without its terminating zero, preceded by this length as a
// 32-bit value. LoadFromStream refuses a stream whose length field or characters differ.
constexpr int32_t kSignatureLength = 16;
// A px8p block reserves room for 256 entries of three bytes, 768 in total, even when the bitmap's
// palette is shorter. The alpha part that follows can therefore be found from the geometry alone.
constexpr int64_t kPaletteBytes = 256 * 3;
#ifdef MADV_POPULATE_READ
constexpr int kPopulateRead = MADV_POPULATE_READ;
#else
constexpr int kPopulateRead = 22;  // the kernel's number, for headers older than the kernel
#endif

// Bytes of one stored row, rounded up to a multiple of four. Ten pixels of 24 bits are 240 bits:
// (240 + 31) / 32 = 8 words, so 32 bytes. The product is formed in 64 bits because a large width
// times the depth can exceed 32.
int64_t RowBytes(int32_t Width, int32_t BitsPerPixel) {
  return ((static_cast<int64_t>(Width) * BitsPerPixel + 31) / 32) * 4;
}

// Collects consecutive pieces of a block and writes them to the store in large runs.
class TBlockSink {
 public:
  using TWrite = std::function<void(const void* Data, int64_t Position, int64_t Size)>;
  // With Memory set, the pieces are copied there and Store is not called. With Memory null they go
  // to Store, starting at Position, and the last of them arrive only when Flush is called.
  TBlockSink(uint8_t* Memory, TWrite Store, int64_t Position)
      : memory_(Memory), store_(std::move(Store)), position_(Position) {}
  // Does not flush. Bytes still in the buffer are dropped here, so the user has to call Flush
  // after the last Put, as WriteBlock does.
  ~TBlockSink() = default;
  void Put(const void* Data, int64_t Count) {
    if (memory_) {
      std::memcpy(memory_ + offset_, Data, static_cast<size_t>(Count));
      offset_ += Count;
      return;
    }
    // A piece of 1 MB or more skips the buffer. What was collected before it must be flushed
    // first: that keeps the bytes in order and brings offset_ up to the place where this piece
    // belongs.
    if (Count >= kRun) {
      Flush();
      store_(Data, position_ + offset_, Count);
      offset_ += Count;
      return;
    }
    // Flushing before the piece is added keeps the buffer at kRun bytes or fewer, since a larger
    // piece was written directly above.
    if (buffer_.size() + static_cast<size_t>(Count) > static_cast<size_t>(kRun)) Flush();
    const auto* p = static_cast<const uint8_t*>(Data);
    buffer_.insert(buffer_.end(), p, p + Count);
  }
  void PutZeros(int64_t Count) {
    static const uint8_t zeros[64] = {};
    while (Count > 0) {
      const int64_t n = std::min<int64_t>(Count, sizeof(zeros));
      Put(zeros, n);
      Count -= n;
    }
  }
  void Flush() {
    if (memory_ || buffer_.empty()) return;
    store_(buffer_.data(), position_ + offset_, static_cast<int64_t>(buffer_.size()));
    offset_ += static_cast<int64_t>(buffer_.size());
    buffer_.clear();
  }

 private:
  static constexpr int64_t kRun = 1 << 20;
  uint8_t* memory_;
  TWrite store_;
  int64_t position_;
  // In memory mode this counts the bytes copied. In store mode it counts just those already
  // written, not the buffered ones, so position_ + offset_ is where the buffer's first byte
  // belongs.
  int64_t offset_ = 0;
  std::vector<uint8_t> buffer_;
};

// Rows of Bitmap (Height rows of RowLen bytes, copied last row first).
void PutRows(TBlockSink& Sink, TPXBitmap* Bitmap, int32_t Height, int64_t RowLen) {
  if (Height <= 0) return;
  // A bitmap row shorter than the stored row is padded with zeros further down, and a longer one
  // is cut. Either way the block receives exactly RowLen bytes per row, on which its size and the
  // offsets behind the rows depend.
  const int64_t have = std::min<int64_t>(RowLen, Bitmap->RowLen());
  // One-block bottom-up storage with the same row length is one run already.
  const uint8_t* top = Bitmap->ConstScanline(0);
  const uint8_t* bottom = Bitmap->ConstScanline(Height - 1);
  // In bottom-up storage row 0 lies at the highest address. Three rows of 32 bytes pass when top -
  // bottom is 64, and the 96 bytes from bottom on are already in block order. A single row passes
  // with a difference of 0.
  if (have == RowLen && top && bottom && top >= bottom &&
      top - bottom == static_cast<ptrdiff_t>((Height - 1) * RowLen)) {
    Sink.Put(bottom, RowLen * Height);
    return;
  }
  for (int32_t y = Height - 1; y >= 0; --y) {
    const uint8_t* row = Bitmap->ConstScanline(y);
    if (row) Sink.Put(row, have);
    else Sink.PutZeros(have);
    if (have < RowLen) Sink.PutZeros(RowLen - have);
  }
}

// The counterpart of PutRows: the block's first row becomes the bitmap's last. The bitmap must
// already have its size and format, since nothing is allocated here.
void GetRows(const uint8_t* Block, TPXBitmap* Bitmap, int32_t Height, int64_t RowLen) {
  if (Height <= 0) return;
  const int64_t take = std::min<int64_t>(RowLen, Bitmap->RowLen());
  auto* top = Bitmap->Scanline(0);
  auto* bottom = Bitmap->Scanline(Height - 1);
  if (take == RowLen && top && bottom && top >= bottom &&
      top - bottom == static_cast<ptrdiff_t>((Height - 1) * RowLen)) {
    std::memcpy(bottom, Block, static_cast<size_t>(RowLen * Height));
    return;
  }
  // Block advances by the stored row length even when a bitmap row is missing or shorter, so the
  // rows that follow still come from their own place.
  for (int32_t y = Height - 1; y >= 0; --y, Block += RowLen) {
    auto* row = Bitmap->Scanline(y);
    if (row) std::memcpy(row, Block, static_cast<size_t>(take));
  }
}

// These four helpers copy bytes instead of casting pointers, so a field may sit at an unaligned
// address. Values are stored in the machine's own byte order, which thereby is the order of the
// stream form.
void PutInt32(std::vector<uint8_t>& Out, size_t At, int32_t V) { std::memcpy(Out.data() + At, &V, 4); }
void PutInt64(std::vector<uint8_t>& Out, size_t At, int64_t V) { std::memcpy(Out.data() + At, &V, 8); }
int32_t GetInt32(const uint8_t* P) {
  int32_t v;
  std::memcpy(&v, P, 4);
  return v;
}
int64_t GetInt64(const uint8_t* P) {
  int64_t v;
  std::memcpy(&v, P, 8);
  return v;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Geometry

int32_t TPXVirtualImageList::FormatBitsPerPixel(TPXPixelFormat PixelFormat) {
  // Also decides what the cache accepts: AddImage, DoUpdateImage and LoadFromStream refuse a
  // format that gives 0 here.
  switch (PixelFormat) {
    case px1g: return 1;
    case px8p:
    case px8g: return 8;
    case px16g: return 16;
    case px24RGB:
    case pxCIELab: return 24;
    case px32f:
    case pxCMYK:
    case px32RGB: return 32;
    case pxRGB48: return 48;
    default: return 0;
  }
}

// A block holds the rows, then the palette for px8p, then with alpha one mark byte and the alpha
// rows of 8 bits. For 10 x 4 pixels of px24RGB with alpha: 32 * 4 = 128, plus 12 * 4 + 1 = 49,
// gives 177. WriteBlock and ReadTail walk the same order, so the three must change together. -1
// means the geometry is refused.
int64_t TPXVirtualImageList::BlockSize(int32_t Width, int32_t Height, int32_t BitsPerPixel,
                                       TPXPixelFormat PixelFormat, bool HasAlpha) {
  if (Width < 1 || Height < 1 || BitsPerPixel < 1 || BitsPerPixel > 64) return -1;
  constexpr int64_t kMax = int64_t{1} << 46;  // far above any real picture, far below overflow
  const int64_t row = RowBytes(Width, BitsPerPixel);
  // Dividing the limit keeps the test itself from overflowing: the largest width at 64 bits times
  // the largest height would not fit into 64 bits.
  if (row > kMax / Height) return -1;
  int64_t size = row * Height;
  if (PixelFormat == px8p) size += kPaletteBytes;
  if (HasAlpha) size += RowBytes(Width, 8) * Height + 1;
  return size;
}

// ---------------------------------------------------------------------------------------------
// Construction

TPXVirtualImageList::TPXVirtualImageList(std::string_view Prefix, bool UseFile)
    : FUseFile(UseFile), FPrefix(Prefix) {
  FFileBuffer = std::make_unique<TPXFileBuffer>();
  // AllocateStore passes FStoreSize on, so it has to be set first.
  FStoreSize = FGrowStep;
  FNextPos = 0;
  AllocateStore();
}

TPXVirtualImageList::~TPXVirtualImageList() {
  // Bitmaps and pinned blocks die with the cache; their users must be done by now.
  FHandedOut.clear();
  FImages.clear();
  FDeleted.clear();
  FFileBuffer.reset();
}

// Looks the pointer up without following it, so a handle whose record is already gone can still be
// asked about. Deleted records that somebody still holds count as known, which the release methods
// rely on; Live leaves them out.
bool TPXVirtualImageList::Known(const TPXVirtualImageRecord* Record) const {
  return Record && FKnown.count(Record) != 0;
}

bool TPXVirtualImageList::Live(const TPXVirtualImageRecord* Record) const {
  return Known(Record) && !Record->Deleted;
}

void TPXVirtualImageList::AllocateStore() { FFileBuffer->Allocate(FPrefix, FUseFile, FStoreSize); }

// The store grows by one step; free blocks are forgotten. Mapped blocks are separate memory
// and stay as they are.
void TPXVirtualImageList::GrowStore() {
  FStoreSize += FGrowStep;
  FFreeBlocks.clear();
  if (!FFileBuffer->IsAllocated()) {
    AllocateStore();
    return;
  }
  try {
    FFileBuffer->SetSize(FStoreSize);
  } catch (const std::exception&) {
    // A full disk: later reads of the blocks beyond the end give nothing.
  }
}

bool TPXVirtualImageList::ReserveBlock(int64_t Size, int64_t& Position) {
  // Merge neighbours, then first fit.
  for (size_t i = 0; i + 1 < FFreeBlocks.size();) {
    // Just entries next to each other in the list are compared, and just in rising order: {0, 100}
    // and {100, 50} become {0, 150}. The index stays put after a merge, so the grown entry can
    // take in the next one too.
    if (FFreeBlocks[i].Position + FFreeBlocks[i].Size == FFreeBlocks[i + 1].Position) {
      FFreeBlocks[i].Size += FFreeBlocks[i + 1].Size;
      FFreeBlocks.erase(FFreeBlocks.begin() + static_cast<ptrdiff_t>(i) + 1);
    } else {
      ++i;
    }
  }
  // The first entry that is large enough is used, from its front. A request of 60 from {0, 150}
  // gets position 0 and leaves {60, 90}; an exact fit removes the entry.
  for (size_t i = 0; i < FFreeBlocks.size(); ++i) {
    if (FFreeBlocks[i].Size < Size) continue;
    Position = FFreeBlocks[i].Position;
    if (FFreeBlocks[i].Size == Size) {
      FFreeBlocks.erase(FFreeBlocks.begin() + static_cast<ptrdiff_t>(i));
    } else {
      FFreeBlocks[i].Position += Size;
      FFreeBlocks[i].Size -= Size;
    }
    return true;
  }
  // GrowStore adds a single step, so the step must be at least Size before it is called. The
  // raised step stays for later growth and is also the size ResetStore starts the next store with.
  if (Size > FGrowStep) FGrowStep = Size + FLastRequest;
  FLastRequest = Size;
  if (FNextPos + Size > FStoreSize) GrowStore();
  Position = FNextPos;
  FNextPos += Size;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Mapping

bool TPXVirtualImageList::MapImage(TPXVirtualImageRecord* Record, uint8_t Mode) {
  // A mapping made for another mode is written back if it was writable and then made anew. A block
  // that AddImage mapped for writing thus reaches the store before it is read back for pxamRead.
  if (Record->Memory && Record->AccessMode != Mode) {
    if (Record->BlockPins > 0) {
      // Pinned memory cannot move: it holds the newest content either way.
      Record->AccessMode |= Mode;
    } else {
      UnmapImage(Record, true);
    }
  }
  // FMappedImages runs from least to most recently used, so a hit moves to the end. A record that
  // Retire took off the list is not put back.
  if (Record->Memory) {
    auto it = std::find(FMappedImages.begin(), FMappedImages.end(), Record);
    if (it != FMappedImages.end()) {
      FMappedImages.erase(it);
      FMappedImages.push_back(Record);
    }
    return true;
  }
  if (!FFileBuffer->IsAllocated()) return false;
  // The test runs before the new block is added. With FMaxMapped at 4, five mapped blocks lose one
  // and the new one makes five again. Pinned blocks are passed over, and when there are no others
  // the loop stops and the count goes higher.
  while (FMappedCount > FMaxMapped) {
    auto victim = std::find_if(FMappedImages.begin(), FMappedImages.end(),
                               [](const TPXVirtualImageRecord* r) { return r->BlockPins == 0; });
    if (victim == FMappedImages.end()) break;
    UnmapImage(*victim, true);
  }
  TPXBlockPtr block(static_cast<uint8_t*>(AllocBlock(false, Record->Size)));
  if (!block) return false;
  // Without pxamRead the memory is not filled from the store. Whoever maps for writing alone must
  // therefore write the whole block, because all of it is written back later.
  if (Mode & pxamRead) ReadStore(block.get(), Record->Position, Record->Size);
  Record->Memory = std::move(block);
  Record->AccessMode = Mode;
  ++FMappedCount;
  FMappedImages.push_back(Record);
  return true;
}

void TPXVirtualImageList::ReadStore(uint8_t* Into, int64_t Position, int64_t Size) {
  auto* stream = FFileBuffer->Stream.get();
  // The store may end inside or before the block. For 100 bytes at position 950 of a store of
  // 1000, avail is 50; the other 50 are zeroed at the end, as is the rest after a read that stops
  // early.
  const int64_t avail = std::clamp<int64_t>(stream->Size() - Position, 0, Size);
  stream->SetPosition(Position);
  int64_t done = 0;
  while (done < avail) {
    const auto piece = static_cast<int32_t>(std::min<int64_t>(avail - done, 1 << 30));
    const int32_t got = stream->Read(Into + done, piece);
    if (got <= 0) break;
    done += got;
  }
  if (done < Size) std::memset(Into + done, 0, static_cast<size_t>(Size - done));
}

// The smallest kept block that holds Size bytes, else a new one (nil when no memory).
TPXVirtualImageList::TSpareBlock TPXVirtualImageList::TakeSpare(int64_t Size) {
  // The block returned may be larger than asked for, and its Capacity keeps the real size so that
  // it can serve again. Block is null when the allocation failed, which the caller has to test.
  auto best = FSpares.end();
  for (auto it = FSpares.begin(); it != FSpares.end(); ++it)
    if (it->Capacity >= Size && (best == FSpares.end() || it->Capacity < best->Capacity)) best = it;
  if (best != FSpares.end()) {
    TSpareBlock spare = std::move(*best);
    FSpares.erase(best);
    return spare;
  }
  return {TPXBlockPtr(static_cast<uint8_t*>(AllocBlock(false, Size))), Size};
}

// Fresh memory costs a page fault per page on first use; two blocks are kept for the next
// hand-outs, the larger ones.
void TPXVirtualImageList::KeepSpare(TSpareBlock Spare) {
  // An empty block is ignored, so GetBitmap and DoReleaseHandedOut can hand back what they have
  // without asking whether the bitmap used a view or the mapping instead.
  if (!Spare.Block) return;
  FSpares.push_back(std::move(Spare));
  if (FSpares.size() > 2)
    FSpares.erase(std::min_element(FSpares.begin(), FSpares.end(),
                                   [](const auto& a, const auto& b) { return a.Capacity < b.Capacity; }));
}

// A deleted record is not written back: DoDeleteImage has already given its place to the free
// list, and another image may occupy it by now.
void TPXVirtualImageList::UnmapImage(TPXVirtualImageRecord* Record, bool WriteBack) {
  if (!Record->Memory) return;
  if (WriteBack && (Record->AccessMode & pxamWrite) && !Record->Deleted)
    WriteStore(Record->Memory.get(), Record->Position, Record->Size);
  DropMapping(Record);
}

// Forgets the mapping without writing; pinned memory is kept until its users let go.
void TPXVirtualImageList::DropMapping(TPXVirtualImageRecord* Record) {
  if (!Record->Memory) return;
  auto it = std::find(FMappedImages.begin(), FMappedImages.end(), Record);
  if (it != FMappedImages.end()) {
    FMappedImages.erase(it);
    --FMappedCount;
  }
  // Pointers given out by GetImageRows and its siblings lead into this memory. It moves to Retired
  // and stays valid there until ReleaseImageMemory drops the last pin, while the record may get a
  // new mapping.
  if (Record->BlockPins > 0) Record->Retired.push_back(std::move(Record->Memory));
  Record->Memory.reset();
}

void TPXVirtualImageList::Retire(TPXVirtualImageRecord* Record) {
  // Kept mapped but out of the LRU list, so that it neither counts nor gets evicted.
  auto it = std::find(FMappedImages.begin(), FMappedImages.end(), Record);
  if (it != FMappedImages.end()) {
    FMappedImages.erase(it);
    --FMappedCount;
  }
}

// ---------------------------------------------------------------------------------------------
// Block layout

void TPXVirtualImageList::WriteBlock(TPXVirtualImageRecord* Record, TPXBitmap* Bitmap, uint8_t* Block) {
  // With Block null the sink writes straight to the store at the record's position. The record
  // must already describe Bitmap's geometry, since the row lengths and the parts written are taken
  // from the record.
  TBlockSink sink(Block, [this](const void* D, int64_t P, int64_t N) { WriteStore(D, P, N); }, Record->Position);
  const int64_t rowLen = RowBytes(Record->Width, Record->BitsPerPixel);
  PutRows(sink, Bitmap, Record->Height, rowLen);
  if (Record->PixelFormat == px8p) {
    TRGB* palette = Bitmap->GetPalette();
    if (palette && Bitmap->GetPaletteLength() >= 256) sink.Put(palette, kPaletteBytes);
    else sink.PutZeros(kPaletteBytes);
  }
  if (Record->HasAlpha) {
    TPXBitmap* alpha = Bitmap->PeekAlphaChannel();
    // The byte as the block held it while it still says the same.
    const bool opaque = alpha ? alpha->Full() : true;
    // A mark of 5 read from the block stays 5 while the alpha channel is full and becomes 0 once
    // it is not. A mark of 0 becomes 1 when the channel turns full. An unchanged picture thus
    // writes back the byte it came with.
    const uint8_t full = (Record->AlphaMark != 0) == opaque ? Record->AlphaMark : static_cast<uint8_t>(opaque);
    sink.Put(&full, 1);
    const int64_t alphaLen = RowBytes(Record->Width, 8);
    // An alpha channel that is missing or of another size is replaced by rows of 255, so the block
    // still gets the full number of bytes its size was computed for.
    if (alpha && alpha->Width() == Record->Width && alpha->Height() == Record->Height) {
      PutRows(sink, alpha, Record->Height, alphaLen);
    } else {
      std::vector<uint8_t> opaque(static_cast<size_t>(alphaLen), 255);
      for (int32_t y = 0; y < Record->Height; ++y) sink.Put(opaque.data(), alphaLen);
    }
  }
  sink.Flush();
}

void TPXVirtualImageList::WriteStore(const void* Data, int64_t Position, int64_t Size) {
  FFileBuffer->Write(Data, Position, Size);
}

TPXVirtualImageList::TFileView* TPXVirtualImageList::ViewOf(int64_t Position, int64_t Size) {
  for (auto& h : FHandedOut) {
    TFileView* v = h.View.get();
    // The generation has to match because positions start again at 0 in a new store: a view of the
    // old file can have the same position and size and yet have nothing to do with this block.
    if (v && v->Generation == FStoreGeneration && v->Position == Position && v->Size == Size) return v;
  }
  return nullptr;
}

// A block that a handed-out view still maps must not be reused yet, since a private mapping can
// still show later writes to the file in pages it has not copied. It is marked instead, and
// DoReleaseHandedOut adds it to the free list.
void TPXVirtualImageList::FreeBlock(int64_t Position, int64_t Size) {
  if (TFileView* v = ViewOf(Position, Size)) v->FreeOnRelease = true;
  else FFreeBlocks.push_back({Position, Size});
}

// Unmaps from Base, the page-aligned start, and not from Data, which may lie inside the first
// page. Base is null when mmap did not succeed.
TPXVirtualImageList::TFileView::~TFileView() {
  if (Base) ::munmap(Base, Length);
}

std::unique_ptr<TPXVirtualImageList::TFileView> TPXVirtualImageList::MapFileView(TPXVirtualImageRecord* Record) {
  auto* file = dynamic_cast<TPXTemporaryFileStream*>(FFileBuffer->Stream.get());
  // A null result makes GetBitmap read a copy instead. That covers a store that is not a temporary
  // file and a file too short for the block: touching mapped pages past the end of a file raises a
  // signal rather than an error.
  if (!file || file->Size() < Record->Position + Record->Size) return nullptr;
  static const int64_t page = ::sysconf(_SC_PAGESIZE);
  // mmap takes offsets in whole pages. With pages of 4096 bytes, position 10000 gives start 8192;
  // the mapping is 1808 bytes longer than the block, and Data lies 1808 bytes after Base.
  const int64_t start = Record->Position / page * page;
  auto view = std::make_unique<TFileView>();
  view->Length = static_cast<size_t>(Record->Position + Record->Size - start);
  // Being private, the mapping sends changes to the bitmap into its own copies of the pages. The
  // store sees them when the bitmap is released with Save.
  void* p = ::mmap(nullptr, view->Length, PROT_READ | PROT_WRITE, MAP_PRIVATE, file->Handle(), start);
  if (p == MAP_FAILED) return nullptr;
  // Map every page now, in one call: a fault per 64 KB when the rows are read costs more.
  // Without MADV_POPULATE_READ (older kernels) the pages come on first use.
  ::madvise(p, view->Length, kPopulateRead);
  view->Base = p;
  view->Data = static_cast<uint8_t*>(p) + (Record->Position - start);
  view->Position = Record->Position;
  view->Size = Record->Size;
  view->Generation = FStoreGeneration;
  return view;
}

void TPXVirtualImageList::ReadBlock(TPXVirtualImageRecord* Record, const uint8_t* Block, TPXBitmap* Bitmap) {
  if (Bitmap->PixelFormat() != Record->PixelFormat || Bitmap->Width() != Record->Width ||
      Bitmap->Height() != Record->Height) {
    if (!Bitmap->Allocate(Record->Width, Record->Height, Record->PixelFormat)) return;
  }
  GetRows(Block, Bitmap, Record->Height, RowBytes(Record->Width, Record->BitsPerPixel));
  ReadTail(Record, Block, Bitmap);
}

// The palette and alpha after the rows of Block.
void TPXVirtualImageList::ReadTail(TPXVirtualImageRecord* Record, const uint8_t* Block, TPXBitmap* Bitmap) {
  // Reads the parts in the order WriteBlock puts them. GetBitmap calls this on its own, because
  // there the bitmap already lies over the rows.
  Block += RowBytes(Record->Width, Record->BitsPerPixel) * Record->Height;
  if (Record->PixelFormat == px8p) {
    TRGB* palette = Bitmap->GetPalette();
    if (palette && Bitmap->GetPaletteLength() >= 256) std::memcpy(palette, Block, kPaletteBytes);
    Block += kPaletteBytes;
  }
  if (Record->HasAlpha) {
    const uint8_t full = *Block++;
    // Kept so that WriteBlock can store the same byte again while its meaning has not changed.
    Record->AlphaMark = full;
    TPXBitmap* alpha = Bitmap->GetAlphaChannel();
    if (alpha) {
      GetRows(Block, alpha, Record->Height, RowBytes(Record->Width, 8));
      alpha->SetFull(full != 0);
    }
  } else if (Bitmap->HasAlphaChannel()) {
    // The caller's bitmap may still carry an alpha channel from an earlier picture, which would
    // otherwise pass for part of this one.
    Bitmap->RemoveAlphaChannel(false, 0);
  }
}

// ---------------------------------------------------------------------------------------------
// Adding and updating

TPXVirtualImage TPXVirtualImageList::AddImage(int32_t Width, int32_t Height, bool MapNow, bool HasAlpha,
                                              TPXPixelFormat PixelFormat, int32_t BitsPerPixel) {
  // AddBitmap and AddBitmapDirect call this while holding FLock, so the lock must allow the same
  // thread to take it again.
  std::lock_guard lock(FLock);
  if (FormatBitsPerPixel(PixelFormat) == 0) return nullptr;
  const int64_t size = BlockSize(Width, Height, BitsPerPixel, PixelFormat, HasAlpha);
  if (size < 0) return nullptr;
  auto record = std::make_unique<TPXVirtualImageRecord>();
  ReserveBlock(size, record->Position);
  record->Size = size;
  record->Width = record->OriginalWidth = Width;
  record->Height = record->OriginalHeight = Height;
  record->BitsPerPixel = BitsPerPixel;
  record->PixelFormat = PixelFormat;
  record->HasAlpha = HasAlpha ? 1 : 0;
  record->AccessMode = pxamWrite;
  auto* result = record.get();
  FKnown.insert(result);
  FImages.push_back(std::move(record));
  // The new memory is not read from the store, so its content is undefined until the caller fills
  // it. The record is returned even when mapping fails, which is why AddBitmap tests Memory before
  // writing.
  if (MapNow) MapImage(result, pxamWrite);
  return result;
}

TPXVirtualImage TPXVirtualImageList::AddBitmap(TPXBitmap* Bitmap) {
  if (!Bitmap) return nullptr;
  std::lock_guard lock(FLock);
  auto* record = AddImage(Bitmap->Width(), Bitmap->Height(), true, Bitmap->HasAlphaChannel(), Bitmap->PixelFormat(),
                          Bitmap->BitCount());
  // The picture stays in mapped memory for now. It reaches the store when the block is evicted,
  // mapped in another mode or saved by SaveToStream.
  if (record && record->Memory) WriteBlock(record, Bitmap, record->Memory.get());
  return record;
}

TPXVirtualImage TPXVirtualImageList::AddBitmapDirect(TPXBitmap* Bitmap) {
  if (!Bitmap) return nullptr;
  std::lock_guard lock(FLock);
  auto* record = AddImage(Bitmap->Width(), Bitmap->Height(), false, Bitmap->HasAlphaChannel(),
                          Bitmap->PixelFormat(), Bitmap->BitCount());
  // Writes straight to the store without mapping, so adding many pictures this way pushes no other
  // block out of memory.
  if (record && FFileBuffer->IsAllocated()) WriteBlock(record, Bitmap, nullptr);
  return record;
}

void TPXVirtualImageList::DoCopyToBitmap(TPXVirtualImageRecord* Record, TPXBitmap* Bitmap) {
  if (!MapImage(Record, pxamRead)) return;
  ReadBlock(Record, Record->Memory.get(), Bitmap);
}

// Copies the cached block. Changes made to a handed-out bitmap of this image show up here after it
// was released with Save, not before.
void TPXVirtualImageList::CopyToBitmap(TPXVirtualImage Record, TPXBitmap* Bitmap) {
  std::lock_guard lock(FLock);
  if (!Live(Record) || !Bitmap) return;
  DoCopyToBitmap(Record, Bitmap);
}

void TPXVirtualImageList::DoUpdateImage(TPXVirtualImageRecord* Record, TPXBitmap* Bitmap) {
  // Any difference in geometry, format or presence of alpha changes the block's size or layout, so
  // the picture moves to a new block. OriginalWidth and OriginalHeight keep their values in that
  // case too.
  const bool alpha = Bitmap->HasAlphaChannel();
  if (Bitmap->Width() != Record->Width || Bitmap->Height() != Record->Height ||
      Bitmap->BitCount() != Record->BitsPerPixel || Bitmap->PixelFormat() != Record->PixelFormat ||
      alpha != (Record->HasAlpha != 0)) {
    const int64_t size =
        BlockSize(Bitmap->Width(), Bitmap->Height(), Bitmap->BitCount(), Bitmap->PixelFormat(), alpha);
    if (size < 0 || FormatBitsPerPixel(Bitmap->PixelFormat()) == 0) return;
    DropMapping(Record);  // the old block is left behind, not written
    ReserveBlock(size, Record->Position);
    Record->Size = size;
    Record->Width = Bitmap->Width();
    Record->Height = Bitmap->Height();
    Record->BitsPerPixel = Bitmap->BitCount();
    Record->PixelFormat = Bitmap->PixelFormat();
    Record->HasAlpha = alpha ? 1 : 0;
    if (!MapImage(Record, pxamWrite)) return;
  } else if (TFileView* view = ViewOf(Record->Position, Record->Size)) {
    // A handed-out bitmap reads this block: the new content goes to a block of its own.
    DropMapping(Record);
    // DoReleaseHandedOut puts the old block on the free list once the bitmap that maps it is gone.
    view->FreeOnRelease = true;
    ReserveBlock(Record->Size, Record->Position);
    if (!MapImage(Record, pxamWrite)) return;
  } else if (Record->BlockPins > 0) {
    // Someone reads the mapped block outside the lock: it stays as it is until let go, and the
    // whole block is written into fresh memory.
    DropMapping(Record);
    if (!MapImage(Record, pxamWrite)) return;
  } else if (!MapImage(Record, pxamRead | pxamWrite)) {
    return;
  }
  WriteBlock(Record, Bitmap, Record->Memory.get());
}

void TPXVirtualImageList::UpdateImage(TPXVirtualImage Record, TPXBitmap* Bitmap) {
  std::lock_guard lock(FLock);
  if (!Live(Record) || !Bitmap) return;
  DoUpdateImage(Record, Bitmap);
}

// ---------------------------------------------------------------------------------------------
// Handing out

TPXVirtualImageList::THandedOut* TPXVirtualImageList::FindHandedOut(const TPXVirtualImageRecord* Record) {
  // A record has at most one entry, since GetBitmap shares an existing one. The pointer leads into
  // FHandedOut and must not be kept across a change of that list.
  for (auto& h : FHandedOut)
    if (h.Record == Record) return &h;
  return nullptr;
}

TPXBitmap* TPXVirtualImageList::GetBitmap(TPXVirtualImage Record) {
  std::lock_guard lock(FLock);
  if (!Live(Record)) return nullptr;
  // Further requests share the same bitmap and raise its count, so each successful GetBitmap needs
  // a release of its own.
  if (auto* h = FindHandedOut(Record)) {
    ++h->Count;
    Record->InUse = 1;
    return h->Bitmap.get();
  }
  // A picture that is not in memory is handed out over its block as it is stored (a copy read
  // in one piece, or for a large block a private mapping of the file store): its rows already
  // are the bitmap's bottom-up rows.
  std::unique_ptr<TFileView> view;
  TSpareBlock own;
  // A mapped block may be newer than the store, so the store is read directly just when there is
  // no mapping. Otherwise the picture is copied from the mapped memory below.
  if (!Record->Memory) {
    if (Record->Size > FViewThreshold) view = MapFileView(Record);
    if (!view) {
      own = TakeSpare(Record->Size);
      if (own.Block) ReadStore(own.Block.get(), Record->Position, Record->Size);
    }
  }
  auto bitmap = std::make_unique<TPXBitmap>();  // freed before its memory on every path
  if (uint8_t* block = view ? view->Data : own.Block.get()) {
    bitmap->AttachMemory(block, Record->Width, Record->Height, Record->PixelFormat, true, false);
    // The bitmap can lie over the block only if both use the same row length. If not, it is
    // dropped before the memory under it, and the rows are copied one by one below.
    if (bitmap->RowLen() != RowBytes(Record->Width, Record->BitsPerPixel)) {
      bitmap = std::make_unique<TPXBitmap>();
      view.reset();
      KeepSpare(std::move(own));
      own = {};
    } else {
      ReadTail(Record, block, bitmap.get());
    }
  }
  if (!view && !own.Block) {
    if (!MapImage(Record, pxamRead)) return nullptr;
    ReadBlock(Record, Record->Memory.get(), bitmap.get());
  }
  // ReadBlock returns silently when the bitmap cannot be allocated; the size comparison is what
  // notices it.
  if (bitmap->Width() != Record->Width || bitmap->Height() != Record->Height) {
    bitmap.reset();
    KeepSpare(std::move(own));
    return nullptr;
  }
  auto* result = bitmap.get();
  FHandedOut.push_back({Record, std::move(view), std::move(own), std::move(bitmap), 1});
  Record->InUse = 1;
  return result;
}

void TPXVirtualImageList::DoReleaseHandedOut(size_t Index, bool Save) {
  auto& h = FHandedOut[Index];
  TPXVirtualImageRecord* record = h.Record;
  // Changes made while the bitmap was held in its TBitmap form must be brought back before the
  // pixels are saved.
  if (h.Bitmap->Location() == pxTBitmap) h.Bitmap->SyncFromTBitmap();
  --h.Count;
  // The entry is still listed at this point, so DoUpdateImage finds its view, writes to another
  // block and marks the old one, which the test below then frees. Saving happens on each release
  // that asks for it, even while other users keep the bitmap.
  if (Save && !record->Deleted) DoUpdateImage(record, h.Bitmap.get());
  if (h.Count > 0) return;
  if (TFileView* v = h.View.get(); v && v->FreeOnRelease && v->Generation == FStoreGeneration)
    FFreeBlocks.push_back({v->Position, v->Size});
  // The bitmap lies over Own or the view, so it goes before either of them.
  h.Bitmap.reset();
  KeepSpare(std::move(h.Own));
  FHandedOut.erase(FHandedOut.begin() + static_cast<ptrdiff_t>(Index));
  record->InUse = 0;
  // Must come last, as it may destroy the record. The record pointer was copied at the start
  // because h is no longer valid after the erase.
  ForgetIfUnused(record);
}

void TPXVirtualImageList::ReleaseBitmap(TPXBitmap* Bitmap, bool Save) {
  std::lock_guard lock(FLock);
  if (!Bitmap) return;
  for (size_t i = 0; i < FHandedOut.size(); ++i)
    if (FHandedOut[i].Bitmap.get() == Bitmap) {
      DoReleaseHandedOut(i, Save);
      return;
    }
}

void TPXVirtualImageList::ReleaseImageBitmap(TPXVirtualImage Record, bool Save) {
  std::lock_guard lock(FLock);
  // Asks Known and not Live: an image deleted while its bitmap is out must still be releasable, or
  // its record would stay in FDeleted.
  if (!Known(Record)) return;
  for (size_t i = 0; i < FHandedOut.size(); ++i)
    if (FHandedOut[i].Record == Record) {
      DoReleaseHandedOut(i, Save);
      return;
    }
}

// ---------------------------------------------------------------------------------------------
// Questions

int32_t TPXVirtualImageList::GetImageWidth(TPXVirtualImage Record) {
  std::lock_guard lock(FLock);
  if (!Live(Record)) return 0;
  // The handed-out bitmap answers first, since its user may have resized it and the record learns
  // of that when it is saved. Height and pixel format follow the same rule.
  if (auto* h = FindHandedOut(Record)) return h->Bitmap->Width();
  return Record->Width;
}

int32_t TPXVirtualImageList::GetImageHeight(TPXVirtualImage Record) {
  std::lock_guard lock(FLock);
  if (!Live(Record)) return 0;
  if (auto* h = FindHandedOut(Record)) return h->Bitmap->Height();
  return Record->Height;
}

TPXPixelFormat TPXVirtualImageList::GetImagePixelFormat(TPXVirtualImage Record) {
  std::lock_guard lock(FLock);
  if (!Live(Record)) return pxNoFormat;
  if (auto* h = FindHandedOut(Record)) return h->Bitmap->PixelFormat();
  return Record->PixelFormat;
}

int32_t TPXVirtualImageList::GetOriginalWidth(TPXVirtualImage Record) {
  std::lock_guard lock(FLock);
  return Live(Record) ? Record->OriginalWidth : 0;
}

void TPXVirtualImageList::SetOriginalWidth(TPXVirtualImage Record, int32_t Value) {
  std::lock_guard lock(FLock);
  if (Live(Record)) Record->OriginalWidth = Value;
}

int32_t TPXVirtualImageList::GetOriginalHeight(TPXVirtualImage Record) {
  std::lock_guard lock(FLock);
  return Live(Record) ? Record->OriginalHeight : 0;
}

void TPXVirtualImageList::SetOriginalHeight(TPXVirtualImage Record, int32_t Value) {
  std::lock_guard lock(FLock);
  if (Live(Record)) Record->OriginalHeight = Value;
}

void TPXVirtualImageList::SetImageName(TPXVirtualImage Record, std::string_view Name) {
  std::lock_guard lock(FLock);
  if (!Live(Record)) return;
  // Just the hash is kept, not the text; 0 stands for an empty name.
  Record->NameHash = Name.empty() ? 0 : MurmurHash2Wide(Name, kNameSeed);
}

TPXVirtualImage TPXVirtualImageList::GetImage(int32_t Index) {
  std::lock_guard lock(FLock);
  if (Index < 0 || Index >= static_cast<int32_t>(FImages.size())) return nullptr;
  return FImages[static_cast<size_t>(Index)].get();
}

int32_t TPXVirtualImageList::IndexOfImage(TPXVirtualImage Record) {
  std::lock_guard lock(FLock);
  for (size_t i = 0; i < FImages.size(); ++i)
    if (FImages[i].get() == Record) return static_cast<int32_t>(i);
  return -1;
}

int32_t TPXVirtualImageList::Count() {
  std::lock_guard lock(FLock);
  return static_cast<int32_t>(FImages.size());
}

int32_t TPXVirtualImageList::MaxMapped() {
  std::lock_guard lock(FLock);
  return FMaxMapped;
}

void TPXVirtualImageList::SetMaxMapped(int32_t Value) {
  std::lock_guard lock(FLock);
  // Nothing is unmapped here. A lower limit takes effect the next time MapImage brings in a block.
  FMaxMapped = std::max<int32_t>(Value, 0);
}

int32_t TPXVirtualImageList::MappedCount() {
  std::lock_guard lock(FLock);
  return FMappedCount;
}

// ---------------------------------------------------------------------------------------------
// Direct memory access

void* TPXVirtualImageList::GetImageRows(TPXVirtualImage Record, bool& RowsReversed) {
  std::lock_guard lock(FLock);
  RowsReversed = false;
  if (!Live(Record)) return nullptr;
  // Pointers come from the handed-out bitmap when there is one, because it may hold unsaved
  // changes. The raised count keeps it alive, and BitmapPins tells ReleaseImageMemory to undo that
  // count rather than a block pin. A null answer takes no pin and needs no release.
  if (auto* h = FindHandedOut(Record)) {
    void* p = h->Bitmap->GetPixelBuffer();
    if (!p) return nullptr;
    RowsReversed = h->Bitmap->RowOrderReversed();
    ++h->Count;
    ++Record->BitmapPins;
    return p;
  }
  if (!MapImage(Record, pxamRead)) return nullptr;
  // The pin keeps the block from being evicted or freed until the matching ReleaseImageMemory.
  ++Record->BlockPins;
  return Record->Memory.get();
}

TRGB* TPXVirtualImageList::GetImagePalette(TPXVirtualImage Record) {
  std::lock_guard lock(FLock);
  if (!Live(Record)) return nullptr;
  if (auto* h = FindHandedOut(Record)) {
    TRGB* p = h->Bitmap->GetPalette();
    if (!p) return nullptr;
    ++h->Count;
    ++Record->BitmapPins;
    return p;
  }
  if (Record->PixelFormat != px8p || !MapImage(Record, pxamRead)) return nullptr;
  ++Record->BlockPins;
  return reinterpret_cast<TRGB*>(Record->Memory.get() + RowBytes(Record->Width, Record->BitsPerPixel) * Record->Height);
}

void* TPXVirtualImageList::GetImageAlphaRows(TPXVirtualImage Record, bool& RowsReversed) {
  std::lock_guard lock(FLock);
  RowsReversed = false;
  if (!Live(Record) || !Record->HasAlpha) return nullptr;
  if (auto* h = FindHandedOut(Record)) {
    TPXBitmap* alpha = h->Bitmap->PeekAlphaChannel();
    void* p = alpha ? alpha->GetPixelBuffer() : nullptr;
    if (!p) return nullptr;
    RowsReversed = alpha->RowOrderReversed();
    ++h->Count;
    ++Record->BitmapPins;
    return p;
  }
  if (!MapImage(Record, pxamRead)) return nullptr;
  uint8_t* at = Record->Memory.get() + RowBytes(Record->Width, Record->BitsPerPixel) * Record->Height;
  if (Record->PixelFormat == px8p) at += kPaletteBytes;
  // A mark other than 0 says the alpha is fully opaque, so there are no rows worth reading. The
  // answer is null without a pin, and the caller must not release anything for it.
  if (*at != 0) return nullptr;
  ++Record->BlockPins;
  return at + 1;
}

void TPXVirtualImageList::ReleaseImageMemory(TPXVirtualImage Record) {
  std::lock_guard lock(FLock);
  if (!Known(Record)) return;
  // Pins on the bitmap are undone before pins on the block. The count drops before
  // DoReleaseHandedOut runs, because ForgetIfUnused keeps a record that still has bitmap pins.
  if (Record->BitmapPins > 0) {
    --Record->BitmapPins;
    for (size_t i = 0; i < FHandedOut.size(); ++i)
      if (FHandedOut[i].Record == Record) {
        DoReleaseHandedOut(i, false);
        return;
      }
    return;
  }
  if (Record->BlockPins == 0) return;
  if (--Record->BlockPins == 0) {
    // With the last pin gone nobody reads the replaced mappings any more. The memory of a deleted
    // record goes as well, and ForgetIfUnused comes last because it may destroy the record.
    Record->Retired.clear();
    if (Record->Deleted) Record->Memory.reset();
    ForgetIfUnused(Record);
  }
}

// ---------------------------------------------------------------------------------------------
// Deleting

// A deleted record goes once nothing of it is handed out or pinned.
void TPXVirtualImageList::ForgetIfUnused(TPXVirtualImageRecord* Record) {
  if (!Record->Deleted || Record->BlockPins > 0 || Record->BitmapPins > 0 || FindHandedOut(Record)) return;
  auto it = std::find_if(FDeleted.begin(), FDeleted.end(), [Record](const auto& r) { return r.get() == Record; });
  if (it == FDeleted.end()) return;
  FKnown.erase(Record);
  FDeleted.erase(it);
}

void TPXVirtualImageList::DoDeleteImage(TPXVirtualImageRecord* Record) {
  auto it = std::find_if(FImages.begin(), FImages.end(), [Record](const auto& r) { return r.get() == Record; });
  if (it == FImages.end()) return;
  FreeBlock(Record->Position, Record->Size);
  // Takes ownership before the entry is erased, so the record outlives its place in FImages.
  // Unless it moves on to FDeleted below, it is destroyed on return.
  std::unique_ptr<TPXVirtualImageRecord> owned = std::move(*it);
  FImages.erase(it);
  Record->Deleted = true;
  const bool handedOut = FindHandedOut(Record) != nullptr;
  if (Record->BlockPins > 0 || Record->BitmapPins > 0 || handedOut) {
    // DropMapping would move the memory to Retired; here it stays in the record until the last pin
    // is released. If just the bitmap is in use, the block's memory is dropped at once.
    Retire(Record);
    if (Record->BlockPins == 0) Record->Memory.reset();
    FDeleted.push_back(std::move(owned));
    return;
  }
  DropMapping(Record);
  // The pointer must leave FKnown before the record dies, so that Known answers false for the old
  // handle.
  FKnown.erase(Record);
}

void TPXVirtualImageList::ResetStore() {
  FSpares.clear();
  // Raised before the new store is allocated, so that ViewOf and DoReleaseHandedOut no longer
  // match old views and do not put their positions on the new store's free list.
  ++FStoreGeneration;  // views of the old store keep their mapping of its (removed) file
  FStoreSize = FGrowStep;
  FNextPos = 0;
  FFreeBlocks.clear();
  FFileBuffer->Deallocate();
  AllocateStore();
}

void TPXVirtualImageList::DeleteImage(TPXVirtualImage Record) {
  std::lock_guard lock(FLock);
  if (!Live(Record)) return;
  DoDeleteImage(Record);
  // With no image left the store can start over at its initial size. Bitmaps still handed out live
  // on in their own memory or mapping.
  if (FImages.empty()) ResetStore();
}

void TPXVirtualImageList::Clear() {
  std::lock_guard lock(FLock);
  while (!FImages.empty()) DoDeleteImage(FImages.back().get());
  ResetStore();
}

// ---------------------------------------------------------------------------------------------
// Stream form

void TPXVirtualImageList::SaveToStream(TStream* Stream) {
  std::lock_guard lock(FLock);
  // Write every mapped block back; pinned ones stay mapped.
  for (auto* r : std::vector<TPXVirtualImageRecord*>(FMappedImages)) {
    // The loop runs over a copy of FMappedImages because UnmapImage removes entries from the
    // original. A pinned block is written without unmapping, as its users still hold pointers into
    // it.
    if (r->BlockPins > 0) {
      if (r->AccessMode & pxamWrite) WriteStore(r->Memory.get(), r->Position, r->Size);
    } else {
      UnmapImage(r, true);
    }
  }
  const int32_t length = kSignatureLength;
  Stream->WriteBuffer(&length, 4);
  Stream->WriteBuffer(kSignature, kSignatureLength);
  const uint8_t version = 1;
  Stream->WriteBuffer(&version, 1);
  const auto count = static_cast<int32_t>(FImages.size());
  Stream->WriteBuffer(&count, 4);
  std::vector<uint8_t> rec(RecordSize);
  for (const auto& r : FImages) {
    // Clearing the record first makes the gaps between the fields zero, instead of carrying over
    // bytes from the record before.
    std::fill(rec.begin(), rec.end(), 0);
    // The position describes the store being saved. LoadFromStream does not read it and lays the
    // blocks out anew, in the order of the records.
    PutInt64(rec, 0, r->Position);
    PutInt64(rec, 8, r->Size);
    // 16: the memory address, 0 in the stream form
    rec[20] = r->InUse;
    PutInt32(rec, 24, r->OriginalWidth);
    PutInt32(rec, 28, r->OriginalHeight);
    rec[32] = r->HasAlpha;
    rec[33] = r->AccessMode;
    PutInt32(rec, 36, r->Width);
    PutInt32(rec, 40, r->Height);
    PutInt32(rec, 44, r->BitsPerPixel);
    rec[48] = static_cast<uint8_t>(r->PixelFormat);
    PutInt32(rec, 52, static_cast<int32_t>(r->NameHash));
    Stream->WriteBuffer(rec.data(), RecordSize);
  }
  for (const auto& r : FImages) {
    // The loader finds the blocks by adding up their sizes, so each must take exactly Size bytes
    // in the stream. Whatever the store is too short for is made up with zeros, in pieces of up to
    // 1 MB.
    const int64_t avail = std::clamp<int64_t>(
        FFileBuffer->IsAllocated() ? FFileBuffer->Stream->Size() - r->Position : 0, 0, r->Size);
    if (avail > 0) FFileBuffer->CopyToStream(Stream, r->Position, avail);
    if (avail < r->Size) {
      std::vector<uint8_t> zeros(static_cast<size_t>(std::min<int64_t>(r->Size - avail, 1 << 20)));
      for (int64_t left = r->Size - avail; left > 0;) {
        const int64_t n = std::min<int64_t>(left, static_cast<int64_t>(zeros.size()));
        Stream->WriteBuffer(zeros.data(), n);
        left -= n;
      }
    }
  }
}

bool TPXVirtualImageList::LoadFromStream(TStream* Stream) {
  if (!Stream) return false;
  // Everything is read and checked aside; the cache changes only once the stream was whole.
  int32_t length = 0;
  if (Stream->Read(&length, 4) != 4 || length != kSignatureLength) return false;
  char text[kSignatureLength];
  if (Stream->Read(text, kSignatureLength) != kSignatureLength ||
      std::memcmp(text, kSignature, kSignatureLength) != 0)
    return false;
  uint8_t version = 0;
  int32_t count = 0;
  if (Stream->Read(&version, 1) != 1 || Stream->Read(&count, 4) != 4) return false;
  if (count <= 0) return true;
  int64_t left = Stream->Size() - Stream->Position();
  // Tested before memory is reserved for count records, so a damaged count cannot ask for more of
  // them than the stream could hold. The product is formed in 64 bits.
  if (static_cast<int64_t>(count) * RecordSize > left) return false;

  std::vector<std::unique_ptr<TPXVirtualImageRecord>> records;
  records.reserve(static_cast<size_t>(count));
  std::vector<uint8_t> raw(RecordSize);
  int64_t total = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (Stream->Read(raw.data(), RecordSize) != RecordSize) return false;
    auto r = std::make_unique<TPXVirtualImageRecord>();
    r->Size = GetInt64(&raw[8]);
    r->OriginalWidth = GetInt32(&raw[24]);
    r->OriginalHeight = GetInt32(&raw[28]);
    r->HasAlpha = raw[32];
    r->AccessMode = raw[33] & (pxamRead | pxamWrite);
    r->Width = GetInt32(&raw[36]);
    r->Height = GetInt32(&raw[40]);
    r->BitsPerPixel = GetInt32(&raw[44]);
    r->PixelFormat = static_cast<TPXPixelFormat>(raw[48]);
    r->NameHash = static_cast<uint32_t>(GetInt32(&raw[52]));
    if (raw[48] >= PXPixelFormatCount || r->HasAlpha > 1) return false;
    const int32_t bpp = FormatBitsPerPixel(r->PixelFormat);
    if (bpp == 0 || r->BitsPerPixel != bpp) return false;
    if (BlockSize(r->Width, r->Height, r->BitsPerPixel, r->PixelFormat, r->HasAlpha != 0) != r->Size) return false;
    // Blocks are packed without gaps from position 0: sizes of 100 and 250 get positions 0 and
    // 100, and total ends at 350. This matches the order in which SaveToStream writes them.
    r->Position = total;
    total += r->Size;
    left -= RecordSize;
    if (total > left) return false;
    records.push_back(std::move(r));
  }
  auto store = std::make_unique<TPXFileBuffer>();
  const int64_t storeSize = total + 1;
  if (!store->Allocate(FPrefix, FUseFile, storeSize)) return false;
  try {
    store->Stream->SetPosition(0);
    if (CopyStreamBytes(store->Stream.get(), Stream, total) != total) return false;
  } catch (const std::exception&) {
    return false;
  }

  // The lock is taken just for the exchange. Reading the stream and filling the new store touch
  // nothing of the current images, so other threads can go on using the cache until here.
  std::lock_guard lock(FLock);
  while (!FImages.empty()) DoDeleteImage(FImages.back().get());
  FFileBuffer = std::move(store);
  // Views handed out from the old store keep their own mapping; the new generation stops their
  // positions from being taken for blocks of this store.
  ++FStoreGeneration;
  // Has to follow the deletions above, which have just put positions of the old store on this
  // list.
  FFreeBlocks.clear();
  FStoreSize = storeSize;
  FNextPos = total;
  for (auto& r : records) {
    FKnown.insert(r.get());
    FImages.push_back(std::move(r));
  }
  return true;
}
