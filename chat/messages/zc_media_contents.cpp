/*
 * Builds, sends, receives and archives the text, image, voice, location, file and link card
 * contents. Each has a factory that fills it from local input, an encode() and decodeWithData()
 * pair for the JSON payload, and, except for the link card, a coder pair for a separate archive
 * whose keys and picture format differ from the payload. Received pictures and sound of image and
 * voice messages stay as Base64 text until an accessor asks for them, so forwarding an unopened
 * message needs no conversion. Decoding returns early on absent or unparsable data and leaves the
 * fields as they were.
 */
#include "chat/messages/zc_media_contents.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "chat/client/util/zc_amr_data_converter.h"
#include "chat/client/util/zc_local_configuration.h"
#include "chat/client/util/zc_logger.h"
#include "chat/client/util/zc_utilities.h"
#include "chat/messages/zc_payload_split.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/files.h"
#include "platform/foundation/json.h"
#include "platform/foundation/text.h"

using json = nlohmann::ordered_json;

namespace {

// Leaves the key out for an unset value, but writes an empty string as "", so the two stay
// distinguishable for the reader.
void putIfSet(json& payload, const char* key, const std::optional<std::string>& value) {
  if (value) payload[key] = *value;
}

// Gives "" both for a null image and for a failed JPEG conversion, so callers can write the result
// without a check.
std::string jpegBase64(const CGImage& image, double quality) {
  if (image.isNull()) return "";
  auto jpeg = image.jpegData(quality);
  return jpeg ? ZCUtilities::base64EncodedStringFrom(*jpeg) : "";
}

// Treats a missing key and a value that is no string alike, as unset.
std::optional<std::string> archivedString(const json& archive, const char* key) {
  const json* value = tavi::jsonFind(archive, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// PNG is lossless, so archiving and restoring repeatedly does not wear the picture down as JPEG
// would. A null image writes no key, which restoreImage turns back into a null image.
void archiveImage(json& archive, const char* key, const CGImage& image) {
  if (image.isNull()) return;
  if (auto png = image.pngData()) archive[key] = ZCUtilities::base64EncodedStringFrom(*png);
}

// Each failure on the way, be it a missing key, bad Base64 or bytes that are no picture, ends in a
// null image.
CGImage restoreImage(const json& archive, const char* key) {
  auto bytes = ZCUtilities::dataWithBase64EncodedString(archivedString(archive, key));
  if (!bytes) return CGImage();
  return CGImage::imageWithData(*bytes).value_or(CGImage());
}

// Writes the corrected path back through the reference, so later readers of the member, the
// archive included, see it too. Paths that are not local pass through unchanged.
std::optional<std::string> correctedPath(std::optional<std::string>& stored) {
  if (stored && ZCUtilities::isLocalPath(*stored)) stored = ZCUtilities::getCorrectedFilePath(*stored);
  return stored;
}

}  // namespace

// ---- Text ----

ZC_DEFINE_CONTENT_CLASS(ZCTextMessage, "ZC:TxtMsg", 3)

std::shared_ptr<ZCTextMessage> ZCTextMessage::messageWithContent(std::string text) {
  auto message = std::make_shared<ZCTextMessage>();
  message->content = std::move(text);
  return message;
}

std::optional<std::string> ZCTextMessage::encode() {
  json payload = json::object();
  // Written even when unset, as "", so the key is present in any payload.
  payload["content"] = content.value_or("");
  putIfSet(payload, "extra", extra);
  encodeMentionedInfo(payload);
  encodeUserInfo(payload);
  return tavi::jsonString(payload);
}

void ZCTextMessage::decodeWithData(const std::optional<std::string>& data) {
  if (!data) return;
  auto parsed = parseObject(*data);
  if (!parsed) return;
  auto dict = ZCDictionary::initWithDictionary(*parsed);
  // Content and extra are assigned even if their keys are absent, so values from an earlier
  // decoding do not linger; mentions and user are touched only when present.
  content = dict->stringObjectForKey("content");
  extra = dict->stringObjectForKey("extra");
  if (const json* v = dict->objectForKey("mentionedInfo")) decodeMentionedInfo(*v);
  if (const json* v = dict->objectForKey("user")) decodeUserInfo(*v);
}

void ZCTextMessage::encodeWithCoder(json& archive) const {
  putIfSet(archive, "content", content);
  putIfSet(archive, "extra", extra);
}

void ZCTextMessage::initWithCoder(const json& archive) {
  content = archivedString(archive, "content");
  extra = archivedString(archive, "extra");
}

// ---- Image ----

ZC_DEFINE_CONTENT_CLASS(ZCImageMessage, "ZC:ImgMsg", 3)

std::shared_ptr<ZCImageMessage> ZCImageMessage::messageWithImage(const CGImage& image) {
  // Keeps the full image as passed and derives a thumbnail bounded by the configured width and
  // height; encode() sends the thumbnail, never originalImage.
  auto message = std::make_shared<ZCImageMessage>();
  const auto& config = ZCLocalConfiguration::sharedInstance();
  message->originalImage = image;
  message->thumbnail_ = ZCUtilities::generateThumbnail(
      image, CGSize{static_cast<CGFloat>(config.thumbnailWidth), static_cast<CGFloat>(config.thumbnailHeight)});
  return message;
}

std::shared_ptr<ZCImageMessage> ZCImageMessage::messageWithImageURI(const std::optional<std::string>& path) {
  CGImage image;
  // A file that cannot be read gives a null image, yet the message is still created and keeps the
  // path.
  if (path) image = CGImage::imageWithContentsOfFile(*path).value_or(CGImage());
  auto message = messageWithImage(image);
  // An absent path is stored as "", not left unset, so encode() writes an "imageUri" key either
  // way.
  message->imageUrl_ = path.value_or("");
  return message;
}

// Decodes the received Base64 text on first use and keeps the picture, so the reference stays
// valid as long as the message and its thumbnail do. If the text cannot be decoded the thumbnail
// stays null and the next call tries again.
const CGImage& ZCImageMessage::thumbnailImage() {
  if (thumbnail_.isNull()) {
    if (thumbnailBase64String) {
      auto bytes = ZCUtilities::dataWithBase64EncodedString(thumbnailBase64String);
      if (bytes) thumbnail_ = CGImage::imageWithData(*bytes).value_or(CGImage());
    } else {
      ZCLog(">>>>>>>> Error!!!!!!!! thumbnail is missing...", 4);
    }
  }
  return thumbnail_;
}

std::optional<std::string> ZCImageMessage::imageUrl() { return correctedPath(imageUrl_); }

// The thumbnail travels as Base64 JPEG under "content". The rest of the object is written first,
// with an empty "content" that is then filled in the finished text.
std::optional<std::string> ZCImageMessage::encode() {
  json payload = json::object();
  payload["content"] = "";  // first, so the thumbnail can be put in after the rest is encoded
  std::string base64;
  // Holds only while the received thumbnail has not been opened. After thumbnailImage() has
  // decoded it, the picture is compressed again with the configured quality.
  if (thumbnail_.isNull() && thumbnailBase64String) {
    // A received picture sent on: its thumbnail is already encoded.
    base64 = *thumbnailBase64String;
  } else {
    base64 = jpegBase64(thumbnail_, ZCLocalConfiguration::sharedInstance().thumbnailQuality);
  }
  ZCLog(tavi::format("thumbnailBase64String = %ld", static_cast<long>(base64.size())), 2);
  putIfSet(payload, "imageUri", imageUrl());
  putIfSet(payload, "extra", extra);
  // Written only when true; a reader takes absence as false.
  if (full) payload["full"] = true;
  encodeUserInfo(payload);
  encodeMentionedInfo(payload);
  // Encoding the Base64 text through the general writer went character by character.
  std::string text = tavi::jsonString(payload);
  // Turns {"content":"","extra":"x"} into the same text with the Base64 between the empty quotes.
  // If it reports failure, the value is set in the object and everything is written the slower
  // way.
  if (zc_payload::fillFirstText(text, "content", base64)) return text;
  payload["content"] = std::move(base64);
  return tavi::jsonString(payload);
}

void ZCImageMessage::decodeWithData(const std::optional<std::string>& data) {
  if (!data) return;
  // The thumbnail's Base64 text is most of the payload: taken out first, the reader parses the rest.
  std::string rest, thumbnail;
  // On success rest is the payload to parse and thumbnail the text taken out; otherwise the whole
  // data is parsed and "content" read like any other key.
  const bool split = zc_payload::splitTopLevelText(*data, "content", rest, thumbnail);
  auto parsed = parseObject(split ? rest : *data);
  if (!parsed) {
    ZCLog("ERROR: ZCImageMessage JSON is nil!!", 6);
    return;
  }
  auto dict = ZCDictionary::initWithDictionary(*parsed);
  imageUrl_ = dict->stringObjectForKey("imageUri");
  extra = dict->stringObjectForKey("extra");
  // Either reading may turn the flag on, so a number whose integer reading is 0 but whose double
  // reading is not still counts as full.
  full = dict->int64ForKey("full") != 0 || dict->doubleForKey("full") != 0;
  if (const json* v = dict->objectForKey("user")) decodeUserInfo(*v);
  if (const json* v = dict->objectForKey("mentionedInfo")) decodeMentionedInfo(*v);
  // Only the text is kept here; turning it into a picture waits for thumbnailImage(). The move is
  // fine because thumbnail is not used afterwards.
  thumbnailBase64String = split ? std::optional<std::string>(std::move(thumbnail)) : dict->stringObjectForKey("content");
}

// Saves imageUrl_ as it stands: the method is const, and imageUrl() may rewrite the member while
// correcting the path.
void ZCImageMessage::encodeWithCoder(json& archive) const {
  putIfSet(archive, "extra", extra);
  archiveImage(archive, "thumbnailImage", thumbnail_);
  putIfSet(archive, "imageUrl", imageUrl_);
  archiveImage(archive, "originalImage", originalImage);
}

// Assigns all four fields, so a missing key clears the text or image that was there before.
void ZCImageMessage::initWithCoder(const json& archive) {
  extra = archivedString(archive, "extra");
  thumbnail_ = restoreImage(archive, "thumbnailImage");
  imageUrl_ = archivedString(archive, "imageUrl");
  originalImage = restoreImage(archive, "originalImage");
}

// ---- Voice ----

ZC_DEFINE_CONTENT_CLASS(ZCVoiceMessage, "ZC:VcMsg", 3)

std::shared_ptr<ZCVoiceMessage> ZCVoiceMessage::messageWithAudio(std::string wavAudioData, int64_t duration) {
  // Takes over the WAV bytes by move and trusts the given duration; it is not checked against the
  // sound.
  auto message = std::make_shared<ZCVoiceMessage>();
  message->wav_ = std::move(wavAudioData);
  message->duration = duration;
  return message;
}

// Converts received AMR to WAV on first use. The Base64 text is then dropped, so the sound is not
// held twice and later calls return the stored WAV. Text that is no valid Base64 is kept and wav_
// stays unset.
const std::optional<std::string>& ZCVoiceMessage::wavAudioData() {
  if (!wav_ && amrBase64Content) {
    auto amr = ZCUtilities::dataWithBase64EncodedString(amrBase64Content);
    if (amr) {
      wav_ = ZCAMRDataConverter::sharedAMRDataConverter().decodeAMRToWAVE(amr);
      amrBase64Content.reset();
    }
  }
  return wav_;
}

std::optional<std::string> ZCVoiceMessage::encode() {
  json payload = json::object();
  std::string base64;
  // A received voice that was never opened is sent on with its text unchanged, which avoids a
  // lossy round through WAV. Otherwise the WAV is compressed to AMR; without sound, or if that
  // fails, "content" is "".
  if (!wav_ && amrBase64Content) {
    base64 = *amrBase64Content;
  } else if (wav_) {
    auto amr = ZCAMRDataConverter::sharedAMRDataConverter().encodeWAVEToAMR(wav_, 1, 16);
    if (amr) base64 = ZCUtilities::base64EncodedStringFrom(*amr);
  }
  payload["content"] = std::move(base64);
  payload["duration"] = duration;
  putIfSet(payload, "extra", extra);
  encodeMentionedInfo(payload);
  encodeUserInfo(payload);
  return tavi::jsonString(payload);
}

void ZCVoiceMessage::decodeWithData(const std::optional<std::string>& data) {
  if (!data) return;
  auto parsed = parseObject(*data);
  if (!parsed) return;
  auto dict = ZCDictionary::initWithDictionary(*parsed);
  // Keeps the AMR as text; wavAudioData() converts it when the sound is wanted.
  amrBase64Content = dict->stringObjectForKey("content");
  extra = dict->stringObjectForKey("extra");
  duration = dict->int64ForKey("duration");
  if (const json* v = dict->objectForKey("mentionedInfo")) decodeMentionedInfo(*v);
  if (const json* v = dict->objectForKey("user")) decodeUserInfo(*v);
}

void ZCVoiceMessage::encodeWithCoder(json& archive) const {
  putIfSet(archive, "extra", extra);
  archive["duration"] = duration;
  // The archive holds Base64 of the WAV bytes, whereas the payload holds AMR, so the two texts are
  // not interchangeable.
  if (wav_) archive["wavAudioData"] = ZCUtilities::base64EncodedStringFrom(*wav_);
}

void ZCVoiceMessage::initWithCoder(const json& archive) {
  extra = archivedString(archive, "extra");
  duration = tavi::integerValue(archive, "duration");
  // An archive without sound gives Base64 decoding no input, and the message is restored with its
  // duration and extra.
  wav_ = ZCUtilities::dataWithBase64EncodedString(archivedString(archive, "wavAudioData"));
}

// ---- Location ----

ZC_DEFINE_CONTENT_CLASS(ZCLocationMessage, "ZC:LBSMsg", 3)

std::shared_ptr<ZCLocationMessage> ZCLocationMessage::messageWithLocationImage(
    const CGImage& image, ZCLocationCoordinate location, const std::optional<std::string>& locationName) {
  auto message = std::make_shared<ZCLocationMessage>();
  // The picture is scaled and cropped to 816 by 480 at once, so the original size is not kept.
  message->thumbnailImage = ZCUtilities::imageByScalingAndCropSize(image, CGSize{816, 480});
  message->location = location;
  if (locationName) {
    message->locationName = locationName;
  } else {
    char text[128];
    // Without a name the coordinates serve as one, longitude first: longitude 121.5 and latitude
    // 31.2 give "121.500000 31.200000". snprintf cuts the text at the buffer's size instead of
    // writing past it.
    std::snprintf(text, sizeof text, "%lf %lf", location.longitude, location.latitude);
    message->locationName = text;
  }
  return message;
}

// Longitude comes first here as well, as in "location info (121.500000, 31.200000)".
std::string ZCLocationMessage::description() const {
  char text[128];
  std::snprintf(text, sizeof text, "location info (%f, %f)", location.longitude, location.latitude);
  return text;
}

std::optional<std::string> ZCLocationMessage::encode() {
  json payload = json::object();
  payload["longitude"] = location.longitude;
  payload["latitude"] = location.latitude;
  putIfSet(payload, "poi", locationName);
  // Compressed again at each encoding with a fixed quality of 0.3, unlike the image message, which
  // takes its quality from the configuration. Without a picture "content" is "".
  payload["content"] = jpegBase64(thumbnailImage, 0.3);
  putIfSet(payload, "extra", extra);
  encodeMentionedInfo(payload);
  encodeUserInfo(payload);
  return tavi::jsonString(payload);
}

void ZCLocationMessage::decodeWithData(const std::optional<std::string>& data) {
  if (!data) return;
  std::string error;
  // Passes a string for the parser's message so that the log line can tell why the payload was
  // refused.
  auto parsed = parseObject(*data, &error);
  if (!parsed) {
    ZCLog(tavi::format("decode error %@", error), 6);
    return;
  }
  auto dict = ZCDictionary::initWithDictionary(*parsed);
  // Absent or invalid Base64 keeps the present thumbnail; valid Base64 that is no picture replaces
  // it with a null image.
  if (auto base64 = dict->stringObjectForKey("content")) {
    if (auto bytes = ZCUtilities::dataWithBase64EncodedString(base64)) {
      thumbnailImage = CGImage::imageWithData(*bytes).value_or(CGImage());
    }
  }
  extra = dict->stringObjectForKey("extra");
  if (const json* v = dict->objectForKey("mentionedInfo")) decodeMentionedInfo(*v);
  if (const json* v = dict->objectForKey("user")) decodeUserInfo(*v);
  // Both coordinates must be there as numbers before either is taken, so a payload with one of
  // them cannot mix a new latitude with an old longitude.
  if (dict->numberObjectForKey("latitude") && dict->numberObjectForKey("longitude")) {
    location.latitude = dict->doubleForKey("latitude");
    location.longitude = dict->doubleForKey("longitude");
  }
  locationName = dict->stringObjectForKey("poi");
}

void ZCLocationMessage::encodeWithCoder(json& archive) const {
  putIfSet(archive, "extra", extra);
  // Stored as PNG, so the archived thumbnail does not suffer the strong JPEG compression used for
  // sending.
  archiveImage(archive, "thumbnailImage", thumbnailImage);
  putIfSet(archive, "locationName", locationName);
  archive["latitude"] = location.latitude;
  archive["longitude"] = location.longitude;
}

// Reads the flat "latitude" and "longitude" keys that encodeWithCoder wrote; the name is under
// "locationName" here, but under "poi" in the payload.
void ZCLocationMessage::initWithCoder(const json& archive) {
  extra = archivedString(archive, "extra");
  thumbnailImage = restoreImage(archive, "thumbnailImage");
  locationName = archivedString(archive, "locationName");
  location.latitude = tavi::doubleValue(archive, "latitude");
  location.longitude = tavi::doubleValue(archive, "longitude");
}

// ---- File ----

ZC_DEFINE_CONTENT_CLASS(ZCFileMessage, "ZC:FileMsg", 3)

std::shared_ptr<ZCFileMessage> ZCFileMessage::messageWithFile(const std::optional<std::string>& path) {
  auto message = std::make_shared<ZCFileMessage>();
  message->localPath_ = path;
  // An absent or empty path leaves type, name and size at their defaults; encode() later supplies
  // "bin" as the type.
  if (!path || path->empty()) return message;
  size_t slash = path->rfind('/');
  std::string last = slash == std::string::npos ? *path : path->substr(slash + 1);
  size_t dot = last.rfind('.');
  // Takes what follows the last dot of the last path part, not of the whole path:
  // "/a/b/report.tar.gz" gives "gz", while "/a.b/README" and "/a/notes." give "bin". A leading dot
  // counts as well, so "/a/.conf" gives "conf".
  message->type = dot == std::string::npos || dot + 1 == last.size() ? "bin" : last.substr(dot + 1);
  // Needs a slash with something after it: "/a/b/report.pdf" gives "report.pdf", while a path
  // ending in a slash sets no name.
  if (slash != std::string::npos && slash + 1 < path->size()) message->name = last;
  int64_t size = tavi::fileSize(*path);
  // Turns a negative result into 0, so the size sent is never below zero.
  message->size = size > 0 ? size : 0;
  return message;
}

std::optional<std::string> ZCFileMessage::localPath() { return correctedPath(localPath_); }

// Builds a text such as "[文件] report.pdf", the word in brackets depending on the localization.
// With no name, the brackets and a trailing space remain.
std::string ZCFileMessage::conversationDigest() const {
  std::string word = tavi::Bundle::main().localizedStringForKey("File", "文件", "ZephCloudKit");
  return tavi::format("[%@] %@", word, name.value_or(""));
}

std::optional<std::string> ZCFileMessage::encode() {
  json payload = json::object();
  // Goes through localPath() and not the member, so the path is corrected first and the correction
  // is kept in the message.
  putIfSet(payload, "localPath", localPath());
  // An empty address is left out like an unset one, whereas name and size are written in any case.
  if (fileUrl && !fileUrl->empty()) payload["fileUrl"] = *fileUrl;
  payload["name"] = name.value_or("");
  payload["size"] = size;
  // The fallback is stored in the member, so encoding changes the message and a later reader of
  // type sees "bin" too.
  if (!type || type->empty()) type = "bin";
  payload["type"] = *type;
  putIfSet(payload, "extra", extra);
  encodeUserInfo(payload);
  return tavi::jsonString(payload);
}

void ZCFileMessage::decodeWithData(const std::optional<std::string>& data) {
  if (!data) return;
  auto parsed = parseObject(*data);
  if (!parsed) return;
  auto dict = ZCDictionary::initWithDictionary(*parsed);
  // The sender's own local path is taken over as it came; correction waits until localPath() is
  // called.
  localPath_ = dict->stringObjectForKey("localPath");
  fileUrl = dict->stringObjectForKey("fileUrl");
  name = dict->stringObjectForKey("name");
  size = dict->int64ForKey("size");
  // Stays unset when the key is absent; "bin" is filled in by encode(), not here.
  type = dict->stringObjectForKey("type");
  extra = dict->stringObjectForKey("extra");
  if (const json* v = dict->objectForKey("user")) decodeUserInfo(*v);
}

// Keeps the path as stored and the extra; name, size, type and remote address are not archived, so
// restoring leaves them as they are.
void ZCFileMessage::encodeWithCoder(json& archive) const {
  putIfSet(archive, "localPath", localPath_);
  putIfSet(archive, "extra", extra);
}

void ZCFileMessage::initWithCoder(const json& archive) {
  localPath_ = archivedString(archive, "localPath");
  extra = archivedString(archive, "extra");
}

// ---- Link card ----

ZC_DEFINE_CONTENT_CLASS(ZCRichContentMessage, "ZC:ImgTextMsg", 3)

std::shared_ptr<ZCRichContentMessage> ZCRichContentMessage::messageWithTitle(
    const std::optional<std::string>& title, const std::optional<std::string>& digest,
    const std::optional<std::string>& imageURL, const std::optional<std::string>& url,
    const std::optional<std::string>& extra) {
  // Absent arguments become "", so a message built here sends all five keys. A default-constructed
  // one omits whatever was never set.
  auto message = std::make_shared<ZCRichContentMessage>();
  message->title = title.value_or("");
  message->digest = digest.value_or("");
  message->imageURL = imageURL.value_or("");
  message->url = url.value_or("");
  message->extra = extra.value_or("");
  return message;
}

std::shared_ptr<ZCRichContentMessage> ZCRichContentMessage::messageWithTitle(
    const std::optional<std::string>& title, const std::optional<std::string>& digest,
    const std::optional<std::string>& imageURL, const std::optional<std::string>& extra) {
  // Passing an explicit empty url makes five arguments, which selects the overload above and not
  // this one again.
  return messageWithTitle(title, digest, imageURL, std::string(), extra);
}

std::optional<std::string> ZCRichContentMessage::encode() {
  json payload = json::object();
  putIfSet(payload, "imageUri", imageURL);
  putIfSet(payload, "extra", extra);
  // The digest travels as "content" and the picture address as "imageUri", and decodeWithData maps
  // them back. No mentions are written for a link card.
  putIfSet(payload, "content", digest);
  putIfSet(payload, "title", title);
  putIfSet(payload, "url", url);
  encodeUserInfo(payload);
  return tavi::jsonString(payload);
}

void ZCRichContentMessage::decodeWithData(const std::optional<std::string>& data) {
  if (!data) return;
  auto parsed = parseObject(*data);
  if (!parsed) return;
  auto dict = ZCDictionary::initWithDictionary(*parsed);
  // All five fields are replaced, those with absent keys included, while the user changes only if
  // the payload has one.
  imageURL = dict->stringObjectForKey("imageUri");
  title = dict->stringObjectForKey("title");
  extra = dict->stringObjectForKey("extra");
  digest = dict->stringObjectForKey("content");
  url = dict->stringObjectForKey("url");
  if (const json* v = dict->objectForKey("user")) decodeUserInfo(*v);
}
