/*
 * Fills the hub with the demo world: the groups' members, some opening lines addressed to the
 * world's first user or that user's groups, and the running inquiries put to that user. Groups are
 * told to the hub before any line is published into them. Messages go out only when the hub found
 * no kept file, so a restart over one does not repeat them, while members and the chart picture
 * are supplied on each start.
 */
#include "peers/chat/chat_run_world.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "peers/chat/chat_hub.h"
#include "peers/chat/upload_peer.h"
#include "peers/demo/demo_world.h"

namespace chatpeer {
namespace {

// With kPrivate the target of a message is a user id, with kGroup a group id.
constexpr int32_t kPrivate = 1;
constexpr int32_t kGroup = 3;

const std::vector<std::string> kFriendLines = {
    "今天恒生电子放量了，你还拿着吗？",
    "周末一起去听那场投资讲座吗？",
    "年报季到了，回头一起聊聊持仓。",
};
const std::vector<std::string> kGroupLines = {
    "大家看看今天的走势",
    "这条线走得很稳，收盘前没怎么回撤",
};

// Only ever lowers *ok, so one flag can gather several reads: a file that cannot be opened gives
// an empty string and leaves the flag false, whatever is read after it.
std::string readFile(const std::string& path, bool* ok) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  *ok = *ok && static_cast<bool>(file);
  return bytes.str();
}

// Written here by hand: the peers share no encoding code with the client.
std::string base64(const std::string& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Written as i + 2 < size because size() - 2 would wrap round for inputs under two bytes. "Man"
  // is 0x4D616E, whose six-bit groups 19, 22, 5, 46 give "TWFu".
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts matter where char is signed: a byte of 0x80 or more would otherwise spread its
    // sign over the higher bits.
    const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16 | static_cast<uint8_t>(bytes[i + 1]) << 8 |
                       static_cast<uint8_t>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kDigits[v >> shift & 63]);
  }
  // One byte left over gives two digits and two pads ("M" becomes "TQ=="), two give three digits
  // and one pad ("Ma" becomes "TWE="); an exact multiple of three adds nothing.
  if (i + 1 == bytes.size()) {
    const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    out += {kDigits[v >> 18 & 63], kDigits[v >> 12 & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16 | static_cast<uint8_t>(bytes[i + 1]) << 8;
    out += {kDigits[v >> 18 & 63], kDigits[v >> 12 & 63], kDigits[v >> 6 & 63], '='};
  }
  return out;
}

std::string text(const std::string& line) { return nlohmann::json{{"content", line}}.dump(); }

// The ask screen's headline and how long it asks for, in minutes.
constexpr const char* kInquiryTitle = "向你打听一支股票";
constexpr const char* kInquiryMinutes = "360";
constexpr int64_t kRunning = 1;

}  // namespace

// False when the world has no users or a picture could not be read; in the latter case the text
// lines are still published.
bool SeedRunWorld(ChatHub& hub, UploadPeer& media, const demo::World& world, const std::string& picturesFolder) {
  for (const auto& group : world.groups) {
    std::vector<std::string> members;
    for (int64_t id : group.members) members.push_back(std::to_string(id));
    (void)hub.SetGroupMembersIfUnknown(std::to_string(group.id), members);
  }
  if (world.users.empty()) return false;
  bool read = true;
  const std::string chart = readFile(picturesFolder + "/chart.png", &read);
  const std::string thumbnail = readFile(picturesFolder + "/chart_thumb.png", &read);

  const demo::User& me = world.users.front();
  const std::string myId = std::to_string(me.id);
  int serial = 0;
  auto publish = [&](int64_t from, int32_t type, const std::string& target, const char* objectName,
                     const std::string& content) {
    // Checked here and not around the loops, so that the chart is still added to the media store
    // when the messages themselves are held back.
    if (!hub.FoundKeptFile()) {
      hub.PublishAsServer(std::to_string(from), type, target, objectName, content, "", "demo-" + std::to_string(++serial),
                          ChatHub::Waits::UntilHanded);
    }
  };
  for (size_t i = 0; i < me.friends.size(); ++i) {
    // The lines are reused in turn: a fourth friend (i = 3) says the first one again.
    publish(me.friends[i], kPrivate, myId, "ZC:TxtMsg", text(kFriendLines[i % kFriendLines.size()]));
  }
  for (int64_t groupId : me.groups) {
    const demo::Group* group = world.group(groupId);
    if (group == nullptr) continue;
    std::vector<int64_t> others;
    std::copy_if(group->members.begin(), group->members.end(), std::back_inserter(others),
                 [&](int64_t id) { return id != me.id; });
    // Nobody else is there to speak. With a single other member, front() and back() are the same
    // person, who says both lines.
    if (others.empty()) continue;
    const std::string target = std::to_string(group->id);
    publish(others.front(), kGroup, target, "ZC:TxtMsg", text(kGroupLines[0]));
    if (read) {
      const std::string key = "demo-chart-" + target;
      media.addFile(key, chart);
      // The thumbnail travels inside the message, while the full chart is only linked, under the
      // key it was just stored by.
      publish(others.front(), kGroup, target, "ZC:ImgMsg",
              nlohmann::json{{"content", base64(thumbnail)}, {"imageUri", media.mediaUrl(key)}}.dump());
    }
    publish(others.back(), kGroup, target, "ZC:TxtMsg", text(kGroupLines[1]));
  }
  return read;
}

// Returns how many inquiries were sent, 0 over a kept file or when the content cannot be used.
size_t SeedRunInquiries(ChatHub& hub, const demo::World& world, const std::string& contentPath, int64_t now) {
  if (world.users.empty() || hub.FoundKeptFile()) return 0;
  std::ifstream file(contentPath);
  // With exceptions off, a missing or malformed file yields a discarded value, which is no object,
  // so the next check ends here with 0.
  const nlohmann::json content = nlohmann::json::parse(file, nullptr, /*allow_exceptions=*/false);
  if (!content.is_object() || !content.contains("inquiries") || !content["inquiries"].is_array()) return 0;
  const demo::User& me = world.users.front();
  size_t sent = 0;
  for (const auto& q : content["inquiries"]) {
    // An inquiry without a status reads as 0 and is skipped as not running.
    if (!q.is_object() || q.value("status", int64_t{0}) != kRunning) continue;
    const nlohmann::json asked = q.value("asked", nlohmann::json::array());
    if (std::find(asked.begin(), asked.end(), me.id) == asked.end()) continue;
    const demo::User* asker = world.user(q.value("asker", int64_t{0}));
    const demo::Security* stock = world.security(q.value("stock", ""));
    if (asker == nullptr || stock == nullptr) continue;
    const std::string trackId = std::to_string(q.value("id", int64_t{0}));
    // The fields in the order the client writes them; the time alone is a number.
    const nlohmann::ordered_json message{
        {"title", kInquiryTitle},   {"content", q.value("question", "")},
        {"deadline", kInquiryMinutes}, {"stock_code", stock->code},
        {"stock_name", stock->name},   {"stock_type", stock->type},
        {"track_id", trackId},         {"create_time", now},
        {"user_id", std::to_string(asker->id)}, {"user_name", asker->nick},
        {"portrait", ""}};
    // Sent as the asker, so that it lands in the asker's conversation with the first user.
    hub.PublishAsServer(std::to_string(asker->id), kPrivate, std::to_string(me.id), "ZU:inquireMessage", message.dump(),
                        "", "demo-inquiry-" + trackId, ChatHub::Waits::UntilHanded);
    ++sent;
  }
  return sent;
}

}  // namespace chatpeer
