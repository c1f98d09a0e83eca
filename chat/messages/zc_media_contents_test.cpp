/*
 * Checks the payloads of the six media contents from both sides: what encode() writes for given
 * fields, and what decodeWithData() leaves in the fields for good, partial and malformed input.
 * Pictures and sound are made in memory by small helpers and sent through a full encode and
 * decode, so the delayed thumbnail and WAV conversions run too. The tests that touch paths replace
 * the home directory first, because the expected results are built from it.
 */
#include "chat/messages/zc_media_contents.h"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "chat/client/util/zc_utilities.h"
#include "chat/messages/zc_json_testing.h"
#include "chat/messages/zc_user_models.h"
#include "platform/foundation/files.h"

using zctest::PayloadIs;

namespace {

// One array element per pixel, all of the same value, so the tests can rely on the size of the
// picture but not on its details.
CGImage picture(int width, int height) {
  CGImage image(width, height);
  for (int i = 0; i < width * height; ++i) image.data()[i] = 0xFF336699u;
  return image;
}

// A 440 Hz sine sampled 8000 times a second, as bare 16-bit samples without a WAV header. Each
// sample takes two bytes, so pcm(8000) is one second and 16000 bytes.
std::string pcm(int samples) {
  std::string out;
  for (int i = 0; i < samples; ++i) {
    auto s = static_cast<int16_t>(8000 * std::sin(i * 2 * M_PI * 440 / 8000.0));
    // Low byte first, on any machine, because the bytes are split by shifting and not copied from
    // memory.
    out.push_back(static_cast<char>(s & 0xFF));
    out.push_back(static_cast<char>((s >> 8) & 0xFF));
  }
  return out;
}

// An empty payload or invalid JSON throws here, which fails the test that called it.
nlohmann::json parsed(const std::optional<std::string>& payload) { return nlohmann::json::parse(payload.value()); }

}  // namespace

TEST(ZCMediaContentsTest, ObjectNamesAndFlags) {
  // These names are also what archives store and look classes up by, so a changed name stops older
  // archives from finding their class.
  EXPECT_EQ(ZCTextMessage::getObjectName(), "ZC:TxtMsg");
  EXPECT_EQ(ZCImageMessage::getObjectName(), "ZC:ImgMsg");
  EXPECT_EQ(ZCVoiceMessage::getObjectName(), "ZC:VcMsg");
  EXPECT_EQ(ZCLocationMessage::getObjectName(), "ZC:LBSMsg");
  EXPECT_EQ(ZCFileMessage::getObjectName(), "ZC:FileMsg");
  EXPECT_EQ(ZCRichContentMessage::getObjectName(), "ZC:ImgTextMsg");
  for (uint32_t flag : {ZCTextMessage::persistentFlag(), ZCImageMessage::persistentFlag(),
                        ZCVoiceMessage::persistentFlag(), ZCLocationMessage::persistentFlag(),
                        ZCFileMessage::persistentFlag(), ZCRichContentMessage::persistentFlag()}) {
    EXPECT_EQ(flag, 3u);
  }
}

TEST(ZCMediaContentsTest, TextPayloads) {
  auto text = ZCTextMessage::messageWithContent("你好");
  EXPECT_TRUE(PayloadIs(text->encode(), R"({"content":"你好"})"));
  // An empty extra is still a given one, so its key must appear; the encode above shows that an
  // unset one leaves no key.
  text->extra = "";
  EXPECT_TRUE(PayloadIs(text->encode(), R"({"content":"你好","extra":""})"));
  EXPECT_EQ(text->conversationDigest(), "你好");

  ZCTextMessage decoded;
  // The two fields treat a wrong type differently: an object under "content" is kept as its JSON
  // text, a number under "extra" is dropped.
  decoded.decodeWithData(R"({"content":{"a":1},"extra":5})");
  EXPECT_EQ(decoded.content, R"({"a":1})");
  EXPECT_FALSE(decoded.extra);
}

