// Naming rules, the multipart body, and uploads and downloads against the local media store.
#include "chat/client/zc_media_transfer.h"

#include <gtest/gtest.h>

#include "chat/client/util/zc_utilities.h"
#include "chat/client/zc_im_client.h"
#include "peers/chat/upload_peer.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/files.h"
#include "platform/foundation/run_loop.h"

namespace {

// Transfer callbacks arrive on the main run loop, which turns in these tests only while it is
// driven, so each asynchronous test waits through here. Callers assert the result; otherwise a
// transfer that gives no answer would have its Outcome defaults compared as if they were results.
bool pump(const std::function<bool()>& done) { return tavi::RunLoop::main().runUntil(done, 10.0); }

class ZCMediaTransferTest : public ::testing::Test {
 protected:
  // The client is a process-wide singleton, so the addresses set by one test are still there for
  // the next. Setting them again before each test matters because one test below replaces the file
  // server with an address that refuses connections.
  void SetUp() override {
    ASSERT_TRUE(peer_.isRunning());
    EXPECT_TRUE(client().setServerInfo("http://127.0.0.1:1/navi.xml", peer_.baseUrl()));
  }
  static ZCIMClient& client() { return ZCIMClient::sharedZCIMClient(); }

  // Members are destroyed in reverse order, so the temporary home outlives the peer.
  tavi::ScopedTemporaryHome home_;
  chatpeer::UploadPeer peer_;
};

// Filled by reference from the callbacks, so it must outlive the transfer. Success and failure
// both set `done` but cancel does not, which lets the cancel test tell a cancellation from an
// answer.
struct Outcome {
  bool done = false;
  bool cancelled = false;
  int32_t code = 0;
  std::string path;
  std::optional<std::string> name;
  std::vector<int32_t> progress;
};

std::shared_ptr<ZCDownload> download(const std::string& url, const std::string& path, Outcome& o) {
  return ZCDownload::initWithRequestUrl(
      url, path, [&o](int32_t p) { o.progress.push_back(p); },
      [&o](const std::string& written) { o.path = written, o.done = true; },
      [&o](int32_t code) { o.code = code, o.done = true; }, [&o] { o.cancelled = true; }, nullptr);
}

}  // namespace

TEST(ZCFileUtilityTest, NamesByMediaAndConversationType) {
  // One number is fed to two unrelated scales, media type and conversation type: 3 is "video" for
  // the first and "group" for the second. Rows 0, 5 and 9 pin the fallbacks, "image" for an
  // unknown media type and "private" for an unknown conversation type.
  struct Case {
    uint64_t type;
    const char* mime;
    const char* mediaDir;
    const char* cateDir;
  } cases[] = {
      {0, "application_octet-stream", "image", "private"},  {1, "image_jpeg", "image", "private"},
      {2, "audio_amr", "audio", "discussion"},             {3, "video_3gpp", "video", "group"},
      {4, "application_octet-stream", "file", "chatroom"}, {5, "application_octet-stream", "image", "reception"},
      {9, "application_octet-stream", "image", "private"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ZCFileUtility::getMimeType(c.type), c.mime) << c.type;
    EXPECT_EQ(ZCFileUtility::getMediaDir(c.type), c.mediaDir) << c.type;
    EXPECT_EQ(ZCFileUtility::getCateDir(c.type), c.cateDir) << c.type;
  }
  EXPECT_EQ(ZCFileUtility::getFileKey("http://media.example/a.jpg"), "4b7712b3376907319bfa2c1963748f76");

  // 1456790400.123 seconds must appear as 1456790400123 in the key. The clock is taken out again
  // before the first ASSERT, because a failed ASSERT returns from the test and would leave the
  // installed pointer aimed at a destroyed local.
  tavi::ManualClock clock(1456790400.123);
  tavi::Clock::install(&clock);
  std::string key = ZCFileUtility::generateKey(1);
  tavi::Clock::install(nullptr);
  ASSERT_EQ(key.rfind("image_jpeg__ZC-", 0), 0u) << key;
  // "image_jpeg__ZC-" is 15 characters, so the date fills 15 to 24 and the random number starts at
  // 26, after an underscore. Only the dashes are checked, since the local date depends on the
  // machine's time zone.
  std::string date = key.substr(15, 10);
  EXPECT_TRUE(date[4] == '-' && date[7] == '-') << key;
  EXPECT_EQ(key.substr(key.size() - 14), "_1456790400123") << key;
  // The random number has one to four digits, so its length is found from both ends: 26 characters
  // before it and 14 after it, the underscore plus 13 digits.
  int random = std::stoi(key.substr(26, key.size() - 14 - 26));
  EXPECT_TRUE(random >= 0 && random <= 9999) << key;
}

