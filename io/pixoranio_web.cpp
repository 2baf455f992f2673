/*
 * Downloads the bytes behind an address into a stream, using libcurl opened at run time.
 * DownloadURL splits the address, makes sure the library is started, sets up one easy handle and
 * blocks in curl_easy_perform. Meanwhile WriteBlock and OnTransferInfo run as callbacks and record
 * the byte count and the cause of a stop in a TTransfer on its stack. Two process-wide flags under
 * one mutex gate this: LoadWinInet must come first, and FreeWinInet closes the gate again.
 * Afterwards those records, the http status and the declared length decide the result.
 */
#include "io/pixoranio_web.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/rtl/LazyLibrary.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/System.h"

// libcurl is opened on the first download (its calls go through CurlLibrary's table).
#define PX_CURL_FUNCTIONS(X) \
  X(curl_easy_cleanup) \
  X(curl_easy_getinfo) \
  X(curl_easy_init) \
  X(curl_easy_perform) \
  X(curl_easy_setopt) \
  X(curl_global_cleanup) \
  X(curl_global_init) \
  X(curl_slist_free_all)

// A libcurl function called in this code needs an entry in the list above and a macro below;
// without the macro the call would name the symbol from curl.h directly and need the library at
// link time.
PX_LAZY_LIBRARY(CurlLibrary, PX_CURL_FUNCTIONS, "libcurl.so.4")

#define curl_easy_cleanup(...) PX_LAZY_CALL(CurlLibrary, curl_easy_cleanup __VA_OPT__(, ) __VA_ARGS__)
#undef curl_easy_getinfo  // curl.h names them as macros of themselves
#undef curl_easy_setopt
#define curl_easy_getinfo(...) PX_LAZY_CALL(CurlLibrary, curl_easy_getinfo __VA_OPT__(, ) __VA_ARGS__)
#define curl_easy_init(...) PX_LAZY_CALL(CurlLibrary, curl_easy_init __VA_OPT__(, ) __VA_ARGS__)
#define curl_easy_perform(...) PX_LAZY_CALL(CurlLibrary, curl_easy_perform __VA_OPT__(, ) __VA_ARGS__)
#define curl_easy_setopt(...) PX_LAZY_CALL(CurlLibrary, curl_easy_setopt __VA_OPT__(, ) __VA_ARGS__)
#define curl_global_cleanup(...) PX_LAZY_CALL(CurlLibrary, curl_global_cleanup __VA_OPT__(, ) __VA_ARGS__)
#define curl_global_init(...) PX_LAZY_CALL(CurlLibrary, curl_global_init __VA_OPT__(, ) __VA_ARGS__)
#define curl_slist_free_all(...) PX_LAZY_CALL(CurlLibrary, curl_slist_free_all __VA_OPT__(, ) __VA_ARGS__)

