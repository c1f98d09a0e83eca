// What the API peer answers for the discover tab and its inquiries: banners, news channels with
// their latest articles and each user's subscriptions, the latest dynamics (other users' trades and
// inquiries) with whether the viewer follows their trades, the listen-in price and paying it, the
// inquiries a user started (each valid six hours from its start) and their deletion by the asker. The
// content is a file beside this source (discover_content.json) whose users and stocks are the demo
// world's; what users change (subscriptions, points paid, inquiries heard) is kept per user while the
// peer runs, and the peer keeps the inquiries as the users left them over a restart (keptInquiries,
// restoreInquiries). Who follows whose trades is the peer's (setPeople; the content names whom its
// users follow at the start).
//
// The peer charges its own listen-in price: a payment that names another sum is refused, as is one
// the payer's points do not cover.
//
// Inquiries are answered by the friends they were put to, once each, while running, with an
// opinion and an uploaded voice; their replies are read by the asker, those friends and payers
// only; a reply is upvoted in the caller's own name, in the voting period only.
//
// Any thread may call; one lock guards the state.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "peers/api/shown_user.h"

namespace demo {
class World;
}

namespace tavi {

class KeepingBudget;

// The operator's share pages, below the base address; ?channel_id= and ?article_id= name what they show.
inline constexpr char kSharedChannelPage[] = "/user/html/share/share_channel.html";
inline constexpr char kSharedArticlePage[] = "/user/html/share/article_detail.html";

class ApiDiscover {
 public:
  // `baseUrl` gives the peer's address when an answer needs it (pictures, pages).
  ApiDiscover(const demo::World& world, const std::string& contentPath, std::function<std::string()> baseUrl);
  ~ApiDiscover();
  ApiDiscover(const ApiDiscover&) = delete;
  ApiDiscover& operator=(const ApiDiscover&) = delete;

  // The "user" node functions answered here.
  static const std::vector<std::string>& functions();

  // The answer for `viewer` (a demo user's id, 0 when the token names none); nullopt when the body
  // asks something this content does not answer (another setting key, another parameter type), and
  // for a viewer of 0 on what a user changes or owns (subscriptions, follows, payments).
  std::optional<nlohmann::ordered_json> answer(const std::string& function, const nlohmann::ordered_json& body,
                                               int64_t viewer);

