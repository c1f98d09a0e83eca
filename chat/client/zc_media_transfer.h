// Moving media bytes: the naming rules of uploads and of the media cache (ZCFileUtility), one
// multipart upload (ZCUpload), one download saved to a file at the end (ZCDownload), the whole
// upload chain of one medium (ZCMediaUploader: upload token, upload, download URL) and the holders
// through which an outside uploader reports on a message (ZCUpload*StatusListener).
//
// Media types: 1 picture, 2 voice, 3 video, 4 file. Transfers verify server certificates against
// the network layer's CA bundle. Each object serves one transfer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/engine/engine_types.h"

class ZCMessage;
namespace tavi {
class HttpConnection;
class RunLoop;
}  // namespace tavi

class ZCFileUtility {
 public:
  // "image_jpeg", "audio_amr", "video_3gpp", else "application_octet-stream" (an underscore, on purpose:
  // the upload server takes the word as it stands).
  static std::string getMimeType(uint64_t mediaType);
  // MIME word + "__ZC-" + local date "yyyy-MM-dd" + "_<random 0..9999>_<ms since 1970>".
  static std::string generateKey(uint64_t mediaType);
  // <caches>/ZephCloud/<current user id>/Cache/<category>/<target>/<media dir>/<file key>.
  static std::string getFileName(const std::string& fileKey, uint64_t conversationType, uint64_t mediaType,
                                 const std::string& targetId);
  // Lower-case hex MD5 of the URL.
  static std::string getFileKey(const std::string& url);
  static std::string getMediaDir(uint64_t mediaType);
  static std::string getCateDir(uint64_t conversationType);
  static bool isFileExist(const std::string& path);
  // Creates the folder before the last "/" and writes atomically; false for a path without "/".
  [[nodiscard]] static bool saveFile(const std::string& path, std::string_view content);
  // The path itself when free, else base_1.ext, base_2.ext, ... (base_1 without an extension).
  static std::string getUniqueFileName(const std::string& path);
};

// One multipart POST of media data. Start it on a thread whose run loop runs (the main thread in
// the library); every callback runs there, and exactly one of success and failure is called.
class ZCUpload : public std::enable_shared_from_this<ZCUpload> {
 public:
  using Progress = std::function<void(int32_t percent)>;
  using Success = std::function<void(const std::optional<std::string>& name)>;
  using Failure = std::function<void(int32_t code)>;

  static constexpr const char* kBoundary = "--5a657068436c6f7564";

  static std::shared_ptr<ZCUpload> create();
  // `data` is moved into the request body. Failure 30002 without a request when no upload address
  // is known; 30002 for any answer but a 200 carrying a JSON object (apostrophes read as quotes).
  void uploadFileRequest(const std::string& token, const std::string& name, const std::string& type, std::string data,
                         Progress progress, Success success, Failure failure);
  void clearBlocks();

  // The client's file server when set, else the navigation's "upload" entry (host, or host and
  // port); nullopt when neither gives one.
  static std::optional<std::string> uploadUrl();
  static std::optional<std::string> uploadUrlFrom(const std::optional<std::string>& fileServer,
                                                  const std::optional<std::vector<std::string>>& naviEntry);
  // The request body: token, key and file parts, then the closing delimiter with no line end.
  // Consumes `data` so the body is the only full copy.
  static std::string multipartBody(const std::string& token, const std::string& key, const std::string& mimeType,
                                   std::string data);

  int64_t responseCode() const { return responseCode_; }

 private:
  class Delegate;
  ZCUpload() = default;
  void finish(bool failed, int32_t code);

  std::string receivedData_;
  int64_t responseCode_ = 0;
  Progress progress_;
  Success success_;
  Failure failure_;
  std::shared_ptr<tavi::HttpConnection> connection_;
};

// One GET whose body is written to a file once, at the end. Callbacks run on the run loop of the
// thread that called start(); exactly one of success, failure and cancel follows a start.
class ZCDownload : public std::enable_shared_from_this<ZCDownload> {
 public:
  using Progress = std::function<void(int32_t percent)>;
  using Success = std::function<void(const std::string& localPath)>;
  using Failure = std::function<void(int32_t code)>;
  using Plain = std::function<void()>;

