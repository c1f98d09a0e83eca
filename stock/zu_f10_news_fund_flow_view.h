// ZUF10NewsFundFlowView: the "资金" tab of the F10 panel: the day's money split into inflow and
// outflow by order size, as a ring (ZUFundFlowPie) between an inflow and an outflow legend. It only
// computes shares and draws. An answer that is not four [inflow, outflow] number pairs is treated
// as no data (the parts hide) and logged, never indexed blindly. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/ui/label.h"
#include "platform/ui/view.h"

class ZUFundFlowPie : public UIView {
 public:
  using UIView::UIView;
  bool drawsContent() const override { return true; }
  const std::vector<float>& datas() const { return datas_; }
  void setDatas(std::vector<float> datas) { datas_ = std::move(datas); }
  void drawRect(CGContext& context, CGRect rect) override;

  // The eight segment colours in drawing order.
  static const std::vector<UIColor>& segmentColors();

 private:
  std::vector<float> datas_;
};

class ZUF10NewsFundFlowView : public UIView {
 public:
  using UIView::UIView;
  static std::shared_ptr<ZUF10NewsFundFlowView> create();
  void awakeFromNib() override;
  void layoutSubviews() override;

  void setFundflowArray(const nlohmann::ordered_json& array);
  const nlohmann::ordered_json& fundflowArray() const { return fundflowArray_; }
  bool isEmpty() const { return !fundflowArray_.is_array() || fundflowArray_.empty(); }

  std::weak_ptr<UIView> inFlowView, outFlowView;
  std::weak_ptr<ZUFundFlowPie> pie;
  std::weak_ptr<UILabel> inSuperFlowLabel, inBigFlowLabel, inMidFlowLabel, inSmallFlowLabel;
  std::weak_ptr<UILabel> outSuperFlowLabel, outBigFlowLabel, outMidFlowLabel, outSmallFlowLabel;

 private:
  void showParts(bool show);
  nlohmann::ordered_json fundflowArray_;
};

void registerZUF10NewsFundFlowViewNib();