TEST(ZCFileUtilityTest, CachePathUniqueNamesAndSaving) {
  tavi::ScopedTemporaryHome home;
  auto& client = ZCIMClient::sharedZCIMClient();
  // An earlier test in the same process may have left a user in the singleton, so the expected
  // path is built from whichever user is current.
  if (!client.currentUserId()) client.setCurrentUserInfo(std::make_shared<ZCUserInfo>("u1", "One", std::nullopt));
  std::string user = client.currentUserInfo()->userId.value_or("");
  EXPECT_EQ(ZCFileUtility::getFileName("k", 3, 1, "g7"),
            ZCUtilities::zephImageCacheDirectory() + "/" + user + "/Cache/group/g7/image/k");

  std::string dir = tavi::temporaryDirectory() + "/media";
  std::string path = dir + "/a/b/pic.jpg";
  EXPECT_EQ(ZCFileUtility::getUniqueFileName(path), path);
  ASSERT_TRUE(ZCFileUtility::saveFile(path, "one"));
  EXPECT_EQ(tavi::readFile(path), "one");
  EXPECT_EQ(ZCFileUtility::getUniqueFileName(path), dir + "/a/b/pic_1.jpg");
  ASSERT_TRUE(ZCFileUtility::saveFile(dir + "/a/b/pic_1.jpg", "two"));
  EXPECT_EQ(ZCFileUtility::getUniqueFileName(path), dir + "/a/b/pic_2.jpg");
  // The dot belongs to the folder, not to the file: the suffix must go after "plain" and must not
  // split "a.b".
  ASSERT_TRUE(ZCFileUtility::saveFile(dir + "/a.b/plain", "x"));
  EXPECT_EQ(ZCFileUtility::getUniqueFileName(dir + "/a.b/plain"), dir + "/a.b/plain_1");
  EXPECT_FALSE(ZCFileUtility::saveFile("no-slash", "x"));
}

TEST(ZCUploadTest, MultipartBodyByteForByte) {
  // The length is passed explicitly because the content starts with a zero byte, which would end a
  // C string. The line end inside the content checks that data resembling multipart syntax passes
  // unchanged.
  std::string body = ZCUpload::multipartBody("tok", "image_jpeg__ZC-2016-03-01_4821_1456790400123", "image_jpeg",
                                             std::string("\x00\xff\r\n", 4));
  std::string expected =
      "----5a657068436c6f7564\r\n"
      "Content-Disposition: form-data; name=\"token\"\r\n\r\n"
      "tok\r\n"
      "----5a657068436c6f7564\r\n"
      "Content-Disposition: form-data; name=\"key\"\r\n\r\n"
      "image_jpeg__ZC-2016-03-01_4821_1456790400123\r\n"
      "----5a657068436c6f7564\r\n"
      "Content-Disposition: form-data; name=\"file\"; filename=\"image_jpeg__ZC-2016-03-01_4821_1456790400123\"\r\n"
      "Content-Type: image_jpeg\r\n\r\n" +
      std::string("\x00\xff\r\n", 4) + "\r\n----5a657068436c6f7564--";
  EXPECT_EQ(body, expected);
}

TEST(ZCUploadTest, AddressFromFileServerOrNavigation) {
  using Entry = std::optional<std::vector<std::string>>;
  // A file server address wins as it stands, and an empty one counts as unset. A lone host gets
  // port 80, and an entry of three parts gives no address.
  struct Case {
    std::optional<std::string> fileServer;
    Entry entry;
    std::optional<std::string> url;
  } cases[] = {
      {"http://files:81", Entry({"up.example", "8080"}), "http://files:81"},
      {std::nullopt, Entry({"up.example"}), "http://up.example:80"},
      {std::nullopt, Entry({"up.example", "8080"}), "http://up.example:8080"},
      {std::string(), Entry({"up.example", "8080"}), "http://up.example:8080"},
      {std::nullopt, Entry({"a", "1", "2"}), std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ZCUpload::uploadUrlFrom(c.fileServer, c.entry), c.url);
}

TEST_F(ZCMediaTransferTest, UploadAnswersAsTheServerSays) {
  using A = chatpeer::UploadPeer::Answer;
  struct Case {
    A answer;
    bool ok;
    std::optional<std::string> name;
  } cases[] = {
      {A::Name, true, "k1"},
      {A::SingleQuotedName, true, "k1"},
      {A::NoName, true, std::nullopt},
      {A::NotAnObject, false, std::nullopt},
      {A::ServerError, false, std::nullopt},
  };
  std::string data(100000, 'x');
  for (const auto& c : cases) {
    peer_.setAnswer(c.answer);
    Outcome o;
    int calls = 0;
    ZCUpload::create()->uploadFileRequest(
        "tok", "k1", "image_jpeg", data, [&](int32_t p) { o.progress.push_back(p); },
        [&](const std::optional<std::string>& name) { o.name = name, o.done = true, ++calls; },
        [&](int32_t code) { o.code = code, o.done = true, ++calls; });
    ASSERT_TRUE(pump([&] { return o.done; }));
    // One more turn after the answer gives a wrong second callback the chance to run and raise
    // `calls`.
    tavi::RunLoop::main().runPending();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(o.code, c.ok ? 0 : 30002) << static_cast<int>(c.answer);
    EXPECT_EQ(o.name, c.name);
    if (c.ok) {
      ASSERT_FALSE(o.progress.empty());
      EXPECT_EQ(o.progress.back(), 100);
    }
  }
  auto uploads = peer_.uploads();
  // Refused uploads reached the peer as well, so all five cases are recorded.
  ASSERT_EQ(uploads.size(), 5u);
  EXPECT_EQ(uploads[0].contentTypeHeader, "multipart/form-data; boundary=--5a657068436c6f7564");
  EXPECT_EQ(uploads[0].token, "tok");
  EXPECT_EQ(uploads[0].key, "k1");
  EXPECT_EQ(uploads[0].fileName, "k1");
  EXPECT_EQ(uploads[0].fileContentType, "image_jpeg");
  EXPECT_EQ(uploads[0].content, data);
}

TEST_F(ZCMediaTransferTest, UploadWithoutAnAddressFailsWithoutARequest) {
  // A file server that refuses connections: the connection error is a transfer failure too.
  EXPECT_TRUE(client().setServerInfo("http://127.0.0.1:1/navi.xml", "http://127.0.0.1:1"));
  Outcome o;
  ZCUpload::create()->uploadFileRequest("tok", "k", "image_jpeg", "d", nullptr, nullptr,
                                        [&](int32_t code) { o.code = code, o.done = true; });
  ASSERT_TRUE(pump([&] { return o.done; }));
  EXPECT_EQ(o.code, 30002);
  EXPECT_TRUE(peer_.uploads().empty());
}

TEST_F(ZCMediaTransferTest, DownloadsWithEachLengthForm) {
  using L = chatpeer::UploadPeer::Length;
  std::string content(50000, 'm');
  struct Case {
    L length;
    bool progress;
  } cases[] = {{L::ContentLength, true}, {L::ContentRange, true}, {L::None, false}};
  int n = 0;
  for (const auto& c : cases) {
    // A new key per round means a free path, so the file is saved under exactly the name asked
    // for.
    std::string key = "key" + std::to_string(n++);
    peer_.setLength(c.length);
    peer_.addFile(key, content);
    std::string path = tavi::temporaryDirectory() + "/dl/" + key + ".bin";
    Outcome o;
    download(peer_.mediaUrl(key), path, o)->start();
    ASSERT_TRUE(pump([&] { return o.done; }));
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.path, path);
    EXPECT_EQ(tavi::readFile(path), content);
    EXPECT_EQ(!o.progress.empty(), c.progress) << key;
    if (c.progress) {
      EXPECT_EQ(o.progress.back(), 100);
    }
  }
}

