// What the two cover-flow card screens share: the person card (portrait, gender, name, self-description,
// stock and income, rounded at 14 points) and the strip of cards, whose card size follows the strip's
// as the screen's size changes. Main thread.
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "platform/ui/collection_view.h"

class UIImageView;
class UILabel;

class ZUMatchPersonCard : public UICollectionViewCell {
 public:
  using UICollectionViewCell::UICollectionViewCell;

  std::weak_ptr<UIImageView> backgroupdImageView;
  std::weak_ptr<UIImageView> portraitImageView;
  std::weak_ptr<UIImageView> genderImageView;
  std::weak_ptr<UILabel> nameLabel;
  std::weak_ptr<UILabel> desLabel;
  std::weak_ptr<UILabel> positionLabel;
  std::weak_ptr<UILabel> incomeLabel;
  // The name of the gender picture shown ("icon_register_boy" / "icon_register_girl").
  std::string genderImageName;

  void awakeFromNib() override;
  // The person of a user record: "nick_name", "profile", "stock_name" ("暂无" when empty), the income
  // figure, "user_avatar" (round) and "sex" (1 a boy, anything else a girl).
  void showPerson(const nlohmann::ordered_json& user);
};

// The cards' strip: the card size the interface file gave against the strip's size then, so that a
// later strip size gets cards in the same proportion (at 0.9 of it).
class ZUMatchCardStrip {
 public:
  // Notes the sizes as loaded, and has `collection` ask `owner` for the cards of `nibName`.
  template <class Owner>
  void hookUp(UICollectionView* collection, UICollectionViewCoverFlowLayout* layout, const std::string& nibName,
              const std::string& reuseIdentifier, const std::shared_ptr<Owner>& owner) {
    remember(collection, layout);
    if (!collection) return;
    collection->registerNib(nibName, reuseIdentifier);
    collection->setDataSource(std::static_pointer_cast<UICollectionViewDataSource>(owner));
    collection->setDelegate(std::static_pointer_cast<UICollectionViewDelegate>(owner));
  }
  // Resizes the cards to the strip's present size; reloads only when the size changed.
  void fit(UICollectionView* collection, UICollectionViewCoverFlowLayout* layout) const;

 private:
  void remember(UICollectionView* collection, UICollectionViewCoverFlowLayout* layout);

  CGSize originalItemSize_;
  CGSize originalCollectionViewSize_;
};