  // Files the peer serves under /demo/ (banner pictures) and pages it serves (banner links), as
  // (path below the base address, content).
  std::vector<std::pair<std::string, std::string>> pictures() const;
  std::vector<std::pair<std::string, std::string>> pages() const;
  // The content's reply voices (AAC files in voices/ beside the content, named by reply id), served
  // at /demo/voices/<reply id>/reply.aac.
  std::vector<std::pair<std::string, std::string>> voices() const;
  // The channels the users subscribe to, the pushes they turn on and the articles they upvote, as an
  // earlier run kept them in the file at `path`, replace the content's, and every later change of
  // them is written there (the owner's alone). An unreadable file is set aside (readKeptJson) and,
  // like none, leaves the content's.
  // A user's choices are taken back when the user is of the world or one `isUser` names (a user
  // registered in an earlier run). Those of the users `leftOut` (of the run) are set aside, and are in
  // every file written (kept_aside.h): their upvotes count for nobody meanwhile.
  void keepIn(const std::string& path, const std::function<bool(int64_t userId)>& isUser = {},
              const std::set<int64_t>& leftOut = {});
  // Whether a file id names a file the peer received (a reply names its voice by it). Called under
  // this object's lock.
  void setUploads(std::function<bool(const std::string& fileId)> uploaded);
  // The users as the rest of the peer knows them: how a user shows now (name and avatar address),
  // and whether a viewer follows a user's trades. Without them, the world's names and pictures and
  // the content's follows. Called under this object's lock.
  struct People {
    ShowUser shown;
    std::function<bool(int64_t viewer, int64_t userId)> followed;
  };
  void setPeople(People people);
  // Whose trades the content has its users follow at the start, as (viewer, user).
  std::vector<std::pair<int64_t, int64_t>> contentFollows() const;
  // From now on the inquiries users start and the replies they give are charged to them in `records`
  // (it must outlive this object; nullptr charges nothing), and given back when the inquiry is
  // deleted: past its bounds the start or the reply is refused (keepingRefused) and nothing is kept
  // or paid.
  void setKeepingBudget(KeepingBudget* records);
  // Whether a function changes the inquiries (starts, deletes, pays for, hears, answers or upvotes).
  static bool changesInquiries(const std::string& function);
  // Every inquiry as it is now, the content's among them, with its listeners and its replies (each
  // naming the upload of its voice, "" for the content's), for keeping over a restart.
  nlohmann::ordered_json keptInquiries() const;
  // The uploaded voice of a reply, as a kept list names it: the reply, who gave it, the upload.
  struct KeptVoice {
    int64_t replyId = 0;
    int64_t user = 0;
    std::string fileId;
  };
  static std::vector<KeptVoice> voicesIn(const nlohmann::ordered_json& keptInquiries);
  // The inquiries as keptInquiries() gave them, in place of the content's. An inquiry of someone
  // `known` does not name, or not of such a record, is left out, as are a reply and a listener,
  // upvoter or hearer whom `known` does not name; what users started or replied is charged to them
  // again, and left out when it no longer fits. Answers the voices of the replies taken. `known` is
  // called under this object's lock.
  std::vector<KeptVoice> restoreInquiries(const nlohmann::ordered_json& keptInquiries,
                                          const std::function<bool(int64_t userId)>& known);
  // The id the next inquiry started will take, above every id given so far in this run and, after
  // restoreNextInquiryId, in the runs before: deleted inquiries' ids are never given again.
  int64_t nextInquiryId() const;
  // What nextInquiryId() answered when the inquiries were kept; a value that is not a positive id of
  // at most kMostInquiryId is left aside (the ids of the inquiries kept still count).
  void restoreNextInquiryId(int64_t next);
  // How many inquiries each user started today (a day in Beijing), deleted ones among them, for
  // keeping with the inquiries.
  nlohmann::ordered_json keptAsksToday() const;
  // Counts today's inquiries again after a restart, once restoreInquiries took the kept ones: those
  // kept that their users started today, or what keptAsksToday() said today where that is more. A
  // count of another day, or not of such a record, is left aside.
  void restoreAsksToday(const nlohmann::ordered_json& kept);
  // The greatest id an inquiry takes: its replies' ids are a hundred times it, plus a few.
  static constexpr int64_t kMostInquiryId = 1'000'000'000'000;
  // Moves an inquiry to another status (3: voting, the only time upvotes count; below 3: running,
  // the only time it can be answered).
  void setTrackStatus(int64_t trackId, int64_t status);
  // The HTML of a share page (one of the two paths above) for the id of its query; nullopt for an
  // unknown page or id, or an id that is not digits.
  std::optional<std::string> sharePage(const std::string& path, const std::string& id) const;

  // Where points are kept when another part of the peer keeps them (the trade desk): the balance of
  // a user (nullopt: not kept there) and spending (false: refused). Without one, or for a user it does
  // not keep, the content's own balances are used. Called under this object's lock.
  struct PointsLedger {
    std::function<std::optional<int64_t>(int64_t userId)> balance;
    std::function<bool(int64_t userId, int64_t amount, const std::string& source)> spend;
  };
  void setPointsLedger(PointsLedger ledger);

  // The viewer's points balance now.
  int64_t points(int64_t userId) const;

  // A trade of the content's: who, which stock (its world key), when (milliseconds since 1970), and
  // whether it bought or sold.
  struct Transfer {
    int64_t user = 0;
    std::string stock;
    int64_t time = 0;
    bool buy = true;
  };
  // The content's trades, in the content's order, then those of the trades source.
  std::vector<Transfer> transfers() const;
  // Trades made since the content was read (the simulated accounts' filled orders), listed with the
  // content's wherever trades are. Called under this object's lock.
  void setTradesSource(std::function<std::vector<Transfer>()> source);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tavi