TEST(ZCMediaContentsTest, BadPayloadsLeaveEveryFieldEmpty) {
  // The first is not JSON at all; the others are valid JSON but not objects, which must be refused
  // just the same.
  for (const char* payload : {"not json", "[1,2]", "\"text\"", "12"}) {
    SCOPED_TRACE(payload);
    ZCTextMessage text;
    text.decodeWithData(payload);
    EXPECT_FALSE(text.content);
    EXPECT_FALSE(text.rawJSONData);
    ZCImageMessage image;
    image.decodeWithData(payload);
    EXPECT_FALSE(image.thumbnailBase64String);
    ZCVoiceMessage voice;
    voice.decodeWithData(payload);
    EXPECT_FALSE(voice.amrBase64Content);
    ZCLocationMessage location;
    location.decodeWithData(payload);
    EXPECT_FALSE(location.locationName);
    ZCFileMessage file;
    file.decodeWithData(payload);
    EXPECT_FALSE(file.name);
    ZCRichContentMessage card;
    card.decodeWithData(payload);
    EXPECT_FALSE(card.title);
  }
  ZCTextMessage none;
  none.decodeWithData(std::nullopt);
  EXPECT_FALSE(none.content);
}

TEST(ZCMediaContentsTest, ImageThumbnailAndFlags) {
  auto image = ZCImageMessage::messageWithImage(picture(300, 200));
  // 240/300 = 0.8, and 200 * 0.8 = 160.
  EXPECT_EQ(image->thumbnailImage().pixelWidth(), 240);
  EXPECT_EQ(image->thumbnailImage().pixelHeight(), 160);
  auto payload = parsed(image->encode());
  EXPECT_FALSE(payload.contains("imageUri"));
  EXPECT_FALSE(payload.contains("full"));
  auto jpeg = ZCUtilities::dataWithBase64EncodedString(payload["content"].get<std::string>());
  ASSERT_TRUE(jpeg);
  // JPEG data starts with FF D8. The cast matters where char is signed: there a plain 0xFF byte
  // would compare as -1.
  EXPECT_EQ(static_cast<unsigned char>((*jpeg)[0]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>((*jpeg)[1]), 0xD8);

  image->full = true;
  image->setImageUrl("http://h/a.jpg");
  payload = parsed(image->encode());
  EXPECT_EQ(payload["full"], true);
  EXPECT_EQ(payload["imageUri"], "http://h/a.jpg");

  ZCImageMessage decoded;
  decoded.decodeWithData(payload.dump());
  EXPECT_TRUE(decoded.isFull());
  EXPECT_EQ(decoded.imageUrl(), "http://h/a.jpg");
  EXPECT_EQ(decoded.thumbnailImage().pixelWidth(), 240);

  ZCImageMessage bare;
  // With no "content" the thumbnail text stays unset and the image is null, yet encoding again
  // writes the key as an empty string.
  bare.decodeWithData(R"({"imageUri":"x"})");
  EXPECT_FALSE(bare.thumbnailBase64String);
  EXPECT_TRUE(bare.thumbnailImage().isNull());
  EXPECT_TRUE(PayloadIs(bare.encode(), R"({"content":"","imageUri":"x"})"));
}

TEST(ZCMediaContentsTest, StoredPathsMoveUnderTheCurrentHome) {
  tavi::ScopedTemporaryHome home;
  ZCImageMessage image;
  // The part from "Documents" on is kept and put under the new home.
  image.setImageUrl("/old/home/Documents/a.jpg");
  EXPECT_EQ(image.imageUrl(), tavi::joinPath(tavi::homeDirectory(), "Documents/a.jpg"));
  ZCFileMessage file;
  // This path contains both Library and Documents; the cut must fall at Library, or the
  // "Library/x" part would be lost.
  file.setLocalPath("/old/Library/x/Documents/b.pdf");
  EXPECT_EQ(file.localPath(), tavi::joinPath(tavi::homeDirectory(), "Library/x/Documents/b.pdf"));
}

TEST(ZCMediaContentsTest, VoiceRoundTrip) {
  std::string wav = "RIFF";
  // One second of sound with a duration of 7, so a duration worked out from the samples would be
  // noticed.
  auto voice = ZCVoiceMessage::messageWithAudio(pcm(8000), 7);
  auto payload = parsed(voice->encode());
  // The type is checked apart from the value because the JSON library treats 7.0 and 7 as equal.
  EXPECT_TRUE(payload["duration"].is_number_integer());
  EXPECT_EQ(payload["duration"], 7);
  ZCVoiceMessage received;
  received.decodeWithData(payload.dump());
  EXPECT_EQ(received.duration, 7);
  const auto& audio = received.wavAudioData();
  ASSERT_TRUE(audio);
  EXPECT_EQ(audio->substr(0, 4), "RIFF");
  // One second is 50 AMR frames of 20 ms, each 160 samples or 320 bytes: 16000 bytes, and 48 more
  // make 16048.
  EXPECT_EQ(audio->size(), 48u + 50 * 320);
  // Must follow the wavAudioData() call above, which is what drops the Base64.
  EXPECT_FALSE(received.amrBase64Content);

  ZCVoiceMessage empty;
  EXPECT_TRUE(PayloadIs(empty.encode(), R"({"content":"","duration":0})"));
}

TEST(ZCMediaContentsTest, LocationPayloads) {
  auto location = ZCLocationMessage::messageWithLocationImage(CGImage(), {31.2, 121.5}, std::nullopt);
  EXPECT_EQ(location->locationName, "121.500000 31.200000");
  EXPECT_EQ(location->description(), "location info (121.500000, 31.200000)");
  EXPECT_TRUE(PayloadIs(location->encode(),
                        R"({"longitude":121.5,"latitude":31.2,"poi":"121.500000 31.200000","content":""})"));
  // An unset name removes "poi" altogether, while the null picture still gives an empty "content".
  location->locationName.reset();
  EXPECT_TRUE(PayloadIs(location->encode(), R"({"longitude":121.5,"latitude":31.2,"content":""})"));

  ZCLocationMessage decoded;
  // The quoted latitude also discards the valid longitude, but the name is still taken.
  decoded.decodeWithData(R"({"latitude":"31.2","longitude":121.5,"poi":"外滩"})");
  EXPECT_EQ(decoded.location.latitude, 0);
  EXPECT_EQ(decoded.location.longitude, 0);
  EXPECT_EQ(decoded.locationName, "外滩");
  decoded.decodeWithData(R"({"latitude":31.2,"longitude":121.5})");
  EXPECT_EQ(decoded.location.latitude, 31.2);
}

TEST(ZCMediaContentsTest, FileFactoryAndPayloads) {
  tavi::ScopedTemporaryHome home;
  std::string path = tavi::joinPath(tavi::homeDirectory(), "report");
  ASSERT_TRUE(tavi::writeFileAtomically(path, "12345"));
  auto file = ZCFileMessage::messageWithFile(path);
  EXPECT_EQ(file->type, "bin");
  EXPECT_EQ(file->name, "report");
  EXPECT_EQ(file->size, 5);
  // A missing file loses its size but not its type, which comes from the path alone.
  EXPECT_EQ(ZCFileMessage::messageWithFile("/nowhere/a.pdf")->size, 0);
  EXPECT_EQ(ZCFileMessage::messageWithFile("/nowhere/a.pdf")->type, "pdf");
  EXPECT_FALSE(ZCFileMessage::messageWithFile("a.pdf")->name);

  ZCFileMessage typed;
  typed.name = "a.pdf";
  // The name ends in .pdf, yet the empty type becomes "bin": encode() does not look at the name.
  typed.type = "";
  typed.fileUrl = "";
  EXPECT_TRUE(PayloadIs(typed.encode(), R"({"name":"a.pdf","size":0,"type":"bin"})"));
  // Encoding has also written the default back into the object.
  EXPECT_EQ(typed.type, "bin");
  EXPECT_EQ(typed.conversationDigest(), "[文件] a.pdf");

  ZCFileMessage decoded;
  decoded.decodeWithData(R"({"name":"n","size":12,"type":"doc","fileUrl":"http://f","extra":"e"})");
  EXPECT_EQ(decoded.size, 12);
  EXPECT_EQ(decoded.fileUrl, "http://f");
}

TEST(ZCMediaContentsTest, LinkCardWritesEveryGivenField) {
  // Four arguments pick the form without url, and "url" must still be in the payload.
  auto card = ZCRichContentMessage::messageWithTitle(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_TRUE(PayloadIs(card->encode(), R"({"imageUri":"","extra":"","content":"","title":"","url":""})"));
  ZCRichContentMessage decoded;
  decoded.decodeWithData(R"({"title":"T","content":"D","imageUri":"I","url":"U"})");
  EXPECT_EQ(decoded.digest, "D");
  EXPECT_EQ(decoded.imageURL, "I");
  // A key missing from a received card leaves the field unset, unlike the empty strings of the
  // card made above.
  EXPECT_FALSE(decoded.extra);
}
