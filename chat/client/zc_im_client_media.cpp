// ZCIMClient: picture and file messages (store, upload, publish) and media downloads.
#include "chat/client/util/zc_local_configuration.h"
#include "chat/client/util/zc_logger.h"
#include "chat/client/util/zc_utilities.h"
#include "chat/client/zc_im_client.h"
#include "chat/client/zc_media_transfer.h"
#include "chat/engine/engine_api.h"
#include "chat/messages/zc_media_contents.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/files.h"
#include "platform/foundation/text.h"
#include "platform/graphics/picture_queue.h"

namespace {

// Error code for content that is neither a picture nor a file, and for a download whose message
// does not exist.
constexpr int32_t kBadArgument = 33003;
// JPEG quality of the copy kept on disk. A picture sent at full size is uploaded with these same
// bytes.
constexpr float kSavedImageQuality = 0.925f;

// Replaces the stored content of an existing row with the message's current state. A failure is
// logged and not returned, so callers carry on with the copy in memory.
void storeContent(int64_t messageId, const std::shared_ptr<ZCMessageContent>& content, const char* objectName) {
  std::string payload = ZCIMClient::payloadOfMessageContent(content);
  if (!zc_engine_update_message_content(messageId, payload.c_str(), objectName)) {
    ZCLog("content of message " + std::to_string(messageId) + " not stored", 5);
  }
}

// The caller hears of the failure either way; a row left at "sending" would stay so until the next start.
void markSendFailed(ZCMessage& message) {
  if (!ZCIMClient::sharedZCIMClient().setMessageSentStatus(message.messageId, SentStatus_FAILED)) {
    ZCLog("failed status of message " + std::to_string(message.messageId) + " not stored", 5);
  }
  // Set even if the row could not be updated, so the object the caller holds still shows the
  // failure.
  message.sentStatus = SentStatus_FAILED;
}

}  // namespace

// Looks only at whether the picture or file URL is remote. The local path that nameKeptImage puts
// in imageUrl does not count, nor does a missing URL or other content.
bool ZCIMClient::isUploadedMediaMessage(const std::shared_ptr<ZCMessage>& message) const {
  if (!message) return false;
  if (auto image = std::dynamic_pointer_cast<ZCImageMessage>(message->content)) {
    return ZCUtilities::isRemoteUrl(image->imageUrl().value_or(""));
  }
  if (auto file = std::dynamic_pointer_cast<ZCFileMessage>(message->content)) {
    return ZCUtilities::isRemoteUrl(file->fileUrl.value_or(""));
  }
  return false;
}

namespace {

// The kept copy's place, in the folder of the user signed in now.
std::string keptImagePath(const ZCMessage& message) {
  // Read when the path is built. The result has to be passed along rather than rebuilt later,
  // since another user may have signed in by then.
  std::string user = ZCIMClient::sharedZCIMClient().currentUserId().value_or("");
  // The message id makes the name unique within a user's folder: message 42 of user "u1" is kept
  // as u1/ZCImageCache/Image_42 under the cache directory. The message must therefore be stored
  // first, so that it has its id.
  return ZCUtilities::zephImageCacheDirectory() + "/" + user + "/ZCImageCache/" +
         tavi::format("Image_%ld", static_cast<long>(message.messageId));
}

// Any thread: touches the file and nothing else.
void writeKeptImage(const std::string& path, const std::optional<std::string>& data) {
  ZCLog("save image path:" + path, 2);
  const std::string directory = tavi::parentPath(path);
  // The write below fails too when the folder cannot be made, and says so.
  if (!tavi::isDirectory(directory)) (void)tavi::makeDirectories(directory);
  // Without data, nothing is written and nothing is logged here. The caller names the path in the
  // message all the same.
  if (data && !tavi::writeFileAtomically(path, *data)) ZCLog("image not saved: " + path, 6);
}

// The part of keeping a picture that changes the message and its row. It is separate from
// writeKeptImage so that the file can be written on the picture queue and the message changed on
// the main thread.
void nameKeptImage(const ZCMessage& message, ZCImageMessage& image, const std::string& path) {
  image.setImageUrl(path);
  storeContent(message.messageId, message.content, "");
}

}  // namespace

