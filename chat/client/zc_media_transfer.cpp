/*
 * Moves media between the device and the file server, and decides how objects and cache files are
 * named. An upload is a chain: the engine supplies a token, the data is posted as a multipart
 * form, and the engine is then asked for the download address of the stored object. A download is
 * a single GET whose body is saved under a free file name. Objects stay alive through the shared
 * pointers held by their connection delegates, engine listeners and callbacks, and ending a
 * transfer clears its callbacks so that its outcome is reported once.
 */
#include "chat/client/zc_media_transfer.h"

#include <ctime>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>

#include "chat/client/util/zc_logger.h"
#include "chat/client/util/zc_utilities.h"
#include "chat/client/zc_im_client.h"
#include "chat/client/zc_navi.h"
#include "chat/engine/engine_api.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/crypto.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/files.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/net/http_connection.h"

namespace {

// One code for several failures: no upload address, a transport error, an unwanted HTTP status, or
// an upload answer that isn't a JSON object.
constexpr int32_t kTransferFailed = 30002;
namespace zc_media_transfer {
constexpr int32_t kBadArgument = 33003;
}  // namespace zc_media_transfer
constexpr double kTimeout = 60.0;

// The date is in the device's time zone. tm_year counts from 1900 and tm_mon from 0, hence the two
// additions. localtime_r fills a local struct, so concurrent calls don't share a buffer.
std::string localDate() {
  auto seconds = static_cast<time_t>(tavi::Clock::current().now());
  struct tm local {};
  localtime_r(&seconds, &local);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  return text;
}

// Yields 0 to 9999. The generator is shared and isn't thread-safe by itself, so the mutex covers
// each draw.
int randomBelow10000() {
  static std::mutex mutex;
  static std::mt19937 engine{std::random_device{}()};
  std::lock_guard<std::mutex> lock(mutex);
  return static_cast<int>(engine() % 10000);
}

}  // namespace

// ---- Naming rules ----

std::string ZCFileUtility::getMimeType(uint64_t mediaType) {
  // The underscore form is deliberate in both uses: it is sent as the part's Content-Type and it
  // begins the object key, where a slash would read as a path separator. Type 4 has no case of its
  // own and gets the default.
  switch (mediaType) {
    case 1: return "image_jpeg";
    case 2: return "audio_amr";
    case 3: return "video_3gpp";
    default: return "application_octet-stream";
  }
}

// Joins type, local date, a random number and the time in milliseconds, for example
// "image_jpeg__ZC-<date>_42_<ms>". The random part separates keys made in the same millisecond,
// though it makes a clash unlikely rather than impossible.
std::string ZCFileUtility::generateKey(uint64_t mediaType) {
  return getMimeType(mediaType) + "__ZC-" + localDate() +
         tavi::format("_%d_%ld", randomBelow10000(), static_cast<long>(tavi::Clock::current().nowMilliseconds()));
}

std::string ZCFileUtility::getMediaDir(uint64_t mediaType) {
  // Unknown types land in "image" here, while getMimeType treats them as plain binary data, so the
  // two defaults differ.
  switch (mediaType) {
    case 2: return "audio";
    case 3: return "video";
    case 4: return "file";
    default: return "image";
  }
}

// Conversation type 1 has no case and takes the default "private", as does an unknown type.
std::string ZCFileUtility::getCateDir(uint64_t conversationType) {
  switch (conversationType) {
    case 2: return "discussion";
    case 3: return "group";
    case 4: return "chatroom";
    case 5: return "reception";
    default: return "private";
  }
}

// The hash gives 32 hex digits, so an address of any length, with slashes or a query, becomes a
// valid file name. The same address maps to the same name.
std::string ZCFileUtility::getFileKey(const std::string& url) { return tavi::md5HexLower(url); }

// The path contains the current user's id, so accounts on one device keep separate caches and the
// result changes with the sign-in. User "user-1", conversation type 3, target "g7" and media type
// 3 give "<cache>/user-1/Cache/group/g7/video/<key>".
std::string ZCFileUtility::getFileName(const std::string& fileKey, uint64_t conversationType, uint64_t mediaType,
                                       const std::string& targetId) {
  auto user = ZCIMClient::sharedZCIMClient().currentUserInfo();
  std::string userId = user ? user->userId.value_or("") : std::string();
  return ZCUtilities::zephImageCacheDirectory() + "/" + userId + "/Cache/" + getCateDir(conversationType) + "/" +
         targetId + "/" + getMediaDir(mediaType) + "/" + fileKey;
}

bool ZCFileUtility::isFileExist(const std::string& path) { return tavi::fileExists(path); }

