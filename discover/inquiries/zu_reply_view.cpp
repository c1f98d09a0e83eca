/*
 * Shows the panel on which an inquiry is answered: the question, the stock with its charts, an
 * opinion and a voice recording, which are then sent. The presenter fills in stock, message and
 * asker, and the overlay loads the panel before adding itself to the view. recordBtnState governs
 * the recorder: it decides what a tap does, which icon and text show and whether a reply can go
 * out. Sending has two steps, first the recorded file and then, with the key received for it, the
 * answer itself. Network and quote answers hold the panel weakly, so it can be closed while they
 * are on their way.
 */
#include "discover/inquiries/zu_reply_view.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_https_request_manager.h"
#include "app/nsstring_addition.h"
#include "quotekit/views/rise_fall_colors.h"
#include "app/zu_core_data_im_manager.h"
#include "app/zu_hint_tool.h"
#include "app/zu_im_models.h"
#include "app/zu_screen_routes.h"
#include "chat/app/zu_app_messages.h"
#include "discover/discover_routes.h"
#include "discover/inquiries/zu_constant_charts.h"
#include "discover/zu_discover_view_kit.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/files.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/foundation/timer.h"
#include "platform/services/audio_file.h"
#include "platform/ui/gesture.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/shape_layer.h"
#include "platform/ui/target_action.h"
#include "quote/zu_q7_data_manager.h"
#include "quotekit/indicators/kline_view_model.h"
#include "quotekit/model/realtime.h"
#include "quotekit/model/stock.h"
#include "quotekit/model/view_model.h"
#include "stock/stock_routes.h"

using namespace discover_kit;

