/*
 * Shows one news channel: a picture header with a subscribe button over a list of its articles,
 * which can be praised, shared or opened. Building the screen sends two independent requests, one
 * for the header and one for the articles, and each answer stores its data in members and reloads
 * the table, which draws from them. A change of subscription asks for the header again, so the
 * count, the button and the push switch follow the server. Sharing first copies the channel or the
 * article into members and sets judgeShareChannel; the share menu's entries run later and use that
 * flag to pick the right set. Callbacks hold the screen weakly and do nothing once it is gone.
 */
#include "discover/news/zu_consultation_details_view_controller.h"

#include <cmath>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_https_request_manager.h"
#include "api/zu_request_manager.h"
#include "app/uiimage_create.h"
#include "app/zu_hint_tool.h"
#include "app/zu_im_models.h"
#include "discover/news/zu_consultation_controller.h"
#include "app/zu_base_navigation_controller.h"
#include "app/zu_screen_routes.h"
#include "app/zu_view_controller_factory.h"
#include "discover/zu_discover_chat.h"
#include "discover/news/zu_consultation_share_menu_view.h"
#include "discover/news/zu_share_hooks.h"
#include "discover/news/zu_consultation_views.h"
#include "discover/zu_discover_cells.h"
#include "discover/zu_discover_events.h"
#include "discover/zu_discover_view_kit.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/net/http_session.h"
#include "platform/net/http_types.h"
#include "platform/ui/alert.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_overlay.h"
#include "platform/ui/simple_controls.h"
#include "platform/ui/target_action.h"
#include "usagelog/usage_events.h"

using namespace discover_kit;