bool ZCFileUtility::saveFile(const std::string& path, std::string_view content) {
  size_t slash = path.rfind('/');
  // A path without a slash names no directory and is refused. For "/a" the directory part is
  // empty, and the creation step below is skipped.
  if (slash == std::string::npos) return false;
  std::string directory = path.substr(0, slash);
  if (!directory.empty() && !tavi::isDirectory(directory) && !tavi::makeDirectories(directory)) return false;
  return tavi::writeFileAtomically(path, content);
}

// Returns the path itself while it is free, otherwise the first free numbered variant:
// "/d/report.pdf" becomes "/d/report_1.pdf", then "/d/report_2.pdf". Nothing is created here, so
// the name is only as good as the moment of the check.
std::string ZCFileUtility::getUniqueFileName(const std::string& path) {
  if (!isFileExist(path)) return path;
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  std::string base = path;
  std::string extension;
  // A dot counts only after the last slash. In "/a.b/c" it belongs to the directory, so the result
  // is "/a.b/c_1" and not a changed directory name.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    extension = path.substr(dot + 1);
    // With a trailing dot, as in "name.", the extension is empty and the base keeps the whole
    // path, giving "name._1".
    if (!extension.empty()) base = path.substr(0, dot);
  }
  for (int n = 1;; ++n) {
    std::string candidate = extension.empty() ? tavi::format("%@_%d", base, n)
                                              : tavi::format("%@_%d.%@", base, n, extension);
    if (!isFileExist(candidate)) return candidate;
  }
}

// ---- Upload ----

class ZCUpload::Delegate : public tavi::HttpConnectionDelegate {
 public:
  // The strong reference keeps the upload alive while its connection runs; the uploader that
  // starts it keeps no pointer of its own.
  explicit Delegate(std::shared_ptr<ZCUpload> upload) : upload_(std::move(upload)) {}

  void connectionDidSendBodyData(tavi::HttpConnection&, int64_t, int64_t written, int64_t expected) override {
    // Without a known total there is no percentage, and a zero would divide.
    if (expected <= 0) return;
    // The product is formed in 64 bits before the division, so large files don't overflow: 15000
    // of 30000 bytes gives 50.
    auto percent = static_cast<int32_t>(written * 100 / expected);
    ZCLog(tavi::format("progress:%d,%ld", percent, static_cast<long>(expected)), 2);
    if (upload_->progress_) upload_->progress_(percent);
  }
  void connectionDidReceiveResponse(tavi::HttpConnection&, const tavi::HttpResponse& response) override {
    upload_->responseCode_ = response.statusCode;
    ZCLog(tavi::format("upload response code:%ld", static_cast<long>(response.statusCode)), 2);
  }
  void connectionDidReceiveData(tavi::HttpConnection&, std::string_view data) override {
    upload_->receivedData_.append(data);
  }
  void connectionDidFinishLoading(tavi::HttpConnection&) override {
    ZCLog("NSURLConnection upload file:" + upload_->receivedData_, 2);
    // Only 200 counts as stored. The status arrived earlier, in the response callback, and the
    // body may have come in several pieces, so both are judged here at the end.
    if (upload_->responseCode_ != 200) {
      ZCLog(tavi::format("NSURLConnection code:%ld", static_cast<long>(upload_->responseCode_)), 5);
      upload_->finish(true, kTransferFailed);
      return;
    }
    // Answers written with single quotes, such as {'name':'k'}, aren't valid JSON. The quotes are
    // swapped in a copy before parsing.
    std::string text = upload_->receivedData_;
    for (char& c : text) {
      if (c == '\'') c = '"';
    }
    auto parsed = tavi::parseJson(text);
    if (!parsed || !parsed->is_object()) {
      upload_->finish(true, kTransferFailed);
      return;
    }
    // A missing or non-text name is no failure: it stays empty and the receiver falls back on the
    // key it sent.
    std::optional<std::string> name;
    if (auto it = parsed->find("name"); it != parsed->end() && it->is_string()) name = it->get<std::string>();
    // Copied first, because finish() clears the stored callbacks. The call comes after the
    // cleanup, so the callback meets an upload that has already ended.
    auto success = upload_->success_;
    upload_->finish(false, 0);
    if (success) success(name);
  }
  void connectionDidFailWithError(tavi::HttpConnection&, const tavi::HttpError& error) override {
    ZCLog(tavi::format("NSURLConnection error:%ld,%@", static_cast<long>(error.code), error.description), 5);
    upload_->finish(true, kTransferFailed);
  }

