// Picture and file messages through the client, the real engine and the local chat server, with the
// local media store answering uploads and downloads.
#include <gtest/gtest.h>

#include <atomic>

#include "chat/client/client_e2e_testing.h"
#include "chat/client/zc_im_client.h"
#include "chat/client/zc_media_transfer.h"
#include "chat/client/zc_navi.h"
#include "chat/engine/engine_testing.h"
#include "chat/messages/zc_media_contents.h"
#include "peers/chat/navi_peer.h"
#include "peers/chat/upload_peer.h"
#include "platform/foundation/files.h"
#include "platform/foundation/run_loop.h"

namespace {

using zc_e2e::waitFor;

// Each test starts with a signed-in client whose file server is the local media store. The
// engine's two media commands, "qnTkn" for the upload token and "qnUrl" for the download address,
// are answered by the command stub, so a test can change either answer before it sends.
class ZCMediaE2ETest : public zc_e2e::ClientE2ETest {
 protected:
  void SetUp() override {
    // The store's address is given to the client as its file server, so uploads go there and not
    // to an address from the navigation data.
    startClient(upload_.baseUrl());
    zcproto::QNupTokenO token;
    token.set_token("up-token");
    commands_.SetAnswer("qnTkn", token);
    // The store expects the same token that the "qnTkn" answer hands out, which ties the two steps
    // of the upload chain together.
    upload_.setExpectedToken("up-token");
    setDownloadUrl("http://media.example/done");
    // Signing in comes last, once the answers are in place. The tests need a user because cache
    // paths contain the user id.
    signIn();
  }

  void TearDown() override { stopClient(); }

  // The answer type is borrowed: its starttime field carries the download address as text.
  void setDownloadUrl(const std::string& url) {
    zcproto::AddUnpushPeriodI answer;
    answer.set_starttime(url);
    commands_.SetAnswer("qnUrl", answer);
  }

  // Collects the messages the client published, by keeping the type 3 frames the server saw and
  // parsing their payloads. Tests use it to see what left the device, as opposed to what is stored
  // locally.
  std::vector<zcproto::UpStreamMessage> published() {
    std::vector<zcproto::UpStreamMessage> out;
    for (const auto& frame : server_.Frames()) {
      if (frame.type != 3) continue;
      zcproto::UpStreamMessage body;
      body.ParseFromArray(frame.payload.data(), static_cast<int>(frame.payload.size()));
      out.push_back(body);
    }
    return out;
  }

  // What one send reported. The tests wait on `calls`, which is atomic because callbacks can
  // arrive on another thread; the plain fields are read after that wait. The callbacks hold a
  // reference, so an Outcome has to outlive its send.
  struct Outcome {
    std::atomic<int> calls{0};
    int32_t code = 0;
    int64_t id = 0;
    std::vector<int32_t> progress;
  };
  ZCIMClient::SendSuccess succeed(Outcome& o) {
    // The id is written before the count is raised, so a test that sees the new count also sees
    // the id. `code` keeps its 0, which is how a success is told from a failure.
    return [&o](int64_t id) { o.id = id, ++o.calls; };
  }
  ZCIMClient::SendError fail(Outcome& o) {
    // Success and failure raise the same counter, so waiting for exactly 1 also catches a send
    // that reports both before the check.
    return [&o](int32_t code, int64_t id) { o.code = code, o.id = id, ++o.calls; };
  }
  ZCIMClient::MediaProgress track(Outcome& o) {
    return [&o](int32_t percent, int64_t) { o.progress.push_back(percent); };
  }

  std::string writeFile(const std::string& name, const std::string& content) {
    std::string path = tavi::temporaryDirectory() + "/" + name;
    EXPECT_TRUE(tavi::writeFileAtomically(path, content));
    return path;
  }

  chatpeer::UploadPeer upload_;
};

}  // namespace