namespace {

using Json = nlohmann::ordered_json;
using Objects = std::vector<std::shared_ptr<tavi::Object>>;

// Without an access token the requests carry an empty string.
std::string token() { return ZUProfileManager::manager().accessToken().value_or(""); }
// The header's layout and its section heights derive from this one value and have to stay in step.
// On a screen 375 wide the picture is 262.5 high.
CGFloat pictureHeight() { return screenWidth() * 7 / 10; }

// Hands the id on as the JSON value the server sent, number or string, so that a request returns
// it in the same type. A missing key gives an empty string.
Json idOf(const Json& record, const char* key) { return record.contains(key) ? record[key] : Json(""); }

// The text sits two objects deep: {"abstract_text": {"text": {"text": "..."}}}.
std::string abstractText(const Json& article) {
  const Json abstract = tavi::dictValue(article, "abstract_text");
  return tavi::stringValue(tavi::dictValue(abstract, "text"), "text");
}

// Keeps, in their order, the entries that have an address or an oss_id. An article whose entries
// have neither counts as having no picture, and its row can then show the text instead.
Json pictures(const Json& article) {
  Json out = Json::array();
  for (const auto& picture : tavi::arrayValue(tavi::dictValue(article, "abstract_text"), "pictures")) {
    if (!tavi::stringValue(picture, "pic_url").empty() || !tavi::stringValue(picture, "oss_id").empty()) {
      out.push_back(picture);
    }
  }
  return out;
}

// The in-house page of an article the server keeps itself, on the API host.
std::string inHouseArticleAddress(const std::string& articleId) {
  return ZUHttpsRequestManager::hostBaseUrl().value_or("") + "/user/html/share/article_detail.html?article_id=" + articleId;
}

bool isWebAddress(const std::string& url) {
  auto startsWith = [&](const char* prefix) {
    const std::string p(prefix);
    if (url.size() <= p.size()) return false;
    for (size_t i = 0; i < p.size(); ++i) {
      // std::tolower is undefined for negative values, which bytes of UTF-8 text can be where char
      // is signed; hence the cast.
      if (std::tolower(static_cast<unsigned char>(url[i])) != p[i]) return false;
    }
    return true;
  };
  return startsWith("http://") || startsWith("https://");
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Header view and rows

std::shared_ptr<ZUConsultationDetailsHeadView> ZUConsultationDetailsHeadView::create() {
  return tavi::InterfaceBuilder::loadObject<ZUConsultationDetailsHeadView>("ZUConsultationDetailsHeadView");
}

// The labels are weak references into the view tree, so each is locked first and skipped if it is
// gone. A count of "12" reads "12人关注".
void ZUConsultationDetailsHeadView::renderTitle(const std::string& title, const std::string& backgroundUrl,
                                                const std::string& subscribers, const std::string& profile) {
  if (auto l = titleLabel.lock()) l->setText(title);
  if (auto picture = headBackImageView.lock()) tavi::setImageWithURL(picture, backgroundUrl, nullptr);
  if (auto l = seeNumberLabel.lock()) l->setText(subscribers + "人关注");
  if (auto l = SubtitleLabel.lock()) l->setText(profile);
}

void ZUConsultationDetailsHeadView::attentionClickAction() {
  if (attentionActionBlock) attentionActionBlock();
}

// The index is the position in the list the nib builds: 0 is the low row without picture or text,
// 1 the tall row with both. Any other index gives null.
std::shared_ptr<ZUConsultationDetailsCell> ZUConsultationDetailsCell::create(long index) {
  if (index < 0 || index > 1) return nullptr;
  return tavi::InterfaceBuilder::loadObject<ZUConsultationDetailsCell>("ZUConsultationDetailsCell",
                                                                      static_cast<size_t>(index));
}

void ZUConsultationDetailsCell::renderWithInfoString(const std::string& title, const std::string& praise,
                                                     const std::string& date, const std::string& source) {
  if (auto l = titleLabel.lock()) l->setText(title);
  if (auto l = praiseNumberLabel.lock()) l->setText(praise);
  if (auto l = infoLabel.lock()) l->setText(date + "来自" + source);
}

// The row does not know its own position. It passes on the button's tag, which
// cellForRowAtIndexPath set to the row plus an offset, and the controller works the row out from
// it.
void ZUConsultationDetailsCell::actionPraise() {
  auto button = praiseButton.lock();
  if (button && praiseBlock) praiseBlock(button->tag());
}
void ZUConsultationDetailsCell::actionShare() {
  auto button = shareButton.lock();
  if (button && shareBlock) shareBlock(button->tag());
}

void registerZUConsultationDetailsNibs() {
  registerTableScreenNib<ZUConsultationDetailsViewController>("ZUConsultationDetailsViewController", [](UITableView& table) {
    // The table starts without bounce; scrollViewDidScroll switches it on and off later.
    table.setBounces(false);
    table.setShowsVerticalScrollIndicator(false);
  });

  tavi::InterfaceBuilder::registerNib("ZUConsultationDetailsHeadView", [](const std::shared_ptr<UIResponder>&) {
    const CGFloat w = screenWidth();
    const CGFloat h = pictureHeight();
    auto head = tavi::makeUI<ZUConsultationDetailsHeadView>(CGRectMake(0, 0, w, h + 10));
    head->setBackgroundColor(kBackground);
    // Whatever reaches below the head's frame is cut off, so showPushRow has to enlarge the frame
    // before its row can be seen.
    head->setClipsToBounds(true);
    auto picture = imageView(*head, CGRectMake(0, 0, w, h));
    picture->setContentMode(UIViewContentMode::ScaleAspectFill);
    picture->setClipsToBounds(true);
    head->headBackImageView = picture;
    // Added after the picture and before the labels, so it darkens the picture and leaves the
    // white text at full strength.
    auto shade = tavi::makeUI<UIView>(CGRectMake(0, 0, w, h));
    shade->setBackgroundColor(UIColor(0, 0, 0, 0.35));
    head->addSubview(shade);
    const UIColor white(1, 1, 1, 1);
    auto title = label(*head, CGRectMake(20, h - 110, w - 40, 30), 22, white);
    title->setTextAlignment(NSTextAlignment::Center);
    head->titleLabel = title;
    auto see = tavi::makeUI<UIImageView>(CGRectMake(w / 2 - 50, h - 74, 16, 16));
    // White as the count beside it: the grey eye of the lists vanishes on the darkened picture.
    see->setImage(UIImage::imageNamed("icon_seeImageView_white"));
    head->addSubview(see);
    head->seeImageView = see;
    head->seeNumberLabel = label(*head, CGRectMake(w / 2 - 30, h - 76, 120, 20), 12, white);
    // Ends at w - 100, which leaves 14 before the subscribe button at w - 86, so a long profile
    // cannot run under it.
    auto profile = label(*head, CGRectMake(20, h - 52, w - 120, 36), 12, white);
    profile->setNumberOfLines(2);
    head->SubtitleLabel = profile;
    auto attention = textButton(*head, CGRectMake(w - 86, h - 48, 66, 28), "", 14, white);
    attention->layer().setCornerRadius(2);
    attention->setClipsToBounds(true);
    // The head owns this button through the view tree, so an action that owned the head in return
    // would keep both alive for ever.
    attention->addTarget(tavi::bindActionUnretained(head.get(), &ZUConsultationDetailsHeadView::attentionClickAction),
                         UIControlEventTouchUpInside);
    head->attentionButton = attention;
    return Objects{head};
  });

  tavi::InterfaceBuilder::registerNib("ZUConsultationDetailsCell", [](const std::shared_ptr<UIResponder>&) {
    Objects rows;
    // The order matters: ZUConsultationDetailsCell::create picks the row by index, 0 for the low
    // one and 1 for the tall one. The heights must equal those heightForRowAtIndexPath returns.
    for (int tall = 0; tall < 2; ++tall) {
      const CGFloat height = tall ? 221 : 110;
      auto cell = makeCell<ZUConsultationDetailsCell>("ZUConsultationDetailsCell", height);
      const CGFloat bw = cell->bounds().size.width - 20;
      // Five points above and below leave a gap of 10 between the boxes of neighbouring rows.
      auto background = box(*cell->contentView(), CGRectMake(10, 5, bw, height - 10));
      cell->backView = background;
      auto title = label(*background, CGRectMake(12, 10, bw - 24, 22), 16, kDark);
      cell->titleLabel = title;
      // Top of the 34-high footer, measured inside the box: 110 - 10 - 34 = 66 in the low row and
      // 221 - 10 - 34 = 177 in the tall one, where the picture ends at 160.
      CGFloat bottom = height - 10 - 34;
      if (tall) {
        auto picture = imageView(*background, CGRectMake(12, 40, bw - 24, 120));
        picture->setContentMode(UIViewContentMode::ScaleAspectFit);
        cell->detailsImageView = picture;
        // Takes the same frame as the picture, so only one of the two may show. The text starts
        // hidden and cellForRowAtIndexPath decides.
        auto text = label(*background, CGRectMake(12, 40, bw - 24, 120), 14, rgb(102, 102, 102));
        text->setNumberOfLines(0);
        text->setHidden(true);
        cell->detailsTextView = text;
      }
      auto line = tavi::makeUI<UIView>(CGRectMake(12, bottom, bw - 24, 0.5));
      line->setBackgroundColor(rgb(230, 230, 230));
      background->addSubview(line);
      cell->infoLabel = label(*background, CGRectMake(12, bottom + 8, bw - 150, 18), 12, kGrey);
      auto praise = imageButton(*background, CGRectMake(bw - 130, bottom + 4, 26, 26), "icon_praiseImageView");
      praise->addTarget(tavi::bindActionUnretained(cell.get(), &ZUConsultationDetailsCell::actionPraise),
                        UIControlEventTouchUpInside);
      cell->praiseButton = praise;
      cell->praiseNumberLabel = label(*background, CGRectMake(bw - 102, bottom + 8, 50, 18), 12, kGrey);
      auto share = imageButton(*background, CGRectMake(bw - 40, bottom + 4, 26, 26), "icon_Consultation_Share");
      share->addTarget(tavi::bindActionUnretained(cell.get(), &ZUConsultationDetailsCell::actionShare),
                       UIControlEventTouchUpInside);
      cell->shareButton = share;
      rows.push_back(cell);
    }
    return rows;
  });
}

// ---------------------------------------------------------------------------------------------
// Building and appearing

void ZUConsultationDetailsViewController::initViews() {
  view()->setBackgroundColor(kBackground);
  setAutomaticallyAdjustsScrollViewInsets(false);
  const CGFloat w = screenWidth();
  // Matches the height of a head fresh from the nib, picture plus 10. showPushRow changes it once
  // the subscription is known.
  tableSectionHeaderHight = pictureHeight() + 10;
  std::weak_ptr<ZUConsultationDetailsViewController> weak = sharedAs<ZUConsultationDetailsViewController>();
  customBar = ZUConsultationAttentionView::create(1);
  if (customBar) {
    customBar->setFrame(CGRectMake(0, 0, w, 64));
    // The title bar starts invisible and fades in as the table is scrolled.
    customBar->setAlpha(0);
    // The bar's own back and share buttons would double the two added below. Those are added after
    // the bar and lie above it, so they stay visible at any opacity of the bar.
    if (auto item = customBar->backItem.lock()) item->setHidden(true);
    if (auto item = customBar->shareItem.lock()) item->setHidden(true);
    view()->addSubview(customBar);
  }
  auto back = imageButton(*view(), CGRectMake(10, 25, 30, 30), "icon_back_item");
  back->addTarget(tavi::bindAction(sharedAs<ZUBaseViewController>(), &ZUBaseViewController::actionBack),
                  UIControlEventTouchUpInside);
  auto share = imageButton(*view(), CGRectMake(w - 39, 25, 30, 30), "icon_Consultation_Share");
  share->addTarget(
      tavi::bindAction(sharedAs<ZUConsultationDetailsViewController>(), &ZUConsultationDetailsViewController::shareChannel),
      UIControlEventTouchUpInside);
  // Both requests take this indicator down, so it goes with whichever answer comes first, be it a
  // success or a failure.
  hub = ZUHintTool::tool().showTextHUDWithIndicator("", 10.0f, view());
  requestHeaderInfo();
  requestArticles();
}

void ZUConsultationDetailsViewController::viewWillAppear(bool animated) {
  ZUBaseViewController::viewWillAppear(animated);
  // The screen draws its own title bar and back button, so the navigation bar is hidden each time
  // it appears, also on return from an article.
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(true, true);
}

void ZUConsultationDetailsViewController::viewWillDisappear(bool animated) {
  ZUBaseViewController::viewWillDisappear(animated);
  auto navigation = navigationController();
  if (!navigation) return;
  // The screen coming back has already been told it appears: the channel list keeps the bar hidden
  // for its own title bar, and showing it here would leave an empty navigation bar over it.
  if (std::dynamic_pointer_cast<ZUConsultationController>(navigation->topViewController())) return;
  navigation->setNavigationBarHidden(false, true);
}

void ZUConsultationDetailsViewController::reloadTable() {
  if (auto table = tableView.lock()) table->reloadData();
}

// ---------------------------------------------------------------------------------------------
// Header

void ZUConsultationDetailsViewController::requestHeaderInfo() {
  std::weak_ptr<ZUConsultationDetailsViewController> weak = sharedAs<ZUConsultationDetailsViewController>();
  ZUHttpsRequestManager::manager().requestConsuilingDetailsHeaderInfoWithToken(
      token(), channel_id, [weak](const ZUResult& answer, const std::optional<ZUError>& error) {
        auto strong = weak.lock();
        if (!strong) return;
        if (strong->hub) strong->hub->hideAnimated(true);
        if (error || !answer) {
          // With isPushMessage set the page closes itself when the header fails to load; otherwise
          // it stays and can still show its articles. This also holds for the reload after a
          // change of subscription.
          if (strong->isPushMessage) {
            if (auto navigation = strong->navigationController()) navigation->popViewControllerAnimated(false);
          }
          if (!error || !error->told) {  // else the request layer's toast says why
            ZUHintTool::tool().showTextHUD(error ? error->localizedDescription : "", 2.0f, strong->view());
          }
          return;
        }
        const Json& a = *answer;
        strong->headerTitle = tavi::stringValue(a, "channel_title");
        strong->headerAvastar = tavi::stringValue(a, "channel_avastar");
        strong->headerSubscribe_count = tavi::stringValue(a, "channel_subscribe_count");
        strong->headerProfile = tavi::stringValue(a, "channel_profile");
        strong->headerSubscribed = tavi::stringValue(a, "channel_subscribed");
        strong->headerPushed = tavi::stringValue(a, "channel_pushed");
        strong->channel_source = tavi::stringValue(a, "channel_source");
        // Each article row prints this name after its date. The articles may have arrived first,
        // and their rows take it up with the reload at the end of this handler.
        strong->source = strong->channel_source == "1" ? "微博" : "微信";

        // Every header answer builds a new head, also after subscribing, so anything added to the
        // old one must be added again. The push row is put back by showPushRow.
        strong->headView = ZUConsultationDetailsHeadView::create();
        strong->headView->renderTitle(strong->headerTitle, strong->headerAvastar, strong->headerSubscribe_count,
                                      strong->headerProfile);
        // The screen owns the head and the head owns this block, so a strong reference here would
        // be a cycle.
        std::weak_ptr<ZUConsultationDetailsViewController> again = strong;
        strong->headView->attentionActionBlock = [again] {
          if (auto s = again.lock()) s->actionSubscribe();
        };
        // The server's answer has the last word over the value actionSubscribe set.
        strong->isSubscribed = strong->headerSubscribed == "1";
        if (auto button = strong->headView->attentionButton.lock()) {
          // Once subscribed the button has no title and the background image alone shows the
          // state.
          button->setTitle(strong->isSubscribed ? "" : "订阅", UIControlStateNormal);
          button->setBackgroundImage(
              UIImage::imageNamed(strong->isSubscribed ? "icon_AlreadyConcerned_image" : "icon_attentionBgImageView"),
              UIControlStateNormal);
        }
        // Must come after headView and headerPushed are set: it places the row in the new head and
        // sets the switch from that value.
        strong->showPushRow(strong->isSubscribed);
        strong->reloadTable();
      });
}

// Adds or removes the push switch under the picture and keeps the section height in step. The
// table reload makes the new height take effect.
void ZUConsultationDetailsViewController::showPushRow(bool show) {
  const CGFloat w = screenWidth();
  // Built once and kept over all later heads. addSubview moves it from the old head to the new
  // one, since a view has one parent at a time.
  if (!pushRow) {
    pushRow = ZUConsultationAttentionView::create(0);
    pushRow->setFrame(CGRectMake(0, pictureHeight(), w, 44));
    pushRow->setBackgroundColor(UIColor(1, 1, 1, 1));
    // The tag is how the row is found again in the head when it has to go.
    pushRow->setTag(kPushRowTag);
    std::weak_ptr<ZUConsultationDetailsViewController> weak = sharedAs<ZUConsultationDetailsViewController>();
    // The screen owns the row and with it this block, hence the weak reference.
    pushRow->switchChangedBlock = [weak](bool on) {
      if (auto strong = weak.lock()) strong->actionPush(on);
    };
  }
  if (show) {
    if (auto toggle = pushRow->swichButton.lock()) toggle->setOn(headerPushed == "1");
    if (headView) {
      CGRect frame = headView->frame();
      // Picture, then the 44-high row, then the usual 10: on a width of 375 that is 262.5 + 54 =
      // 316.5. With the old height the head would cut the row off after 10 points.
      frame.size.height = pictureHeight() + 54;
      headView->setFrame(frame);
      headView->addSubview(pushRow);
    }
    tableSectionHeaderHight = pictureHeight() + 54;
  } else {
    // The frame is not set back here. That works because a header answer brings a new head of the
    // low height before this runs; a call with false on a head already enlarged would also have to
    // shrink it.
    if (headView) {
      if (auto row = headView->viewWithTag(kPushRowTag)) row->removeFromSuperview();
    }
    tableSectionHeaderHight = pictureHeight() + 10;
  }
  reloadTable();
}

void ZUConsultationDetailsViewController::actionSubscribe() {
  functionNumber = isSubscribed ? kUnsubscribe : kSubscribe;
  // The handler judges by its own copy of the name, because another tap may have changed
  // functionNumber before the answer comes.
  const std::string function = functionNumber;
  std::weak_ptr<ZUConsultationDetailsViewController> weak = sharedAs<ZUConsultationDetailsViewController>();
  ZUHttpsRequestManager::manager().requestConsultingSubscriptionWithToken(
      token(), channel_id, function, [weak, function](const ZUResult&, const std::optional<ZUError>& error) {
        auto strong = weak.lock();
        if (!strong || error) return;
        const bool subscribed = function == kSubscribe;
        strong->isSubscribed = subscribed;
        // Fetches the new number of subscribers and the push setting, and rebuilds the head with
        // the right button.
        strong->requestHeaderInfo();
        ZUHintTool::tool().showTextHUD(subscribed ? "订阅成功" : "取消订阅成功", 1.0f, strong->view());
        if (subscribed) ZUDiscoverSendEvent(tavi::kUsageEventSubscriber);
      });
}

// The push setting goes through the same server call as the subscription; the function name alone
// tells them apart.
void ZUConsultationDetailsViewController::actionPush(bool on) {
  ZUHttpsRequestManager::manager().requestConsultingSubscriptionWithToken(
      token(), channel_id, on ? kOpenPush : kClosePush, [](const ZUResult&, const std::optional<ZUError>&) {});
}

// ---------------------------------------------------------------------------------------------
// Articles

void ZUConsultationDetailsViewController::requestArticles() {
  std::weak_ptr<ZUConsultationDetailsViewController> weak = sharedAs<ZUConsultationDetailsViewController>();
  ZUHttpsRequestManager::manager().requestConsuilingDetailsWithToken(
      token(), channel_id, "30", [weak](const ZUResult& answer, const std::optional<ZUError>& error) {
        auto strong = weak.lock();
        if (!strong) return;
        if (strong->hub) strong->hub->hideAnimated(true);
        if (error || !answer) {
          if (!error || !error->told) {  // else the request layer's toast says why
            ZUHintTool::tool().showTextHUD(error ? error->localizedDescription : "", 2.0f, strong->view());
          }
          return;
        }
        // Replaces the whole list; nothing is appended.
        strong->dataArr = tavi::arrayValue(*answer, "data_list");
        strong->reloadTable();
      });
}

// The row height and the choice of cell both ask this function. If they judged differently, a tall
// cell could land in a low row.
bool ZUConsultationDetailsViewController::isTall(const Json& article) {
  return !pictures(article).empty() || !abstractText(article).empty();
}

std::optional<CGFloat> ZUConsultationDetailsViewController::heightForRowAtIndexPath(UITableView&,
                                                                                  const NSIndexPath& indexPath) {
  // A row past the end of the list takes no height.
  if (indexPath.row >= static_cast<long>(dataArr.size())) return 0;
  return isTall(dataArr[static_cast<size_t>(indexPath.row)]) ? 221 : 110;
}

// Builds a new cell for each call and does not reuse one, so no state of an earlier article has to
// be cleared. A row past the end gets a low cell from an empty article.
UITableViewCellPtr ZUConsultationDetailsViewController::cellForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  const long row = indexPath.row;
  const Json article = row < static_cast<long>(dataArr.size()) ? dataArr[static_cast<size_t>(row)] : Json::object();
  const bool tall = isTall(article);
  auto cell = ZUConsultationDetailsCell::create(tall ? 1 : 0);
  cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
  const int64_t upvotes = tavi::integerValue(article, "upvote_count");
  // A missing or negative count is shown as "0".
  cell->renderWithInfoString(tavi::stringValue(article, "article_title"), upvotes <= 0 ? "0" : std::to_string(upvotes),
                             ZUDiscoverRelativeTime(article, "create_time"), source);
  if (tall) {
    const Json shown = pictures(article);
    auto picture = cell->detailsImageView.lock();
    auto text = cell->detailsTextView.lock();
    // Pictures win over text: with at least one picture the first is shown and the text stays
    // hidden. The text appears only when there is none.
    if (!shown.empty()) {
      if (picture) tavi::setImageWithURL(picture, tavi::stringValue(shown[0], "pic_url"), nullptr);
      if (text) text->setHidden(true);
    } else {
      if (picture) picture->setHidden(true);
      if (text) {
        text->setHidden(false);
        text->setText(abstractText(article));
      }
    }
  }
  if (auto button = cell->praiseButton.lock()) {
    const bool upvoted = tavi::stringValue(article, "upvoted") == "1";
    button->setImage(UIImage::imageNamed(upvoted ? "icon_praiseImageView_bg" : "icon_praiseImageView"),
                     UIControlStateNormal);
    // The two buttons of a row carry different offsets, so a tag yields its row only when the
    // matching constant is subtracted.
    button->setTag(row + kPraiseTag);
  }
  if (auto button = cell->shareButton.lock()) button->setTag(row + kShareTag);
  std::weak_ptr<ZUConsultationDetailsViewController> weak = sharedAs<ZUConsultationDetailsViewController>();
  // The praise block passes the raw tag, because actionPraise subtracts the offset itself. The
  // share block below subtracts it first, because shareArticle expects a row.
  cell->praiseBlock = [weak](long tag) {
    if (auto strong = weak.lock()) strong->actionPraise(tag);
  };
  cell->shareBlock = [weak](long tag) {
    if (auto strong = weak.lock()) strong->shareArticle(tag - kShareTag);
  };
  return cell;
}

// Praises the article, or withdraws the praise if it has already been given. The list changes only
// after the server has agreed, so a failed request leaves the count as it was.
void ZUConsultationDetailsViewController::actionPraise(long tag) {
  const long row = tag - kPraiseTag;
  if (row < 0 || row >= static_cast<long>(dataArr.size())) return;
  const Json& article = dataArr[static_cast<size_t>(row)];
  const bool cancel = tavi::stringValue(article, "upvoted") == "1";
  std::weak_ptr<ZUConsultationDetailsViewController> weak = sharedAs<ZUConsultationDetailsViewController>();
  // The direction is captured with the request, and the row is checked again against the list as
  // it stands when the answer arrives.
  auto done = [weak, row, cancel](const ZUResult&, const std::optional<ZUError>& error) {
    auto strong = weak.lock();
    if (!strong || error || row >= static_cast<long>(strong->dataArr.size())) return;
    Json& changed = strong->dataArr[static_cast<size_t>(row)];
    // Withdrawing from a count of 5 stores 4 and upvoted 0; praising at 0 stores 1 and upvoted 1.
    // The stored number is later compared as the text "1", so this relies on stringValue reading
    // numbers as text.
    changed["upvote_count"] = tavi::integerValue(changed, "upvote_count") + (cancel ? -1 : 1);
    changed["upvoted"] = cancel ? 0 : 1;
    strong->reloadTable();
  };
  auto& client = ZUHttpsRequestManager::manager();
  if (cancel) {
    client.requestConsuilingDetailsCanlePraiseWithToken(token(), idOf(article, "article_id"), done);
  } else {
    client.requestConsuilingDetailsPraiseWithToken(token(), idOf(article, "article_id"), done);
  }
}

// The address a tap opens: flag "1" is an outside page, flag "2" one on the server's own host. A
// blank result means there is nothing to open, which covers other flags and rows out of range.
std::string ZUConsultationDetailsViewController::articleUrl(long row) const {
  if (row < 0 || row >= static_cast<long>(dataArr.size())) return "";
  const Json& article = dataArr[static_cast<size_t>(row)];
  const std::string flag = tavi::stringValue(article, "article_flag");
  if (flag == "1") {
    const std::string url = tavi::stringValue(article, "real_url");
    // An outside address from the server may name any scheme; only web pages are opened.
    return isWebAddress(url) ? url : "";
  }
  if (flag == "2") {
    return inHouseArticleAddress(tavi::stringValue(article, "article_id"));
  }
  return "";
}

void ZUConsultationDetailsViewController::didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  const long row = indexPath.row;
  if (row >= static_cast<long>(dataArr.size())) return;
  const Json& article = dataArr[static_cast<size_t>(row)];
  const std::string flag = tavi::stringValue(article, "article_flag");
  const std::string url = articleUrl(row);
  // Only an outside article without a usable address gets the hint. The log entry separates a
  // refused address from a missing one. An article with any flag but "1" or "2" opens nothing and
  // shows no hint.
  if (flag == "1" && url.empty()) {
    if (!tavi::stringValue(article, "real_url").empty()) {
      TAVI_LOG(Warning, "discover", "an article's outside link is not a web address; not opened");
    }
    ZUHintTool::tool().showTextHUD("没有链接");
  } else if (!url.empty()) {
    auto page = std::dynamic_pointer_cast<ZUBaseWebViewSubclassController>(
        ZUViewControllerFactory::viewControllerWithClass(ZUBaseWebViewSubclassController::kClassName));
    if (page) {
      // The web page gets this screen as its delegate, and the row goes with the address so that
      // the article can be told from the others.
      page->delegate = sharedAs<ZUConsultationDetailsViewController>();
      ZUViewControllerFactory::factory().showWebViewWithArticleUrl(url, row, page);
    }
  }
  // Counts the reading; nothing on this screen depends on the answer, so it is not handled.
  ZURequestManager::manager().requestNodeUserWithFunctionName(
      "func_article_add_count", nullptr, Json{{"article_id", idOf(article, "article_id")}},
      [](const ZUResult&, const std::optional<ZUError>&) {});
  ZUDiscoverSendEvent(tavi::kUsageEventReading);
}

