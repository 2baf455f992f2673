// Downloads from servers this test starts on 127.0.0.1 only: HTTP and HTTPS (python's
// http.server, with a certificate made here by openssl) and FTP (pyftpdlib). Each server ends
// with the test suite and exits by itself after two minutes in any case.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "io/pixoranio_web.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/LazyLibrary.h"
#include "tests/common/OutsideTools.h"
#include "tests/common/TestSupport.h"
#include "tests/io/LocalServer.h"

extern char** environ;

namespace {

using namespace localserver;

struct TSuiteState {
  TestTempDir Dir;
  std::string Picture;  // the served pic.png
  std::string Big;      // the served big.bin
  TLocalServer Http, Https, Ftp;
  bool HttpUp = false, HttpsUp = false, FtpUp = false;
};

std::unique_ptr<TSuiteState> g_state;

struct TResult {
  bool Ok = false;
  std::string Data;
  std::string Hint;
};

TResult Get(const std::string& url, const std::string& proxy = "", const std::string& proxyUser = "",
            const std::string& proxyPassword = "") {
  TMemoryStream stream;
  TResult r;
  TPXAbortFlag abort{false};
  r.Ok = DownloadURL(url, &stream, proxy, r.Hint, &abort, nullptr, TPXProgressEvent(), proxyPassword, proxyUser);
  r.Data.assign(static_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
  return r;
}

class ScopedCaBundle {
 public:
  explicit ScopedCaBundle(const std::string& file) { setenv("CURL_CA_BUNDLE", file.c_str(), 1); }
  ~ScopedCaBundle() { unsetenv("CURL_CA_BUNDLE"); }
};

class Web : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_state = std::make_unique<TSuiteState>();
    TSuiteState& s = *g_state;
    const std::string root = s.Dir.Path();
    std::ofstream(root + "server.py") << kServerScript;
    std::string pic("\x89PNG\r\n\x1A\n", 8);
    for (int i = 0; i < 3000; ++i) pic.push_back(static_cast<char>(i * 7));
    std::ofstream(root + "pic.png", std::ios::binary) << pic;
    s.Picture = pic;
    std::string big(3 << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 251);
    std::ofstream(root + "big.bin", std::ios::binary) << big;
    s.Big = big;
    const bool cert = RunToEnd({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", root + "key.pem", "-out",
                                root + "cert.pem", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                                "subjectAltName=IP:127.0.0.1"});
    s.HttpUp = OutsideToolPresent(s.Http.Start(root, "http", 0), "the local HTTP server (python3)");
    s.HttpsUp = OutsideToolPresent(cert && s.Https.Start(root, "https", 0), "the local HTTPS server (python3, openssl)");
    s.FtpUp = OutsideToolPresent(s.Ftp.Start(root, "ftp", 0), "the local FTP server (python3)");
  }
  static void TearDownTestSuite() { g_state.reset(); }

  static std::string HttpUrl(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(g_state->Http.Port()) + path;
  }
  static std::string Root() { return g_state->Dir.Path(); }
  // The request block the server logged for a request line holding Marker.
  static std::string LoggedRequest(const std::string& marker) {
    const std::string log = ReadAll(Root() + "requests.log");
    size_t at = log.find(marker);
    if (at == std::string::npos) return {};
    at = log.rfind(">> ", at);
    const size_t end = log.find(">> ", at + 3);
    return log.substr(at, end == std::string::npos ? std::string::npos : end - at);
  }
};

}  // namespace

