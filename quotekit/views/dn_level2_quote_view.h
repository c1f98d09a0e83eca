// The ten-level order books with the first-level order queues.
//  - DnLevel2QuoteView, upright: offer levels "卖一".."卖十" at the left edge, bid levels at the right,
//    and between them the first nine orders of each first-level queue under their order counts,
//    each side's first level, count and queue grouped by a drawn outline.
//  - DnLevel2QuoteLandScapeView, landscape: the twenty levels at both edges, the whole first-level
//    queues as running text at the top, the counts under them, and a trend chart in the middle.
//
// Threads: setRealtime may be called on any thread and refills on the main thread; everything else
// is main-thread only. Make them with tavi::makeUI.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "platform/ui/view.h"

class DnTrendView;
class UILabel;
class UITextView;
class VTRealtimeViewModel;
class VTTrendViewModel;

class DnLevel2QuoteView : public UIView {
 public:
  explicit DnLevel2QuoteView(CGRect frame);
  void didInit() override;

  std::shared_ptr<VTRealtimeViewModel> realtime() const;
  // Any thread: stores the snapshot and queues the refill on the main thread.
  void setRealtime(std::shared_ptr<VTRealtimeViewModel> realtime);
  // Colours take effect at the next layout or drawing.
  std::optional<UIColor> textColor() const { return textColor_; }
  void setTextColor(std::optional<UIColor> color) { textColor_ = color; setNeedsLayout(); }
  std::optional<UIColor> lineColor() const { return lineColor_; }
  void setLineColor(std::optional<UIColor> color) { lineColor_ = color; setNeedsDisplay(); }

  std::shared_ptr<UILabel> bidNum() const { return bidNum_; }
  std::shared_ptr<UILabel> offerNum() const { return offerNum_; }

  void layoutSubviews() override;
  void drawRect(CGContext& context, CGRect rect) override;
  bool drawsContent() const override { return true; }

 private:
  void updateOrderLevels();

  mutable std::mutex realtimeLock_;
  std::shared_ptr<VTRealtimeViewModel> realtime_;
  std::optional<UIColor> textColor_, lineColor_;
  std::shared_ptr<UILabel> bidNum_, offerNum_;
};

class DnLevel2QuoteLandScapeView : public UIView {
 public:
  explicit DnLevel2QuoteLandScapeView(CGRect frame);
  void didInit() override;

  // Sizes by the main screen's width: 320 points, 414 points, any other.
  static double levelHeight();     // 16, 20, 20
  static double levelSeparate();   // 4, 5, 5
  static double levelRowHeight();  // 20, 25, 25
  static double queueHeight();     // 50, 90, 50

  std::shared_ptr<VTRealtimeViewModel> realtime() const;
  // Any thread: stores the snapshot and queues the refill on the main thread.
  void setRealtime(std::shared_ptr<VTRealtimeViewModel> realtime);
  std::shared_ptr<VTTrendViewModel> trendViewModel() const { return trendViewModel_; }
  // Hands the series to the chart, which redraws.
  void setTrendViewModel(std::shared_ptr<VTTrendViewModel> model);
  std::optional<UIColor> textColor() const { return textColor_; }
  void setTextColor(std::optional<UIColor> color) { textColor_ = color; setNeedsLayout(); }
  std::optional<UIColor> lineColor() const { return lineColor_; }
  void setLineColor(std::optional<UIColor> color) { lineColor_ = color; setNeedsDisplay(); }

  std::shared_ptr<DnTrendView> trendView() const { return trendView_; }
  std::shared_ptr<UITextView> bidQueueLabel() const { return bidQueueLabel_; }
  std::shared_ptr<UITextView> offerQueueLabel() const { return offerQueueLabel_; }
  std::shared_ptr<UILabel> bidNum() const { return bidNum_; }
  std::shared_ptr<UILabel> offerNum() const { return offerNum_; }

  void layoutSubviews() override;
  void drawRect(CGContext& context, CGRect rect) override;
  bool drawsContent() const override { return true; }

 private:
  void updateOrderLevels();
  // The level rows for a width (placed when made and again at every layout, so they follow the width).
  void placeLevels(double width);

  mutable std::mutex realtimeLock_;
  std::shared_ptr<VTRealtimeViewModel> realtime_;
  std::shared_ptr<VTTrendViewModel> trendViewModel_;
  std::optional<UIColor> textColor_, lineColor_;
  std::shared_ptr<DnTrendView> trendView_;
  std::shared_ptr<UITextView> bidQueueLabel_, offerQueueLabel_;
  std::shared_ptr<UILabel> bidNum_, offerNum_;
};