namespace {

using Json = nlohmann::ordered_json;
constexpr const char* kTag = "discover";
constexpr const char* kNibName = "ZUInquireReplyView";
constexpr CGFloat kChartHeight = 97;
constexpr double kRingTick = 0.05;

namespace zu_reply_view {
const UIColor kChosen = rgb(250, 107, 91);
}  // namespace zu_reply_view
// In the order of the tags 1 to 3 given to the buttons. The tag is what is sent as the opinion, so
// moving a text here changes what the server is told.
const char* const kOpinions[] = {"看好", "看衰", "无感"};

void hud(const std::string& text, float seconds = 1.5f) { ZUHintTool::tool().showTextHUD(text, seconds); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Progress ring

ZUDrawAnimation::ZUDrawAnimation() : arcLayer(std::make_shared<CAShapeLayer>()) {}

// The timer's block holds a bare pointer to this object, so the timer must be stopped before the
// object goes.
ZUDrawAnimation::~ZUDrawAnimation() {
  if (timer_) timer_->invalidate();
}

// Must come before the other methods, since drawTo draws from the centre and radius taken here;
// they are not taken again if the view changes its size. Without a stroke colour the ring stays
// invisible until a run starts.
void ZUDrawAnimation::addLayerAtView(UIView& view) {
  const CGRect bounds = view.bounds();
  centre_ = CGPointMake(bounds.size.width / 2, bounds.size.height / 2);
  radius_ = bounds.size.width / 2;
  arcLayer->setFrame(bounds);
  arcLayer->setPath(UIBezierPath::bezierPathWithArcCenter(centre_, radius_, -M_PI / 2, 3 * M_PI / 2, true));
  arcLayer->setFillColor(std::nullopt);
  arcLayer->setStrokeColor(std::nullopt);
  arcLayer->setLineWidth(2);
  view.layer().addSublayer(arcLayer);
}

// A progress of 0.25 ends at -π/2 + π/2 = 0, a quarter of the ring. Values out of range are
// clamped, as the last tick of a run can lie a little past 1.
void ZUDrawAnimation::drawTo(double progress) {
  progress_ = std::clamp(progress, 0.0, 1.0);
  arcLayer->setPath(UIBezierPath::bezierPathWithArcCenter(centre_, radius_, -M_PI / 2, -M_PI / 2 + 2 * M_PI * progress_, true));
}

void ZUDrawAnimation::drawLineAnimationDuration(int64_t seconds) {
  if (timer_) timer_->invalidate();
  // At least one second, as the tick divides by it.
  seconds_ = std::max<int64_t>(seconds, 1);
  startedAt_ = tavi::Clock::current().now();
  arcLayer->setStrokeColor(rgb(74, 74, 74));
  drawTo(0);
  // The stroke's end moves on the clock; at the end the ring clears again.
  timer_ = tavi::Timer::scheduledTimer(kRingTick, true, [this](tavi::Timer&) {
    // Progress comes from the time passed and not from counting ticks, so late ticks do not slow
    // the ring: 3 s into a 12 s run it stands at a quarter.
    const double done = (tavi::Clock::current().now() - startedAt_) / seconds_;
    drawTo(done);
    if (done < 1) return;
    arcLayer->setStrokeColor(std::nullopt);
    timer_->invalidate();
    timer_.reset();
  });
}

void ZUDrawAnimation::stopAndClearAnimation() {
  if (timer_) timer_->invalidate();
  timer_.reset();
  arcLayer->setFillColor(std::nullopt);
  arcLayer->setStrokeColor(std::nullopt);
  drawTo(0);
}

// ---------------------------------------------------------------------------------------------
// Interface file

void registerZUReplyViewNib() {
  tavi::InterfaceBuilder::registerNib(kNibName, [](const std::shared_ptr<UIResponder>&) {
    // The same margins as in the frame set by ZUReplyView::didInit, 28 off the width and 120 off
    // the height; the subviews are placed for this size.
    const CGFloat pw = screenWidth() - 28;
    const CGFloat ph = UIScreen::mainScreen().bounds().size.height - 120;
    auto panel = tavi::makeUI<ZUInquireReplyView>(CGRectMake(0, 0, pw, ph));
    panel->setBackgroundColor(UIColor(1, 1, 1, 1));
    panel->layer().setCornerRadius(5);
    panel->setClipsToBounds(true);
    auto portrait = imageView(*panel, CGRectMake(10, 10, 40, 40));
    auto name = label(*panel, CGRectMake(58, 10, pw - 170, 20), 15, kDark);
    auto left = label(*panel, CGRectMake(pw - 110, 10, 100, 18), 12, rgb(255, 77, 85));
    left->setTextAlignment(NSTextAlignment::Right);
    auto tip = label(*panel, CGRectMake(58, 32, pw - 70, 16), 12, kGrey);
    tip->setText("向你打听一支股票");
    auto content = label(*panel, CGRectMake(10, 52, pw - 20, ZUInquireReplyView::kQuestionHeight), 14, kDark);
    content->setNumberOfLines(0);
    auto stock = box(*panel, CGRectMake(10, 98, pw - 20, 146));
    stock->setBackgroundColor(rgb(248, 248, 248));
    // Placed by layoutStockHeader once their texts are known.
    auto stockName = label(*stock, CGRectZero, 16, kDark);
    auto stockCode = label(*stock, CGRectZero, 12, kGrey);
    auto price = label(*stock, CGRectZero, 16, kDark);
    price->setTextAlignment(NSTextAlignment::Right);
    auto change = label(*stock, CGRectZero, 12, kDark);
    change->setTextAlignment(NSTextAlignment::Right);
    std::vector<std::weak_ptr<UIButton>> choices;
    // Two outer margins and two gaps of 10 take 40 off the width: a panel 347 wide gives buttons
    // of about 102.3.
    const CGFloat choiceWidth = (pw - 40) / 3;
    for (long i = 0; i < 3; ++i) {
      auto choice = textButton(*panel, CGRectMake(10 + i * (choiceWidth + 10), 256, choiceWidth, 32), kOpinions[i], 14, kDark);
      choice->setTitleColor(UIColor(1, 1, 1, 1), UIControlStateSelected);
      // buttonTaped tells its senders apart by tag: 1 to 3 are the opinions, so kReRecordTag and
      // the send button's 5 must stay outside that range.
      choice->setTag(i + 1);
      choice->layer().setCornerRadius(16);
      choice->layer().setBorderWidth(1);
      choice->layer().setBorderColor(rgb(216, 216, 216));
      choices.push_back(choice);
    }
    // On a short screen the recorder moves up, but never onto the opinions (which end at 288).
    const CGFloat recordY = std::min<CGFloat>(304, ph - 152);
    // The 152 in recordY are the recorder's 64, a gap of 6, 20 for the state text, a gap of 8 and
    // the 54 at which the send button starts. A panel 547 high keeps 304; one 448 high gets 296.
    auto record = imageButton(*panel, CGRectMake((pw - 64) / 2, recordY, 64, 64), "recordAudio");
    auto reRecord = textButton(*panel, CGRectMake((pw - 64) / 2 - 86, recordY + 17, 64, 30), "重录", 14, kGrey);
    reRecord->setTag(ZUInquireReplyView::kReRecordTag);
    auto state = label(*panel, CGRectMake(0, recordY + 70, pw, 20), 14, kGrey);
    state->setTextAlignment(NSTextAlignment::Center);
    auto send = textButton(*panel, CGRectMake(10, ph - 54, pw - 20, 44), "发送", 17, UIColor(1, 1, 1, 1));
    send->setBackgroundColor(rgb(255, 77, 85));
    send->layer().setCornerRadius(4);
    send->setTag(5);
    panel->portraitImageView = portrait;
    panel->nameLabel = name;
    panel->suiplusTimeLabel = left;
    panel->contentLabel = content;
    panel->stockView = stock;
    panel->stockNameLabel = stockName;
    panel->stockCodeLabel = stockCode;
    panel->stockPriceLabel = price;
    panel->stockFloatLabel = change;
    panel->choiceButtons = choices;
    panel->recordButton = record;
    panel->reRecordBtn = reRecord;
    panel->stateLabel = state;
    panel->sendButton = send;
    record->addTarget(tavi::bindAction(panel, &ZUInquireReplyView::recordBtnAction), UIControlEventTouchUpInside);
    for (const auto& weak : choices) {
      weak.lock()->addTarget(tavi::bindAction(panel, &ZUInquireReplyView::buttonTaped), UIControlEventTouchUpInside);
    }
    reRecord->addTarget(tavi::bindAction(panel, &ZUInquireReplyView::buttonTaped), UIControlEventTouchUpInside);
    send->addTarget(tavi::bindAction(panel, &ZUInquireReplyView::buttonTaped), UIControlEventTouchUpInside);
    return std::vector<std::shared_ptr<tavi::Object>>{panel};
  });
}

// ---------------------------------------------------------------------------------------------
// Overlay

void ZUReplyView::didInit() {
  UIView::didInit();
  setBackgroundColor(UIColor(0, 0, 0, 0.5));
  // Null when registerZUReplyViewNib has not run; the overlay then shows only its dimmed ground,
  // and its other methods check for that.
  replyContentView = tavi::InterfaceBuilder::loadObject<ZUInquireReplyView>(kNibName);
  if (replyContentView) {
    const CGRect b = bounds();
    replyContentView->setFrame(CGRectMake(14, 69, b.size.width - 28, b.size.height - 120));
    addSubview(replyContentView);
  } else {
    TAVI_LOG(Warning, kTag, "the reply panel is not registered");
  }
  addGestureRecognizer(std::make_shared<UITapGestureRecognizer>(tavi::bindAction(sharedAs<ZUReplyView>(), &ZUReplyView::dimmedTapped)));
}

void ZUReplyView::dimmedTapped() {
  // A tap on the panel is the panel's: only the dimmed margin closes.
  auto taps = gestureRecognizers();
  if (replyContentView && !taps.empty()) {
    const CGPoint at = taps.front()->locationInView(this);
    if (CGRectContainsPoint(replyContentView->frame(), at)) return;
  }
  hideReplyView();
}

// The panel's stock, msg and user must be set by now: loadStyle needs the inquiry's id for the
// file path and the stock for the charts. Adding the overlay comes last and sets off
// didMoveToSuperview, which attaches the ring.
void ZUReplyView::showReplyViewInView(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIViewController>& controller) {
  if (!view) return;
  if (replyContentView) {
    replyContentView->controller = controller;
    replyContentView->loadStyle();
    replyContentView->subviewConfig();
  }
  view->addSubview(sharedAs<UIView>());
}

void ZUReplyView::didMoveToSuperview() {
  UIView::didMoveToSuperview();
  if (superview() && replyContentView) replyContentView->addCircleLayer();
}

void ZUReplyView::hideReplyView() {
  // stopSound goes first, so the countdown ends and the sound manager is let go while the panel is
  // still there. A second call finds no panel and just removes the overlay. That removal comes
  // last, as the superview may be the last owner.
  if (replyContentView) {
    replyContentView->stopSound();
    replyContentView->removeFromSuperview();
  }
  replyContentView.reset();
  removeFromSuperview();
}

// ---------------------------------------------------------------------------------------------
// Panel: loading

ZUInquireReplyView::~ZUInquireReplyView() {
  if (recordTimer) recordTimer->invalidate();
}

// User 7 and inquiry 42 give 7/42.aac below the track record folder. The fixed name is how
// loadStyle finds a recording left from an earlier opening.
std::string ZUInquireReplyView::recordPathFor(const std::string& inquireId) {
  const std::string user = ZUProfileManager::manager().userId().value_or("");
  return tavi::joinPath(tavi::joinPath(NSStringAddition::trackRecordPath(), user), inquireId + ".aac");
}

void ZUInquireReplyView::addCircleLayer() {
  if (circleAdded_) return;
  auto button = recordButton.lock();
  if (!button) return;
  circleAdded_ = true;
  animation = std::make_unique<ZUDrawAnimation>();
  animation->addLayerAtView(*button);
}

void ZUInquireReplyView::loadStyle() {
  loadCharts();
  const std::string inquireId = msg ? msg->inquireId.value_or("") : "";
  filePath = recordPathFor(inquireId);
  const std::string folder = tavi::parentPath(filePath);
  if (!tavi::fileExists(filePath) && !tavi::isDirectory(folder) && !tavi::makeDirectories(folder)) {
    TAVI_LOG(Warning, kTag, "cannot make " + folder);
  }
  std::weak_ptr<ZUInquireReplyView> weak = sharedAs<ZUInquireReplyView>();
  // Runs beside the rest of the setup: until the answer comes, and after a failed one, isReplyed
  // keeps its value, and sending and re-recording go by that.
  ZUHttpsRequestManager::manager().requestTrackReplyQueryWithTrackId(
      Json(inquireId), [weak](const ZUResult& answer, const std::optional<ZUError>& error) {
        auto self = weak.lock();
        if (!self || error || !answer || ZUErrorNo(*answer) != 0) return;
        self->isReplyed = tavi::integerValue(*answer, "has_replied") != 0;
      });
  // Both paths are filePath, the file that uploadFile reads and re-recording removes.
  soundManager = std::make_shared<ZUSoundManager>(filePath, filePath);
  soundManager->delegate = std::dynamic_pointer_cast<ZUSoundManagerDelegate>(sharedAs<UIView>());
  if (tavi::fileExists(filePath)) {
    soundManager->prepareToPlayAudio();
    // Has to be read before setRecordBtnState, which clamps it and shows it as the recorded
    // length.
    recordDuration = static_cast<float>(soundManager->duration());
    setRecordBtnState(RecordState::Recorded);
  } else {
    setRecordBtnState(RecordState::NothingRecorded);
    soundManager->prepareToRecordAudio();
  }
}

void ZUInquireReplyView::loadCharts() {
  auto holder = stockView.lock();
  if (!holder) return;
  // The width of the stock box, the panel less 10 on each side. Each chart fills one page of it,
  // hence the content twice as wide.
  const CGFloat pageWidth = bounds().size.width - 20;
  stockChartScrollView = tavi::makeUI<UIScrollView>(CGRectMake(0, 46, pageWidth, kChartHeight));
  stockChartScrollView->setPagingEnabled(true);
  stockChartScrollView->setShowsHorizontalScrollIndicator(false);
  stockChartScrollView->setContentSize(CGSizeMake(2 * pageWidth, kChartHeight));
  holder->addSubview(stockChartScrollView);
  myTrendView = tavi::makeUI<ZUConstantTrendView>(CGRectMake(0, 0, pageWidth, kChartHeight));
  myKlineView = tavi::makeUI<ZUConstantKlineView>(CGRectMake(pageWidth, 0, pageWidth, kChartHeight));
  for (const std::shared_ptr<UIView>& chart : {std::static_pointer_cast<UIView>(myTrendView), std::static_pointer_cast<UIView>(myKlineView)}) {
    chart->setBackgroundColor(UIColor(1, 1, 1, 1));
    chart->setUserInteractionEnabled(true);
    chart->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>(
        tavi::bindAction(sharedAs<ZUInquireReplyView>(), &ZUInquireReplyView::hangQingEnterence)));
    stockChartScrollView->addSubview(chart);
  }
  // Without a code there is nothing to ask for, and the charts stay empty.
  if (!stock || stock->stockCode.empty()) return;
  auto asked = stock;
  std::weak_ptr<ZUInquireReplyView> weak = sharedAs<ZUInquireReplyView>();
  auto& quotes = ZUQ7DataManager::manager();
  // Each chart asks for the snapshot first, which names the stock fully, then for its series.
  // Answers arrive on the quote session's thread; the stock is read and named on the main thread,
  // where the snapshot's naming of it has landed before its block's work runs.
  auto snapshotThen = [weak](std::function<void()> next) {
    return [weak, next](std::shared_ptr<VTRealtime> realtime) {
      // No snapshot ends this chart's chain here: its series is not requested and the header is
      // left alone.
      if (!realtime) return;
      tavi::dispatchMain([weak, realtime, next] {
        auto self = weak.lock();
        if (!self) return;
        self->updateStockInfoViewWithStock(*realtime);
        next();
      });
    };
  };
  // Two independent chains, so one failing leaves the other running. The header may thus be filled
  // twice, and the snapshot handled last stays.
  quotes.loadRealtime(asked, snapshotThen([weak, asked] {
    ZUQ7DataManager::manager().loadTrends(asked, [weak, asked](std::shared_ptr<VTStockTrendData> data) {
      tavi::dispatchMain([weak, asked, data] {
        auto model = std::make_shared<VTTrendViewModel>();
        model->trendData = data;
        model->setStock(asked);
        // The panel may have been closed while the data was on its way; the model is then dropped.
        if (auto self = weak.lock(); self && self->myTrendView) self->myTrendView->setTrendDataPack(model);
      });
    });
  }));
  quotes.loadRealtime(asked, snapshotThen([weak, asked] {
    ZUQ7DataManager::manager().loadKline(asked, 0, 100, 6, [weak, asked](std::shared_ptr<VTStockKline> kline) {
      tavi::dispatchMain([weak, asked, kline] {
        auto model = std::make_shared<VTKlineViewModel>();
        model->setStockKline(kline);
        model->setStock(asked);
        if (auto self = weak.lock(); self && self->myKlineView) self->myKlineView->setKlineDataPack(model);
      });
    });
  }));
}

void ZUInquireReplyView::subviewConfig() {
  if (auto portrait = portraitImageView.lock()) {
    portrait->layer().setCornerRadius(portrait->bounds().size.width / 2);
    portrait->setClipsToBounds(true);
    tavi::setImageWithURL(portrait, user ? user->portraitUri.value_or("") : "", UIImage::imageNamed("icon_avatar_default"));
  }
  if (auto l = nameLabel.lock()) l->setText(user ? user->name() : "");
  if (auto l = suiplusTimeLabel.lock(); l && msg) {
    l->setText(NSStringAddition::timeStringWithBeginTime(msg->beginTime, tavi::integerValue(Json(msg->validity.value_or("0")))));
  }
  if (auto l = contentLabel.lock()) l->setText(msg ? msg->content.value_or("") : "");
  fitQuestion();
  if (auto l = stockNameLabel.lock(); l && stock) l->setText(stock->stockName);
  if (auto l = stockCodeLabel.lock(); l && stock) l->setText(stock->stockCode);
  // Before the first snapshot price and change are empty and take no width; the header is laid out
  // again with each snapshot.
  layoutStockHeader();
}

// The question is what the reply answers, so it takes the lines it needs: what lies below it moves down as far
// as the room above the send button allows, and only a question longer than that is cut, with the ellipsis.
void ZUInquireReplyView::fitQuestion() {
  auto content = contentLabel.lock();
  auto state = stateLabel.lock();
  auto send = sendButton.lock();
  if (!content || !state || !send) return;
  CGRect frame = content->frame();
  // How far the question has pushed what lies below it so far.
  const CGFloat grown = frame.size.height - kQuestionHeight;
  const CGFloat wanted = std::max(kQuestionHeight, content->sizeThatFits({frame.size.width, 0}).height);
  // The state text is the lowest of the views that move, so the space below it is the room; adding
  // grown counts the space already used. With 20 points free, a question wanting 30 more gets 20.
  // On a second call the free space is 0 and grown is 20, so room is again 20 and shift is 0.
  const CGFloat room = send->frame().origin.y - kGapAboveSend - CGRectGetMaxY(state->frame()) + grown;
  const CGFloat growth = std::clamp(wanted - kQuestionHeight, CGFloat(0), std::max(CGFloat(0), room));
  // Positive moves the views down; a shorter question gives a negative shift and takes them back
  // up.
  const CGFloat shift = growth - grown;
  frame.size.height = kQuestionHeight + growth;
  content->setFrame(frame);
  if (shift == 0) return;
  // What lies below the question except the send button, which stays put as the lower limit. A
  // view newly placed there has to be added to this list.
  std::vector<std::shared_ptr<UIView>> below = {stockView.lock(), recordButton.lock(), reRecordBtn.lock(), state};
  for (const auto& choice : choiceButtons) below.push_back(choice.lock());
  for (const auto& view : below) {
    if (!view) continue;
    CGRect f = view->frame();
    f.origin.y += shift;
    view->setFrame(f);
  }
}

// Names, prices and changes differ in length from stock to stock, and the panel in width from phone
// to phone: name and code are set from the left, change and price from the right, each as wide as
// its text, and the name gives way (cut with "…") where the two sides would meet.
void ZUInquireReplyView::layoutStockHeader() {
  auto holder = stockView.lock();
  auto name = stockNameLabel.lock();
  auto code = stockCodeLabel.lock();
  auto price = stockPriceLabel.lock();
  auto change = stockFloatLabel.lock();
  if (!holder || !name || !code || !price || !change) return;
  constexpr CGFloat kInset = 8, kGap = 6, kSidesGap = 10;
  const CGFloat width = holder->bounds().size.width;
  auto textWidth = [](const UILabel& l) { return l.text().empty() ? CGFloat(0) : l.intrinsicContentSize().width; };
  const CGFloat changeWidth = std::min(textWidth(*change), width / 2 - kInset);
  const CGFloat changeX = width - kInset - changeWidth;
  const CGFloat priceWidth = textWidth(*price);
  const CGFloat priceX = changeX - kGap - priceWidth;
  const CGFloat codeWidth = textWidth(*code);
  // The name gets what the others leave. In a box 327 wide with a change of 80, a price of 50 and
  // a code of 45, changeX is 239 and priceX 183, leaving 183 - 10 - 45 - 6 - 8 = 114: a name of 64
  // keeps its width, one of 140 is cut to 114.
  const CGFloat nameWidth = std::clamp(priceX - kSidesGap - codeWidth - kGap - kInset, CGFloat(0), textWidth(*name));
  name->setFrame(CGRectMake(kInset, 10, nameWidth, 22));
  code->setFrame(CGRectMake(kInset + nameWidth + kGap, 12, codeWidth, 18));
  price->setFrame(CGRectMake(priceX, 10, priceWidth, 22));
  change->setFrame(CGRectMake(changeX, 12, changeWidth, 18));
}

// Runs on the main thread after each snapshot, and sets the name and code again because the
// snapshot can have completed them.
void ZUInquireReplyView::updateStockInfoViewWithStock(const VTRealtime& realtime) {
  if (auto l = stockNameLabel.lock(); l && stock) l->setText(stock->stockName);
  if (auto l = stockCodeLabel.lock(); l && stock) l->setText(stock->stockCode);
  // Rising red, falling green, by the change, as every inquiry screen colours a rise.
  const UIColor colour =
      realtime.priceChange > 0 ? tavi::kInquiryRiseColor : (realtime.priceChange < 0 ? tavi::kFallColor : kDark);
  if (auto l = stockPriceLabel.lock()) {
    l->setText(tavi::format("%.2f", realtime.newPrice));
    l->setTextColor(colour);
  }
  if (auto l = stockFloatLabel.lock()) {
    // priceChangePercent is a fraction: a change of 0.15 at 0.0123 reads 0.15 1.23%.
    l->setText(tavi::format("%.2f %.2f%%", static_cast<double>(realtime.priceChange),
                            static_cast<double>(realtime.priceChangePercent) * 100));
    l->setTextColor(colour);
  }
  layoutStockHeader();
}

// Opens the stock's own screen from a tap on either chart. The panel is not closed; without a
// navigation controller or a stock the tap does nothing.
void ZUInquireReplyView::hangQingEnterence() {
  auto screen = controller.lock();
  if (!screen || !stock || !screen->navigationController()) return;
  auto detail = ZUScreenWithClass<ZUStockDetailScreen>(kZUStockDetailClass, [&](ZUStockDetailScreen& s) { s.setStock(stock); });
  if (detail) screen->navigationController()->pushViewController(detail, true);
}

// For closing, not for pausing: once the sound manager is gone, startRecording returns at once and
// nothing plays, and only loadStyle makes a new one. The timer goes first, so that no countdown
// tick follows.
void ZUInquireReplyView::stopSound() {
  if (recordTimer) recordTimer->invalidate();
  recordTimer.reset();
  if (soundManager) soundManager->stopSound();
  soundManager.reset();
}

// ---------------------------------------------------------------------------------------------
// Recorder

void ZUInquireReplyView::setRecordBtnState(RecordState state) {
  // Changes only the state, icon and text; sound, ring and countdown are the callers' to start or
  // stop along with it.
  recordBtnState = state;
  auto button = recordButton.lock();
  auto label = stateLabel.lock();
  const char* image = state == RecordState::NothingRecorded ? "recordAudio"
                      : state == RecordState::Recorded      ? "playAudio"
                                                            : "stopAudio";
  if (button) button->setImage(UIImage::imageNamed(image), UIControlStateNormal);
  if (!label) return;
  switch (state) {
    case RecordState::NothingRecorded:
      label->setText("点击录音");
      break;
    case RecordState::Recording:
      label->setText("1:00");
      break;
    case RecordState::Playing:
      label->setText("播放录音");
      break;
    case RecordState::Recorded: {
      // Written back, not just shown, so the length sent with the reply is the clamped one. 0.4
      // reads 0:01; 59.9 reads 0:59, as fractions are cut; 60 reads 01:00.
      recordDuration = std::clamp(recordDuration, 1.0f, 60.0f);
      label->setText(recordDuration >= 60 ? std::string("01:00") : tavi::format("0:%02d", static_cast<int>(recordDuration)));
      break;
    }
  }
}

void ZUInquireReplyView::recordBtnAction() {
  switch (recordBtnState) {
    case RecordState::NothingRecorded: {
      switch (tavi::microphonePermission()) {
        case tavi::MicrophonePermission::Undetermined: {
          std::weak_ptr<ZUInquireReplyView> weak = sharedAs<ZUInquireReplyView>();
          tavi::requestMicrophonePermission([weak](bool granted) {
            auto self = weak.lock();
            if (!self) return;
            // A grant starts the recording at once, with no second tap.
            if (granted) return self->startRecording();
            hud("塔维炒股需要您的麦克风权限，请到‘设置-塔维炒股-麦克风’设置", 2.0f);
          });
          return;
        }
        case tavi::MicrophonePermission::Granted:
          return startRecording();
        case tavi::MicrophonePermission::Denied:
          return hud("塔维炒股需要您的麦克风权限，请到‘设置-塔维炒股-麦克风’设置", 2.0f);
        case tavi::MicrophonePermission::Restricted:
          return;
      }
      return;
    }
    case RecordState::Recording:
      // The state stays Recording here; recorderDidFinishRecording moves it to Recorded and reads
      // the length.
      if (soundManager) soundManager->saveAudio();
      return;
    case RecordState::Recorded:
      setRecordBtnState(RecordState::Playing);
      if (soundManager) soundManager->playSound();
      // The ring runs for whole seconds, so 12.7 s are shown over 12. It is display only:
      // playerDidFinishPlaying or a second tap returns the panel to Recorded.
      if (animation) animation->drawLineAnimationDuration(static_cast<int64_t>(recordDuration));
      return;
    case RecordState::Playing:
      setRecordBtnState(RecordState::Recorded);
      if (soundManager) soundManager->playSound();
      if (animation) animation->stopAndClearAnimation();
      return;
  }
}

void ZUInquireReplyView::startRecording() {
  if (!soundManager) return;
  soundManager->prepareToRecordAudio();
  soundManager->recordAudio();
  // A recorder that could not start would leave the panel counting down over nothing.
  if (!soundManager->isRecording()) {
    TAVI_LOG(Warning, kTag, "the recording did not start");
    return;
  }
  // Count, state and timer are set only now that a recorder runs. The old timer is stopped before
  // it is replaced, or two would count down together.
  countdown = kCountdown;
  setRecordBtnState(RecordState::Recording);
  if (recordTimer) recordTimer->invalidate();
  recordTimer = tavi::Timer::scheduledTimer(1.0, sharedAs<ZUInquireReplyView>(), &ZUInquireReplyView::countdownTimer,
                                            {}, true);
}

// Serves the display only and stays at 0 once there; the recording's end is handled in
// recorderDidFinishRecording. A single digit gets a leading zero: 10 reads 0:10, 9 reads 0:09.
void ZUInquireReplyView::countdownTimer(tavi::Timer&) {
  countdown = std::max(0, countdown - 1);
  if (auto label = stateLabel.lock()) label->setText(tavi::format(countdown > 9 ? "0:%d" : "0:0%d", countdown));
}

// prepareToPlayAudio comes before the length is read, as in loadStyle, and the length before the
// state that shows it. After stopSound there is no sound manager, and the state stays as it was.
void ZUInquireReplyView::recorderDidFinishRecording() {
  if (recordTimer) recordTimer->invalidate();
  recordTimer.reset();
  if (!soundManager) return;
  soundManager->prepareToPlayAudio();
  recordDuration = static_cast<float>(soundManager->duration());
  // The margin of 0.2 s lets a recording that measures slightly short of the limit count as full:
  // 59.9 does, 59.5 does not.
  const bool full = recordDuration > 59.8f;
  setRecordBtnState(RecordState::Recorded);
  if (full) hud("最多可以录60秒哦");
}

void ZUInquireReplyView::playerDidFinishPlaying() {
  setRecordBtnState(RecordState::Recorded);
  if (animation) animation->stopAndClearAnimation();
}

// ---------------------------------------------------------------------------------------------
// Opinions, re-recording and sending

void ZUInquireReplyView::buttonTaped(UIButton* button) {
  if (!button) return;
  const long tag = button->tag();
  if (tag >= 1 && tag <= 3) {
    if (button->isSelected()) return;
    for (const auto& weak : choiceButtons) {
      auto choice = weak.lock();
      if (!choice) continue;
      const bool chosen = choice.get() == button;
      choice->setSelected(chosen);
      choice->setBackgroundColor(chosen ? std::optional<UIColor>(zu_reply_view::kChosen) : std::nullopt);
      choice->layer().setBorderColor(chosen ? zu_reply_view::kChosen : rgb(216, 216, 216));
    }
    replyType = tag;
    return;
  }
  if (tag == kReRecordTag) {
    if (recordBtnState == RecordState::NothingRecorded) return hud("还没有录音");
    if (isReplyed) return hud("你已经回答过这条打听");
    if (recordBtnState == RecordState::Playing) {
      setRecordBtnState(RecordState::Recorded);
      if (soundManager) soundManager->stopSound();
      if (animation) animation->stopAndClearAnimation();
    }
    // The state here can have been Recording, Playing or Recorded. The steps cover them all, and a
    // timer or recorder that is not running is passed over.
    countdown = kCountdown;
    if (recordTimer) recordTimer->invalidate();
    recordTimer.reset();
    // A recording under way is thrown away with its file, unreported.
    if (soundManager && soundManager->isRecording()) soundManager->cancelCurrentAudio();
    setRecordBtnState(RecordState::NothingRecorded);
    if (soundManager) soundManager->prepareToRecordAudio();
    if (tavi::fileExists(filePath) && !tavi::removeItem(filePath)) TAVI_LOG(Warning, kTag, "cannot remove " + filePath);
    return;
  }
  // Playback counts as recorded, so a reply can be sent while it is being heard.
  const bool recorded = recordBtnState == RecordState::Playing || recordBtnState == RecordState::Recorded;
  if (recorded && replyType != 0 && !isReplyed) return uploadFile();
  // From here some condition for sending has failed, and the first that applies is named. While
  // recording with no opinion chosen, the opinion is asked for first.
  if (recordBtnState == RecordState::NothingRecorded) return hud("还没有录音");
  if (replyType == 0) return hud("请选择您对这只股票的看法");
  if (recordBtnState == RecordState::Recording) return hud("正在录音，请结束录音后再发送");
  // Only one case is left: recorded, opinion chosen and already answered.
  hud("你已经回答过这条打听");
}

void ZUInquireReplyView::uploadFile() {
  // One send at a time: a second tap while the first is on its way would upload and answer twice.
  if (sending_) return;
  // The state can say recorded while the file is gone or empty, so the file itself is checked.
  // This comes before sending_ is set, since returning with it on would block every later try.
  auto bytes = tavi::readFile(filePath);
  if (!bytes || bytes->empty()) return hud("还没有录音，无法发送…");
  // Stays set across both requests. A failure of either clears it so that the user can try again,
  // and a new try starts with the upload.
  sending_ = true;
  std::weak_ptr<ZUInquireReplyView> weak = sharedAs<ZUInquireReplyView>();
  ZUHttpsRequestManager::manager().requestUploadFile(
      std::move(*bytes), "audio", "record_acc", [weak](const ZUResult& answer, const std::optional<ZUError>& error) {
        auto self = weak.lock();
        if (!self) return;
        const Json* data = answer ? tavi::jsonFind(*answer, "data") : nullptr;
        const std::string id = data ? tavi::stringValue(*data, "oss_id") : "";
        // An answer without a key counts as failed too, because the reply would point to no
        // recording.
        if (error || !answer || ZUErrorNo(*answer) != 0 || id.empty()) {
          self->sending_ = false;
          return hud("文件上传失败");
        }
        self->ossid = id;
        self->sendReplyTrackRequest();
      });
}

void ZUInquireReplyView::sendReplyTrackRequest() {
  // replyType is the tag of the chosen button, 1 to 3, msg_key the key received for the upload,
  // and msg_content the length in seconds.
  const Json body{{"track_reply_flag", replyType},
                  {"msg_key", ossid},
                  {"msg_content", static_cast<double>(recordDuration)},
                  {"track_id", msg ? msg->inquireId.value_or("") : ""}};
  std::weak_ptr<ZUInquireReplyView> weak = sharedAs<ZUInquireReplyView>();
  ZUHttpsRequestManager::manager().requestAnswerInquireWithInfo(
      body, [weak](const ZUResult& answer, const std::optional<ZUError>& error) {
        auto self = weak.lock();
        if (!self) return;
        self->sending_ = false;
        if (error || !answer || ZUErrorNo(*answer) != 0) return hud("回复失败");
        // Set before the overlay closes, so that a tap in between cannot answer twice. The
        // recording is not removed here: at the next opening loadStyle finds the file and shows it
        // as recorded.
        self->isReplyed = true;
        hud("回复成功");
        tavi::dispatchMain([weak] {
          auto panel = weak.lock();
          if (!panel) return;
          // Closed by hand in the meantime, the panel has no superview and nothing more happens.
          if (auto overlay = std::dynamic_pointer_cast<ZUReplyView>(panel->superview())) overlay->hideReplyView();
        });
      });
}

// ---------------------------------------------------------------------------------------------
// The chat screens' entry

void ZUInstallReplyPresenter() {
  // Makes a new overlay for each call, sized to the given view. registerZUReplyViewNib must have
  // run, or there is no panel and nothing is shown. A null controller is accepted and costs only
  // the way to the stock's screen.
  ZUReplyViewPresenter() = [](const std::shared_ptr<UIView>& view, const std::shared_ptr<UIViewController>& controller,
                              const std::shared_ptr<ZUInquireMessage>& message, const std::string& askerId) {
    if (!view || !message) return;
    auto overlay = tavi::makeUI<ZUReplyView>(view->bounds());
    auto panel = overlay->replyContentView;
    if (!panel) return;
    auto stock = std::make_shared<VTStock>();
    stock->stockName = message->stockName.value_or("");
    stock->stockCode = message->stockCode.value_or("");
    stock->setCodeType(message->stockType.value_or(""));
    // Stock, message and asker are all set before showReplyViewInView, which reads them as it
    // loads. An empty stock code gives a panel whose charts stay empty.
    panel->stock = stock;
    panel->msg = message;
    panel->user = ZUCoreDataIMManager::manager().findUserByID(askerId);
    // An asker who is not (or no longer) in the store is shown as the message names them.
    if (!panel->user) {
      panel->user = std::make_shared<ZUUserModel>(message->userId.value_or(askerId), message->userName, message->portrait);
    }
    overlay->showReplyViewInView(view, controller);
  };
}
