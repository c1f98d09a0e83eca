/*
 * Turns four inflow/outflow pairs into eight shares of one total and shows them as a ring and as
 * percentages in two legends. setFundflowArray is the entry for data: it checks and stores the
 * answer, shows or hides the parts, then passes the shares to the ring and the labels. Shares,
 * segment colours and label tables are matched by index alone, so a change of order in one must be
 * made in the others. The view tree is built in code under a registered name, and that
 * registration must run before create() can load it.
 */
#include "stock/zu_f10_news_fund_flow_view.h"

#include <cmath>
#include <utility>

#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/ui/drawing_context.h"
#include "platform/ui/font.h"
#include "platform/ui/interface_builder.h"
#include "stock/zu_stock_layout.h"

using Json = nlohmann::ordered_json;

namespace {

// Four entries of [inflow, outflow] numbers, or nothing.
bool wellFormed(const Json& array) {
  // Exactly four entries are needed because setFundflowArray fills eight fixed slots from them.
  // Extra values in an entry are ignored, but the first two must be numbers, since get<float>()
  // throws on other kinds.
  if (!array.is_array() || array.size() != 4) return false;
  for (const auto& entry : array) {
    if (!entry.is_array() || entry.size() < 2 || !entry[0].is_number() || !entry[1].is_number()) return false;
  }
  return true;
}

}  // namespace

const std::vector<UIColor>& ZUFundFlowPie::segmentColors() {
  // Indexes 0 to 3 are the inflow reds from strong to pale, 4 to 7 the outflow blues from pale to
  // strong, so the two palest shades of each side lie next to each other on the ring.
  static const std::vector<UIColor> colours = {
      UIColor::colorWithHex(0xE47063), UIColor::colorWithHex(0xF29A90), UIColor::colorWithHex(0xF7BAB3),
      UIColor::colorWithHex(0xF9D3CE), UIColor::colorWithHex(0xB6CBF5), UIColor::colorWithHex(0x97B1E9),
      UIColor::colorWithHex(0x6F96E6), UIColor::colorWithHex(0x4175DF)};
  return colours;
}

void ZUFundFlowPie::drawRect(CGContext& context, CGRect rect) {
  // Each share is paired with one of eight colours; before data arrives the list is empty and
  // nothing is drawn.
  if (datas_.size() != 8) return;
  const double cx = rect.origin.x + rect.size.width / 2, cy = rect.origin.y + rect.size.height / 2;
  const double R = std::min(rect.size.width, rect.size.height) / 2;
  context.setFillColor(UIColor::colorWithWhite(2.0 / 3, 1));
  // The grey disc lies under the segments and stays visible where they cover nothing, for instance
  // all round when the eight shares are zero.
  context.fillEllipseInRect(CGRectMake(cx - R, cy - R, 2 * R, 2 * R));
  double a = 0;
  for (size_t i = 0; i < 8; ++i) {
    // A share of 0.25 sweeps a quarter turn. The angles below are shifted back by a quarter turn
    // so that the first segment starts at the top.
    const double sweep = datas_[i] * 2 * M_PI;
    if (sweep > 0) {
      context.saveGState();
      context.beginPath();
      context.moveToPoint(cx, cy);
      context.addArc(cx, cy, R, a - M_PI_2, a + sweep - M_PI_2, true);
      context.closePath();
      // Clipping uses up the current path, so the same wedge is built again for the stroke. The
      // saved state is restored after each segment, or the clips would intersect and hide the next
      // ones.
      context.clip();
      context.beginPath();
      context.moveToPoint(cx, cy);
      context.addArc(cx, cy, R, a - M_PI_2, a + sweep - M_PI_2, true);
      context.closePath();
      // A stroke of width R centred on the arc reaches inward to R/2; the clip removes what falls
      // outside the wedge.
      context.setLineWidth(R);
      context.setStrokeColor(segmentColors()[i]);
      context.strokePath();
      context.restoreGState();
    }
    a += sweep;
  }
  context.setFillColor(UIColor::whiteColor());
  // The white disc makes the hole. In a 120 by 140 rect R is 60, so the hole has radius 30 and the
  // ring is 30 thick.
  context.fillEllipseInRect(CGRectMake(cx - R / 2, cy - R / 2, R, R));
}

std::shared_ptr<ZUF10NewsFundFlowView> ZUF10NewsFundFlowView::create() {
  return tavi::InterfaceBuilder::loadObject<ZUF10NewsFundFlowView>("ZUF10NewsFundFlowView");
}

void ZUF10NewsFundFlowView::awakeFromNib() {
  UIView::awakeFromNib();
  // The legends and ring stay hidden until setFundflowArray gets usable data.
  showParts(false);
}

// The inflow legend, the ring and the outflow legend keep their shares of the width.
void ZUF10NewsFundFlowView::layoutSubviews() {
  UIView::layoutSubviews();
  const CGFloat width = bounds().size.width;
  if (auto ring = pie.lock()) ring->setFrame(zu_stock_layout::across(CGRectMake(127, 35, 120, 140), width));
  for (const auto& [outlet, x] : {std::pair{inFlowView, 8.0}, std::pair{outFlowView, 257.0}}) {
    auto box = outlet.lock();
    if (!box) continue;
    box->setFrame(zu_stock_layout::across(CGRectMake(x, 45, 110, 120), width));
    // The labels are built with zero width and get their real one here; their row position and
    // height stay as built.
    for (const auto& line : box->subviews()) {
      CGRect frame = line->frame();
      frame.size.width = box->bounds().size.width;
      line->setFrame(frame);
    }
  }
}

