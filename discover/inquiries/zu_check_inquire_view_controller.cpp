/*
 * Shows one inquiry: a header with the asker, the stock and the question, above a list whose first
 * row is a summary and whose other rows are voice replies. The detail request fills trackInfo,
 * tipsRecord and enquireStatus, and the header, the rows, the votes and the shared message read
 * from these. Taps in a reply row come back as delegate calls, which play the voice from a file
 * cache or send a vote; the answers find their row again by index path. trackId has to be set
 * before the view loads, since setting up the views already sends the request.
 */
#include "discover/inquiries/zu_check_inquire_view_controller.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_https_request_manager.h"
#include "app/nsstring_addition.h"
#include "app/uiviewcontroller_navbar.h"
#include "app/zu_base_navigation_controller.h"
#include "app/zu_core_data_im_manager.h"
#include "app/zu_hint_tool.h"
#include "app/zu_im_models.h"
#include "app/zu_screen_routes.h"
#include "chat/app/zu_app_messages.h"
#include "discover/zu_discover_chat.h"
#include "discover/zu_discover_view_kit.h"
#include "platform/foundation/files.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/ui/gesture.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/target_action.h"
#include "quotekit/model/stock.h"
#include "stock/stock_routes.h"

using namespace discover_kit;

namespace {

using Json = nlohmann::ordered_json;
namespace zu_check_inquire_view_controller {
constexpr const char* kTag = "discover";
}  // namespace zu_check_inquire_view_controller
// The reuse identifiers tie initViews, which registers the cells, to cellForRowAtIndexPath, which
// dequeues them; both sides have to use the same constant.
constexpr const char* kTipsCell = "tips cell";
constexpr const char* kOtherTipsCell = "other tips cell";
// The header starts at 64, so the list begins at 64 + 150 = 214; on a screen 667 high that leaves
// it 453.
constexpr CGFloat kHeaderHeight = 150;
constexpr CGFloat kQuestionHeight = 40;  // the header is laid out for this much of the question
constexpr CGFloat kLeastListHeight = 240;  // the summary and two replies

}  // namespace

// ---------------------------------------------------------------------------------------------
// Interface file

