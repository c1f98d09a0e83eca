/*
 * Checks the bid and offer list through its public accessors: row geometry, label texts and
 * colours, taps, styling, a snapshot set from another thread, and rendered pixels. The fixture
 * makes a view with a recording delegate and a book with fewer than five levels a side, so filled
 * and absent levels are met together. As setRealtime only queues the refill, the tests run the
 * pending tasks before they read labels filled from a snapshot.
 */
#include "quotekit/views/dn_bid_offer_list_view.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "platform/ui/button.h"
#include "quotekit/views/view_test_support.h"

namespace dn_bid_offer_list_view_test {

using namespace view_test;

// Expected price colours: above the previous close, below it, and equal to it.
const UIColor kRise = ui("#ed3331");
const UIColor kFall = ui("#249b3a");
const UIColor kStable = ui("#a3a3a3");

// Copies each reported level, because the pointer is valid only during the callback. An empty
// optional records a tap that reported null.
struct Recorder : DnBidOfferListViewDelegate {
  std::vector<std::optional<VTPriceVolumeItem>> selected;
  void didSelectPriceVolumeItem(const VTPriceVolumeItem* item) override {
    selected.push_back(item ? std::optional<VTPriceVolumeItem>(*item) : std::nullopt);
  }
};

class DnBidOfferListViewTest : public ViewTest {
 protected:
  // The default size gives rows 150 points wide after the margins of 5, and the geometry test
  // counts on 160 by 215. The view gets the delegate as a weak pointer, so recorder_ must outlive
  // the taps.
  std::shared_ptr<DnBidOfferListView> book(double width = 160, double height = 215) {
    auto view = tavi::makeUI<DnBidOfferListView>(CGRectMake(0, 0, width, height));
    view->setDelegate(recorder_);
    return view;
  }
  // Three bids and two offers about a previous close of 10.
  static std::shared_ptr<VTRealtimeViewModel> thinBook() {
    auto model = realtime(10, 10.01);
    model->realtime->buyPriceList = {level(10.00, 12300), level(9.99, 50000), level(9.98, 700)};
    model->realtime->sellPriceList = {level(10.01, 8000), level(10.02, 1250)};
    return model;
  }
  // The fixture's only strong reference to the delegate; resetting it makes the view's weak
  // pointer expire.
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

TEST_F(DnBidOfferListViewTest, TenEqualRowsOffersAboveBidsInsideAFivePointMargin) {
  auto view = book();
  view->layoutIfNeeded();
  // Two margins of 5 and the half-point separator come off first, which leaves 20.45 points a row.
  const double rowHeight = (215 - 10 - 0.5) / 10;
  for (int n = 1; n <= 5; ++n) {
    CGRect offer = view->offerArray()[n - 1]->frame();
    CGRect bid = view->bidArray()[n - 1]->frame();
    // Level 5 is at the top, at y 5, and level 1 at 5 + 4 * 20.45 = 86.8. The first bid follows
    // the separator at 5 + 102.25 + 0.5 = 107.75.
    EXPECT_NEAR(offer.origin.y, 5 + (5 - n) * rowHeight, 1e-6) << n;
    EXPECT_NEAR(bid.origin.y, 5 + 5 * rowHeight + 0.5 + (n - 1) * rowHeight, 1e-6) << n;
    EXPECT_NEAR(offer.size.height, rowHeight, 1e-6);
    EXPECT_DOUBLE_EQ(offer.origin.x, 5);
    EXPECT_DOUBLE_EQ(offer.size.width, 150);
    EXPECT_EQ(view->offerLabelArray()[n - 1]->text(), "卖" + std::to_string(n));
    EXPECT_EQ(view->bidLabelArray()[n - 1]->text(), "买" + std::to_string(n));
    EXPECT_EQ(view->offerArray()[n - 1]->tag(), n);
    EXPECT_EQ(view->bidArray()[n - 1]->tag(), -n);
  }
  // Caption 20 wide; price and volume share the rest.
  view->offerArray()[0]->layoutIfNeeded();
  // The labels are constrained inside the button, so their frames are read only after the button's
  // own layout pass. The remaining 130 points split into 65 and 65, which puts the volume at 20 +
  // 65 = 85.
  EXPECT_EQ(view->offerLabelArray()[0]->frame(), CGRectMake(0, 0, 20, rowHeight));
  EXPECT_NEAR(view->offerPriceArray()[0]->frame().size.width, 65, 1e-6);
  EXPECT_NEAR(view->offerAmountArray()[0]->frame().origin.x, 85, 1e-6);
}

TEST_F(DnBidOfferListViewTest, ShortQueuesShowDashesBeyondTheirLevels) {
  auto view = book();
  view->setRealtime(thinBook());
  tavi::runPendingTasks();
  struct Row {
    // References into the view's own arrays, so the table may be used only while `view` lives.
    const std::shared_ptr<UILabel>& price;
    const std::shared_ptr<UILabel>& amount;
    const char* priceText;
    const char* amountText;
    UIColor colour;
  };
  // With a previous close of 10, a bid at 10.00 is stable and one at 9.99 falls. An absent level
  // shows dashes but still takes the rise colour, which is what the view gets for a price of 0.
  const Row rows[] = {
      {view->bidPriceArray()[0], view->bidAmountArray()[0], "10.00", "123", kStable},
      {view->bidPriceArray()[1], view->bidAmountArray()[1], "9.99", "500", kFall},
      {view->bidPriceArray()[2], view->bidAmountArray()[2], "9.98", "7", kFall},
      {view->bidPriceArray()[3], view->bidAmountArray()[3], "--", "--", kRise},
      {view->bidPriceArray()[4], view->bidAmountArray()[4], "--", "--", kRise},
      {view->offerPriceArray()[0], view->offerAmountArray()[0], "10.01", "80", kRise},
      {view->offerPriceArray()[1], view->offerAmountArray()[1], "10.02", "13", kRise},  // 12.5 lots round up
      {view->offerPriceArray()[2], view->offerAmountArray()[2], "--", "--", kRise},
      {view->offerPriceArray()[4], view->offerAmountArray()[4], "--", "--", kRise},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.price->text(), row.priceText);
    EXPECT_EQ(row.amount->text(), row.amountText) << row.priceText;
    EXPECT_EQ(row.price->textColor(), row.colour) << row.priceText;
  }
}

TEST_F(DnBidOfferListViewTest, TappedRowReportsItsLevel) {
  auto view = book();
  // Before any snapshot a tap sends nothing known.
  tavi::tapButton(view->offerArray()[0]);
  // The tap is still reported once, with no level, even though there is no snapshot.
  ASSERT_EQ(recorder_->selected.size(), 1u);
  EXPECT_FALSE(recorder_->selected[0]);

  view->setRealtime(thinBook());
  tavi::runPendingTasks();
  struct Tap {
    std::shared_ptr<UIButton> row;
    std::optional<double> price;
  };
  // The book has three bids and two offers, so bid 4 and offer 3 are the first levels past each
  // end and must report nothing.
  const Tap taps[] = {{view->bidArray()[0], 10.00},   {view->bidArray()[2], 9.98},
                      {view->bidArray()[3], std::nullopt}, {view->offerArray()[0], 10.01},
                      {view->offerArray()[1], 10.02}, {view->offerArray()[2], std::nullopt}};
  for (const Tap& tap : taps) {
    // Cleared before each tap so that the size test proves exactly one report per tap.
    recorder_->selected.clear();
    tavi::tapButton(tap.row);
    ASSERT_EQ(recorder_->selected.size(), 1u) << tap.row->tag();
    ASSERT_EQ(recorder_->selected[0].has_value(), tap.price.has_value()) << tap.row->tag();
    if (tap.price) {
      EXPECT_DOUBLE_EQ(recorder_->selected[0]->price, *tap.price);
    }
  }
  // A delegate that is gone hears nothing and nothing breaks.
  recorder_.reset();
  tavi::tapButton(view->bidArray()[0]);
}

TEST_F(DnBidOfferListViewTest, TextColourAndFontReachTheirLabels) {
  auto view = book();
  view->setRealtime(thinBook());
  tavi::runPendingTasks();
  // Set after the snapshot has been shown, so the test proves that existing labels are updated,
  // including those of levels the book lacks.
  view->setTextColor(UIColor::blueColor());
  view->setFont(UIFont::systemFontOfSize(11));
  EXPECT_EQ(view->bidLabelArray()[0]->textColor(), UIColor::blueColor());
  EXPECT_EQ(view->offerAmountArray()[3]->textColor(), UIColor::blueColor());
  EXPECT_EQ(view->bidPriceArray()[1]->textColor(), kFall);  // prices keep their colours
  EXPECT_EQ(view->offerPriceArray()[0]->font().pointSize(), 11);
}

TEST_F(DnBidOfferListViewTest, SnapshotHandedOverOnAnotherThread) {
  auto view = book();
  std::thread worker([&] { view->setRealtime(thinBook()); });
  worker.join();
  // The worker has finished by now, yet the label is still empty: the calling thread stores the
  // snapshot and leaves the labels to the main-thread task.
  EXPECT_EQ(view->bidPriceArray()[0]->text(), "");
  tavi::runPendingTasks();
  EXPECT_EQ(view->bidPriceArray()[0]->text(), "10.00");
}

// Renders at two widths and searches for colours inside computed boxes rather than at exact
// pixels, so that glyph shapes do not matter.
TEST_F(DnBidOfferListViewTest, RendersTheBook) {
  for (double width : {320.0, 375.0}) {
    auto view = book(width, 215);
    view->setBackgroundColor(UIColor::whiteColor());
    view->setFont(UIFont::systemFontOfSize(12));
    view->setRealtime(thinBook());
    tavi::runPendingTasks();
    view->layoutIfNeeded();
    std::string png = "bid_offer_list_" + std::to_string(static_cast<int>(width)) + ".png";
    auto c = render(*view, png);
    // The half-point separator (blended into the white, so a looser match) between 卖1 and 买1, a falling bid price, a rising offer price.
    const double rowHeight = (215 - 10 - 0.5) / 10;
    // The separator starts at 5 + 5 * 20.45 = 107.25. The one-point box from 107 covers its half
    // point.
    EXPECT_TRUE(anyPixel(*c, CGRectMake(10, 5 + 5 * rowHeight - 0.25, width - 20, 1), ui("#b9b9b9"), 0.15)) << png;
    const double priceLeft = 5 + 20, priceWidth = (width - 10 - 20) / 2;
    // Six rows and the separator down is bid 2, at 9.99, which falls below the close of 10. Four
    // rows down is offer 1, at 10.01, which rises.
    EXPECT_TRUE(anyPixel(*c, CGRectMake(priceLeft, 5 + 6 * rowHeight + 0.5, priceWidth, rowHeight), kFall)) << png;
    EXPECT_TRUE(anyPixel(*c, CGRectMake(priceLeft, 5 + 4 * rowHeight, priceWidth, rowHeight), kRise)) << png;
    // Three rows down is offer 2. Its price is right-aligned, so the left half of its column must
    // hold no rise colour.
    EXPECT_FALSE(anyPixel(*c, CGRectMake(priceLeft, 5 + 3 * rowHeight, priceWidth / 2, rowHeight), kRise)) << png;
  }
}

}  // namespace dn_bid_offer_list_view_test