 private:
  std::shared_ptr<ZCUpload> upload_;
};

std::shared_ptr<ZCUpload> ZCUpload::create() { return std::shared_ptr<ZCUpload>(new ZCUpload()); }

std::optional<std::string> ZCUpload::uploadUrl() {
  return uploadUrlFrom(ZCIMClient::sharedZCIMClient().fileServer(),
                       ZCNaviDataManager::sharedInstance().getNaviServerInfo("upload"));
}

std::optional<std::string> ZCUpload::uploadUrlFrom(const std::optional<std::string>& fileServer,
                                                   const std::optional<std::vector<std::string>>& entry) {
  if (fileServer && !fileServer->empty()) return fileServer;
  if (!entry) return std::nullopt;
  if (entry->size() == 1) return tavi::format("http://%@:%d", (*entry)[0], 80);
  if (entry->size() == 2) {
    return tavi::format("http://%@:%d", (*entry)[0], static_cast<int>(std::strtol((*entry)[1].c_str(), nullptr, 10)));
  }
  return std::nullopt;
}

// Builds the form with token, key and file, in that order. The key is also used as the file name
// of the last part. Each part's headers end with an empty line, and the closing delimiter has two
// extra dashes.
std::string ZCUpload::multipartBody(const std::string& token, const std::string& key, const std::string& mimeType,
                                    std::string data) {
  const std::string boundary = kBoundary;
  std::string head = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"token\"\r\n\r\n" + token +
                     "\r\n--" + boundary + "\r\nContent-Disposition: form-data; name=\"key\"\r\n\r\n" + key +
                     "\r\n--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + key +
                     "\"\r\nContent-Type: " + mimeType + "\r\n\r\n";
  std::string tail = "\r\n--" + boundary + "--";
  std::string body;
  // Reserving the full size avoids regrowing while appending, which for a large file would mean
  // copying it again.
  body.reserve(head.size() + data.size() + tail.size());
  body.append(head);
  body.append(data);
  // Swapping with an empty string releases the buffer at once; clear() could keep the memory. From
  // here on only the body holds the file.
  std::string().swap(data);
  body.append(tail);
  return body;
}

void ZCUpload::uploadFileRequest(const std::string& token, const std::string& name, const std::string& type,
                                 std::string data, Progress progress, Success success, Failure failure) {
  // The callbacks are stored before anything can fail, since finish() reports through them. With
  // no address the failure callback runs before this function returns.
  progress_ = std::move(progress);
  success_ = std::move(success);
  failure_ = std::move(failure);
  auto url = uploadUrl();
  if (!url) {
    finish(true, kTransferFailed);
    return;
  }
  tavi::HttpRequest request;
  request.method = "POST";
  request.url = *url;
  request.timeout = kTimeout;
  request.body = multipartBody(token, name, type, std::move(data));
  // The boundary has to be the one multipartBody() wrote, or the server can't split the form.
  request.setHeader("Content-Type", tavi::format("multipart/form-data; boundary=%@", std::string(kBoundary)));
  // Taken from the finished body, so the length includes the form's own text as well as the file
  // data.
  request.setHeader("Content-Length", std::to_string(request.body.size()));
  connection_ = tavi::HttpConnection::start(std::move(request), std::make_shared<Delegate>(shared_from_this()));
}

// Ends the upload for both outcomes. The failure callback is copied, the stored ones are cleared
// and the connection is dropped before anyone is told, so a later finish() finds no callback to
// run. A success passes failed = false and is reported by the caller.
void ZCUpload::finish(bool failed, int32_t code) {
  auto failure = failure_;
  clearBlocks();
  if (connection_) connection_->cancel();
  connection_.reset();
  if (failed && failure) failure(code);
}

void ZCUpload::clearBlocks() {
  progress_ = nullptr;
  success_ = nullptr;
  failure_ = nullptr;
}

// ---- Download ----

class ZCDownload::Delegate : public tavi::HttpConnectionDelegate {
 public:
  explicit Delegate(std::shared_ptr<ZCDownload> download) : download_(std::move(download)) {}