// Does the whole job on the calling thread: encode, write, then name the file in the message. A
// message without a picture comes back unchanged.
std::shared_ptr<ZCMessage> ZCIMClient::saveImageMessageToFile(const std::shared_ptr<ZCMessage>& message) {
  auto image = message ? std::dynamic_pointer_cast<ZCImageMessage>(message->content) : nullptr;
  if (!image) return message;
  const std::string path = keptImagePath(*message);
  writeKeptImage(path, ZCUtilities::compressedImage(image->originalImage, kSavedImageQuality));
  nameKeptImage(*message, *image, path);
  return message;
}

void ZCIMClient::uploadWithMediaType(uint64_t mediaType, std::optional<std::string> content,
                                     std::optional<std::string> fileName, std::function<void(uint64_t)> progress,
                                     std::function<void(const std::string&)> success,
                                     std::function<void(int32_t)> error) {
  ZCMediaUploader::initWithMediaType(mediaType, std::move(content), std::move(fileName), std::move(progress),
                                     std::move(success), std::move(error))
      ->startUpload();
}

// Stores the message, uploads its picture or file and then publishes it with the resulting URL. It
// returns as soon as the row exists, with the message still at "sending"; the outcome comes
// through success or error.
std::shared_ptr<ZCMessage> ZCIMClient::sendMediaMessage(uint64_t type, const std::string& targetId,
                                                        const std::shared_ptr<ZCMessageContent>& content,
                                                        const std::optional<std::string>& pushContent,
                                                        const std::optional<std::string>& pushData,
                                                        MediaProgress progress, SendSuccess success, SendError error) {
  // A throwaway message, needed because isUploadedMediaMessage takes a message and nothing has
  // been stored yet.
  auto probe = std::make_shared<ZCMessage>();
  probe->content = content;
  if (isUploadedMediaMessage(probe)) {
    auto message = sendMessage(type, targetId, content, pushContent, pushData, std::move(success), std::move(error));
    // There is nothing to upload, so progress is reported as complete once the message has been
    // handed over for sending.
    if (progress && message) progress(100, message->messageId);
    return message;
  }
  // Refused before it is stored: stored at "sending", nothing would ever move it on.
  if (!std::dynamic_pointer_cast<ZCImageMessage>(content) && !std::dynamic_pointer_cast<ZCFileMessage>(content)) {
    ZCLog("error this is not a media message!!!", 6);
    if (error) error(kBadArgument, 0);
    return nullptr;
  }
  // The row has to exist before the upload, because its id names the kept picture and is passed to
  // the progress and error callbacks.
  auto message = insertOutgoingMessage(type, targetId, SentStatus_SENDING, content);
  if (!message) return nullptr;
  if (auto image = std::dynamic_pointer_cast<ZCImageMessage>(content)) {
    // The upload and the kept copy are two JPEGs of a picture up to 960 pixels a side, tens of
    // milliseconds each: encoded on the picture queue, with the copy written there. The message is
    // already listed as sending; its upload starts on the main thread once the bytes are ready.
    const auto& config = ZCLocalConfiguration::sharedInstance();
    const CGSize box{static_cast<double>(config.imageWidth), static_cast<double>(config.imageHeight)};
    // The path is worked out here on the calling thread, so the picture goes to the folder of the
    // user who sent it even if the queue runs later. The picture, the full flag and the settings
    // are captured by value for the same reason.
    tavi::pictureQueue().async([picture = image->originalImage, full = image->isFull(), box,
                                quality = config.imageQuality, path = keptImagePath(*message), message, image,
                                pushContent, pushData, progress, success, error]() mutable {
      auto kept = ZCUtilities::compressedImage(picture, kSavedImageQuality);
      // A full-size picture reuses the bytes of the kept copy and is encoded once. Otherwise a
      // second JPEG is made, scaled to the configured box with the configured quality.
      auto upload = full ? kept : ZCUtilities::compressedImageAndScalingSizePercent(picture, box, quality);
      writeKeptImage(path, kept);
      tavi::dispatchMain([message = std::move(message), image = std::move(image), path = std::move(path),
                          upload = std::move(upload), pushContent = std::move(pushContent),
                          pushData = std::move(pushData), progress = std::move(progress), success = std::move(success),
                          error = std::move(error)]() mutable {
        // Must precede the upload: the upload's success handler reads imageUrl as the local path
        // before it puts the remote URL there.
        nameKeptImage(*message, *image, path);
        ZCIMClient::sharedZCIMClient().uploadMessageMedia(message, 1, std::move(upload), "", pushContent, pushData,
                                                          std::move(progress), std::move(success), std::move(error));
      });
    });
  } else if (auto file = std::dynamic_pointer_cast<ZCFileMessage>(content)) {
    // The file is read whole into memory on the calling thread. Media type 4 stands for files and
    // 1 for pictures.
    uploadMessageMedia(message, 4, tavi::readFile(file->localPath().value_or("")), file->name.value_or(""),
                       pushContent, pushData, std::move(progress), std::move(success), std::move(error));
  } else {
    ZCLog("error this is not a media message!!!", 6);
    return nullptr;
  }
  std::shared_ptr<ZCWatchKitStatusDelegate> watch;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied under the lock and called after it, so the delegate can call back into the client.
    watch = watchKitStatusDelegate_;
  }
  // Tells the watch delegate that the message is stored and on its way; a picture may still be
  // encoding at this point.
  if (watch) watch->notifyWatchKitSendMessage(message);
  return message;
}