TEST_F(ZCMediaE2ETest, FileIsUploadedThenPublishedWithItsRemoteUrl) {
  std::string path = writeFile("report.pdf", std::string(30000, 'r'));
  Outcome o;
  auto message = client().sendMediaMessage(1, "u2", ZCFileMessage::messageWithFile(path), std::nullopt, std::nullopt,
                                           track(o), succeed(o), fail(o));
  ASSERT_TRUE(message);
  // The message is handed back before the upload is done, so its state is still SENDING here.
  EXPECT_EQ(message->sentStatus, SentStatus_SENDING);
  ASSERT_TRUE(waitFor([&] { return o.calls.load() == 1; }));
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.id, message->messageId);
  ASSERT_FALSE(o.progress.empty());
  // Intermediate percentages depend on how the body is split up for sending, so only the last
  // value is fixed.
  EXPECT_EQ(o.progress.back(), 100);

  auto uploads = upload_.uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].content, std::string(30000, 'r'));
  // The type is written with an underscore, "application_octet-stream", and the object key starts
  // with the same text followed by "__ZC-".
  EXPECT_EQ(uploads[0].fileContentType, "application_octet-stream");
  EXPECT_EQ(uploads[0].key.rfind("application_octet-stream__ZC-", 0), 0u);
  auto urlQueries = commands_.QueriesOf("qnUrl");
  ASSERT_EQ(urlQueries.size(), 1u);
  zcproto::UpStreamMessage asked;
  ASSERT_TRUE(asked.ParseFromArray(urlQueries[0].payload.data(), static_cast<int>(urlQueries[0].payload.size())));
  // The query carries the media type 4 in sessionid, the object key in classname and the original
  // file name in content. The key must be the one the store received, or the address would belong
  // to another object.
  EXPECT_EQ(asked.sessionid(), 4);
  EXPECT_EQ(asked.classname(), uploads[0].key);
  EXPECT_EQ(asked.content(), "report.pdf");

  auto stored = client().getMessage(message->messageId);
  auto file = std::dynamic_pointer_cast<ZCFileMessage>(stored->content);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->fileUrl, "http://media.example/done");
  EXPECT_EQ(stored->sentStatus, SentStatus_SENT);
  auto sent = published();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].classname(), "ZC:FileMsg");
  EXPECT_NE(sent[0].content().find("http://media.example/done"), std::string::npos);
  // The published content must hold the remote address only; the sender's local path stays on the
  // device.
  EXPECT_EQ(sent[0].content().find(path), std::string::npos);
}

TEST_F(ZCMediaE2ETest, PictureKeepsItsLocalFileWhilePublishingTheRemoteUrl) {
  auto image = ZCImageMessage::messageWithImage(CGImage::imageWithColor(UIColor::colorWithHex(0x3366ff), CGSize{64, 48}));
  image->full = true;
  Outcome o;
  auto message =
      client().sendImageMessage(1, "u2", image, std::string("图片"), track(o), succeed(o), fail(o));
  ASSERT_TRUE(message);
  ASSERT_TRUE(waitFor([&] { return o.calls.load() == 1; }));
  // The message's outcome (its local picture again, in place of the published address) is written
  // on the main thread, posted before the callback ran on the engine's: it lands on the next turn.
  tavi::RunLoop::main().runPending();
  EXPECT_EQ(o.code, 0);
  // The local picture is named by message id inside the user's own cache directory, so two
  // pictures can't share a file.
  std::string local = client().currentUserId().value() + "/ZCImageCache/Image_" + std::to_string(message->messageId);
  auto localUrl = image->imageUrl().value_or("");
  EXPECT_NE(localUrl.find(local), std::string::npos) << localUrl;
  EXPECT_TRUE(tavi::fileExists(localUrl));

  auto uploads = upload_.uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].fileContentType, "image_jpeg");
  // Comparing with the file on disk shows that the uploaded bytes are the cached picture itself,
  // not a second encoding of it.
  EXPECT_EQ(uploads[0].content, tavi::readFile(localUrl));
  zcproto::UpStreamMessage asked;
  auto urlQueries = commands_.QueriesOf("qnUrl");
  ASSERT_EQ(urlQueries.size(), 1u);
  asked.ParseFromArray(urlQueries[0].payload.data(), static_cast<int>(urlQueries[0].payload.size()));
  // A picture is sent without a file name, so the uploader makes one from the key by adding
  // ".jpg".
  EXPECT_EQ(asked.content(), uploads[0].key + ".jpg");

  auto sent = published();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].classname(), "ZC:ImgMsg");
  EXPECT_NE(sent[0].content().find("http://media.example/done"), std::string::npos);
  auto stored = std::dynamic_pointer_cast<ZCImageMessage>(client().getMessage(message->messageId)->content);
  // The stored row points at the local file again, although the published content carried the
  // remote address.
  EXPECT_EQ(stored->imageUrl(), localUrl);

  // Already uploaded: published at once, progress 100 once, nothing uploaded.
  Outcome again;
  auto remote = ZCImageMessage::messageWithImageURI("http://media.example/pic.jpg");
  client().sendMediaMessage(1, "u2", remote, std::nullopt, std::nullopt, track(again), succeed(again), fail(again));
  // Checked with no wait in between: the single 100 is reported during the call itself, as there
  // is nothing to upload.
  EXPECT_EQ(again.progress, std::vector<int32_t>{100});
  ASSERT_TRUE(waitFor([&] { return again.calls.load() == 1; }));
  EXPECT_EQ(upload_.uploads().size(), 1u);
}