// ---------------------------------------------------------------------------------------------
// Scrolling and back

void ZUConsultationDetailsViewController::scrollViewDidScroll(UIScrollView& scroll) {
  if (!customBar) return;
  const CGFloat y = scroll.contentOffset().y;
  const CGFloat h = tableSectionHeaderHight;
  // The height is a divisor below.
  if (h <= 0) return;
  auto title = customBar->titleInfoLabel.lock();
  // Between one third and two thirds of the header nothing changes, so the title does not flicker
  // around a single limit. With a header of 300 the title appears beyond 200 and goes again at
  // 100. Bounce is off near the top, where the picture would otherwise pull away from the edge.
  if (y > 2 * h / 3) {
    scroll.setBounces(true);
    if (title) title->setText(headerTitle);
  } else if (y <= h / 3) {
    scroll.setBounces(false);
    if (title) title->setText("");
  }
  // Works out as 1 + y / h: 1 at rest and 1.2 after scrolling 60 of 300.
  const CGFloat r = (y + h) / h;
  if (auto background = customBar->iconNavImageView.lock()) {
    background->setImage(UIImageCreate::imageFromColor(UIColor(1, 0, 0, r), CGSizeMake(1, 1), 0));
  }
  // For y from 0 upwards this is y / h, the part of the header scrolled away. With a header of
  // 300, y = 15 gives 0.05 and the bar stays invisible, while y = 60 gives 0.2 and an opacity of
  // 0.3.
  const CGFloat a = std::fabs(1 - std::fabs(r));
  customBar->setAlpha(a < 0.1 ? 0 : a + 0.1);
}