TEST(WebAddress, Parts) {
  const struct {
    const char* url;
    bool ok;
    const char* host;
    int32_t port;
    const char* path;
    const char* user;
    const char* password;
  } cases[] = {
      {"ftp://127.0.0.1", false, "", 0, "", "", ""},
      {"http://user@127.0.0.1/x", false, "", 0, "", "", ""},
      {"gopher://127.0.0.1/x", false, "", 0, "", "", ""},
      {"127.0.0.1/x", false, "", 0, "", "", ""},
      {"https://127.0.0.1:8443/x.png", true, "127.0.0.1", 8443, "/x.png", "", ""},
      {"https://127.0.0.1:abc/x", true, "127.0.0.1", 80, "/x", "", ""},
      {"ftp://127.0.0.1:abc/x", true, "127.0.0.1", 80, "/x", "", ""},
      {"https://127.0.0.1:99999/x", true, "127.0.0.1", 80, "/x", "", ""},
      {"HTTPS://127.0.0.1/x", true, "127.0.0.1", 443, "/x", "", ""},
      {"http://127.0.0.1/", true, "127.0.0.1", 80, "/", "", ""},
      {"ftp://127.0.0.1/a/b.tif", true, "127.0.0.1", 21, "/a/b.tif", "", ""},
      {"http://u:p@q@127.0.0.1:81/p", true, "127.0.0.1", 81, "/p", "u", "p@q"},
      {"http://:@127.0.0.1/p", true, "127.0.0.1", 80, "/p", "", ""},
      {"http://u:p@/p", false, "", 0, "", "", ""},
  };
  for (const auto& c : cases) {
    TPXUrlParts p;
    ASSERT_EQ(SplitDownloadURL(c.url, p), c.ok) << c.url;
    if (!c.ok) continue;
    EXPECT_EQ(p.Host, c.host) << c.url;
    EXPECT_EQ(p.Port, c.port) << c.url;
    EXPECT_EQ(p.Path, c.path) << c.url;
    EXPECT_EQ(p.User, c.user) << c.url;
    EXPECT_EQ(p.Password, c.password) << c.url;
  }
  std::string hint;
  TMemoryStream s;
  EXPECT_FALSE(DownloadURL("ftp://127.0.0.1", &s, "", hint, nullptr, nullptr, TPXProgressEvent(), "", ""));
  EXPECT_FALSE(DownloadURL("http://127.0.0.1/x", nullptr, "", hint, nullptr, nullptr, TPXProgressEvent(), "", ""));
}

TEST_F(Web, HttpDownloads) {
  if (!g_state->HttpUp) GTEST_SKIP() << "no local HTTP server";
  // The bytes are appended at the stream's position.
  TMemoryStream stream;
  stream.WriteBuffer("abc", 3);
  std::string hint;
  ASSERT_TRUE(DownloadURL(HttpUrl("/pic.png"), &stream, "", hint, nullptr, nullptr, TPXProgressEvent(), "", ""));
  EXPECT_EQ(std::string(static_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size())),
            "abc" + g_state->Picture);
  EXPECT_EQ(hint, ".png");

  const TResult redirected = Get(HttpUrl("/redirect"));
  EXPECT_TRUE(redirected.Ok);
  EXPECT_EQ(redirected.Data, g_state->Picture);

  const TResult missing = Get(HttpUrl("/missing.png"));
  EXPECT_FALSE(missing.Ok);  // 404: an error page is no picture
  EXPECT_FALSE(Get(HttpUrl("/short")).Ok);
  const TResult huge = Get(HttpUrl("/huge"));
  EXPECT_FALSE(huge.Ok);
  EXPECT_EQ(huge.Data, "");  // refused on its declared length
  EXPECT_FALSE(Get("http://127.0.0.1:1/pic.png").Ok);  // nothing listens
}

TEST_F(Web, WithoutLibcurlNothingIsDownloaded) {
  if (!g_state->HttpUp) GTEST_SKIP() << "no local HTTP server";
  // libcurl is opened on the first download: without it a download fails and leaves the stream
  // as it was; with it back, the same download succeeds.
  ASSERT_FALSE(CurlLibrary().Reload([](const std::string&) -> void* { return nullptr; }));
  std::string hint;
  TMemoryStream stream;
  EXPECT_FALSE(DownloadURL(HttpUrl("/pic.png"), &stream, "", hint, nullptr, nullptr, TPXProgressEvent(), "", ""));
  EXPECT_EQ(stream.Size(), 0);
  ASSERT_TRUE(CurlLibrary().Reload(nullptr));
  EXPECT_TRUE(DownloadURL(HttpUrl("/pic.png"), &stream, "", hint, nullptr, nullptr, TPXProgressEvent(), "", ""));
  EXPECT_EQ(stream.Size(), int64_t(g_state->Picture.size()));
}

TEST_F(Web, ProgressAndAbort) {
  if (!g_state->HttpUp) GTEST_SKIP() << "no local HTTP server";
  std::vector<int32_t> seen;
  TPXAbortFlag abort{false};
  bool stopAtFirst = true;
  TPXProgressEvent progress([&](TObject*, int32_t per) {
    seen.push_back(per);
    if (stopAtFirst) abort = true;
  });
  TMemoryStream first;
  std::string hint;
  EXPECT_FALSE(DownloadURL(HttpUrl("/big.bin"), &first, "", hint, &abort, nullptr, progress, "", ""));
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_GT(first.Size(), 0);
  EXPECT_LE(first.Size(), 65536);  // stopped after the block

  seen.clear();
  abort = false;
  stopAtFirst = false;
  TMemoryStream whole;
  ASSERT_TRUE(DownloadURL(HttpUrl("/big.bin"), &whole, "", hint, &abort, nullptr, progress, "", ""));
  EXPECT_EQ(whole.Size(), static_cast<int64_t>(g_state->Big.size()));
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.back(), 100);
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]);

  // Without a declared length: the whole body, no progress.
  seen.clear();
  TMemoryStream open;
  ASSERT_TRUE(DownloadURL(HttpUrl("/nolength"), &open, "", hint, &abort, nullptr, progress, "", ""));
  EXPECT_EQ(open.Size(), 5000);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(hint, ".x-test");

  // An abort set beforehand downloads nothing.
  abort = true;
  TMemoryStream none;
  EXPECT_FALSE(DownloadURL(HttpUrl("/pic.png"), &none, "", hint, &abort, nullptr, progress, "", ""));
  EXPECT_EQ(none.Size(), 0);
}

