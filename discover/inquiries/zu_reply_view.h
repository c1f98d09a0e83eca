// Answering an inquiry put to the user, on a panel over the conversation screen: the asker, the
// question and its time left, the stock with a compact trend and daily K-line chart (a tap opens the
// stock), three opinions, and a recorder of at most 60 s with a countdown, playback with a progress
// ring, re-recording and sending. Sending uploads the recording and posts the reply; a reply the
// server took closes the panel.
//
// ZUReplyView is the dimming overlay (a tap on the margin closes it); ZUInquireReplyView the panel.
// The recording stays in Documents/track_record/<user id>/<inquiry id>.aac, so the panel opened
// again for the same inquiry finds it.
//
// Main thread only; quote answers are moved to the main queue before they touch a view.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "discover/inquiries/zu_sound_manager.h"
#include "platform/ui/view.h"

namespace tavi {
class Timer;
}
class CAShapeLayer;
class UIButton;
class UIImageView;
class UILabel;
class UIScrollView;
class UIViewController;
class VTRealtime;
class VTStock;
class ZUConstantKlineView;
class ZUConstantTrendView;
class ZUInquireMessage;
class ZUUserModel;

// The progress ring around the record button while a recording plays back: a grey stroke that goes
// once round from the top over the given seconds, then clears.
class ZUDrawAnimation {
 public:
  ZUDrawAnimation();
  ~ZUDrawAnimation();
  std::shared_ptr<CAShapeLayer> arcLayer;
  // The circle centred in `view` with radius half its width, clear until drawn.
  void addLayerAtView(UIView& view);
  void drawLineAnimationDuration(int64_t seconds);
  void stopAndClearAnimation();
  // How far round the ring is drawn (0 to 1) and whether it is going.
  [[nodiscard]] double progress() const { return progress_; }
  [[nodiscard]] bool isAnimating() const { return timer_ != nullptr; }

 private:
  void drawTo(double progress);
  std::shared_ptr<tavi::Timer> timer_;
  double progress_ = 0;
  double startedAt_ = 0;
  double seconds_ = 0;
  CGPoint centre_{};
  CGFloat radius_ = 0;
};

class ZUInquireReplyView : public UIView, public ZUSoundManagerDelegate {
 public:
  static constexpr int32_t kCountdown = 60;
  // The recorder's states.
  enum class RecordState { NothingRecorded, Recording, Playing, Recorded };
  static constexpr long kReRecordTag = 4;
  // The room the panel is laid out with for the question (two lines), and what it keeps above the send button
  // when the question needs more.
  static constexpr CGFloat kQuestionHeight = 42;
  static constexpr CGFloat kGapAboveSend = 6;

  using UIView::UIView;
  ~ZUInquireReplyView() override;

  std::weak_ptr<UIViewController> controller;
  std::shared_ptr<VTStock> stock;
  std::shared_ptr<ZUInquireMessage> msg;
  std::shared_ptr<ZUUserModel> user;

  std::weak_ptr<UIImageView> portraitImageView;
  std::weak_ptr<UILabel> nameLabel;
  std::weak_ptr<UILabel> suiplusTimeLabel;
  std::weak_ptr<UILabel> contentLabel;
  std::weak_ptr<UIView> stockView;
  std::weak_ptr<UILabel> stockNameLabel;
  std::weak_ptr<UILabel> stockCodeLabel;
  std::weak_ptr<UILabel> stockPriceLabel;
  std::weak_ptr<UILabel> stockFloatLabel;
  std::shared_ptr<UIScrollView> stockChartScrollView;
  std::shared_ptr<ZUConstantTrendView> myTrendView;
  std::shared_ptr<ZUConstantKlineView> myKlineView;
  std::vector<std::weak_ptr<UIButton>> choiceButtons;
  std::weak_ptr<UIButton> recordButton;
  std::weak_ptr<UIButton> reRecordBtn;
  std::weak_ptr<UIButton> sendButton;
  std::weak_ptr<UILabel> stateLabel;

  RecordState recordBtnState = RecordState::NothingRecorded;
  int64_t replyType = 0;
  std::shared_ptr<ZUSoundManager> soundManager;
  std::string filePath;
  std::string ossid;
  float recordDuration = 0;
  int32_t countdown = kCountdown;
  std::shared_ptr<tavi::Timer> recordTimer;
  std::unique_ptr<ZUDrawAnimation> animation;
  bool isReplyed = false;

  void loadStyle();
  void subviewConfig();
  void addCircleLayer();
  void stopSound();

  void recordBtnAction();
  void buttonTaped(UIButton* button);
  void hangQingEnterence();
  void setRecordBtnState(RecordState state);
  void updateStockInfoViewWithStock(const VTRealtime& realtime);

  void recorderDidFinishRecording() override;
  void playerDidFinishPlaying() override;

  // Documents/track_record/<signed-in user id>/<inquiry id>.aac.
  [[nodiscard]] static std::string recordPathFor(const std::string& inquireId);

 private:
  void startRecording();
  void countdownTimer(tavi::Timer&);
  void uploadFile();
  void sendReplyTrackRequest();
  void loadCharts();
  void layoutStockHeader();
  void fitQuestion();
  bool circleAdded_ = false;
  bool sending_ = false;
};

class ZUReplyView : public UIView {
 public:
  using UIView::UIView;
  std::shared_ptr<ZUInquireReplyView> replyContentView;
  // initWithFrame: the dimming, the panel from its interface file, the tap on the margin.
  void didInit() override;

  void showReplyViewInView(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIViewController>& controller);
  void hideReplyView();
  void didMoveToSuperview() override;

 private:
  void dimmedTapped();
};

// The panel the chat screens open for an inquiry message put to the user (see discover_routes.h).
void ZUInstallReplyPresenter();
void registerZUReplyViewNib();