void ZUConsultationDetailsViewController::actionBack() {
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
  // functionNumber is empty until the subscribe button has been used, so a visit without a tap on
  // it reports nothing to the list. With isPushMessage set nothing is reported either.
  if (!functionNumber.empty() && !isPushMessage && backRefreshBlock) backRefreshBlock(functionNumber);
}

// ---------------------------------------------------------------------------------------------
// Sharing

void ZUConsultationDetailsViewController::shareChannel() {
  // Has to be set before the menu opens: the entries run after this method has returned and choose
  // between channel and article by it.
  judgeShareChannel = true;
  shareHeaderUrl = ZUHttpsRequestManager::hostBaseUrl().value_or("") + "/user/html/share/share_channel.html?channel_id=" +
                   channel_id + "&isapp=1";
  // Has the same keys as articleInfoDic but fills channel_id and leaves url empty, where an
  // article does the reverse. The message to friends takes either one.
  channelInfoDic = Json{{"title", headerTitle}, {"digest", headerProfile}, {"icon", headerAvastar}, {"url", ""},
                        {"channel_id", channel_id}};
  showShareMenu();
}

// Copies what the share needs into members, since the menu's entries run later and are not given
// the row.
void ZUConsultationDetailsViewController::shareArticle(long row) {
  if (row < 0 || row >= static_cast<long>(dataArr.size())) return;
  const Json& article = dataArr[static_cast<size_t>(row)];
  judgeShareChannel = false;
  article_flag = tavi::stringValue(article, "article_flag");
  real_url = tavi::stringValue(article, "real_url");
  shareTitle = tavi::stringValue(article, "article_title");
  shareAvastar = tavi::stringValue(article, "channel_avastar");
  shareArticle_id = tavi::stringValue(article, "article_id");
  shareArticle_text = abstractText(article);
  // Here every flag but "1" leads to the in-house page, whereas articleUrl accepts only "2" for
  // it.
  shareArticleUrl = article_flag == "1" ? real_url : inHouseArticleAddress(shareArticle_id);
  articleInfoDic = Json{{"title", shareTitle}, {"digest", shareArticle_text}, {"icon", shareAvastar},
                        {"url", shareArticleUrl}, {"channel_id", ""}};
  showShareMenu();
}