void registerZUCheckInquireNibs() {
  registerZUInquireTipsNibs();
  tavi::InterfaceBuilder::registerNib("ZUCheckInquireViewController", [](const std::shared_ptr<UIResponder>& owner) {
    const CGRect screen = UIScreen::mainScreen().bounds();
    const CGFloat w = screen.size.width;
    auto root = tavi::makeUI<UIView>(screen);
    root->setBackgroundColor(rgb(234, 234, 234));
    auto header = box(*root, CGRectMake(0, 64, w, kHeaderHeight));
    // The band ends at 50 and the portrait runs from 15 to 85, so half of it lies on the blue. The
    // white name (20 to 42) has to stay inside the band to be readable.
    auto band = box(*header, CGRectMake(0, 0, w, 50));
    band->setBackgroundColor(kBlue);
    auto portrait = imageView(*header, CGRectMake(15, 15, 70, 70));
    auto name = label(*header, CGRectMake(100, 20, w - 115, 22), 16, UIColor(1, 1, 1, 1));
    auto stock = label(*header, CGRectMake(100, 56, w - 115, 20), 15, kBlue);
    // The question ends at 78 + 40 = 118, four points above the counts at 122. fitHeaderToQuestion
    // keeps that gap when it changes the height.
    auto question = label(*header, CGRectMake(100, 78, w - 115, kQuestionHeight), 14, kDark);
    // Zero means no limit on lines; with a limit the measuring in fitHeaderToQuestion could not
    // return the height of a long question.
    question->setNumberOfLines(0);
    auto replies = label(*header, CGRectMake(100, 122, 100, 18), 13, kGrey);
    auto listeners = label(*header, CGRectMake(200, 122, 100, 18), 13, kGrey);
    auto table = tavi::makeUI<UITableView>(CGRectMake(0, 64 + kHeaderHeight, w, screen.size.height - 64 - kHeaderHeight),
                                           UITableViewStyle::Plain);
    table->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    root->addSubview(table);
    // The outlets are weak and the view tree owns the views, which is why the methods below lock
    // each outlet and check it before use. With another kind of owner the tree is still built and
    // returned, but nothing is wired.
    if (auto page = std::dynamic_pointer_cast<ZUCheckInquireViewController>(owner)) {
      page->portraitImageView = portrait;
      page->nameLabel = name;
      page->stockLabel = stock;
      page->questionLabel = question;
      page->replyCountLabel = replies;
      page->tapCountLabel = listeners;
      page->tipsTableView = table;
      page->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}

// ---------------------------------------------------------------------------------------------
// Loading

void ZUCheckInquireViewController::initViews() {
  // Runs once the outlets are wired: it sets up the bar buttons, the portrait, the stock link and
  // the list, and asks for the detail last.
  setTitle(kTitle);
  UIViewControllerNavBar::addLeftBarButtonItem(
      *this, UIImage::imageNamed("icon_nav_Back-1"),
      tavi::bindAction(sharedAs<ZUBaseViewController>(), &ZUBaseViewController::actionBack));
  UIViewControllerNavBar::addRightBarButtonItem(
      *this, UIImage::imageNamed("icon_share"),
      tavi::bindAction(sharedAs<ZUCheckInquireViewController>(), &ZUCheckInquireViewController::recommend));
  if (auto portrait = portraitImageView.lock()) {
    // Half of the portrait's side of 70, which makes it a circle; the clipping below is what cuts
    // the picture to it.
    portrait->layer().setCornerRadius(35);
    portrait->setClipsToBounds(true);
    portrait->layer().setBorderWidth(3);
    portrait->layer().setBorderColor(UIColor(1, 1, 1, 1));
  }
  if (auto stock = stockLabel.lock()) {
    // A label takes no touches by default, so without this the tap recognizer would not fire.
    stock->setUserInteractionEnabled(true);
    stock->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>(
        tavi::bindAction(sharedAs<ZUCheckInquireViewController>(), &ZUCheckInquireViewController::openStock)));
  }
  if (auto table = tipsTableView.lock()) {
    table->registerNib("ZUInquireTipsTableViewCell", kTipsCell);
    table->registerNib("ZUInquireOtherTipsTableViewCell", kOtherTipsCell);
    table->setBackgroundColor(rgb(234, 234, 234));
    table->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
    // From here the list can ask for rows, so the cells are registered first. Until the detail
    // arrives it has just the summary row.
    table->setDataSource(sharedAs<ZUCheckInquireViewController>());
    table->setDelegate(sharedAs<ZUCheckInquireViewController>());
  }
  requestDetail();
}

void ZUCheckInquireViewController::viewWillDisappear(bool animated) {
  ZUBaseViewController::viewWillDisappear(animated);
  // Leaving the screen silences the reply that plays; the players stay for a return.
  if (soundManager) soundManager->stopSound();
  if (currentCell) currentCell->stopAnimation();
}

// The callback holds the screen weakly: a screen closed while the request runs is not kept alive
// by it, and its answer is dropped without a message.
void ZUCheckInquireViewController::requestDetail() {
  std::weak_ptr<ZUCheckInquireViewController> weak = sharedAs<ZUCheckInquireViewController>();
  ZUHttpsRequestManager::manager().requestInquireDetailWithInfo(
      Json{{"track_id", trackId}}, [weak](const ZUResult& answer, const std::optional<ZUError>& error) {
        auto self = weak.lock();
        if (!self) return;
        // A transport error, a missing answer and an answer with a nonzero error number are
        // treated alike: a short message, and the data on screen stays as it was.
        if (error || !answer || ZUErrorNo(*answer) != 0) {
          ZUHintTool::tool().showTextHUD("详情获取失败", 1.5f);
          return;
        }
        // All three fields are replaced before the reload, because the row count and the cells are
        // read from them.
        self->trackInfo = *answer;
        self->tipsRecord = tavi::arrayValue(*answer, "data_list");
        self->enquireStatus = tavi::integerValue(*answer, "track_status");
        if (auto table = self->tipsTableView.lock()) table->reloadData();
        self->fillHeader();
      });
}

// Expects trackInfo to hold a successful answer. A total_count of 12 reads "12人回答"; the stock's
// code and name are joined without a space between two # signs.
void ZUCheckInquireViewController::fillHeader() {
  if (auto portrait = portraitImageView.lock()) {
    tavi::setImageWithURL(portrait, tavi::stringValue(trackInfo, "user_avastar"), UIImage::imageNamed("icon_avatar_default"));
  }
  if (auto l = replyCountLabel.lock()) l->setText(tavi::stringValue(trackInfo, "total_count") + "人回答");
  if (auto l = tapCountLabel.lock()) l->setText(tavi::stringValue(trackInfo, "eavesdrop_count") + "人偷听");
  if (auto l = nameLabel.lock()) l->setText(tavi::stringValue(trackInfo, "nick_name"));
  if (auto l = stockLabel.lock()) {
    l->setText("#" + tavi::stringValue(trackInfo, "track_stockcode") + tavi::stringValue(trackInfo, "track_stockname") + "#");
  }
  if (auto l = questionLabel.lock()) l->setText(tavi::stringValue(trackInfo, "track_content"));
  // Comes after the question's text is set, since the fitting measures that text.
  fitHeaderToQuestion();
}

// The question is read whole on its own page: the header grows by what the question takes beyond the room
// it was laid out with, the counts move down with it, and the replies begin below.
void ZUCheckInquireViewController::fitHeaderToQuestion() {
  auto question = questionLabel.lock();
  auto replies = replyCountLabel.lock(), listeners = tapCountLabel.lock();
  auto table = tipsTableView.lock();
  auto header = question ? question->superview() : nullptr;
  // Checked before anything moves, so the header is either refitted as a whole or left alone.
  if (!header || !replies || !listeners || !table) return;
  CGRect frame = question->frame();
  // However long a question the server sends, the replies keep room to be read; past it the question
  // ends in the ellipsis.
  const CGFloat room = frame.size.height + std::max<CGFloat>(0, table->frame().size.height - kLeastListHeight);
  // With the frames of a 667 high screen the room is 40 + (453 - 240) = 253. A question needing 90
  // gets 90, one needing 300 gets 253, and a single line still gets 40.
  const CGFloat height =
      std::min(room, std::max(kQuestionHeight, question->sizeThatFits({frame.size.width, 0}).height));
  // The change is measured from the present height, not from the first layout, so a second call
  // with the same question changes nothing, and a shorter one gives a negative value that moves
  // everything back up.
  const CGFloat grown = height - frame.size.height;
  if (grown == 0) return;
  frame.size.height = height;
  question->setFrame(frame);
  // For a question of 90, grown is 50: the counts go from 122 to 172, the header from 150 to 200
  // high, and the list from 214 to 264.
  for (const auto& count : {replies, listeners}) {
    CGRect f = count->frame();
    f.origin.y += grown;
    count->setFrame(f);
  }
  CGRect box = header->frame();
  box.size.height += grown;
  header->setFrame(box);
  CGRect list = table->frame();
  list.origin.y += grown;
  // The list loses in height what its top moved down, so its bottom edge stays in place: 453
  // becomes 403 in the same example.
  list.size.height = std::max<CGFloat>(0, list.size.height - grown);
  table->setFrame(list);
}

// Builds a stock from the code, name and code type in the inquiry's detail; no quote is looked up
// here.
void ZUCheckInquireViewController::openStock() {
  auto stock = std::make_shared<VTStock>();
  stock->stockCode = tavi::stringValue(trackInfo, "track_stockcode");
  stock->stockName = tavi::stringValue(trackInfo, "track_stockname");
  stock->setCodeType(tavi::stringValue(trackInfo, "track_stocktype"));
  // The stock screen is made by its class name. If none comes back, or this screen is in no
  // navigation stack, the tap has no effect.
  auto detail = ZUScreenWithClass<ZUStockDetailScreen>(kZUStockDetailClass, [&](ZUStockDetailScreen& s) { s.setStock(stock); });
  if (detail && navigationController()) navigationController()->pushViewController(detail, true);
}

// ---------------------------------------------------------------------------------------------
// The list

long ZUCheckInquireViewController::numberOfRowsInSection(UITableView&, long) {
  // One more than the replies, for the summary in row 0: three replies make four rows, and reply n
  // of the array stands in row n + 1.
  return static_cast<long>(tipsRecord.size()) + 1;
}

UITableViewCellPtr ZUCheckInquireViewController::cellForRowAtIndexPath(UITableView& view, const NSIndexPath& indexPath) {
  if (indexPath.row == 0) {
    auto cell = std::dynamic_pointer_cast<ZUInquireOtherTipsTableViewCell>(
        view.dequeueReusableCellWithIdentifier(kOtherTipsCell, indexPath));
    // trackInfo is an object only after a detail has arrived; before that the summary cell is told
    // so by a null pointer.
    if (cell) cell->dispalyCellWithInfo(trackInfo.is_object() ? &trackInfo : nullptr);
    return cell;
  }
  auto cell = std::dynamic_pointer_cast<ZUInquireTipsTableViewCell>(view.dequeueReusableCellWithIdentifier(kTipsCell, indexPath));
  if (cell) {
    if (const Json* record = recordAt(indexPath)) cell->displayCellWithInfo(*record, enquireStatus);
    // Taps on the cell's voice and vote controls reach this screen through the delegate, so it is
    // set each time a cell is handed out.
    cell->delegate = std::dynamic_pointer_cast<ZUTipsTableViewCellDelegate>(sharedAs<ZUCheckInquireViewController>());
  }
  return cell;
}

// Cells are reused, so one may arrive with the index path and running waves of its former row;
// both are reset just before it shows.
void ZUCheckInquireViewController::willDisplayCell(UITableView&, const UITableViewCellPtr& cell, const NSIndexPath& indexPath) {
  if (auto tips = std::dynamic_pointer_cast<ZUInquireTipsTableViewCell>(cell)) {
    tips->currentIndexPath = indexPath;
    tips->stopAnimation();
  }
}

// Turns a list row into its reply's record. Row 0 (index -1), a row past the end and an element
// that is not an object give null. The pointer leads into tipsRecord and is good only until that
// is replaced, so callbacks keep the index path and look the record up again.
Json* ZUCheckInquireViewController::recordAt(const NSIndexPath& indexPath) {
  const long index = indexPath.row - 1;
  if (index < 0 || index >= static_cast<long>(tipsRecord.size()) || !tipsRecord[static_cast<size_t>(index)].is_object()) {
    return nullptr;
  }
  return &tipsRecord[static_cast<size_t>(index)];
}

// Touches the cell's labels alone; keeping the numbers for later is left to showCountsInRow.
void ZUCheckInquireViewController::showCounts(ZUInquireTipsTableViewCell& cell, const Json& answer) {
  cell.updateCountLabelsVoteCount(tavi::stringValue(answer, "upvote_count"), tavi::stringValue(answer, "eavesdrop_count"));
}

// The answer is about its own row, whichever row plays by the time it comes: its record keeps the
// numbers (the row shows them when made again) and its cell, when on screen, shows them now.
void ZUCheckInquireViewController::showCountsInRow(const NSIndexPath& row, const Json& answer) {
  if (Json* kept = recordAt(row)) {
    // A count missing from the answer leaves the kept one as it was instead of clearing it.
    if (const Json* votes = tavi::jsonFind(answer, "upvote_count")) (*kept)["upvote_count"] = *votes;
    if (const Json* heard = tavi::jsonFind(answer, "eavesdrop_count")) (*kept)["eavesdrop_count"] = *heard;
  }
  auto table = tipsTableView.lock();
  // This asks the table, not the data source method of the same name above: it returns the cell on
  // screen, or null when the row is scrolled away.
  auto cell = table ? std::dynamic_pointer_cast<ZUInquireTipsTableViewCell>(table->cellForRowAtIndexPath(row)) : nullptr;
  if (cell) showCounts(*cell, answer);
}

// ---------------------------------------------------------------------------------------------
// Playing

std::optional<std::string> ZUCheckInquireViewController::cachePathFor(const std::string& msgKey) {
  // Splits the address at each slash and takes the part before the last as the file's id.
  // "voice/abc123/0" gives abc123 and so abc123.aac in the play folder; "abc123" alone has too few
  // parts and gives nothing.
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t slash = msgKey.find('/', start);
    // The rest after the last slash is pushed too, even when empty, so "voice/abc123/" also yields
    // abc123.
    parts.push_back(msgKey.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (parts.size() < 2) return std::nullopt;
  const std::string& id = parts[parts.size() - 2];
  // The id comes from the server and names a file: a plain name only, never a way out of the folder.
  const bool plain = !id.empty() && id.front() != '.' && std::all_of(id.begin(), id.end(), [](char c) {
    // The cast is needed because isalnum is undefined for negative values, which the bytes of
    // non-ASCII text can be where char is signed.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
  });
  // An empty id, as from "a//b", fails here, and so does "..", by its leading dot.
  if (!plain) return std::nullopt;
  return tavi::joinPath(NSStringAddition::trackPlayPath(), id + ".aac");
}

// Plays a reply from the cache when its file is there, otherwise downloads it first. Both ways set
// currentItemPath and currentCell before calling playPath, which relies on them.
void ZUCheckInquireViewController::tipsTableViewCellPlaySoundAtURL(ZUInquireTipsTableViewCell& cell, const std::string& ossid,
                                                                  const NSIndexPath& indexPath) {
  auto self = sharedAs<ZUCheckInquireViewController>();
  std::weak_ptr<ZUCheckInquireViewController> weak = self;
  auto tapped = std::dynamic_pointer_cast<ZUInquireTipsTableViewCell>(cell.sharedAs<UIView>());
  // The listening is reported to the server only when the opener named the asker or passed a chat
  // message. The answer just refreshes the counts, so a failure is silent and playing does not
  // wait for it.
  if (!otherUserId.empty() || message) {
    currentIndexPath = indexPath;
    const Json* record = recordAt(indexPath);
    Json body{{"track_id", trackId}, {"track_reply_id", record ? (*record)["track_reply_id"] : Json()}};
    // The row is copied into the callback, since currentIndexPath may already point to another row
    // when the answer comes.
    ZUHttpsRequestManager::manager().requestTrackReplyEavesdropWithInfo(
        body, [weak, row = indexPath](const ZUResult& answer, const std::optional<ZUError>& error) {
          auto page = weak.lock();
          if (!page || error || !answer || ZUErrorNo(*answer) != 0) return;
          page->showCountsInRow(row, *answer);
        });
  }
  auto path = cachePathFor(ossid);
  // Without a file name there is nothing to cache or play, so the tap ends with a log line.
  if (!path) {
    TAVI_LOG(Warning, zu_check_inquire_view_controller::kTag, "a reply's voice address names no file: " + ossid);
    return;
  }
  if (tavi::fileExists(*path)) {
    cell.updateBubbleStatus();
    currentItemPath = *path;
    // playPath stops the waves of the other cells and starts those of currentCell, so the tapped
    // cell has to be in place before the call.
    currentCell = tapped;
    return playPath(*path);
  }
  // Fetched beside the cache and moved in once whole: a download that breaks off leaves no file that
  // would pass for the reply next time.
  const std::string fileId = path->substr(path->find_last_of('/') + 1);
  // The partial file lies in the same folder as its target, so the rename stays within one file
  // system and replaces the name in a single step.
  const std::string partial = *path + ".download";
  ZUHttpsRequestManager::manager().requestDownloadFile(
      ossid, fileId, partial, [weak, tapped, cached = *path](const ZUResult& answer, const std::optional<ZUError>& error) {
        // The rename is part of the test and runs only after a good download; a nonzero result
        // counts as a failure too. It comes before the check for the screen, so a finished
        // download is cached even if the screen has gone.
        if (error || !answer || std::rename(tavi::stringValue(*answer, "filePath").c_str(), cached.c_str()) != 0) {
          // After a failure that still brought an answer, the file it names is removed; a removal
          // that fails is only logged.
          if (answer && !tavi::removeItem(tavi::stringValue(*answer, "filePath")))
            TAVI_LOG(Warning, zu_check_inquire_view_controller::kTag, "a broken download stays");
          return;
        }
        auto page = weak.lock();
        if (!page) return;
        page->currentItemPath = cached;
        page->currentCell = tapped;
        page->playPath(cached);
        if (tapped) tapped->updateBubbleStatus();
      });
}

// Starts, pauses or resumes the file at the path and makes it the one current sound. Expects
// currentCell to be the row that was tapped.
void ZUCheckInquireViewController::playPath(const std::string& path) {
  if (!tavi::fileExists(path)) {
    ZUHintTool::tool().showTextHUD("未找到文件请重新点击收听", 1.5f);
    return;
  }
  // One player is kept per file, so a reply tapped again goes on from where it stood. A new path
  // first gets an empty entry, which is filled at once, so the loop below meets no null player.
  auto& player = soundManagers[path];
  if (!player) {
    player = std::make_shared<ZUSoundManager>(path, "");
    player->prepareToPlayAudio();
  }
  for (const auto& [other, manager] : soundManagers) {
    // playSound switches between playing and pausing, so the isPlaying test matters: without it,
    // paused replies would start up.
    if (manager != player && manager->isPlaying()) manager->playSound();  // pauses it
  }
  soundManager = player;
  // By the same switching, tapping the reply that is playing pauses it. viewWillDisappear later
  // stops whichever player is set here.
  soundManager->playSound();
  // The waves of every other row stop with their sound.
  if (auto table = tipsTableView.lock()) {
    // Visible cells are enough, because willDisplayCell stops the waves of a row that scrolls in.
    for (const auto& visible : table->visibleCells()) {
      auto tips = std::dynamic_pointer_cast<ZUInquireTipsTableViewCell>(visible);
      if (tips && tips != currentCell) tips->stopAnimation();
    }
  }
  // The waves run for what is left to hear: a resumed reply ends before its full length.
  if (currentCell) currentCell->animationWithDuration(std::max(0.0, soundManager->duration() - soundManager->currentTime()));
}

// ---------------------------------------------------------------------------------------------
// Upvotes

void ZUCheckInquireViewController::tipsTableViewCellEavesdropDidtappedAtIndexPath(ZUInquireTipsTableViewCell& cell,
                                                                                  const NSIndexPath& indexPath,
                                                                                  bool upvoted) {
  // Handles a tap on a row's vote control. The flag tells the state before the tap, so true
  // withdraws the vote and false casts one.
  currentIndexPath = indexPath;
  currentCell = std::dynamic_pointer_cast<ZUInquireTipsTableViewCell>(cell.sharedAs<UIView>());
  // Voting is open in status 3 alone; in another status the user gets a message and no request
  // goes out.
  if (enquireStatus != 3) {
    ZUHintTool::tool().showTextHUD("有效点赞时间已过", 2.0f);
    return;
  }
  const Json* record = recordAt(indexPath);
  Json body{{"track_id", trackId}, {"track_reply_id", record ? (*record)["track_reply_id"] : Json()}};
  // The voter's id goes along only when a vote is cast; a withdrawal sends just the inquiry and
  // the reply.
  if (!upvoted) body["upvote_user_id"] = ZUProfileManager::manager().userId().value_or("");
  std::weak_ptr<ZUCheckInquireViewController> weak = sharedAs<ZUCheckInquireViewController>();
  auto done = [weak, upvoted, row = indexPath](const ZUResult& answer, const std::optional<ZUError>& error) {
    auto page = weak.lock();
    if (!page || error || !answer || ZUErrorNo(*answer) != 0) return;
    // The record follows, so the row keeps its state when it is shown again.
    if (Json* kept = page->recordAt(row)) (*kept)["reply_upvoted"] = upvoted ? 0 : 1;
    // Another row may have been tapped while the request ran. Then currentCell is no longer this
    // row's cell and must not change; the record above and the counts below go by the row itself.
    if (page->currentCell && page->currentIndexPath == row) page->currentCell->updateVoteWithStatus(!upvoted);
    page->showCountsInRow(row, *answer);
  };
  if (upvoted) {
    ZUHttpsRequestManager::manager().requestUpvoteCancalWithInfo(body, done);
  } else {
    ZUHttpsRequestManager::manager().requestUpvoteWithInfo(body, done);
  }
}

// ---------------------------------------------------------------------------------------------
// Recommending

void ZUCheckInquireViewController::recommend() {
  // Asks the server first and opens the friend picker only if the inquiry may be shared. The users
  // picked come back through viewControllerDidSelectedItem.
  std::weak_ptr<ZUCheckInquireViewController> weak = sharedAs<ZUCheckInquireViewController>();
  ZUHttpsRequestManager::manager().requestInquireEavesdropWithInfo(
      Json{{"track_id", trackId}}, [weak](const ZUResult& answer, const std::optional<ZUError>& error) {
        auto self = weak.lock();
        if (!self) return;
        if (error || !answer || ZUErrorNo(*answer) != 0) {
          // The message is looked for in the answer's body first, or, when there is no answer, in
          // the data attached to the error; if that gives no text, the error's own description is
          // used.
          const Json* failed = answer ? &*answer : (error && error->userInfo ? error->userInfo.get() : nullptr);
          std::string info = failed ? tavi::stringValue(*failed, "error_info") : std::string();
          if (info.empty() && error) info = error->localizedDescription;
          ZUHintTool::tool().showTextHUD(info, 1.5f);
          return;
        }
        // Status 2 ends here with a message; 3 and above go on to the picker. Voting, by contrast,
        // wants exactly 3.
        if (tavi::integerValue(*answer, "track_status") < 3) {
          ZUHintTool::tool().showTextHUD("这个打听还不能分享", 1.5f);
          return;
        }
        auto picker = ZUScreenWithClass<ZUBuildNewGroupScreen>(kZUBuildNewGroupClass, [&](ZUBuildNewGroupScreen& s) {
          s.setDelegate(self);
          s.setIsBuildGroup(false);
        });
        // No picker means there is nothing to present, so the tap ends quietly.
        if (!picker) return;
        // The picker is presented over this screen, not pushed, and gets a navigation stack of its
        // own.
        auto navigation = tavi::makeUI<ZUBaseNavigationController>();
        navigation->setViewControllers({picker}, false);
        self->presentViewController(navigation, true);
      });
}

void ZUCheckInquireViewController::viewControllerDidSelectedItem(ZUBuildNewGroupViewController&,
                                                                 const std::vector<std::shared_ptr<ZUUserModel>>& items) {
  // The recommender sends the message; the title names whose inquiry it is. The asker's name comes
  // from the store when the asker is there, else from the inquiry on screen, else from the message
  // that opened it.
  auto& profile = ZUProfileManager::manager();
  const std::string senderId = profile.userId().value_or("");
  const std::string senderName = profile.nickName().value_or("");
  const std::string senderPortrait = profile.userAvatar().value_or("");
  // The store is searched only when the opener gave the asker's id; otherwise the choice starts
  // with the name in the detail.
  std::shared_ptr<ZUUserModel> asker =
      otherUserId.empty() ? nullptr : ZUCoreDataIMManager::manager().findUserByID(otherUserId);
  std::string askerName = asker ? asker->name() : "";
  if (askerName.empty()) askerName = tavi::stringValue(trackInfo, "nick_name");
  if (askerName.empty() && message) askerName = message->userName.value_or("");
  // The recommender's own name is the last resort, used when none of the three sources has a name.
  if (askerName.empty()) askerName = senderName;
  std::vector<std::string> users;
  for (const auto& item : items) {
    // Empty entries and users without an id are skipped; if nobody is left, no message is sent.
    if (item && item->userId) users.push_back(*item->userId);
  }
  if (users.empty()) return;
  // Two people appear in the message: the title carries the asker's name, while userId, userName
  // and portrait are the signed-in user's. The stock and the question are copied from the detail
  // on screen, so the message holds them as they were when it was sent.
  ZUDiscoverSendInquiry(users, Json{{"title", "推荐了 " + askerName + " 的打听"},
                                    {"trackId", trackId},
                                    {"stockName", tavi::stringValue(trackInfo, "track_stockname")},
                                    {"stockCode", tavi::stringValue(trackInfo, "track_stockcode")},
                                    {"stockType", tavi::stringValue(trackInfo, "track_stocktype")},
                                    {"content", tavi::stringValue(trackInfo, "track_content")},
                                    {"userId", senderId},
                                    {"userName", senderName},
                                    {"portrait", senderPortrait}});
}