  void connectionDidReceiveResponse(tavi::HttpConnection&, const tavi::HttpResponse& response) override {
    auto& d = *download_;
    d.responseCode_ = response.statusCode;
    // Content-Range is preferred because a partial answer's Content-Length covers only the part
    // sent. With "bytes 0-99/5000" the complete length is 5000. A negative result is raised to 0,
    // which means unknown.
    if (auto range = response.header("Content-Range")) {
      // The complete length, so an answer that names its range still reports progress.
      d.contentLength_ = std::max<int64_t>(0, tavi::completeLengthFromContentRange(*range));
    } else if (auto length = response.header("Content-Length")) {
      d.contentLength_ = std::strtoll(length->c_str(), nullptr, 10);
    } else {
      ZCLog("no normal header found for data length", 5);
      d.contentLength_ = 0;
    }
  }
  void connectionDidReceiveData(tavi::HttpConnection&, std::string_view data) override {
    auto& d = *download_;
    d.receivedData_.append(data);
    // Zero stands for an unknown length: data is still collected, but no progress is reported and
    // no division by zero happens.
    if (d.contentLength_ == 0) return;
    auto percent = static_cast<int32_t>(static_cast<int64_t>(d.receivedData_.size()) * 100 / d.contentLength_);
    ZCLog(tavi::format("didReceiveData %d", percent), 2);
    if (d.progressBlock_) d.progressBlock_(percent);
  }
  void connectionDidFinishLoading(tavi::HttpConnection&) override {
    // A second shared pointer is held here, because end() lets go of the connection and with it
    // perhaps this delegate. The download stays valid until the function returns.
    auto d = download_;
    if (d->ended_) return;
    // The callbacks and the body are taken out before end(), which empties the callbacks. Checking
    // ended_ first keeps a cancelled download from reporting a result as well.
    auto success = d->successBlock_;
    auto failure = d->failureBlock_;
    std::string body = std::move(d->receivedData_);
    int64_t status = d->responseCode_;
    d->end();
    // 206 is accepted beside 200, as a server may answer with a range.
    if (status != 200 && status != 206) {
      ZCLog(tavi::format("NSURLConnection code:%zd", static_cast<long>(status)), 5);
      if (failure) failure(kTransferFailed);
      return;
    }
    ZCLog(tavi::format("NSURLConnection data:%zd", static_cast<long>(body.size())), 2);
    // Reported is the file actually written, which is not the requested one when that name was taken.
    std::string target = ZCFileUtility::getUniqueFileName(d->localPath_);
    if (!ZCFileUtility::saveFile(target, body)) {
      ZCLog("connectionDidFinishLoading but save file error.", 5);
      // A failed write is reported as -1, which sets it apart from the transfer failure 30002.
      if (failure) failure(-1);
      return;
    }
    if (success) success(target);
  }
  void connectionDidFailWithError(tavi::HttpConnection&, const tavi::HttpError& error) override {
    auto d = download_;
    if (d->ended_) return;
    auto failure = d->failureBlock_;
    d->end();
    ZCLog(tavi::format("NSURLConnection error:%zd,%@", static_cast<long>(error.code), error.description), 5);
    if (failure) failure(kTransferFailed);
  }

 private:
  std::shared_ptr<ZCDownload> download_;
};

// Only stores its arguments; nothing is fetched until start().
std::shared_ptr<ZCDownload> ZCDownload::initWithRequestUrl(std::string requestUrl, std::string localPath,
                                                           Progress progress, Success success, Failure failure,
                                                           Plain cancel, Plain pause) {
  auto download = std::shared_ptr<ZCDownload>(new ZCDownload());
  download->requestUrl_ = std::move(requestUrl);
  download->localPath_ = std::move(localPath);
  download->progressBlock_ = std::move(progress);
  download->successBlock_ = std::move(success);
  download->failureBlock_ = std::move(failure);
  download->cancelBlock_ = std::move(cancel);
  download->pauseBlock_ = std::move(pause);
  return download;
}

void ZCDownload::start() {
  // A running download isn't started twice, and one that has ended can't be started again, as its
  // callbacks are gone.
  if (urlConnection_ || ended_) return;
  tavi::HttpRequest request = tavi::HttpRequest::get(requestUrl_);
  request.timeout = kTimeout;
  urlConnection_ = tavi::HttpConnection::start(std::move(request), std::make_shared<Delegate>(shared_from_this()));
}

// The cancel callback runs inside this call, after the connection is stopped. Once the download
// has finished, failed or been cancelled, the call does nothing, so cancelling isn't reported on
// top of another outcome.
void ZCDownload::cancel() {
  if (ended_) return;
  auto cancelled = cancelBlock_;
  end();
  if (cancelled) cancelled();
}

// The common exit for finish, failure and cancel. Setting ended_ first makes late events return
// early, and clearing the callbacks releases whatever they captured. Callers must copy the
// callback they want to run beforehand.
void ZCDownload::end() {
  ended_ = true;
  if (urlConnection_) urlConnection_->cancel();
  urlConnection_.reset();
  progressBlock_ = nullptr;
  successBlock_ = nullptr;
  failureBlock_ = nullptr;
  cancelBlock_ = nullptr;
  pauseBlock_ = nullptr;
}