void ZCIMClient::uploadMessageMedia(const std::shared_ptr<ZCMessage>& message, uint64_t mediaType,
                                    std::optional<std::string> data, const std::string& fileName,
                                    const std::optional<std::string>& pushContent,
                                    const std::optional<std::string>& pushData, MediaProgress progress,
                                    SendSuccess success, SendError error) {
  // Shared failure path of the upload: the status changes before the caller is told, so a callback
  // that looks at the message already sees it as failed.
  auto fail = [message, error](int32_t code) {
    markSendFailed(*message);
    if (error) error(code, message->messageId);
  };
  uploadWithMediaType(
      mediaType, std::move(data), fileName,
      [message, progress](uint64_t percent) {
        if (progress) progress(static_cast<int32_t>(percent), message->messageId);
      },
      [message, pushContent, pushData, success, error](const std::string& url) {
        std::optional<std::string> object;
        if (auto image = std::dynamic_pointer_cast<ZCImageMessage>(message->content)) {
          // The local path is saved before the URL replaces it, because sendSavedMessage gets it
          // as a separate argument. The stored row of a picture is not rewritten here and still
          // names the local copy.
          object = image->imageUrl();
          image->setImageUrl(url);
        } else if (auto file = std::dynamic_pointer_cast<ZCFileMessage>(message->content)) {
          file->fileUrl = url;
          // For a file the row is rewritten with the remote URL before publishing, and object
          // stays empty.
          storeContent(message->messageId, file, "ZC:FileMsg");
        }
        // Continues with the message inserted earlier instead of creating another, and passes on
        // the caller's success and error for the publishing step.
        ZCIMClient::sharedZCIMClient().sendSavedMessage(message, object, pushContent, pushData, success, error);
      },
      fail);
}

std::shared_ptr<ZCMessage> ZCIMClient::sendImageMessage(uint64_t type, const std::string& targetId,
                                                        const std::shared_ptr<ZCMessageContent>& content,
                                                        const std::optional<std::string>& pushContent,
                                                        MediaProgress progress, SendSuccess success, SendError error) {
  // Push data is passed as an empty string here, not as nullopt.
  return sendMediaMessage(type, targetId, content, pushContent, std::string(), std::move(progress), std::move(success),
                          std::move(error));
}

std::shared_ptr<ZCMessage> ZCIMClient::sendImageMessage(uint64_t type, const std::string& targetId,
                                                        const std::shared_ptr<ZCMessageContent>& content,
                                                        const std::optional<std::string>& pushContent,
                                                        const std::optional<std::string>& pushData,
                                                        MediaProgress progress, SendSuccess success, SendError error) {
  // Only forwards; sendMediaMessage decides by content type, so a file passed in here is sent as a
  // file.
  return sendMediaMessage(type, targetId, content, pushContent, pushData, std::move(progress), std::move(success),
                          std::move(error));
}

