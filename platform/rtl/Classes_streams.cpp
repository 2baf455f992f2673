// Streams, resources and safe file replacement.
#include "platform/rtl/Classes_streams.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TypInfo.h"

// Moves bytes between memory, file handles and embedded resource tables through one stream
// interface, and replaces files on disk by way of a temporary file. The buffer calls and CopyFrom
// of the base class rest on the Read, Write and Seek of each descendant, and turn a short transfer
// into an exception. Memory streams share a pointer, a size and a position; the writable ones also
// keep a capacity and must set the pointer again after each reallocation. Resource streams look
// their name up in the program's own table first, then in the registered tables, which a mutex
// guards.
extern const TResourceTable PxProgramResources;

PX_CLASS_INFO(TStream, TObject)
PX_CLASS_INFO(THandleStream, TStream)
PX_CLASS_INFO(TFileStream, THandleStream)
PX_CLASS_INFO(TCustomMemoryStream, TStream)
PX_CLASS_INFO(TMemoryStream, TCustomMemoryStream)
PX_CLASS_INFO(TBytesStream, TMemoryStream)
PX_CLASS_INFO(TStringStream, TBytesStream)
PX_CLASS_INFO(TResourceStream, TCustomMemoryStream)

namespace {

constexpr const char* SReadError = "Stream read error";
constexpr const char* SWriteError = "Stream write error";
constexpr const char* SMemoryStreamError = "Out of memory while expanding memory stream";
// Memory streams allocate in steps of this many bytes.
constexpr int64_t MemoryDelta = 0x2000;
// No memory stream grows beyond this.
constexpr int64_t MaxMemoryStreamSize = int64_t{1} << 40;
// The largest transfer handed to one Read or Write call.
constexpr int64_t MaxChunk = int64_t{1} << 30;

// The name as the file system takes it ("\" is a separator too); false for names that cannot
// name a file (empty, or with an embedded NUL that would silently name a shorter one).
bool NativeName(std::string_view name, std::string& out) {
  // On false, out is left untouched. On success "a\b.txt" becomes "a/b.txt", so a backslash can
  // never be part of the file name itself.
  if (name.empty() || name.find('\0') != std::string_view::npos) return false;
  out.assign(name);
  std::replace(out.begin(), out.end(), '\\', '/');
  return true;
}

// The error code comes in as a value because ExpandFileName and Format run before the throw and
// may change errno.
[[noreturn]] void RaiseOpenError(std::string_view name, int err) {
  throw EFOpenError(Format("Cannot open file \"%s\". %s", ExpandFileName(name), SysErrorMessage(err)));
}

[[noreturn]] void RaiseCreateError(std::string_view name, int err) {
  throw EFCreateError(Format("Cannot create file \"%s\". %s", ExpandFileName(name), SysErrorMessage(err)));
}

// write() until everything is written; false on an error.
bool WriteAll(int fd, const uint8_t* p, int64_t n) {
  // A single write may take only part of the bytes, so the loop goes on from where it stopped.
  // With n = 0 nothing is written and the result is true.
  while (n > 0) {
    const ssize_t w = ::write(fd, p, static_cast<size_t>(std::min(n, MaxChunk)));
    if (w < 0) {
      // A signal arrived before anything was written; the same bytes are tried again.
      if (errno == EINTR) continue;
      return false;
    }
    // A write of 0 bytes sets no errno and would repeat forever, so it ends the loop as a full
    // disk.
    if (w == 0) {
      errno = ENOSPC;
      return false;
    }
    p += w;
    n -= w;
  }
  return true;
}

// The mask works only while MemoryDelta is a power of two. 1 gives 8192, 8192 stays 8192, 8193
// gives 16384, and 0 stays 0.
int64_t RoundUpToDelta(int64_t n) { return (n + (MemoryDelta - 1)) & ~(MemoryDelta - 1); }

// memcpy with the sizes of single fields copied inline (they are most of the small transfers).
inline void CopyBytes(void* dst, const void* src, size_t n) {
  // The constant sizes let the compiler replace the call by a plain load and store. As with memcpy
  // itself, the two ranges must not overlap.
  switch (n) {
    case 1: std::memcpy(dst, src, 1); break;
    case 2: std::memcpy(dst, src, 2); break;
    case 4: std::memcpy(dst, src, 4); break;
    case 8: std::memcpy(dst, src, 8); break;
    default: std::memcpy(dst, src, n);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TStream

void TStream::ReadBuffer(void* Buffer, int64_t Count) {
  // MaxChunk fits in an int32_t, so the cast loses nothing. Read may return fewer bytes than
  // asked; here that is an error, and the bytes already read stay consumed.
  if (Count >= 0 && Count <= MaxChunk) {  // the common case: one call
    if (Read(Buffer, static_cast<int32_t>(Count)) != Count) throw EReadError(SReadError);
    return;
  }
  if (Count < 0) throw EReadError(SReadError);
  auto* p = static_cast<uint8_t*>(Buffer);
  // Larger counts go in pieces: 2.5 GiB is read as 1 GiB, 1 GiB and 0.5 GiB. A failure in a later
  // piece leaves the earlier ones in Buffer.
  while (Count > 0) {
    const auto chunk = static_cast<int32_t>(std::min(Count, MaxChunk));
    if (Read(p, chunk) != chunk) throw EReadError(SReadError);
    p += chunk;
    Count -= chunk;
  }
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
  // Mirrors ReadBuffer: one call for usual sizes, pieces of MaxChunk above, and an exception as
  // soon as Write takes less than it was given.
  if (Count >= 0 && Count <= MaxChunk) {
    if (Write(Buffer, static_cast<int32_t>(Count)) != Count) throw EWriteError(SWriteError);
    return;
  }
  if (Count < 0) throw EWriteError(SWriteError);
  auto* p = static_cast<const uint8_t*>(Buffer);
  while (Count > 0) {
    const auto chunk = static_cast<int32_t>(std::min(Count, MaxChunk));
    if (Write(p, chunk) != chunk) throw EWriteError(SWriteError);
    p += chunk;
    Count -= chunk;
  }
}

// A positive Count copies from the source's current position; zero or less rewinds the source and
// copies all of it. The result is the number of bytes copied, 0 for a null or empty source or one
// whose size comes back negative.
int64_t TStream::CopyFrom(TStream* Source, int64_t Count) {
  if (!Source) return 0;
  if (Count <= 0) {
    Source->SetPosition(0);
    Count = Source->Size();
    if (Count <= 0) return 0;
  }
  // A memory source is written straight from its memory.
  if (auto* mem = dynamic_cast<TCustomMemoryStream*>(Source)) {
    // The whole range is checked before anything is written, so a source that is too short leaves
    // the destination unchanged. The subtraction form cannot overflow, as Size() + Count might.
    const int64_t pos = mem->Position();
    if (pos < 0 || pos > mem->Size() || mem->Size() - pos < Count) throw EReadError(SReadError);
    WriteBuffer(static_cast<const uint8_t*>(mem->Memory()) + pos, Count);
    // WriteBuffer took the bytes from memory without moving the source, so its position is
    // advanced here as a read would have done.
    mem->Seek(Count, soCurrent);
    return Count;
  }
  // The buffer is at most 1 MiB, and smaller for a smaller copy. If the source ends early,
  // ReadBuffer throws after earlier pieces have already reached the destination.
  const int64_t bufSize = std::min<int64_t>(Count, 1 << 20);
  auto buf = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(bufSize));
  for (int64_t left = Count; left > 0;) {
    const int64_t n = std::min(left, bufSize);
    Source->ReadBuffer(buf.get(), n);
    WriteBuffer(buf.get(), n);
    left -= n;
  }
  return Count;
}

// Finds the size by seeking to the end and then restores the position. A stream whose Seek fails
// with -1 reports -1, which LoadFromStream takes as "size unknown".
int64_t TStream::Size() {
  const int64_t pos = Seek(0, soCurrent);
  const int64_t end = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return end;
}

// Streams without a settable size ignore the request; descendants override this to resize or to
// refuse.
void TStream::SetSize(int64_t) {}

// ---------------------------------------------------------------------------------------------
// THandleStream

int32_t THandleStream::Read(void* Buffer, int32_t Count) {
  auto* p = static_cast<uint8_t*>(Buffer);
  int32_t done = 0;
  // Pipes and terminals may deliver less than asked, so reading goes on until Count bytes, the end
  // or an error. The last two look alike to the caller: both give a count that is too small, which
  // ReadBuffer turns into EReadError.
  while (done < Count) {
    const ssize_t r = ::read(handle_, p + done, static_cast<size_t>(Count - done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += static_cast<int32_t>(r);
  }
  return done;
}

int32_t THandleStream::Write(const void* Buffer, int32_t Count) {
  auto* p = static_cast<const uint8_t*>(Buffer);
  int32_t done = 0;
  // Like Read, retries after a signal and returns the count reached so far when an error stops it.
  while (done < Count) {
    const ssize_t w = ::write(handle_, p + done, static_cast<size_t>(Count - done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += static_cast<int32_t>(w);
  }
  return done;
}

int64_t THandleStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  const int whence = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
  // The result is -1 when the handle cannot seek, as with a pipe.
  return ::lseek(handle_, static_cast<off_t>(Offset), whence);
}

int64_t THandleStream::Size() {
  struct stat st;
  // A regular file gives its size without moving the file position. Other handles go through the
  // seeking version, which gives -1 for a pipe.
  if (::fstat(handle_, &st) == 0 && S_ISREG(st.st_mode)) return st.st_size;
  return TStream::Size();
}

void THandleStream::SetSize(int64_t NewSize) {
  // The position ends up at the new end of the file, whether it grew or shrank.
  Seek(NewSize, soBeginning);
  if (NewSize < 0 || ::ftruncate(handle_, static_cast<off_t>(NewSize)) != 0) {
    // A negative size never reaches ftruncate, so errno would say nothing about it; EINVAL stands
    // in.
    const int err = NewSize < 0 ? EINVAL : errno;
    throw EOSError(Format("System Error.  Code: %d.\n%s", err, SysErrorMessage(err)));
  }
}

// ---------------------------------------------------------------------------------------------
// TFileStream

TFileStream::TFileStream(std::string_view AFileName, uint16_t Mode) : TFileStream(AFileName, Mode, 0666) {}

// The handle starts at -1 and becomes valid only when an open succeeds. Any failure throws, so a
// constructed stream always had an open file.
TFileStream::TFileStream(std::string_view AFileName, uint16_t Mode, uint32_t Rights)
    : THandleStream(-1), file_name_(AFileName) {
  std::string name;
  // All bits of fmCreate must be present; sharing only some of them with another mode does not
  // count as creating.
  const bool create = (Mode & fmCreate) == fmCreate;
  if (!NativeName(AFileName, name)) {
    if (create) RaiseCreateError(AFileName, ENOENT);
    RaiseOpenError(AFileName, ENOENT);
  }
  if (create) {
    // An existing file is emptied at once. Rights apply only to a newly made file, and the process
    // umask still removes bits from them.
    handle_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(Rights & 07777));
    if (handle_ < 0) RaiseCreateError(AFileName, errno);
    return;
  }
  int flags;
  // The two lowest bits alone choose the access; a value that matches none of the three modes is
  // refused as EINVAL.
  switch (Mode & 3) {
    case fmOpenRead: flags = O_RDONLY; break;
    case fmOpenWrite: flags = O_WRONLY; break;
    case fmOpenReadWrite: flags = O_RDWR; break;
    default: RaiseOpenError(AFileName, EINVAL);
  }
  // A pipe with no writer must not hold the opening thread: it opens without waiting and then
  // reads as usual, to its end at once when nothing writes to it.
  handle_ = ::open(name.c_str(), flags | O_CLOEXEC | (flags == O_RDONLY ? O_NONBLOCK : 0));
  if (handle_ < 0) RaiseOpenError(AFileName, errno);
  if (flags == O_RDONLY) ::fcntl(handle_, F_SETFL, ::fcntl(handle_, F_GETFL) & ~O_NONBLOCK);
  // A folder opens for reading here, but is no file to stream.
  struct stat st;
  // The handle is closed by hand because the destructor does not run for an object whose
  // constructor throws.
  if (::fstat(handle_, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(handle_);
    handle_ = -1;
    RaiseOpenError(AFileName, EISDIR);
  }
}

TFileStream::~TFileStream() {
  if (handle_ >= 0) ::close(handle_);
}

// ---------------------------------------------------------------------------------------------
// TCustomMemoryStream

TCustomMemoryStream::TCustomMemoryStream(const void* Ptr, int64_t ASize) {
  // The memory stays the caller's and must outlive the stream. A null pointer or a negative size
  // becomes size 0, so Read never touches it. The const is cast away only for storage: Write in
  // this class throws.
  SetPointer(const_cast<void*>(Ptr), Ptr && ASize > 0 ? ASize : 0);
}

// Only records the block and its size; the position is left as it is and nothing is freed. Callers
// that shrink the data adjust position_ themselves.
void TCustomMemoryStream::SetPointer(void* Ptr, int64_t ASize) {
  memory_ = static_cast<uint8_t*>(Ptr);
  size_ = ASize;
}

int32_t TCustomMemoryStream::Read(void* Buffer, int32_t Count) {
  // Seek may leave the position before the start or past the end; both read as the end of the
  // data.
  if (Count <= 0 || position_ < 0 || position_ >= size_) return 0;
  const int64_t n = std::min<int64_t>(size_ - position_, Count);
  CopyBytes(Buffer, memory_ + position_, static_cast<size_t>(n));
  position_ += n;
  return static_cast<int32_t>(n);
}

int32_t TCustomMemoryStream::Write(const void*, int32_t) {
  throw EStreamError("Can't write to a read-only memory stream");
}

void TCustomMemoryStream::SetSize(int64_t) { throw EStreamError("Can't write to a read-only memory stream"); }

int64_t TCustomMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  const int64_t base = Origin == soBeginning ? 0 : Origin == soCurrent ? position_ : size_;
  int64_t pos;
  // Only overflow is refused, with the position unchanged. Other results are stored even when
  // outside the data: with size 10, Seek(-12, soEnd) sets and returns -2.
  if (__builtin_add_overflow(base, Offset, &pos)) return -1;
  position_ = pos;
  return pos;
}

void TCustomMemoryStream::SaveToStream(TStream* Stream) {
  // Writes all the data whatever the position, and leaves the position alone.
  if (size_ > 0) Stream->WriteBuffer(memory_, size_);
}

void TCustomMemoryStream::SaveToFile(std::string_view FileName) { SaveBytesToFile(FileName, memory_, size_); }

// ---------------------------------------------------------------------------------------------
// TMemoryStream

void TMemoryStream::FreeDeleter::operator()(void* p) const { std::free(p); }

TMemoryStream::~TMemoryStream() = default;

// NewCapacity is rounded up in place so that the caller can record the true block size. The bytes
// up to the smaller of the two capacities are kept, and on an exception the old block remains
// valid.
void* TMemoryStream::Realloc(int64_t& NewCapacity) {
  if (NewCapacity < 0 || NewCapacity > MaxMemoryStreamSize) throw EStreamError(SMemoryStreamError);
  if (NewCapacity > 0) NewCapacity = RoundUpToDelta(NewCapacity);
  // Nothing to do when the rounded capacity is already in place; repeated small requests within
  // one step end here.
  if (NewCapacity == capacity_ && (NewCapacity == 0 || block_)) return block_.get();
  if (NewCapacity == 0) {
    block_.reset();
    return nullptr;
  }
  void* p = std::realloc(block_.get(), static_cast<size_t>(NewCapacity));
  if (!p) throw EStreamError(SMemoryStreamError);
  (void)block_.release();  // realloc moved or kept the block; p owns it now
  block_.reset(static_cast<uint8_t*>(p));
  // Big streams (pictures, layer stacks) are written whole: huge pages spare a fault per 4 KB
  // page, which costs more than the copying on some machines.
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  // From 4 MiB on, a block holds at least one whole aligned 2 MiB page wherever it starts. The
  // start is rounded up and the end down, so the advice covers only memory inside the block. It is
  // merely a hint, and its result is ignored.
  if (static_cast<uintptr_t>(NewCapacity) >= 2 * kHuge) {
    const uintptr_t first = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t last = (reinterpret_cast<uintptr_t>(p) + static_cast<uintptr_t>(NewCapacity)) & ~(kHuge - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
  return p;
}

void TMemoryStream::SetCapacity(int64_t NewCapacity) {
  // Never below the size: the data stays.
  NewCapacity = std::max(NewCapacity, Size());
  // Realloc may move the block, so the pointer is set again right after it. If it throws, the
  // capacity, pointer and size are still the old ones.
  void* p = Realloc(NewCapacity);
  capacity_ = NewCapacity;
  SetPointer(p, Size());
}

void TMemoryStream::Grow(int64_t Needed) {
  if (Needed <= capacity_) return;
  if (Needed > MaxMemoryStreamSize) throw EStreamError(SMemoryStreamError);
  // Growing by half keeps many small writes from copying the data each time. With capacity 8192
  // and 8193 needed, 12288 is asked for and Realloc rounds it to 16384.
  SetCapacity(std::max(Needed, std::min(capacity_ + capacity_ / 2, MaxMemoryStreamSize)));
}

void TMemoryStream::Clear() {
  position_ = 0;
  // The size must drop to 0 first, since SetCapacity never goes below it and would keep the block.
  SetPointer(Memory(), 0);
  SetCapacity(0);
}

void TMemoryStream::SetSize(int64_t NewSize) {
  if (NewSize < 0) throw EStreamError(Format("Invalid stream size (%d)", NewSize));
  const int64_t old = Size();
  if (NewSize > capacity_) Grow(NewSize);
  else if (NewSize < capacity_ / 2) {
    // The block shrinks only when less than half of it is needed. The size is lowered first so
    // that SetCapacity can follow: at capacity 32768 and size 30000, SetSize(100) leaves a block
    // of 8192.
    SetPointer(Memory(), std::min(old, NewSize));
    SetCapacity(NewSize);
  }
  // The added bytes may hold leftovers of an earlier, longer content or fresh memory from realloc,
  // so they are zeroed.
  if (NewSize > old) std::memset(static_cast<uint8_t*>(Memory()) + old, 0, static_cast<size_t>(NewSize - old));
  SetPointer(Memory(), NewSize);
  if (position_ > NewSize) position_ = NewSize;
}

int32_t TMemoryStream::Write(const void* Buffer, int32_t Count) {
  // The upper limit on the position also keeps position_ + Count from overflowing.
  if (Count <= 0 || position_ < 0 || position_ > MaxMemoryStreamSize) return 0;
  const int64_t end = position_ + Count;
  const int64_t size = MemorySize();
  if (end > size) {
    Grow(end);
    // Writing past the end fills the gap with zeros: with size 4 and position 10, a write of 3
    // bytes clears bytes 4 to 9 and makes the size 13.
    if (position_ > size)
      std::memset(static_cast<uint8_t*>(Memory()) + size, 0, static_cast<size_t>(position_ - size));
    SetPointer(Memory(), end);
  }
  CopyBytes(static_cast<uint8_t*>(Memory()) + position_, Buffer, static_cast<size_t>(Count));
  position_ = end;
  return Count;
}

void TMemoryStream::LoadFromStream(TStream* Stream) {
  if (!Stream || Stream == this) return;
  // The source is read from its start whatever its position was. This stream's own position is not
  // rewound; SetSize only pulls it back when it lies beyond the new size.
  Stream->SetPosition(0);
  const int64_t count = Stream->Size();
  if (count >= 0) {
    SetSize(count);
    Stream->ReadBuffer(Memory(), count);
    return;
  }
  // A stream that cannot tell its size is read to its end.
  SetSize(0);
  uint8_t buf[65536];
  int64_t at = 0;
  // Each piece extends the stream before it is copied in. Memory() is fetched anew every time
  // because SetSize may have moved the block.
  for (int32_t n; (n = Stream->Read(buf, sizeof buf)) > 0; at += n) {
    SetSize(at + n);
    std::memcpy(static_cast<uint8_t*>(Memory()) + at, buf, static_cast<size_t>(n));
  }
}

void TMemoryStream::LoadFromFile(std::string_view FileName) {
  TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&stream);
}

// ---------------------------------------------------------------------------------------------
// TBytesStream / TStringStream

TBytesStream::TBytesStream(TBytes ABytes) : bytes_(std::move(ABytes)) {
  // bytes_ was moved in before the body runs, so the pointer refers to the stream's own copy. The
  // capacity starts at the exact length, not rounded to a step.
  SetPointer(bytes_.data(), static_cast<int64_t>(bytes_.size()));
  capacity_ = static_cast<int64_t>(bytes_.size());
}

void* TBytesStream::Realloc(int64_t& NewCapacity) {
  if (NewCapacity < 0 || NewCapacity > MaxMemoryStreamSize) throw EStreamError(SMemoryStreamError);
  if (NewCapacity > 0) NewCapacity = RoundUpToDelta(NewCapacity);
  try {
    // The vector's length serves as the capacity, so it can exceed the stream's size. Resizing may
    // move the data; SetCapacity takes the returned pointer for that reason.
    bytes_.resize(static_cast<size_t>(NewCapacity));
  } catch (const std::bad_alloc&) {
    throw EStreamError(SMemoryStreamError);
  }
  return bytes_.empty() ? nullptr : bytes_.data();
}

TStringStream::TStringStream(std::string_view AString) : TBytesStream(TBytes(AString.begin(), AString.end())) {}

std::string TStringStream::DataString() const {
  // Returns all the data regardless of the position; the length comes from the stream size, not
  // from the longer byte vector.
  return std::string(static_cast<const char*>(Memory()), static_cast<size_t>(MemorySize()));
}

// Count is in bytes, so a multi-byte UTF-8 character can be split. At the end, fewer bytes or an
// empty string come back instead of an exception.
std::string TStringStream::ReadString(int32_t Count) {
  if (Count <= 0 || position_ < 0 || position_ >= Size()) return {};
  const int64_t n = std::min<int64_t>(Count, Size() - position_);
  std::string s(static_cast<const char*>(Memory()) + position_, static_cast<size_t>(n));
  position_ += n;
  return s;
}

void TStringStream::WriteString(std::string_view AString) {
  WriteBuffer(AString.data(), static_cast<int64_t>(AString.size()));
}

// ---------------------------------------------------------------------------------------------
// Resources

namespace {

struct ResourceRegistry {
  std::mutex lock;
  std::vector<const TResourceTable*> tables;
};

ResourceRegistry& Registry() {
  // Built at the first call, so tables can register from static initializers in any order.
  static ResourceRegistry registry;
  return registry;
}

// Entries lacking a name or a type are skipped, and the first match wins. The result points into
// the table itself.
const TResourceEntry* FindIn(const TResourceTable* t, std::string_view name, std::string_view type) {
  if (!t || !t->Entries) return nullptr;
  for (size_t i = 0; i < t->Count; ++i) {
    const TResourceEntry& e = t->Entries[i];
    if (e.Name && e.Type && SameText(e.Name, name) && SameText(e.Type, type)) return &e;
  }
  return nullptr;
}

}  // namespace

void RegisterResourceTable(const TResourceTable* Table) {
  if (!Table) return;
  ResourceRegistry& r = Registry();
  std::lock_guard<std::mutex> g(r.lock);
  // Registering a table twice keeps one entry, so a single unregister removes it.
  if (std::find(r.tables.begin(), r.tables.end(), Table) == r.tables.end()) r.tables.push_back(Table);
}

void UnregisterResourceTable(const TResourceTable* Table) {
  ResourceRegistry& r = Registry();
  std::lock_guard<std::mutex> g(r.lock);
  r.tables.erase(std::remove(r.tables.begin(), r.tables.end(), Table), r.tables.end());
}

const TResourceEntry* FindResourceData(std::string_view Name, std::string_view Type) {
  // The program's own table is searched before the lock is taken and wins over registered tables
  // holding the same name and type. Among those, the earliest registered wins.
  if (const TResourceEntry* e = FindIn(&PxProgramResources, Name, Type)) return e;
  ResourceRegistry& r = Registry();
  std::lock_guard<std::mutex> g(r.lock);
  for (const TResourceTable* t : r.tables)
    if (const TResourceEntry* e = FindIn(t, Name, Type)) return e;
  return nullptr;
}

TResourceStream::TResourceStream(uintptr_t, std::string_view ResName, std::string_view ResType) {
  const TResourceEntry* e = FindResourceData(ResName, ResType);
  if (!e) throw EResNotFound(Format("Resource %s not found", ResName));
  // The stream reads the table's bytes in place without copying them, so the table's data must
  // outlive the stream.
  SetPointer(const_cast<unsigned char*>(e->Data), static_cast<int64_t>(e->Size));
}

int32_t TResourceStream::Write(const void*, int32_t) {
  throw EStreamError("Can't write to a read-only resource stream");
}

void TResourceStream::SetSize(int64_t) { throw EStreamError("Can't write to a read-only resource stream"); }

// ---------------------------------------------------------------------------------------------
// Saving files

void SaveBytesToFile(std::string_view FileName, const void* Data, int64_t Size) {
  std::string target;
  if (!NativeName(FileName, target)) RaiseCreateError(FileName, ENOENT);
  const auto* bytes = static_cast<const uint8_t*>(Data);
  // A null pointer is accepted only with size 0, which writes an empty file.
  if (Size < 0 || (Size > 0 && !bytes)) throw EWriteError(SWriteError);

  // Replace the file a symbolic link points to, not the link.
  target = LinkTarget(target);
  struct stat st;
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) RaiseCreateError(FileName, EISDIR);
  if (exists && !S_ISREG(st.st_mode)) {
    // A device or a pipe cannot be replaced; it is written in place.
    const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) RaiseCreateError(FileName, errno);
    const bool ok = WriteAll(fd, bytes, Size);
    ::close(fd);
    if (!ok) throw EWriteError(SWriteError);
    return;
  }
  // Renaming over a file needs write permission on the folder, not on the file, so a read-only
  // target has to be refused explicitly.
  if (exists && FileIsReadOnly(FileName)) RaiseCreateError(FileName, EACCES);

  // The temporary file goes into the target's own folder because rename cannot cross file systems.
  // "a/b.txt" splits into "a/" and "b.txt"; without a slash the folder part is empty and the
  // current folder is used.
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  static std::atomic<uint64_t> counter{0};
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    // Time and process id differ between processes; the counter separates threads that save at the
    // same instant.
    const uint64_t mix = (static_cast<uint64_t>(ts.tv_nsec) ^ (static_cast<uint64_t>(::getpid()) << 32)) +
                         counter.fetch_add(1) * 0x9E3779B97F4A7C15ull;
    // Short enough for the longest file name the folder takes.
    temp = dir + "." + base.substr(0, 200) + "." + IntToHex(static_cast<int64_t>(mix & 0xFFFFFFFFFFFFull), 12) + ".tmp";
    // O_EXCL makes the open fail if the name is taken, so no other file is overwritten; another
    // name is then tried, up to 100 times. When replacing a file, the new one is private to its
    // owner until the old permissions are copied.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
    if (fd < 0 && errno != EEXIST) RaiseCreateError(FileName, errno);
  }
  if (fd < 0) RaiseCreateError(FileName, EEXIST);

  bool ok = WriteAll(fd, bytes, Size);
  if (ok && exists) (void)::fchmod(fd, st.st_mode & 07777);
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  ok = ok && ::fsync(fd) == 0;
  // close stands on the left so that it runs even after a failed write; its own error counts as
  // well, since some file systems report lost writes only then.
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    ::unlink(temp.c_str());
    throw EWriteError(SWriteError);
  }
  // The rename swaps the files in one step: readers see either the old content or the new. Up to
  // this point the old file is untouched.
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    // Saved first because unlink may overwrite errno.
    const int err = errno;
    ::unlink(temp.c_str());
    RaiseCreateError(FileName, err);
  }
}
