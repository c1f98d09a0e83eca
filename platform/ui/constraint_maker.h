// The constraint builder the screens use: a block names a view's edges, sizes and centres and
// relates them to other views, guides or numbers.
//
//   tavi::makeConstraints(view, [&](tavi::ConstraintMaker& make) {
//     make.top().equalTo(tavi::anchor(guide, NSLayoutAttribute::Bottom));
//     make.left().right().equalTo(superview);
//     make.height().equalTo(2);
//   });
//
// What callers may rely on:
//  - makeConstraints adds; updateConstraints changes the constant of a constraint this builder made
//    earlier on the same view with the same attribute, relation, other item and attribute,
//    multiplier and priority, and adds the rest; remakeConstraints first removes every constraint
//    the builder made on the view. Each turns the view's translatesAutoresizingMaskIntoConstraints
//    off and returns the constraints made or updated, in the order of the block.
//  - A number relates an edge or centre to the same attribute of the view's superview (left 10 is
//    10 points right of the superview's left edge) and sets a width or height outright; a size
//    sets both; insets and sizeOffset/centerOffset follow the sides (a right or bottom inset is
//    subtracted).
//  - The block runs at once; the views it names must already be in their superviews when the
//    constraints are solved (at the next layout), not when they are made.
//  - A Constraint handle may be kept to change its offset or insets later, or to uninstall it;
//    the handle owns nothing that keeps a view alive.
//  - Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/constraint.h"

namespace tavi {

// One attribute of a view or guide, as the other side of a relation.
struct LayoutAnchor {
  NSLayoutItem item;
  NSLayoutAttribute attribute = NSLayoutAttribute::NotAnAttribute;
};

LayoutAnchor anchor(const std::shared_ptr<UIView>& view, NSLayoutAttribute attribute);
LayoutAnchor anchor(const std::shared_ptr<UILayoutGuide>& guide, NSLayoutAttribute attribute);

class ConstraintMaker;

// The attributes chosen in a block and, once related, the constraints made for them.
class Constraint : public std::enable_shared_from_this<Constraint> {
 public:
  Constraint(std::weak_ptr<UIView> view, std::vector<NSLayoutAttribute> attributes);
  Constraint(const Constraint&) = delete;
  Constraint& operator=(const Constraint&) = delete;

  // More attributes with the same relation (make.left().right().equalTo(superview)).
  Constraint& left();
  Constraint& right();
  Constraint& top();
  Constraint& bottom();
  Constraint& leading();
  Constraint& trailing();
  Constraint& width();
  Constraint& height();
  Constraint& centerX();
  Constraint& centerY();
  Constraint& baseline();

  // The other side: a view (its same attributes), an attribute of a view or guide, or numbers.
  Constraint& equalTo(const std::shared_ptr<UIView>& view);
  Constraint& equalTo(const LayoutAnchor& anchor);
  Constraint& equalTo(CGFloat value);
  Constraint& equalTo(CGSize size);
  Constraint& equalTo(CGPoint offset);
  Constraint& equalTo(UIEdgeInsets insets);
  Constraint& greaterThanOrEqualTo(const std::shared_ptr<UIView>& view);
  Constraint& greaterThanOrEqualTo(const LayoutAnchor& anchor);
  Constraint& greaterThanOrEqualTo(CGFloat value);
  Constraint& lessThanOrEqualTo(const std::shared_ptr<UIView>& view);
  Constraint& lessThanOrEqualTo(const LayoutAnchor& anchor);
  Constraint& lessThanOrEqualTo(CGFloat value);

  // Modifiers; also callable on a kept handle afterwards, which changes the installed constants.
  Constraint& offset(CGFloat offset);
  Constraint& insets(UIEdgeInsets insets);
  Constraint& inset(CGFloat inset);
  Constraint& sizeOffset(CGSize offset);
  Constraint& centerOffset(CGPoint offset);
  Constraint& multipliedBy(CGFloat multiplier);
  Constraint& dividedBy(CGFloat divider);
  Constraint& priority(UILayoutPriority priority);
  Constraint& priorityLow() { return priority(UILayoutPriorityDefaultLow); }
  Constraint& priorityMedium() { return priority(500); }
  Constraint& priorityHigh() { return priority(UILayoutPriorityDefaultHigh); }

  void setOffset(CGFloat value) { offset(value); }
  void setInsets(UIEdgeInsets value) { insets(value); }
  void setInset(CGFloat value) { inset(value); }
  void setSizeOffset(CGSize value) { sizeOffset(value); }
  void setCenterOffset(CGPoint value) { centerOffset(value); }

  // Activates the constraints (again); uninstall takes them out of play.
  void install();
  void uninstall();
  bool isInstalled() const;

