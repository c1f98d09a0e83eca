// The everyday contents: text, picture, voice, location, file and link card (all stored and counted,
// flag 3). Bad payloads leave every field empty. Pictures travel as a JPEG thumbnail in Base64, voice
// as Base64 AMR-NB; both are decoded on first read, not when the payload is decoded.
#pragma once

#include <optional>
#include <string>

#include "chat/messages/zc_message_content.h"
#include "platform/graphics/image.h"

// The plain text content. Both fields keep "never given" apart from "given as an empty string": an
// extra of "" is written to the payload, while an unset extra is left out of it.
class ZCTextMessage : public ZCMessageContent {
  ZC_CONTENT_CLASS()
 public:
  static std::shared_ptr<ZCTextMessage> messageWithContent(std::string content);
  [[nodiscard]] std::optional<std::string> encode() override;
  void decodeWithData(const std::optional<std::string>& data) override;
  bool respondsToConversationDigest() const override { return true; }
  // Content that was never set gives "", so the digest alone cannot tell a missing text from an
  // empty one.
  std::string conversationDigest() const override { return content.value_or(""); }
  // Copies as exactly ZCTextMessage, so a class derived from this one needs its own clone(), or
  // its added fields are cut off in the copy.
  std::shared_ptr<ZCMessageContent> clone() const override { return std::make_shared<ZCTextMessage>(*this); }
  bool supportsArchiving() const override { return true; }
  void encodeWithCoder(nlohmann::ordered_json& archive) const override;
  void initWithCoder(const nlohmann::ordered_json& archive) override;

  std::optional<std::string> content;
  std::optional<std::string> extra;
};

// The picture content, with two sources for its thumbnail: the image held in thumbnail_ and the
// text in thumbnailBase64String. The held image wins, so giving new Base64 after the thumbnail was
// read or set does not change what thumbnailImage() returns.
class ZCImageMessage : public ZCMessageContent {
  ZC_CONTENT_CLASS()
 public:
  // The thumbnail keeps the proportions of the picture: 300 by 200 becomes 240 by 160, both sides
  // multiplied by 240/300 = 0.8.
  static std::shared_ptr<ZCImageMessage> messageWithImage(const CGImage& image);
  static std::shared_ptr<ZCImageMessage> messageWithImageURI(const std::optional<std::string>& path);
  [[nodiscard]] std::optional<std::string> encode() override;
  void decodeWithData(const std::optional<std::string>& data) override;
  std::shared_ptr<ZCMessageContent> clone() const override { return std::make_shared<ZCImageMessage>(*this); }
  bool supportsArchiving() const override { return true; }
  void encodeWithCoder(nlohmann::ordered_json& archive) const override;
  void initWithCoder(const nlohmann::ordered_json& archive) override;

  // The held thumbnail, else the one decoded from thumbnailBase64String (kept), else the null image
  // and a log line.
  const CGImage& thumbnailImage();
  void setThumbnailImage(CGImage image) { thumbnail_ = std::move(image); }
  // A stored local path is moved under the current home directory when its file is gone.
  std::optional<std::string> imageUrl();
  // Keeps the value as given, web address or local path. The move under the current home is done
  // by imageUrl() on reading, so read the path through that method.
  void setImageUrl(std::optional<std::string> url) { imageUrl_ = std::move(url); }
  bool isFull() const { return full; }

  // Written to the payload when true; when false the key is left out.
  bool full = false;
  std::optional<std::string> extra;
  CGImage originalImage;
  // Stays unset when a payload has no "content"; encode() then writes "content" as an empty
  // string.
  std::optional<std::string> thumbnailBase64String;

 private:
  std::optional<std::string> imageUrl_;
  CGImage thumbnail_;
};

// Holds the sound as Base64 AMR when it arrives and as WAV once it has been read. wavAudioData()
// makes that change inside the object, so a first read needs the same locking as a write.
class ZCVoiceMessage : public ZCMessageContent {
  ZC_CONTENT_CLASS()
 public:
  // The duration is the caller's and is not measured from the sound: one second of samples given
  // with 7 is sent as 7.
  static std::shared_ptr<ZCVoiceMessage> messageWithAudio(std::string wavAudioData, int64_t duration);
  [[nodiscard]] std::optional<std::string> encode() override;
  void decodeWithData(const std::optional<std::string>& data) override;
  std::shared_ptr<ZCMessageContent> clone() const override { return std::make_shared<ZCVoiceMessage>(*this); }
  bool supportsArchiving() const override { return true; }
  void encodeWithCoder(nlohmann::ordered_json& archive) const override;
  void initWithCoder(const nlohmann::ordered_json& archive) override;

  // The WAV data; made from amrBase64Content on first read, which is then dropped.
  const std::optional<std::string>& wavAudioData();
  void setWavAudioData(std::optional<std::string> wav) { wav_ = std::move(wav); }

  int64_t duration = 0;
  std::optional<std::string> extra;
  // Empty again after the first wavAudioData(); copy it before that call if the Base64 is still
  // needed.
  std::optional<std::string> amrBase64Content;

 private:
  std::optional<std::string> wav_;
};