TEST_F(ZCMediaTransferTest, DownloadReportsThePathWrittenAndItsFailures) {
  peer_.addFile("k", "new");
  std::string path = tavi::temporaryDirectory() + "/dl/pic.jpg";
  ASSERT_TRUE(ZCFileUtility::saveFile(path, "old"));
  Outcome o;
  auto d = download(peer_.mediaUrl("k"), path, o);
  d->pause();
  d->resume();
  d->start();
  ASSERT_TRUE(pump([&] { return o.done; }));
  // "pic.jpg" is taken, so the download goes to "pic_1.jpg" and success reports that path, not the
  // requested one.
  EXPECT_EQ(o.path, tavi::temporaryDirectory() + "/dl/pic_1.jpg");
  EXPECT_EQ(tavi::readFile(o.path), "new");
  EXPECT_EQ(tavi::readFile(path), "old");

  Outcome noSlash;
  // The peer does serve "k"; what fails is saving to a path without a slash, hence -1 and not the
  // transfer code 30002.
  download(peer_.mediaUrl("k"), "pic.jpg", noSlash)->start();
  ASSERT_TRUE(pump([&] { return noSlash.done; }));
  EXPECT_EQ(noSlash.code, -1);

  peer_.failDownload("gone", 404);
  Outcome missing;
  download(peer_.mediaUrl("gone"), tavi::temporaryDirectory() + "/dl/gone", missing)->start();
  ASSERT_TRUE(pump([&] { return missing.done; }));
  EXPECT_EQ(missing.code, 30002);
  EXPECT_FALSE(tavi::fileExists(tavi::temporaryDirectory() + "/dl/gone"));
}

TEST_F(ZCMediaTransferTest, CancelledDownloadCallsOnlyCancel) {
  peer_.addFile("k", std::string(1000, 'c'));
  Outcome o;
  auto d = download(peer_.mediaUrl("k"), tavi::temporaryDirectory() + "/dl/c", o);
  d->start();
  d->cancel();
  // A second cancel must do no harm.
  d->cancel();
  tavi::RunLoop::main().runPending();
  EXPECT_TRUE(o.cancelled);
  EXPECT_FALSE(o.done);
  EXPECT_FALSE(tavi::fileExists(tavi::temporaryDirectory() + "/dl/c"));
}

TEST(ZCMediaUploaderTest, NoDataFailsAtOnce) {
  int32_t code = 0;
  int calls = 0;
  ZCMediaUploader::initWithMediaType(1, std::nullopt, std::nullopt, nullptr, nullptr,
                                     [&](int32_t c) { code = c, ++calls; })
      ->startUpload();
  // No run loop is turned before this check, so the error has to come from within startUpload().
  EXPECT_EQ(code, 33003);
  EXPECT_EQ(calls, 1);
}
