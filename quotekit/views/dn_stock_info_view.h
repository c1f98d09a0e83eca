// DnStockInfoView: a self-sizing panel showing one stock's snapshot as text: the last price in large
// type with the change under it, four captioned values beside it, an optional grid of captioned
// values below, and for US stocks an after-hours line. Captions ("今　开", "成交额", …) choose the
// values; a caption the panel does not know leaves its value empty.
//
// The panel keeps its height at infoViewHeight(): the frame and bounds setters force it and every
// layout recomputes it. Make it with tavi::makeUI (the first layout runs once it is shared).
//
// Threads: setViewModel may be called on any thread; the refresh it causes runs on the main thread.
// Everything else is main-thread only.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/font.h"
#include "platform/ui/view.h"

class DnLabel;
class UILabel;
class VTRealtimeViewModel;

class DnStockInfoView : public UIView {
 public:
  explicit DnStockInfoView(CGRect frame);
  void didInit() override;

  std::shared_ptr<VTRealtimeViewModel> viewModel() const;
  // Any thread: stores the model and queues refreshData on the main thread.
  void setViewModel(std::shared_ptr<VTRealtimeViewModel> viewModel);

  const std::vector<std::string>& priceKeys() const { return priceKeys_; }
  // A list different from the current one is stored and the blocks rebuilt; the new value labels
  // stay empty until the next refresh.
  void setPriceKeys(std::vector<std::string> keys);
  const std::vector<std::vector<std::string>>& dataKeys() const { return dataKeys_; }
  void setDataKeys(std::vector<std::vector<std::string>> keys);

  // The caller's origin and width, the panel's own height; a real change lays out and refreshes.
  void setFrame(CGRect frame) override;
  void setBounds(CGRect bounds) override;

  double infoViewHeight() const { return totalHeight; }
  bool showRSFColor() const { return showRSFColor_; }
  void setShowRSFColor(bool show) { showRSFColor_ = show; }
  // Translates a caller's key into a caption.
  const std::map<std::string, std::string>& mapping() const { return mapping_; }
  void setMapping(std::map<std::string, std::string> mapping) { mapping_ = std::move(mapping); }
  // Colours and fonts take effect at the next layout; unset fonts are the system font of 12 (names),
  // 14 (values) and 45 (last price) points.
  UIColor fieldNameColor() const { return fieldNameColor_; }
  void setFieldNameColor(UIColor color) { fieldNameColor_ = color; }
  UIColor fieldValueColor() const { return fieldValueColor_; }
  void setFieldValueColor(UIColor color) { fieldValueColor_ = color; }
  void setFieldNameFont(std::optional<UIFont> font) { fieldNameFont_ = std::move(font); }
  void setFieldValueFont(std::optional<UIFont> font) { fieldValueFont_ = std::move(font); }
  void setLastPriceFont(std::optional<UIFont> font) { lastPriceFont_ = std::move(font); }

  // Rebuilds the blocks for the rectangle's width; nothing for an empty rectangle.
  void layoutWithFrame(CGRect frame);
  // Writes the values of the current view model; nothing without one.
  void refreshData();
  // mapping()'s caption for the key, else the key.
  std::string standardKeyWithKey(const std::string& key) const;
  // Writes the value the caption selects; an unknown caption leaves the label as it is.
  void updateValueLabel(UILabel& label, const std::string& key);

  // The labels as built by the last layout (tests and subclasses read them).
  std::shared_ptr<DnLabel> newPriceLabel() const { return newPriceLabel_; }
  std::shared_ptr<DnLabel> changeLabel() const { return changeLabel_; }
  std::shared_ptr<DnLabel> POPCLabel() const { return POPCLabel_; }
  const std::vector<std::shared_ptr<UILabel>>& priceValueLabels() const { return priceValueLabels_; }
  const std::vector<std::vector<std::shared_ptr<UILabel>>>& dataValueLabels() const { return dataValueLabels_; }
  std::shared_ptr<UIView> newPriceView() const { return newPriceView_; }
  std::shared_ptr<UIView> priceView() const { return priceView_; }
  std::shared_ptr<UIView> dataView() const { return dataView_; }

 private:
  UIFont nameFont() const;
  UIFont valueFont() const;

  std::shared_ptr<DnLabel> newPriceLabel_;
  std::shared_ptr<DnLabel> changeLabel_;
  std::vector<std::shared_ptr<UILabel>> priceValueLabels_;
  std::vector<std::vector<std::shared_ptr<UILabel>>> dataValueLabels_;
  std::vector<std::string> priceKeys_;
  std::vector<std::vector<std::string>> dataKeys_;
  mutable std::mutex viewModelLock_;  // the model may be handed over on any thread
  std::shared_ptr<VTRealtimeViewModel> viewModel_;
  std::shared_ptr<DnLabel> POPCLabel_;
  double totalHeight = 86;
  std::shared_ptr<UIView> newPriceView_, dataView_, priceView_, afterHoursView_;
  bool showRSFColor_ = false;
  std::map<std::string, std::string> mapping_;
  UIColor fieldNameColor_;
  UIColor fieldValueColor_;
  std::optional<UIFont> fieldNameFont_, fieldValueFont_, lastPriceFont_;
  std::recursive_mutex lock;
};