  // The platform constraints made for this handle (empty before install).
  const std::vector<NSLayoutConstraintPtr>& layoutConstraints() const { return made_; }
  std::shared_ptr<Constraint> handle() { return shared_from_this(); }

 private:
  friend class ConstraintMaker;
  struct Target {
    NSLayoutItem item;
    NSLayoutAttribute attribute = NSLayoutAttribute::NotAnAttribute;  // NotAnAttribute: the same one
    bool sameAttribute = true;
    bool superviewOrConstant = false;
  };
  Constraint& add(NSLayoutAttribute attribute);
  Constraint& relate(NSLayoutRelation relation, Target target);
  Constraint& relateValue(NSLayoutRelation relation, CGFloat value);
  CGFloat constantFor(NSLayoutAttribute attribute) const;
  void refreshConstants();
  // Builds the platform constraints (once), without activating them.
  std::vector<NSLayoutConstraintPtr> build();

  std::weak_ptr<UIView> view_;
  std::vector<NSLayoutAttribute> attributes_;
  NSLayoutRelation relation_ = NSLayoutRelation::Equal;
  bool related_ = false;
  Target target_;
  // Per attribute constants from numbers given as the other side (sizes, insets, points).
  std::vector<CGFloat> valueConstants_;
  CGFloat offset_ = 0;
  UIEdgeInsets insets_{};
  CGSize sizeOffset_{};
  CGPoint centerOffset_{};
  enum class ConstantKind { Offset, Insets, SizeOffset, CenterOffset } constantKind_ = ConstantKind::Offset;
  CGFloat multiplier_ = 1;
  UILayoutPriority priority_ = UILayoutPriorityRequired;
  std::vector<NSLayoutConstraintPtr> made_;
};

using ConstraintPtr = std::shared_ptr<Constraint>;

class ConstraintMaker {
 public:
  explicit ConstraintMaker(const std::shared_ptr<UIView>& view) : view_(view) {}
  ConstraintMaker(const ConstraintMaker&) = delete;
  ConstraintMaker& operator=(const ConstraintMaker&) = delete;

  Constraint& left() { return start({NSLayoutAttribute::Left}); }
  Constraint& right() { return start({NSLayoutAttribute::Right}); }
  Constraint& top() { return start({NSLayoutAttribute::Top}); }
  Constraint& bottom() { return start({NSLayoutAttribute::Bottom}); }
  Constraint& leading() { return start({NSLayoutAttribute::Leading}); }
  Constraint& trailing() { return start({NSLayoutAttribute::Trailing}); }
  Constraint& width() { return start({NSLayoutAttribute::Width}); }
  Constraint& height() { return start({NSLayoutAttribute::Height}); }
  Constraint& centerX() { return start({NSLayoutAttribute::CenterX}); }
  Constraint& centerY() { return start({NSLayoutAttribute::CenterY}); }
  Constraint& baseline() { return start({NSLayoutAttribute::LastBaseline}); }
  Constraint& leftMargin() { return start({NSLayoutAttribute::LeftMargin}); }
  Constraint& rightMargin() { return start({NSLayoutAttribute::RightMargin}); }
  Constraint& topMargin() { return start({NSLayoutAttribute::TopMargin}); }
  Constraint& bottomMargin() { return start({NSLayoutAttribute::BottomMargin}); }
  // top, left, bottom, right
  Constraint& edges();
  Constraint& size();
  Constraint& center();
  Constraint& margins();

  std::shared_ptr<UIView> view() const { return view_.lock(); }

 private:
  friend std::vector<ConstraintPtr> makeConstraints(const std::shared_ptr<UIView>&, const std::function<void(ConstraintMaker&)>&);
  friend std::vector<ConstraintPtr> updateConstraints(const std::shared_ptr<UIView>&, const std::function<void(ConstraintMaker&)>&);
  friend std::vector<ConstraintPtr> remakeConstraints(const std::shared_ptr<UIView>&, const std::function<void(ConstraintMaker&)>&);
  enum class Mode { Make, Update, Remake };
  static std::vector<ConstraintPtr> run(const std::shared_ptr<UIView>& view,
                                        const std::function<void(ConstraintMaker&)>& block, Mode mode);
  std::vector<ConstraintPtr> install(Mode mode);
  Constraint& start(std::vector<NSLayoutAttribute> attributes);

  std::weak_ptr<UIView> view_;
  std::vector<ConstraintPtr> made_;
};

using ConstraintBlock = std::function<void(ConstraintMaker& make)>;

std::vector<ConstraintPtr> makeConstraints(const std::shared_ptr<UIView>& view, const ConstraintBlock& block);
std::vector<ConstraintPtr> updateConstraints(const std::shared_ptr<UIView>& view, const ConstraintBlock& block);
std::vector<ConstraintPtr> remakeConstraints(const std::shared_ptr<UIView>& view, const ConstraintBlock& block);

}  // namespace tavi