  static std::shared_ptr<ZCDownload> initWithRequestUrl(std::string requestUrl, std::string localPath,
                                                        Progress progress, Success success, Failure failure,
                                                        Plain cancel, Plain pause);
  void start();
  // Stops the transfer and calls the cancel callback; nothing else follows.
  void cancel();
  // No effect.
  void pause() {}
  void resume() {}

  const std::string& requestUrl() const { return requestUrl_; }
  const std::string& localPath() const { return localPath_; }
  int64_t responseCode() const { return responseCode_; }
  int64_t contentLength() const { return contentLength_; }

 private:
  class Delegate;
  ZCDownload() = default;
  void end();

  std::string receivedData_;
  int64_t responseCode_ = 0;
  int64_t contentLength_ = 0;
  std::string requestUrl_;
  std::string localPath_;
  Progress progressBlock_;
  Success successBlock_;
  Failure failureBlock_;
  Plain cancelBlock_;
  Plain pauseBlock_;
  std::shared_ptr<tavi::HttpConnection> urlConnection_;
  bool ended_ = false;
};

// The upload chain of one medium. Exactly one of success and error is called, once: error with 33003
// at once when there is no data, with the engine's code when the token or the download URL is
// refused, with 30002 when the upload fails. Progress and the upload run on the main thread; the
// final answer runs on the engine's thread.
class ZCMediaUploader : public std::enable_shared_from_this<ZCMediaUploader> {
 public:
  using Progress = std::function<void(uint64_t percent)>;
  using Success = std::function<void(const std::string& url)>;
  using Error = std::function<void(int32_t code)>;

  static std::shared_ptr<ZCMediaUploader> initWithMediaType(uint64_t mediaType, std::optional<std::string> content,
                                                            std::optional<std::string> fileName, Progress progress,
                                                            Success success, Error error);
  // Keeps itself alive through the engine and upload callbacks until the chain ends.
  void startUpload();
  void onGetUploadTokenCode(int32_t code, const std::string& token);
  void onGetDownloadURLCode(int32_t code, const std::string& url);
  void getDownloadUrl(const std::string& key);

  uint64_t mediaType() const { return mediaType_; }

 private:
  ZCMediaUploader() = default;
  Progress progressBlock_;
  Success successBlock_;
  Error errorBlock_;
  std::optional<std::string> uploadContent_;
  uint64_t mediaType_ = 0;
  std::string originalFileName_;
};

// Engine listeners that carry the upload token and the download URL back to the uploader; each
// deletes itself after its one answer.
class ZCGetUploadTokenListener : public ZephCloud::TokenListener {
 public:
  explicit ZCGetUploadTokenListener(std::shared_ptr<ZCMediaUploader> uploader) : uploader_(std::move(uploader)) {}
  void OnToken(int32_t code, const char* text) override;

 private:
  std::shared_ptr<ZCMediaUploader> uploader_;
};

class ZCGetDownloadURLListener : public ZephCloud::TokenListener {
 public:
  explicit ZCGetDownloadURLListener(std::shared_ptr<ZCMediaUploader> uploader) : uploader_(std::move(uploader)) {}
  void OnToken(int32_t code, const char* text) override;

 private:
  std::shared_ptr<ZCMediaUploader> uploader_;
};

// What an outside uploader is handed for one message: it calls updateBlock with percentages, then
// successBlock with the remote URL or errorBlock with a code.
class ZCUploadMediaStatusListener {
 public:
  ZCUploadMediaStatusListener(std::shared_ptr<ZCMessage> message, std::function<void(int32_t)> progress,
                              std::function<void(const std::string&)> success, std::function<void(int32_t)> error)
      : currentMessage(std::move(message)),
        updateBlock(std::move(progress)),
        successBlock(std::move(success)),
        errorBlock(std::move(error)) {}
  virtual ~ZCUploadMediaStatusListener() = default;

  std::shared_ptr<ZCMessage> currentMessage;
  std::function<void(int32_t percent)> updateBlock;
  std::function<void(const std::string& url)> successBlock;
  std::function<void(int32_t code)> errorBlock;
};

class ZCUploadImageStatusListener : public ZCUploadMediaStatusListener {
 public:
  using ZCUploadMediaStatusListener::ZCUploadMediaStatusListener;
};