TEST_F(Web, ProxyGetsItsOwnCredentials) {
  if (!g_state->HttpUp) GTEST_SKIP() << "no local HTTP server";
  const std::string proxy = "127.0.0.1:" + std::to_string(g_state->Http.Port());
  // The address's own server is never contacted: the proxy answers.
  const TResult r = Get("http://user:secret@127.0.0.1:9/pic.png?viaproxy", proxy, "puser", "ppass");
  ASSERT_TRUE(r.Ok);
  EXPECT_EQ(r.Data, g_state->Picture);
  const std::string request = LoggedRequest("pic.png?viaproxy");
  ASSERT_FALSE(request.empty());
  EXPECT_NE(request.find("GET http://127.0.0.1:9/pic.png?viaproxy"), std::string::npos) << request;
  EXPECT_NE(request.find("Proxy-Authorization: Basic cHVzZXI6cHBhc3M="), std::string::npos) << request;
  EXPECT_EQ(request.find("dXNlcjpzZWNyZXQ="), std::string::npos) << request;
  EXPECT_EQ(request.find("\nAuthorization:"), std::string::npos) << request;

  // Without a proxy the address's credentials go to its server.
  ASSERT_TRUE(Get(HttpUrl("/pic.png?direct").replace(0, 7, "http://user:secret@")).Ok);
  EXPECT_NE(LoggedRequest("pic.png?direct").find("Authorization: Basic dXNlcjpzZWNyZXQ="), std::string::npos);
}

TEST_F(Web, HttpsVerifiesCertificates) {
  if (!g_state->HttpsUp) GTEST_SKIP() << "no local HTTPS server";
  const std::string url = "https://127.0.0.1:" + std::to_string(g_state->Https.Port()) + "/pic.png";
  EXPECT_FALSE(Get(url).Ok);  // our certificate is not in the system's store
  ScopedCaBundle bundle(Root() + "cert.pem");
  const TResult r = Get(url);
  ASSERT_TRUE(r.Ok);
  EXPECT_EQ(r.Data, g_state->Picture);
  EXPECT_EQ(r.Hint, ".png");
}

TEST_F(Web, PortsFromTheAddress) {
  // ":8443" connects to 8443 and ":abc" to 80; both ports are fixed, so either test step is
  // skipped when the port is taken.
  const bool cert = FileExists(Root() + "cert.pem");
  TLocalServer https8443;
  if (cert && https8443.Start(Root(), "https", 8443)) {
    ScopedCaBundle bundle(Root() + "cert.pem");
    const TResult r = Get("https://127.0.0.1:8443/pic.png");
    EXPECT_TRUE(r.Ok);
    EXPECT_EQ(r.Data, g_state->Picture);
  }
  TLocalServer http80;
  if (http80.Start(Root(), "http", 80)) {
    const TResult r = Get("http://127.0.0.1:abc/pic.png?port80");
    EXPECT_TRUE(r.Ok);
    EXPECT_EQ(r.Data, g_state->Picture);
  } else {
    GTEST_SKIP() << "port 80 not available";
  }
}

TEST_F(Web, FtpDownloads) {
  if (!g_state->FtpUp) GTEST_SKIP() << "no local FTP server";
  const std::string base = "127.0.0.1:" + std::to_string(g_state->Ftp.Port());
  const TResult anonymous = Get("ftp://" + base + "/pic.png");
  ASSERT_TRUE(anonymous.Ok);
  EXPECT_EQ(anonymous.Data, g_state->Picture);
  EXPECT_EQ(anonymous.Hint, ".png");
  const TResult user = Get("ftp://u:p@" + base + "/big.bin");
  ASSERT_TRUE(user.Ok);
  EXPECT_EQ(user.Data.size(), g_state->Big.size());
  EXPECT_EQ(user.Data == g_state->Big, true);
  EXPECT_FALSE(Get("ftp://u:wrong@" + base + "/pic.png").Ok);
  EXPECT_FALSE(Get("ftp://" + base + "/missing.png").Ok);
  EXPECT_FALSE(Get("ftp://" + base).Ok);
}