namespace {

// The three callbacks of an application upload: progress through, publish with the URL, or fail at 20.
template <class Holder>
std::shared_ptr<Holder> makeHolder(const std::shared_ptr<ZCMessage>& message, bool imagesOnly,
                                   const std::optional<std::string>& pushContent,
                                   const std::optional<std::string>& pushData, ZCIMClient::MediaProgress progress,
                                   ZCIMClient::SendSuccess success, ZCIMClient::SendError error) {
  // The callbacks share ownership of the message, so it stays alive for as long as the application
  // holds the listener, however long its upload takes.
  return std::make_shared<Holder>(
      message,
      [message, progress](int32_t percent) {
        if (progress) progress(percent, message->messageId);
      },
      [message, imagesOnly, pushContent, pushData, success, error](const std::string& url) {
        std::optional<std::string> object;
        if (auto image = std::dynamic_pointer_cast<ZCImageMessage>(message->content)) {
          // The old value, the path of the kept copy, is taken before the URL overwrites it and
          // travels along as object.
          object = image->imageUrl();
          image->setImageUrl(url);
        } else if (auto file = std::dynamic_pointer_cast<ZCFileMessage>(message->content); file && !imagesOnly) {
          // Reached only when imagesOnly is false; a listener made for pictures leaves file
          // content untouched. The local path is passed on as object, while the message itself
          // receives the URL.
          object = file->localPath();
          file->fileUrl = url;
        }
        ZCIMClient::sharedZCIMClient().sendSavedMessage(message, object, pushContent, pushData, success, error);
      },
      [message, error](int32_t code) {
        markSendFailed(*message);
        if (error) error(code, message->messageId);
      });
}

}  // namespace

std::shared_ptr<ZCMessage> ZCIMClient::sendMediaMessage(uint64_t type, const std::string& targetId,
                                                        const std::shared_ptr<ZCMessageContent>& content,
                                                        const std::optional<std::string>& pushContent,
                                                        const std::optional<std::string>& pushData,
                                                        UploadPrepare uploadPrepare, MediaProgress progress,
                                                        SendSuccess success, SendError error) {
  // Checked before the insert, because without this function no upload would ever start and the
  // row would stay at "sending".
  if (!uploadPrepare) return nullptr;
  auto message = insertOutgoingMessage(type, targetId, SentStatus_SENDING, content);
  if (!message) return nullptr;
  // The picture is written and named before the application is asked to upload, so the listener's
  // success handler finds the local path in imageUrl.
  if (std::dynamic_pointer_cast<ZCImageMessage>(content)) saveImageMessageToFile(message);
  // From here the application is in charge: the message leaves "sending" only through the success
  // or error callback of this listener, so one of the two has to be called.
  uploadPrepare(makeHolder<ZCUploadMediaStatusListener>(message, false, pushContent, pushData, std::move(progress),
                                                        std::move(success), std::move(error)));
  return message;
}

std::shared_ptr<ZCMessage> ZCIMClient::sendImageMessage(uint64_t type, const std::string& targetId,
                                                        const std::shared_ptr<ZCMessageContent>& content,
                                                        const std::optional<std::string>& pushContent,
                                                        const std::optional<std::string>& pushData,
                                                        ImageUploadPrepare uploadPrepare, MediaProgress progress,
                                                        SendSuccess success, SendError error) {
  // Content other than a picture is refused before anything is stored. A null result is the only
  // sign, as error is not called.
  if (!uploadPrepare || !std::dynamic_pointer_cast<ZCImageMessage>(content)) return nullptr;
  auto message = insertOutgoingMessage(type, targetId, SentStatus_SENDING, content);
  if (!message) return nullptr;
  saveImageMessageToFile(message);
  // Passing true restricts the listener to pictures; apart from that it behaves like the one for
  // general media.
  uploadPrepare(makeHolder<ZCUploadImageStatusListener>(message, true, pushContent, pushData, std::move(progress),
                                                        std::move(success), std::move(error)));
  return message;
}

// ---- Downloads ----