void ZUF10NewsFundFlowView::showParts(bool show) {
  if (auto v = inFlowView.lock()) v->setHidden(!show);
  if (auto v = outFlowView.lock()) v->setHidden(!show);
  if (auto v = pie.lock()) v->setHidden(!show);
}

void ZUF10NewsFundFlowView::setFundflowArray(const Json& array) {
  // Null and an empty array count as plain "no data" and are not logged. Whatever comes in, an
  // array is stored.
  if (!array.is_null() && !(array.is_array() && array.empty()) && !wellFormed(array)) {
    tavi::logMessage(tavi::LogLevel::Warning, "stock", "fund flow: the answer is not four inflow/outflow pairs");
    fundflowArray_ = Json::array();
  } else {
    fundflowArray_ = array.is_array() ? array : Json::array();
  }
  showParts(!isEmpty());
  if (isEmpty()) return;
  std::vector<float> in, out;
  // Walks from the last pair to the first, since the last one feeds the "超大" labels. Testing
  // before the decrement lets the unsigned index stop at 0 without wrapping.
  for (size_t i = fundflowArray_.size(); i-- > 0;) {
    in.push_back(fundflowArray_[i][0].get<float>());
    out.push_back(fundflowArray_[i][1].get<float>());
  }
  // The tiny start value keeps the division defined when the eight amounts are zero; the shares
  // are then 0 and the labels read 0.0%.
  float total = 0.00001f;
  for (float v : in) total += v;
  for (float v : out) total += v;
  std::vector<float> shares;
  for (float v : in) shares.push_back(v / total);
  // Outflow is turned round again, so it runs from small to largest after inflow. With pairs
  // [10,10], [10,10], [10,10], [30,10] the total is about 100, and shares[0] is 0.3, shown as
  // "超大流入:30.0%".
  for (auto it = out.rbegin(); it != out.rend(); ++it) shares.push_back(*it / total);
  if (auto ring = pie.lock()) {
    ring->setDatas(shares);
    ring->setNeedsDisplay();
  }
  const std::weak_ptr<UILabel>* labels[] = {&inSuperFlowLabel, &inBigFlowLabel,  &inMidFlowLabel,  &inSmallFlowLabel,
                                            &outSmallFlowLabel, &outMidFlowLabel, &outBigFlowLabel, &outSuperFlowLabel};
  const char* formats[] = {"超大流入:%.1f%%", "大单流入:%.1f%%", "中单流入:%.1f%%", "小单流入:%.1f%%",
                           "小单流出:%.1f%%", "中单流出:%.1f%%", "大单流出:%.1f%%", "超大流出:%.1f%%"};
  for (size_t i = 0; i < 8; ++i) {
    if (auto l = labels[i]->lock()) l->setText(tavi::format(formats[i], static_cast<double>(shares[i] * 100.0f)));
  }
}

void registerZUF10NewsFundFlowViewNib() {
  tavi::InterfaceBuilder::registerNib("ZUF10NewsFundFlowView", [](const std::shared_ptr<UIResponder>&) {
    auto root = tavi::makeUI<ZUF10NewsFundFlowView>(CGRectMake(0, 0, 0, 210));
    root->setBackgroundColor(UIColor::whiteColor());
    // Adding the box to root keeps it alive; the outlets set below are weak and own nothing.
    auto box = [&] {
      auto v = tavi::makeUI<UIView>(CGRectZero);
      root->addSubview(v);
      return v;
    };
    auto in = box(), out = box();
    auto pie = tavi::makeUI<ZUFundFlowPie>(CGRectZero);
    pie->setBackgroundColor(UIColor::whiteColor());
    root->addSubview(pie);
    auto label = [&](UIView& parent, int row, UIColor colour) {
      // Four rows of 30 fill the 120-point height that layoutSubviews gives a legend box.
      auto l = tavi::makeUI<UILabel>(CGRectMake(0, row * 30, 0, 30));
      l->setFont(UIFont::fontWithName("PingFangSC-Regular", 11));
      l->setTextColor(colour);
      parent.addSubview(l);
      return l;
    };
    const auto& c = ZUFundFlowPie::segmentColors();
    root->inSuperFlowLabel = label(*in, 0, c[0]);
    root->inBigFlowLabel = label(*in, 1, c[1]);
    root->inMidFlowLabel = label(*in, 2, c[2]);
    root->inSmallFlowLabel = label(*in, 3, c[3]);
    // The outflow legend lists the largest orders first while the ring draws them last, hence the
    // colours count down from 7 to 4.
    root->outSuperFlowLabel = label(*out, 0, c[7]);
    root->outBigFlowLabel = label(*out, 1, c[6]);
    root->outMidFlowLabel = label(*out, 2, c[5]);
    root->outSmallFlowLabel = label(*out, 3, c[4]);
    root->inFlowView = in;
    root->outFlowView = out;
    root->pie = pie;
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}
