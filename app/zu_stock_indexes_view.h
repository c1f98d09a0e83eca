// ZUStockIndexesView: quote snapshots as tiles, three to a row, in titled sections. It shows and
// reports taps and asks for no data itself. The tile width is floor(W / 3 + 0.5) in single
// precision for the first two tiles of a row and the rest of W for the third, so a row fills the
// width exactly. Main thread only: callers with quote answers move to the main queue first.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/button.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/label.h"

class VTRealtime;
class VTStock;
class ZUStockIndexesView;

class ZUStockIndexesViewDelegate {
 public:
  virtual ~ZUStockIndexesViewDelegate() = default;
  virtual void stockIndexesViewDidChoseStockRealtime(ZUStockIndexesView& view,
                                                     const std::shared_ptr<VTRealtime>& realtime) = 0;
};

class ZUStockIndexesCell : public UICollectionViewCell {
 public:
  using UICollectionViewCell::UICollectionViewCell;
  static constexpr const char* kReuseIdentifier = "ZUStockIndexesCell";

  // Name, "%.2f" price and "%.2f %.2f%%" change, the last two in the rise, fall or flat colour.
  void renderRealtime(const std::shared_ptr<VTRealtime>& realtime, bool shouldShowRightSeperator);

  std::shared_ptr<UILabel> stockNameLabel();
  std::shared_ptr<UILabel> lastPxLabel();
  std::shared_ptr<UILabel> pxChangeLabel();
  std::shared_ptr<UIView> rightSeperatorLine();
  std::shared_ptr<UIView> bottomSeperatorLine();

 private:
  void build();
  std::shared_ptr<UILabel> stockNameLabel_, lastPxLabel_, pxChangeLabel_;
  std::shared_ptr<UIView> rightSeperatorLine_, bottomSeperatorLine_;
};

class ZUStockIndexesHeader : public UICollectionReusableView {
 public:
  using UICollectionReusableView::UICollectionReusableView;
  static constexpr const char* kReuseIdentifier = "ZUStockIndexesHeader";
  using MoreBlock = std::function<void(const std::string& title)>;

  // Hides the arrow when the block is empty.
  void renderTitle(const std::string& title, MoreBlock moreBlock);
  void actionMore(UIButton* sender);

  std::shared_ptr<UILabel> titleLabel();
  std::shared_ptr<UIButton> moreButton();

 private:
  void build();
  std::shared_ptr<UILabel> titleLabel_;
  std::shared_ptr<UIButton> moreButton_;
  MoreBlock moreBlock_;
};

class ZUStockIndexesView : public UIView, public UICollectionViewDataSource, public UICollectionViewDelegate {
 public:
  // One section: its title and its snapshots in display order.
  using Section = std::pair<std::string, std::vector<std::shared_ptr<VTRealtime>>>;
  using MoreBlock = std::function<void(const std::string& title)>;

  explicit ZUStockIndexesView(CGRect frame = CGRectZero);
  void didInit() override;

  void setDatas(std::vector<Section> datas);
  const std::vector<Section>& datas() const { return datas_; }
  void setItemHeight(double height);
  double itemHeight() const { return itemHeight_; }
  void setShouldShowHeader(bool show);
  bool shouldShowHeader() const { return shouldShowHeader_; }
  // YES adds the default rounded border; NO leaves it as it is.
  void setShowShandow(bool show);
  bool showShandow() const { return showShandow_; }
  void setDelegate(const std::shared_ptr<ZUStockIndexesViewDelegate>& delegate) { delegate_ = delegate; }
  void setMoreBlock(MoreBlock block) { moreBlock_ = std::move(block); }

  std::shared_ptr<UICollectionView> collectionView();
  void layoutSubviews() override;
  static std::shared_ptr<VTStock> stockWithCode(const std::string& code, const std::string& codeType);

  // The width of the tile at `row` of a grid `width` wide.
  static CGFloat tileWidth(CGFloat width, long row);

  long numberOfSectionsInCollectionView(UICollectionView&) override;
  long numberOfItemsInSection(UICollectionView&, long section) override;
  UICollectionViewCellPtr cellForItemAtIndexPath(UICollectionView&, const NSIndexPath& indexPath) override;
  std::shared_ptr<UICollectionReusableView> viewForSupplementaryElementOfKind(UICollectionView&, const std::string& kind,
                                                                             const NSIndexPath& indexPath) override;
  std::optional<CGSize> sizeForItemAtIndexPath(UICollectionView&, const NSIndexPath& indexPath) override;
  void didSelectItemAtIndexPath(UICollectionView&, const NSIndexPath& indexPath) override;

 private:
  std::shared_ptr<UICollectionView> collectionView_;
  std::weak_ptr<ZUStockIndexesViewDelegate> delegate_;
  std::vector<Section> datas_;
  double itemHeight_ = 80.0;
  bool shouldShowHeader_ = false;
  bool showShandow_ = false;
  MoreBlock moreBlock_;
};