void ZUConsultationDetailsViewController::showShareMenu() {
  // The variant of the menu depends on which apps are installed; it is chosen at the first share
  // and then kept. A hook that is not set counts as not installed.
  if (!shareMenuView) {
    const auto& hooks = ZUDiscoverShareHooks::hooks();
    const bool wechat = hooks.isWechatInstalled && hooks.isWechatInstalled();
    const bool qq = hooks.isQQInstalled && hooks.isQQInstalled();
    const long index = ZUConsultationShareMenuView::indexFor(wechat, qq);
    whichShareView = index == 0 ? "all" : "other";
    shareMenuView = ZUConsultationShareMenuView::create(index);
  }
  if (!shareMenuView) return;
  shareMenuView->creatShareViewMenu(*this, whichShareView);
  std::weak_ptr<ZUConsultationDetailsViewController> weak = sharedAs<ZUConsultationDetailsViewController>();
  // Each entry closes the sheet first and goes on once it is gone.
  auto afterSheet = [weak](std::function<void(ZUConsultationDetailsViewController&)> then) {
    // The menu belongs to the screen and keeps these blocks, so they hold the screen weakly. It is
    // looked up again after the sheet has closed, as it may have gone in between.
    return [weak, then] {
      auto strong = weak.lock();
      if (!strong) return;
      auto sheet = strong->shareMenuView ? strong->shareMenuView->alertVC.lock() : nullptr;
      auto go = [weak, then] {
        if (auto s = weak.lock()) then(*s);
      };
      if (sheet) {
        // The wait matters most for the friend picker, which this same screen presents: as in
        // UIKit, a controller can present only one other at a time.
        sheet->dismissViewControllerAnimated(true, go);
      } else {
        go();
      }
    };
  };
  // shareWithPicture gives every entry title, url, image and text in that order, but each hook
  // takes them in an order of its own. As all are strings, the compiler would not notice a swap. A
  // hook that is not set is skipped.
  shareMenuView->weChatButtonActionBlock = afterSheet([](ZUConsultationDetailsViewController& s) {
    s.shareWithPicture([](const std::string& title, const std::string& url, const std::string& image, const std::string& text) {
      if (const auto& post = ZUDiscoverShareHooks::hooks().wechatSession) post(url, text, image, title);
    });
  });
  shareMenuView->circleOfFriendButtonActionBlock = afterSheet([](ZUConsultationDetailsViewController& s) {
    s.shareWithPicture([](const std::string& title, const std::string& url, const std::string& image, const std::string& text) {
      // This hook takes five values, and the text fills the last two.
      if (const auto& post = ZUDiscoverShareHooks::hooks().wechatCircle) post(title, url, image, text, text);
    });
  });
  shareMenuView->shareQQButtonActionBlock = afterSheet([](ZUConsultationDetailsViewController& s) {
    s.shareWithPicture([](const std::string& title, const std::string& url, const std::string& image, const std::string& text) {
      if (const auto& post = ZUDiscoverShareHooks::hooks().qqSession) post(title, text, image, url);
    });
  });
  shareMenuView->microBlogButtonActionBlock = afterSheet([](ZUConsultationDetailsViewController& s) {
    s.shareWithPicture([](const std::string& title, const std::string& url, const std::string& image, const std::string& text) {
      // This hook is given no separate address, so the link is appended to the title after a
      // space.
      if (const auto& post = ZUDiscoverShareHooks::hooks().weibo) post(title + " " + url, text, image);
    });
  });
  shareMenuView->matchFriendButtonActionBlock =
      afterSheet([](ZUConsultationDetailsViewController& s) { s.presentFriendPicker(); });
}