namespace {

// Guards both flags below, so two first downloads at once cannot both run curl_global_init.
std::mutex g_curl_lock;
bool g_curl_started = false;  // web access started by the I/O support
// Set only once curl_global_init has succeeded, so FreeWinInet does not call curl_global_cleanup
// without a matching start.
bool g_curl_global = false;   // libcurl opened and started, on the first download

// A long because curl_easy_setopt is variadic and reads this option's argument as a long.
constexpr long kBlockSize = 65536;

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// State of one transfer, shared with the callbacks.
struct TTransfer {
  // Borrowed, like the other pointers here: the objects must outlive curl_easy_perform, which runs
  // the callbacks before it returns.
  TStream* Stream = nullptr;
  TPXAbortFlag* Abort = nullptr;
  TObject* Sender = nullptr;
  const TPXProgressEvent* OnProgress = nullptr;
  CURL* Curl = nullptr;
  bool IsHttp = false;
  int64_t Received = 0;
  int64_t Declared = -1;  // -1: not known yet or none
  // Makes QueryLength ask once, and tells WriteBlock whether it is handling the first block.
  bool LengthQueried = false;
  // This and the next two flags say why a callback stopped the transfer; one of them set is enough
  // for DownloadURL to return false.
  bool Aborted = false;
  bool TooLarge = false;
  bool StreamFailed = false;
};

// A null flag means the caller cannot abort.
bool AbortSet(const TTransfer& t) { return t.Abort && t.Abort->load(); }

// The declared length, once the headers are in.
void QueryLength(TTransfer& t) {
  if (t.LengthQueried) return;
  t.LengthQueried = true;
  curl_off_t len = -1;
  // For ftp the length stays unknown, so such a transfer reports no progress and gets no length
  // check. A missing or zero length also leaves Declared at -1.
  if (t.IsHttp && curl_easy_getinfo(t.Curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len) == CURLE_OK && len > 0)
    t.Declared = len;
}

// A memory stream is given room for the declared length before the first block: grown block by
// block it would move and fault its bytes in again at each step. Without the room (no memory
// for it at once) it grows as it goes.
void ReserveDeclared(TTransfer& t) {
  auto* memory = dynamic_cast<TMemoryStream*>(t.Stream);
  if (!memory || t.Declared <= 0) return;
  // Room is counted from the current position, where the download is written: position 100 and
  // 1000 declared bytes ask for a capacity of 1100.
  const int64_t want = memory->Position() + t.Declared;
  if (want <= memory->Capacity()) return;
  try {
    memory->SetCapacity(want);
  } catch (const EStreamError&) {
  }
}

// Returning a number other than the bytes offered makes curl_easy_perform fail, so each refusal
// records its cause and returns 0.
size_t WriteBlock(char* data, size_t size, size_t count, void* user) {
  TTransfer& t = *static_cast<TTransfer*>(user);
  const size_t bytes = size * count;
  // Must be read before QueryLength, which sets LengthQueried.
  const bool first = !t.LengthQueried;
  QueryLength(t);
  // The declared length is tested before room is reserved or a byte written; the running sum
  // catches bodies that declare none. A body of exactly PXMaxDownloadSize passes.
  if (t.Declared > PXMaxDownloadSize || t.Received + static_cast<int64_t>(bytes) > PXMaxDownloadSize) {
    t.TooLarge = true;
    return 0;
  }
  if (first) ReserveDeclared(t);
  // An exception must not unwind through libcurl's C frames, so a failing write becomes a flag.
  try {
    t.Stream->WriteBuffer(data, static_cast<int64_t>(bytes));
  } catch (...) {
    t.StreamFailed = true;
    return 0;
  }
  t.Received += static_cast<int64_t>(bytes);
  if (t.Declared > 0 && t.OnProgress && *t.OnProgress) {
    // 65536 bytes received of 262144 declared give 25.
    const double per = static_cast<double>(t.Received) * (100.0 / static_cast<double>(t.Declared));
    (*t.OnProgress)(t.Sender, static_cast<int32_t>(Round(per)));
  }
  if (AbortSet(t)) {
    t.Aborted = true;
    return 0;  // stops the transfer after this block
  }
  return bytes;
}

// Also asked while no data flows, so an abort does not wait for the next block.
int OnTransferInfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  TTransfer& t = *static_cast<TTransfer*>(user);
  // A non-zero return ends curl_easy_perform with an error; zero lets it go on.
  if (AbortSet(t)) {
    t.Aborted = true;
    return 1;
  }
  return 0;
}

// Only s is lowered, so prefix must be given in lower case.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && LowerCase(s.substr(0, prefix.size())) == prefix;
}

// libcurl opened and started for the process once web access is started; false without it.
bool StartCurl() {
  std::lock_guard guard(g_curl_lock);
  // A failed start leaves g_curl_global false, so the next download tries again.
  if (g_curl_started && !g_curl_global)
    g_curl_global = CurlLibrary().Available() && curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return g_curl_global;
}

}  // namespace

void LoadWinInet() {
  std::lock_guard guard(g_curl_lock);
  g_curl_started = true;
}

void FreeWinInet() {
  std::lock_guard guard(g_curl_lock);
  // Clearing both flags makes a second call do nothing and lets a later LoadWinInet start afresh.
  if (g_curl_global) curl_global_cleanup();
  g_curl_global = g_curl_started = false;
}

bool WinInetLoaded() {
  std::lock_guard guard(g_curl_lock);
  return g_curl_started;
}

bool SplitDownloadURL(std::string_view URL, TPXUrlParts& Parts) {
  Parts = TPXUrlParts{};
  std::string_view rest;
  int32_t defaultPort = 0;
  if (StartsWithNoCase(URL, "http://")) {
    Parts.Scheme = "http";
    defaultPort = 80;
    rest = URL.substr(7);
  } else if (StartsWithNoCase(URL, "https://")) {
    Parts.Scheme = "https";
    defaultPort = 443;
    rest = URL.substr(8);
  } else if (StartsWithNoCase(URL, "ftp://")) {
    Parts.Scheme = "ftp";
    defaultPort = 21;
    rest = URL.substr(6);
  } else {
    return false;
  }
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return false;
  std::string_view server = rest.substr(0, slash);
  Parts.Path = std::string(rest.substr(slash));
  // Credentials: user ":" password "@"; the last "@" ends them, so a password may hold one.
  const size_t at = server.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view credentials = server.substr(0, at);
    const size_t colon = credentials.find(':');
    if (colon == std::string_view::npos) return false;
    Parts.User = std::string(credentials.substr(0, colon));
    Parts.Password = std::string(credentials.substr(colon + 1));
    server = server.substr(at + 1);
  }
  const size_t colon = server.find(':');
  if (colon != std::string_view::npos) {
    const std::string digits(server.substr(colon + 1));
    int32_t port = 0;
    // At most five digits keep port within int32_t; 99999 still parses, then fails the range test
    // below and becomes 80.
    bool number = !digits.empty() && digits.size() <= 5;
    for (char c : digits) {
      if (c < '0' || c > '9') {
        number = false;
        break;
      }
      if (number) port = port * 10 + (c - '0');
    }
    Parts.Port = number && port > 0 && port <= 65535 ? port : 80;
    Parts.Host = std::string(server.substr(0, colon));
  } else {
    Parts.Port = defaultPort;
    Parts.Host = std::string(server);
  }
  return !Parts.Host.empty();
}