// ---- The upload chain ----

std::shared_ptr<ZCMediaUploader> ZCMediaUploader::initWithMediaType(uint64_t mediaType,
                                                                    std::optional<std::string> content,
                                                                    std::optional<std::string> fileName,
                                                                    Progress progress, Success success, Error error) {
  auto uploader = std::shared_ptr<ZCMediaUploader>(new ZCMediaUploader());
  uploader->mediaType_ = mediaType;
  uploader->uploadContent_ = std::move(content);
  uploader->originalFileName_ = fileName.value_or("");
  uploader->progressBlock_ = std::move(progress);
  uploader->successBlock_ = std::move(success);
  uploader->errorBlock_ = std::move(error);
  return uploader;
}

void ZCMediaUploader::startUpload() {
  // Only absent content is refused, and at once, before this call returns. An empty string counts
  // as content and goes on.
  if (!uploadContent_) {
    if (errorBlock_) errorBlock_(zc_media_transfer::kBadArgument);
    return;
  }
  // The listener is a bare allocation that deletes itself after its one answer. Until then its
  // shared pointer keeps this uploader alive, so the caller needn't hold it.
  zc_engine_get_upload_token(static_cast<int32_t>(mediaType_), new ZCGetUploadTokenListener(shared_from_this()));
}

// Runs wherever the engine delivers the answer. Both the error and the start of the upload are
// therefore sent to the main thread, and `self` keeps the uploader alive on the way.
void ZCMediaUploader::onGetUploadTokenCode(int32_t code, const std::string& token) {
  auto self = shared_from_this();
  if (code != 0) {
    tavi::dispatchMain([self, code] {
      if (self->errorBlock_) self->errorBlock_(code);
    });
    return;
  }
  std::string mimeType = ZCFileUtility::getMimeType(mediaType_);
  std::string key = ZCFileUtility::generateKey(mediaType_);
  tavi::dispatchMain([self, token, key, mimeType] {
    // Moved rather than copied, so a large file isn't held twice. The member is then set to an
    // empty string, a defined value in place of a moved-from one.
    std::string data = std::move(*self->uploadContent_);
    self->uploadContent_ = std::string();
    // The callbacks capture `self`, which carries the uploader through the transfer. On success
    // the name returned by the server is used for the next step; if it is absent or empty, the key
    // sent with the file takes its place.
    ZCUpload::create()->uploadFileRequest(
        token, key, mimeType, std::move(data),
        [self](int32_t percent) {
          if (self->progressBlock_) self->progressBlock_(static_cast<uint64_t>(percent));
        },
        [self, key](const std::optional<std::string>& name) {
          self->getDownloadUrl(name && !name->empty() ? *name : key);
        },
        [self](int32_t failure) {
          if (self->errorBlock_) self->errorBlock_(failure);
        });
  });
}

void ZCMediaUploader::getDownloadUrl(const std::string& key) {
  std::string fileName = originalFileName_;
  // A picture without a name gets one from its key, for example "k" becomes "k.jpg". Other types
  // are asked for with an empty name.
  if (mediaType_ == 1 && fileName.empty()) fileName = key + ".jpg";
  zc_engine_get_download_url(static_cast<int32_t>(mediaType_), key.c_str(), fileName.c_str(),
                             new ZCGetDownloadURLListener(shared_from_this()));
}

// The last step calls back directly on the thread that delivered the engine's answer, unlike the
// token step, so a caller that needs the main thread has to switch itself.
void ZCMediaUploader::onGetDownloadURLCode(int32_t code, const std::string& url) {
  if (code != 0) {
    if (errorBlock_) errorBlock_(code);
    return;
  }
  // The address is redacted before it reaches the log, while the callback receives it whole.
  ZCLog("download url:" + tavi::redact(url), 2);
  if (successBlock_) successBlock_(url);
}

// A null text is passed on as an empty string, because building a std::string from null isn't
// allowed. The listener deletes itself last, so an engine answer may be delivered to it only once
// and nothing may follow the delete.
void ZCGetUploadTokenListener::OnToken(int32_t code, const char* text) {
  if (uploader_) uploader_->onGetUploadTokenCode(code, text ? text : "");
  delete this;
}

// Same ownership as the token listener: one answer, then gone, which also releases its hold on the
// uploader.
void ZCGetDownloadURLListener::OnToken(int32_t code, const char* text) {
  if (uploader_) uploader_->onGetDownloadURLCode(code, text ? text : "");
  delete this;
}
