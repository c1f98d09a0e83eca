/*
 * Fills a person card from a user record and keeps a strip's cards in proportion to the strip. The
 * two classes don't call each other: the card handles its own content, while the strip notes the
 * loaded sizes in remember and scales from them in fit.
 */
#include "match/zu_match_person_card.h"

#include <nlohmann/json.hpp>

#include "platform/foundation/text.h"
#include "match/zu_match_common.h"
#include "quotekit/views/rise_fall_colors.h"
#include "platform/foundation/json.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/label.h"


void ZUMatchPersonCard::awakeFromNib() {
  UICollectionViewCell::awakeFromNib();
  layer().setCornerRadius(14);
  setClipsToBounds(true);
}

// Each outlet is locked on its own, so a missing one leaves out just that part of the card.
void ZUMatchPersonCard::showPerson(const nlohmann::ordered_json& user) {
  if (auto label = nameLabel.lock()) label->setText(tavi::stringValue(user, "nick_name"));
  if (auto label = desLabel.lock()) label->setText(tavi::oneLine(tavi::stringValue(user, "profile")));
  if (auto label = positionLabel.lock()) {
    const std::string stock = tavi::stringValue(user, "stock_name");
    label->setText(stock.empty() ? "暂无" : stock);
  }
  if (auto label = incomeLabel.lock()) {
    const auto figure = zumatch::cardIncome(user, tavi::kFlatColor);
    label->setText(figure.text);
    label->setTextColor(figure.colour);
  }
  if (auto portrait = portraitImageView.lock()) {
    tavi::setImageWithURL(portrait, tavi::stringValue(user, "user_avatar"),
                          UIImage::imageNamed("icon_avatar_default"));
    // A radius of 50 makes a full circle of a portrait 100 points square.
    portrait->layer().setCornerRadius(50);
    portrait->setClipsToBounds(true);
  }
  const auto* sex = tavi::jsonFind(user, "sex");
  // A record without "sex" gets the girl picture.
  genderImageName = sex && tavi::integerValue(*sex) == 1 ? "icon_register_boy" : "icon_register_girl";
  if (auto gender = genderImageView.lock()) gender->setImage(UIImage::imageNamed(genderImageName));
}

void ZUMatchCardStrip::remember(UICollectionView* collection, UICollectionViewCoverFlowLayout* layout) {
  if (layout) originalItemSize_ = layout->itemSize;
  if (collection) originalCollectionViewSize_ = collection->bounds().size;
}

// Scales from the sizes first noted, so repeated calls don't compound the 0.9. A strip loaded at
// 300 × 400 with cards of 200 × 300 gives, at 360 × 480, cards of 216 × 324.
void ZUMatchCardStrip::fit(UICollectionView* collection, UICollectionViewCoverFlowLayout* layout) const {
  if (!layout || !collection || originalCollectionViewSize_.width <= 0 || originalCollectionViewSize_.height <= 0) return;
  const CGSize size = collection->bounds().size;
  const CGSize item = CGSizeMake(size.width * originalItemSize_.width / originalCollectionViewSize_.width * 0.9,
                                 size.height * originalItemSize_.height / originalCollectionViewSize_.height * 0.9);
  if (item == layout->itemSize) return;
  layout->itemSize = item;
  collection->layoutIfNeeded();
  collection->reloadData();
}