TEST_F(ZCMediaE2ETest, FailedUploadsLeaveTheMessageFailedAndCallErrorOnce) {
  upload_.setAnswer(chatpeer::UploadPeer::Answer::ServerError);
  Outcome o;
  auto message = client().sendMediaMessage(3, "g1", ZCFileMessage::messageWithFile(writeFile("a.txt", "abc")),
                                           std::nullopt, std::nullopt, nullptr, succeed(o), fail(o));
  ASSERT_TRUE(message);
  ASSERT_TRUE(waitFor([&] { return o.calls.load() == 1; }));
  // The store's server error reaches the caller as 30002, the general transfer failure, and not as
  // an HTTP status.
  EXPECT_EQ(o.code, 30002);
  EXPECT_EQ(message->sentStatus, SentStatus_FAILED);
  ASSERT_TRUE(client().getMessage(message->messageId));
  // The state is read back from storage as well, since the returned object alone wouldn't show
  // that the failure was saved.
  EXPECT_EQ(client().getMessage(message->messageId)->sentStatus, SentStatus_FAILED);

  // (Other conversations below: the engine's clock stands still here, and it takes two rows of one
  // sender with one time in one conversation for the same message.)
  // A refused upload token, and the application's own uploader reporting a failure.
  commands_.SetStatus("qnTkn", 5);
  Outcome refused;
  auto second = client().sendMediaMessage(3, "g2", ZCFileMessage::messageWithFile(writeFile("b.txt", "b")),
                                          std::nullopt, std::nullopt, nullptr, succeed(refused), fail(refused));
  ASSERT_TRUE(second);
  ASSERT_TRUE(waitFor([&] { return refused.calls.load() == 1; }));
  // Unlike the HTTP failure above, a code from the engine is passed on unchanged, so the 5 set on
  // "qnTkn" arrives as 5.
  EXPECT_EQ(refused.code, 5);
  ASSERT_TRUE(client().getMessage(second->messageId)) << second->messageId;
  EXPECT_EQ(client().getMessage(second->messageId)->sentStatus, SentStatus_FAILED);

  Outcome own;
  // This overload gives the upload to the application, which reports through the listener it is
  // handed. The lambda reports 40 percent and then failure -1 before it returns.
  auto third = client().sendMediaMessage(
      3, "g3", ZCFileMessage::messageWithFile(writeFile("c.txt", "c")), std::nullopt, std::nullopt,
      [](const std::shared_ptr<ZCUploadMediaStatusListener>& holder) {
        holder->updateBlock(40);
        holder->errorBlock(-1);
      },
      track(own), succeed(own), fail(own));
  ASSERT_TRUE(third);
  // No wait is needed, because the application's uploader reported within the call.
  EXPECT_EQ(own.calls.load(), 1);
  EXPECT_EQ(own.code, -1);
  EXPECT_EQ(own.progress, std::vector<int32_t>{40});
  ASSERT_TRUE(client().getMessage(third->messageId)) << third->messageId;
  EXPECT_EQ(client().getMessage(third->messageId)->sentStatus, SentStatus_FAILED);
  // Covers the three sends so far: none may be published, since each failed before it had a remote
  // address.
  EXPECT_TRUE(published().empty());

  // Not a medium: stored, then refused with nothing returned.
  EXPECT_FALSE(client().sendMediaMessage(1, "u2", ZCTextMessage::messageWithContent("x"), std::nullopt, std::nullopt,
                                         nullptr, nullptr, nullptr));
}

TEST_F(ZCMediaE2ETest, UploaderAsksTheEngineAndChecksItsArguments) {
  std::atomic<int32_t> code{0};
  // The content "x" is present, so it is the media type 0 that gets the request refused.
  client().uploadWithMediaType(0, std::string("x"), std::nullopt, nullptr, nullptr, [&](int32_t c) { code = c; });
  // `code` starts at 0 and the error is nonzero, so leaving 0 doubles as the signal that the
  // callback ran.
  ASSERT_TRUE(waitFor([&] { return code.load() != 0; }));
  EXPECT_EQ(code.load(), 33003);
  EXPECT_TRUE(upload_.uploads().empty());

  std::string url;
  std::atomic<bool> done{false};
  client().uploadWithMediaType(
      3, std::string("video"), std::nullopt, nullptr, [&](const std::string& u) { url = u, done = true; }, nullptr);
  ASSERT_TRUE(waitFor([&] { return done.load(); }));
  EXPECT_EQ(url, "http://media.example/done");
  zcproto::UpStreamMessage asked;
  auto urlQueries = commands_.QueriesOf("qnUrl");
  ASSERT_EQ(urlQueries.size(), 1u);
  asked.ParseFromArray(urlQueries[0].payload.data(), static_cast<int>(urlQueries[0].payload.size()));
  // Only pictures get a made-up file name. A video sent without one asks with an empty name.
  EXPECT_EQ(asked.content(), "");
  EXPECT_EQ(asked.classname().rfind("video_3gpp__ZC-", 0), 0u);
}