// Latitude comes first, so {31.2, 121.5} means latitude 31.2. The texts made from it,
// description() and the default location name, put longitude first.
struct ZCLocationCoordinate {
  double latitude = 0;
  double longitude = 0;
};

class ZCLocationMessage : public ZCMessageContent {
  ZC_CONTENT_CLASS()
 public:
  // Without a name the coordinates become the name, with six decimals and longitude first: {31.2,
  // 121.5} gives "121.500000 31.200000".
  static std::shared_ptr<ZCLocationMessage> messageWithLocationImage(const CGImage& image, ZCLocationCoordinate location,
                                                                     const std::optional<std::string>& locationName);
  [[nodiscard]] std::optional<std::string> encode() override;
  // The coordinates count as a pair: unless both are JSON numbers neither is taken, though the
  // name is still read. A latitude of "31.2" in quotes beside a longitude of 121.5 leaves a new
  // object at 0 and 0.
  void decodeWithData(const std::optional<std::string>& data) override;
  std::shared_ptr<ZCMessageContent> clone() const override { return std::make_shared<ZCLocationMessage>(*this); }
  bool supportsArchiving() const override { return true; }
  void encodeWithCoder(nlohmann::ordered_json& archive) const override;
  void initWithCoder(const nlohmann::ordered_json& archive) override;
  // "location info (%f, %f)", longitude first.
  std::string description() const;

  ZCLocationCoordinate location;
  std::optional<std::string> locationName;
  CGImage thumbnailImage;
  std::optional<std::string> extra;
};

class ZCFileMessage : public ZCMessageContent {
  ZC_CONTENT_CLASS()
 public:
  // The type is the extension of the path, or "bin" when it has none. "/nowhere/a.pdf" still gives
  // type "pdf", with size 0 because no such file exists; a bare "a.pdf" without a directory leaves
  // the name unset.
  static std::shared_ptr<ZCFileMessage> messageWithFile(const std::optional<std::string>& path);
  // Changes the object as well as reading it: an empty type is replaced by "bin" in the field
  // itself. An empty fileUrl is left out of the payload.
  [[nodiscard]] std::optional<std::string> encode() override;
  void decodeWithData(const std::optional<std::string>& data) override;
  bool respondsToConversationDigest() const override { return true; }
  // "[文件] name" (the word from the "ZephCloudKit" string table when it has one).
  std::string conversationDigest() const override;
  std::shared_ptr<ZCMessageContent> clone() const override { return std::make_shared<ZCFileMessage>(*this); }
  bool supportsArchiving() const override { return true; }
  void encodeWithCoder(nlohmann::ordered_json& archive) const override;
  void initWithCoder(const nlohmann::ordered_json& archive) override;

  // A stored local path is moved under the current home directory when its file is gone.
  std::optional<std::string> localPath();
  void setLocalPath(std::optional<std::string> path) { localPath_ = std::move(path); }

  std::optional<std::string> name;
  int64_t size = 0;
  std::optional<std::string> type;
  std::optional<std::string> fileUrl;
  std::optional<std::string> extra;

 private:
  std::optional<std::string> localPath_;
};

class ZCRichContentMessage : public ZCMessageContent {
  ZC_CONTENT_CLASS()
 public:
  static std::shared_ptr<ZCRichContentMessage> messageWithTitle(const std::optional<std::string>& title,
                                                                const std::optional<std::string>& digest,
                                                                const std::optional<std::string>& imageURL,
                                                                const std::optional<std::string>& url,
                                                                const std::optional<std::string>& extra);
  // The fourth argument here is extra, whereas in the five-argument form it is url. Both are the
  // same type, so adding or dropping an argument at a call compiles and silently changes what the
  // fourth one means.
  static std::shared_ptr<ZCRichContentMessage> messageWithTitle(const std::optional<std::string>& title,
                                                                const std::optional<std::string>& digest,
                                                                const std::optional<std::string>& imageURL,
                                                                const std::optional<std::string>& extra);
  [[nodiscard]] std::optional<std::string> encode() override;
  void decodeWithData(const std::optional<std::string>& data) override;
  std::shared_ptr<ZCMessageContent> clone() const override { return std::make_shared<ZCRichContentMessage>(*this); }

  std::optional<std::string> title;
  // Travels under the payload key "content", not "digest".
  std::optional<std::string> digest;
  // Travels under the payload key "imageUri".
  std::optional<std::string> imageURL;
  std::optional<std::string> url;
  std::optional<std::string> extra;
};

// One article of a public-service message; not a content.
struct ZCRichContentItem {
  static ZCRichContentItem messageWithTitle(std::optional<std::string> title, std::optional<std::string> digest,
                                            std::optional<std::string> imageURL, std::optional<std::string> url,
                                            std::optional<std::string> extra) {
    // The braces fill the fields by position and all five have the same type, so reordering the
    // fields below without changing this line would compile and swap their values.
    return ZCRichContentItem{std::move(title), std::move(digest), std::move(imageURL), std::move(url), std::move(extra)};
  }
  std::optional<std::string> title;
  std::optional<std::string> digest;
  std::optional<std::string> imageURL;
  std::optional<std::string> url;
  std::optional<std::string> extra;
};
