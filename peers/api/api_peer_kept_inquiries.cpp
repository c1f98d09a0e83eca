// What the local API server keeps of the inquiries across runs: every inquiry as the users left it
// (started, deleted, paid for, heard, answered, upvoted), the voice of each reply a user gave (in a
// file of its own beside the kept one) and the points the users spent on them, so that what was
// paid and what it paid for come back together; and the id the next inquiry takes.
#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "peers/api/api_peer_internal.h"
#include "peers/api/kept_json.h"
#include "peers/api/kept_values.h"
#include "peers/kept_file.h"

namespace tavi {
namespace {

// The id the next inquiry takes, so that a deleted inquiry's id is not given again after a restart.
constexpr const char* kNextInquiryKey = "next_track_id";
// How many inquiries each user started today, deleted ones among them.
constexpr const char* kAskedTodayKey = "asked_today";

std::string voicePath(const std::string& inquiriesPath, int64_t replyId) {
  return inquiriesPath + ".voice-" + std::to_string(replyId);
}

}  // namespace

// A file without a list of inquiries leaves the content's and the points the world gives: the points
// come back only with what they paid for.
void ApiPeer::Impl::loadInquiries() {
  std::optional<Json> kept = readKeptJson(inquiriesPath, "inquiries", [](const Json& read) {
    return read.value("inquiries", Json()).is_array();
  });
  if (!kept) return;
  setInquiriesAside(*kept);
  const Json& inquiries = (*kept)["inquiries"];
  const std::vector<ApiDiscover::KeptVoice> voices = discover->restoreInquiries(inquiries, [this](int64_t userId) {
    std::lock_guard lock(mutex);
    return userById(userId) != nullptr;
  });
  // Files written before the next id was kept have none: the kept inquiries' ids are all there is.
  if (int64_t next = 0; keptWhole(*kept, kNextInquiryKey, next)) discover->restoreNextInquiryId(next);
  discover->restoreAsksToday(kept->value(kAskedTodayKey, Json()));
  std::lock_guard lock(mutex);
  std::map<int64_t, std::string> types;  // reply id -> the voice's content type
  for (const auto& row : kept->value("voices", Json::array())) {
    int64_t replyId = 0;
    std::string type;
    if (row.is_object() && keptWhole(row, "reply_id", replyId) && keptText(row, "type", type)) types[replyId] = type;
  }
  // A voice is an upload like a picture, read back the same way.
  for (const auto& voice : voices) {
    if (voice.fileId.rfind(kUploadPrefix, 0) == 0 &&
        readKeptPicture(voicePath(inquiriesPath, voice.replyId), voice.user, voice.fileId, types[voice.replyId])) {
      keptVoices[voice.replyId] = voice.fileId;
    }
  }
  for (const auto& entry : kept->value("users", Json::array())) {
    const int64_t userId = entry.is_object() ? idIn(entry, "user_id") : 0;
    if (userById(userId)) keptPoints[userId] = entry.value("spent", Json());
  }
}

// What `kept` holds of the users left out of the run, taken out of it: the inquiries they started,
// with the voices of their replies, the points they spent, and their listens, upvotes and hearings
// of others' inquiries. Their inquiries keep their ids and their voices the uploads' meanwhile. The
// count of what they asked today is not set aside: it is of one day, and their inquiries count it again.
void ApiPeer::Impl::setInquiriesAside(Json& kept) {
  KeptAside aside;
  {
    std::lock_guard lock(mutex);
    if (leftOutIds.empty()) return;
    aside = KeptAside(leftOutIds);
  }
  int64_t nextInquiry = 0;
  std::set<int64_t> theirReplies;
  std::vector<std::string> theirVoices;
  for (const auto& inquiry : aside.entries(kept, "inquiries", aside.naming({"asker"}))) {
    if (int64_t id = 0; keptWhole(inquiry, "track_id", id)) nextInquiry = std::max(nextInquiry, id + 1);
    for (const auto& reply : inquiry.value("replies", Json::array())) {
      int64_t replyId = 0;
      if (reply.is_object() && keptWhole(reply, "reply_id", replyId)) theirReplies.insert(replyId);
      if (std::string voice; reply.is_object() && keptText(reply, "voice", voice)) theirVoices.push_back(voice);
    }
  }
  // Taking the content's lock, which is taken before the server's.
  if (nextInquiry > 0) discover->restoreNextInquiryId(nextInquiry);
  aside.entries(kept, "voices", [&](const Json& row) {
    int64_t replyId = 0;
    return row.is_object() && keptWhole(row, "reply_id", replyId) && theirReplies.count(replyId) > 0;
  });
  aside.entries(kept, "users", aside.naming({"user_id"}));
  for (const auto& inquiry : kept["inquiries"]) {
    if (!inquiry.is_object() || !inquiry.contains("track_id")) continue;
    const KeptAside::Place place = KeptAside::Place("inquiries").where("track_id", inquiry["track_id"]);
    aside.ids(kept, place.in("listeners"));
    for (const auto& reply : inquiry.value("replies", Json::array())) {
      if (!reply.is_object() || !reply.contains("reply_id")) continue;
      const KeptAside::Place replyPlace = place.in("replies").where("reply_id", reply["reply_id"]);
      aside.ids(kept, replyPlace.in("upvoters"));
      aside.ids(kept, replyPlace.in("heard_by"));
    }
  }
  std::lock_guard lock(mutex);
  for (const auto& voice : theirVoices) keepUploadIdsPast(voice);
  inquiriesAside = std::move(aside);
}

void ApiPeer::Impl::saveInquiries() {
  if (inquiriesPath.empty()) return;
  std::lock_guard saving(inquiriesSaveMutex);
  const Json inquiries = discover->keptInquiries();
  // Asked after the list: an inquiry started in between raises it, never the other way round.
  const int64_t nextInquiry = discover->nextInquiryId();
  const Json askedToday = discover->keptAsksToday();
  std::lock_guard lock(mutex);
  Json voices = Json::array();
  std::set<int64_t> named;
  for (const auto& voice : ApiDiscover::voicesIn(inquiries)) {
    named.insert(voice.replyId);
    auto file = files.find(voice.fileId);
    if (file == files.end()) continue;
    voices.push_back(Json{{"reply_id", voice.replyId}, {"type", file->second.info.contentType}});
    // Written once for each reply.
    std::string& written = keptVoices[voice.replyId];
    if (written == voice.fileId) continue;
    if (peers::keepFile(voicePath(inquiriesPath, voice.replyId), *file->second.content)) {
      written = voice.fileId;
    } else {
      log("cannot keep the voice of reply " + std::to_string(voice.replyId));
    }
  }
  // The voices of the replies of inquiries deleted since.
  for (auto it = keptVoices.begin(); it != keptVoices.end();) {
    if (named.count(it->first)) {
      ++it;
      continue;
    }
    std::remove(voicePath(inquiriesPath, it->first).c_str());
    it = keptVoices.erase(it);
  }
  Json spent = Json::array();
  for (const auto& user : users) {
    if (desk && desk->hasUser(user.userId)) keptPoints[user.userId] = desk->keptPoints(user.userId);
    auto kept = keptPoints.find(user.userId);
    if (kept != keptPoints.end() && kept->second.is_array() && !kept->second.empty()) {
      spent.push_back(Json{{"user_id", user.userId}, {"spent", kept->second}});
    }
  }
  Json kept{{"inquiries", inquiries}, {"voices", voices}, {"users", spent},
            {kNextInquiryKey, nextInquiry}, {kAskedTodayKey, askedToday}};
  inquiriesAside.putBack(kept);
  if (!peers::keepFile(inquiriesPath, kept.dump(1))) {
    log("cannot keep the inquiries in " + inquiriesPath);
  }
}

}  // namespace tavi