bool DownloadURL(std::string_view URL, TStream* Stream, std::string_view ProxyAddress, std::string& ExtensionHint,
                 TPXAbortFlag* AbortFlag, TObject* Sender, const TPXProgressEvent& OnProgress,
                 std::string_view ProxyPassword, std::string_view ProxyUser) {
  TPXUrlParts parts;
  if (!Stream || !SplitDownloadURL(URL, parts)) return false;
  if (!StartCurl()) return false;
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return false;
  CURL* c = curl.get();

  const bool isFtp = parts.Scheme == "ftp";
  // The address rebuilt without credentials: they go through their own options.
  const std::string target = parts.Scheme + "://" + parts.Host + ":" + std::to_string(parts.Port) + parts.Path;
  curl_easy_setopt(c, CURLOPT_URL, target.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
  // Narrower than the line before: a redirect cannot lead to an ftp address.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals, which act on the whole process and do not suit worker
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Mozilla/4.*");
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kBlockSize);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  // A transfer that stalls below one byte a second for a minute ends rather than hangs.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (const char* bundle = std::getenv("CURL_CA_BUNDLE"); bundle && *bundle)
    curl_easy_setopt(c, CURLOPT_CAINFO, bundle);
  const std::string proxy(ProxyAddress), proxyUser(ProxyUser), proxyPassword(ProxyPassword);
  if (!proxy.empty()) {
    curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
    if (!proxyUser.empty() || !proxyPassword.empty()) {
      curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, proxyUser.c_str());
      curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, proxyPassword.c_str());
    }
  } else {
    curl_easy_setopt(c, CURLOPT_PROXY, "");  // direct, whatever the environment says
    if (!parts.User.empty() || !parts.Password.empty()) {
      curl_easy_setopt(c, CURLOPT_USERNAME, parts.User.c_str());
      curl_easy_setopt(c, CURLOPT_PASSWORD, parts.Password.c_str());
    }
  }
  if (isFtp) {
    curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);
  } else {
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  }
  // Ends the transfer early when the size is known up front; WriteBlock holds the same limit for
  // bodies of unknown size.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(PXMaxDownloadSize));

  TTransfer t;
  t.Stream = Stream;
  t.Abort = AbortFlag;
  t.Sender = Sender;
  t.OnProgress = &OnProgress;
  t.Curl = c;
  t.IsHttp = !isFtp;
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &WriteBlock);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  // libcurl calls OnTransferInfo only while NOPROGRESS is off.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &OnTransferInfo);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  // An abort that is already set ends the call before a connection is made.
  if (AbortSet(t)) return false;

  const CURLcode rc = curl_easy_perform(c);

  // The hint is set before success is judged, so a failed download can still change ExtensionHint.
  if (isFtp) {
    ExtensionHint = ExtractFileExt(parts.Path);
  } else {
    char* type = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) {
      std::string_view ct(type);
      // "image/png; charset=x" is cut to "image/png" and yields ".png"; a type without a slash
      // leaves the hint as it was.
      ct = ct.substr(0, ct.find(';'));
      const size_t slash = ct.find('/');
      if (slash != std::string_view::npos) {
        std::string hint = Trim(ct.substr(slash + 1));
        if (hint.empty() || hint.front() != '.') hint.insert(0, ".");
        ExtensionHint = hint;
      }
    }
  }
  if (rc != CURLE_OK || t.Aborted || t.TooLarge || t.StreamFailed) return false;
  if (!isFtp) {
    // A 404 still ends with CURLE_OK, as no fail-on-error option is set; its page has by then been
    // written to Stream.
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) return false;
    // Needed for an empty body: WriteBlock may not have run, so the length may not have been asked
    // yet.
    QueryLength(t);
    if (t.Declared >= 0 && t.Received != t.Declared) return false;
  }
  return true;
}