// Loads the picture first and then calls post with its bytes, not its address. Title, address and
// text are copied before the download, so a share begun meanwhile cannot mix its values into this
// one.
void ZUConsultationDetailsViewController::shareWithPicture(
    std::function<void(const std::string&, const std::string&, const std::string&, const std::string&)> post) {
  const std::string title = judgeShareChannel ? headerTitle : shareTitle;
  const std::string url = judgeShareChannel ? shareHeaderUrl : shareArticleUrl;
  const std::string picture = judgeShareChannel ? headerAvastar : shareAvastar;
  const std::string text = judgeShareChannel ? headerProfile : shareArticle_text;
  auto share = [post, title, url, text](const std::string& image) { post(title, url, image, text); };
  tavi::HttpRequest request;
  request.url = picture;
  // The picture comes on the network thread and the share follows it on the main loop; a picture
  // that does not come or does not decode is left out.
  auto session = tavi::HttpSession::make();
  // Without a picture address the share goes out at once, with no request.
  if (picture.empty()) return share("");
  session->dataTask(request, [share](const tavi::HttpResult& result) {
    // A successful answer may still hold something other than a picture, such as an error page, so
    // the bytes must also decode. Otherwise post gets an empty string.
    const bool decodes = result.ok() && UIImage::imageWithData(result.response.body) != nullptr;
    share(decodes ? result.response.body : std::string());
  });
}

void ZUConsultationDetailsViewController::presentFriendPicker() {
  auto picker = ZUScreenWithClass<ZUBuildNewGroupScreen>(kZUBuildNewGroupClass, [&](ZUBuildNewGroupScreen& screen) {
    screen.setDelegate(sharedAs<ZUConsultationDetailsViewController>());
  });
  // The picker comes from the screen registry by name; without one nothing is presented.
  if (!picker) return;
  // The picker is presented over this screen and not pushed, so it needs a navigation controller
  // of its own.
  auto navigation = tavi::makeUI<ZUBaseNavigationController>();
  navigation->setViewControllers({picker}, false);
  presentViewController(navigation, true);
}

// Called by the picker with the chosen users. Those without an id are left out. judgeShareChannel
// still holds the choice made when the menu was opened and selects the matching record.
void ZUConsultationDetailsViewController::viewControllerDidSelectedItem(
    ZUBuildNewGroupViewController&, const std::vector<std::shared_ptr<ZUUserModel>>& items) {
  std::vector<std::string> ids;
  for (const auto& item : items) {
    if (item && item->userId) ids.push_back(*item->userId);
  }
  ZUDiscoverSendInformation(ids, judgeShareChannel ? channelInfoDic : articleInfoDic);
}