void ZCIMClient::downloadMediaMessage(int64_t messageId, std::function<void(int32_t)> progress,
                                      std::function<void(const std::string&)> success,
                                      std::function<void(int32_t)> error, Callback cancel) {
  auto message = getMessage(messageId);
  if (!message) {
    ZCLog(tavi::format("Error, no message for messageId: %zd.", static_cast<long>(messageId)), 6);
    if (error) error(kBadArgument);
    return;
  }
  std::string url;
  std::string path;
  auto file = std::dynamic_pointer_cast<ZCFileMessage>(message->content);
  auto image = std::dynamic_pointer_cast<ZCImageMessage>(message->content);
  if (file) {
    std::string local = file->localPath().value_or("");
    // A file already on disk is answered straight away without a download. A recorded path whose
    // file has since gone falls through and is fetched again.
    if (!local.empty() && ZCFileUtility::isFileExist(local)) {
      if (success) success(local);
      return;
    }
    url = file->fileUrl.value_or("");
    path = tavi::joinPath(fileStoragePath(), file->name.value_or(""));
  } else if (image) {
    url = image->imageUrl().value_or("");
    // The path is derived from the URL's key, the conversation and media type 1, so the same
    // picture in the same conversation leads to the same file and an earlier download is found by
    // the check below.
    path = ZCFileUtility::getFileName(ZCFileUtility::getFileKey(url), message->conversationType, 1, message->targetId);
    if (ZCFileUtility::isFileExist(path)) {
      if (success) success(path);
      return;
    }
  } else {
    ZCLog("Error, not media message.", 6);
    if (error) error(kBadArgument);
    return;
  }

  // Captures the client itself, which must outlive the download. It takes mutex_, so it may not be
  // called with that lock held.
  auto forget = [this, messageId] {
    std::lock_guard<std::mutex> lock(mutex_);
    downloadDict_.erase(messageId);
  };
  auto download = ZCDownload::initWithRequestUrl(
      url, path, std::move(progress),
      [messageId, file, success, forget](const std::string& written) {
        if (file) {
          // The new path is recorded and stored, so the next request for this message finds the
          // file at once.
          file->setLocalPath(written);
          storeContent(messageId, file, "ZC:FileMsg");
        }
        if (success) success(written);
        // Removed after the success callback, so during that callback the download still counts as
        // running. On cancelling, the order is the reverse.
        forget();
      },
      [error, forget](int32_t code) {
        if (error) error(code);
        forget();
      },
      // A cancelled download is forgotten too, so the table holds only running ones.
      [cancel, forget] {
        forget();
        if (cancel) cancel();
      },
      nullptr);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Registered before the start: a download that finished immediately would otherwise be
    // forgotten first and then entered, leaving an entry that nothing removes.
    downloadDict_[messageId] = download;
  }
  // Started after the lock is released, since the download's callbacks take it through forget.
  download->start();
}

bool ZCIMClient::cancelDownloadMediaMessage(int64_t messageId) {
  std::shared_ptr<ZCDownload> download;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = downloadDict_.find(messageId);
    if (it == downloadDict_.end()) return false;
    // The copy keeps the download alive while its cancel handler removes the entry from the table.
    // The lock is dropped before cancelling because that handler takes it again.
    download = it->second;
  }
  // The entry is not erased here; that is left to the cancel handler given to the download. True
  // means a download was found and asked to stop.
  download->cancel();
  return true;
}

size_t ZCIMClient::runningDownloadCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return downloadDict_.size();
}

void ZCIMClient::downloadMediaFile(uint64_t type, const std::string& targetId, uint64_t mediaType,
                                   const std::string& mediaUrl, std::function<void(int32_t)> progress,
                                   std::function<void(const std::string&)> success,
                                   std::function<void(int32_t)> error) {
  // Media types other than 1, 3 and 4 return without calling any callback.
  if (mediaType != 1 && mediaType != 3 && mediaType != 4) return;
  std::string path = ZCFileUtility::getFileName(ZCFileUtility::getFileKey(mediaUrl), type, mediaType, targetId);
  // A file already at the derived path is taken as the finished result, and nothing is requested.
  if (ZCFileUtility::isFileExist(path)) {
    if (success) success(path);
    return;
  }
  // Not entered in downloadDict_, as there is no message id to file it under. It cannot be stopped
  // through cancelDownloadMediaMessage and is not part of runningDownloadCount.
  ZCDownload::initWithRequestUrl(mediaUrl, path, std::move(progress), std::move(success), std::move(error), [] {},
                                 [] {})
      ->start();
}