TEST_F(ZCMediaE2ETest, DownloadsStoredMediaAndCancels) {
  upload_.addFile("f1", "file body");
  // Built without a local file, as a received message would be; name and address are filled in by
  // hand.
  auto file = ZCFileMessage::messageWithFile(std::nullopt);
  file->name = "notes.txt";
  file->fileUrl = upload_.mediaUrl("f1");
  auto message = client().insertIncomingMessage(1, "u2", "u2", 0, file);
  ASSERT_TRUE(message);

  std::string path;
  std::atomic<bool> done{false};
  client().downloadMediaMessage(message->messageId, nullptr, [&](const std::string& p) { path = p, done = true; },
                                nullptr, nullptr);
  // The download is registered during the call, so it counts as running before any data has
  // arrived.
  EXPECT_EQ(client().runningDownloadCount(), 1u);
  ASSERT_TRUE(waitFor([&] { return done.load(); }));
  EXPECT_EQ(tavi::readFile(path), "file body");
  EXPECT_EQ(client().runningDownloadCount(), 0u);
  auto stored = std::dynamic_pointer_cast<ZCFileMessage>(client().getMessage(message->messageId)->content);
  // The finished download writes its path into the stored message, which lets the next request
  // find the file.
  EXPECT_EQ(stored->localPath(), path);

  // Its file is there now: answered at once, nothing fetched.
  size_t fetched = upload_.downloadCount();
  std::string again;
  client().downloadMediaMessage(message->messageId, nullptr, [&](const std::string& p) { again = p; }, nullptr,
                                nullptr);
  // Read straight after the call: the path is delivered before downloadMediaMessage returns.
  EXPECT_EQ(again, path);
  EXPECT_EQ(upload_.downloadCount(), fetched);

  // A picture by local id: cancelled, and forgotten.
  upload_.addFile("p1", std::string(5000, 'p'));
  // (Each insert goes to its own conversation: the engine's clock stands still here, and it takes two
  // rows of one sender with one time in one conversation for the same message.)
  auto picture = client().insertIncomingMessage(1, "u3", "u3", 0,
                                                ZCImageMessage::messageWithImageURI(upload_.mediaUrl("p1")));
  bool cancelled = false;
  client().downloadMediaMessage(picture->messageId, nullptr, nullptr, nullptr, [&] { cancelled = true; });
  // The cancel callback runs inside this call, and the download is dropped from the running count
  // by the time it returns.
  EXPECT_TRUE(client().cancelDownloadMediaMessage(picture->messageId));
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(client().runningDownloadCount(), 0u);
  // The first cancel removed the entry, so a second one finds nothing to stop and answers false.
  EXPECT_FALSE(client().cancelDownloadMediaMessage(picture->messageId));

  int32_t code = 0;
  // No message has this id, so the request is refused during the call with 33003.
  client().downloadMediaMessage(987654, nullptr, nullptr, [&](int32_t c) { code = c; }, nullptr);
  EXPECT_EQ(code, 33003);
  // Reset, so that the next check can't pass on the code left by the missing message.
  code = 0;
  auto text = client().insertIncomingMessage(1, "u4", "u4", 0, ZCTextMessage::messageWithContent("t"));
  client().downloadMediaMessage(text->messageId, nullptr, nullptr, [&](int32_t c) { code = c; }, nullptr);
  EXPECT_EQ(code, 33003);
}

TEST_F(ZCMediaE2ETest, DownloadsByUrlIntoTheMediaCache) {
  upload_.addFile("v1", "video bytes");
  std::string url = upload_.mediaUrl("v1");
  bool called = false;
  // Media type 2 is not fetched here: neither callback may run, not even after the main loop's
  // pending work is done.
  client().downloadMediaFile(3, "g7", 2, url, nullptr, [&](const std::string&) { called = true; },
                             [&](int32_t) { called = true; });
  tavi::RunLoop::main().runPending();
  EXPECT_FALSE(called);

  std::string path;
  std::atomic<bool> done{false};
  client().downloadMediaFile(3, "g7", 3, url, nullptr, [&](const std::string& p) { path = p, done = true; }, nullptr);
  ASSERT_TRUE(waitFor([&] { return done.load(); }));
  // The expected path is computed from the same naming rules: the MD5 of the address under
  // conversation type 3 and media type 3. It matches exactly because no file had that name;
  // otherwise a numbered one would be reported.
  EXPECT_EQ(path, ZCFileUtility::getFileName(ZCFileUtility::getFileKey(url), 3, 3, "g7"));
  // Conversation type 3 gives "group" and media type 3 gives "video", below the signed-in user's
  // directory.
  EXPECT_NE(path.find("/ZephCloud/user-1/Cache/group/g7/video/"), std::string::npos) << path;
  EXPECT_EQ(tavi::readFile(path), "video bytes");
}
