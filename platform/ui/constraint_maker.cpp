/*
 * Turns a chained description of a view's edges, sizes and centres into NSLayoutConstraints and
 * activates them. run() switches the view to constraint layout, lets the block collect Constraint
 * handles in a ConstraintMaker, then installs them in block order. A handle gathers attributes,
 * then a relation and modifiers; build() makes the platform constraints from these once, and later
 * modifier calls edit those same objects. Installed constraints are also recorded in a built list
 * in the view's layout state, which is how an update finds earlier ones to reuse and a remake
 * knows what to remove.
 */
#include "platform/ui/constraint_maker.h"

#include <algorithm>

#include "platform/foundation/log.h"
#include "platform/ui/layout_internal.h"
#include "platform/ui/view.h"

namespace tavi {

LayoutAnchor anchor(const std::shared_ptr<UIView>& view, NSLayoutAttribute attribute) {
  return LayoutAnchor{NSLayoutItem(view), attribute};
}

LayoutAnchor anchor(const std::shared_ptr<UILayoutGuide>& guide, NSLayoutAttribute attribute) {
  return LayoutAnchor{NSLayoutItem(guide), attribute};
}

namespace {

// Decides how build() treats a plain number: a width or height can equal it outright, while an
// edge or centre needs the superview as its reference.
bool isDimension(NSLayoutAttribute a) { return a == NSLayoutAttribute::Width || a == NSLayoutAttribute::Height; }

}  // namespace

Constraint::Constraint(std::weak_ptr<UIView> view, std::vector<NSLayoutAttribute> attributes)
    : view_(std::move(view)), attributes_(std::move(attributes)) {}

// Attributes must come before the relation: in left().equalTo(other).top() the top() has no
// effect.
Constraint& Constraint::add(NSLayoutAttribute attribute) {
  if (!related_) attributes_.push_back(attribute);
  return *this;
}

Constraint& Constraint::left() { return add(NSLayoutAttribute::Left); }
Constraint& Constraint::right() { return add(NSLayoutAttribute::Right); }
Constraint& Constraint::top() { return add(NSLayoutAttribute::Top); }
Constraint& Constraint::bottom() { return add(NSLayoutAttribute::Bottom); }
Constraint& Constraint::leading() { return add(NSLayoutAttribute::Leading); }
Constraint& Constraint::trailing() { return add(NSLayoutAttribute::Trailing); }
Constraint& Constraint::width() { return add(NSLayoutAttribute::Width); }
Constraint& Constraint::height() { return add(NSLayoutAttribute::Height); }
Constraint& Constraint::centerX() { return add(NSLayoutAttribute::CenterX); }
Constraint& Constraint::centerY() { return add(NSLayoutAttribute::CenterY); }
Constraint& Constraint::baseline() { return add(NSLayoutAttribute::LastBaseline); }

// Only records the other side for build() to read. If called twice before that, the last relation
// wins.
Constraint& Constraint::relate(NSLayoutRelation relation, Target target) {
  relation_ = relation;
  target_ = std::move(target);
  related_ = true;
  return *this;
}

// The number is stored as the offset, so equalTo(10).offset(4) ends with a constant of 4, not 14.
Constraint& Constraint::relateValue(NSLayoutRelation relation, CGFloat value) {
  relate(relation, Target{{}, NSLayoutAttribute::NotAnAttribute, true, true});
  return offset(value);
}

Constraint& Constraint::equalTo(const std::shared_ptr<UIView>& view) {
  return relate(NSLayoutRelation::Equal, Target{NSLayoutItem(view), NSLayoutAttribute::NotAnAttribute, true, false});
}
Constraint& Constraint::equalTo(const LayoutAnchor& a) {
  return relate(NSLayoutRelation::Equal, Target{a.item, a.attribute, false, false});
}
Constraint& Constraint::equalTo(CGFloat value) { return relateValue(NSLayoutRelation::Equal, value); }
Constraint& Constraint::equalTo(CGSize size) {
  relate(NSLayoutRelation::Equal, Target{{}, NSLayoutAttribute::NotAnAttribute, true, true});
  return sizeOffset(size);
}
Constraint& Constraint::equalTo(CGPoint point) {
  relate(NSLayoutRelation::Equal, Target{{}, NSLayoutAttribute::NotAnAttribute, true, true});
  return centerOffset(point);
}
Constraint& Constraint::equalTo(UIEdgeInsets value) {
  relate(NSLayoutRelation::Equal, Target{{}, NSLayoutAttribute::NotAnAttribute, true, true});
  return insets(value);
}
Constraint& Constraint::greaterThanOrEqualTo(const std::shared_ptr<UIView>& view) {
  return relate(NSLayoutRelation::GreaterThanOrEqual,
                Target{NSLayoutItem(view), NSLayoutAttribute::NotAnAttribute, true, false});
}
Constraint& Constraint::greaterThanOrEqualTo(const LayoutAnchor& a) {
  return relate(NSLayoutRelation::GreaterThanOrEqual, Target{a.item, a.attribute, false, false});
}
Constraint& Constraint::greaterThanOrEqualTo(CGFloat value) {
  return relateValue(NSLayoutRelation::GreaterThanOrEqual, value);
}
Constraint& Constraint::lessThanOrEqualTo(const std::shared_ptr<UIView>& view) {
  return relate(NSLayoutRelation::LessThanOrEqual,
                Target{NSLayoutItem(view), NSLayoutAttribute::NotAnAttribute, true, false});
}
Constraint& Constraint::lessThanOrEqualTo(const LayoutAnchor& a) {
  return relate(NSLayoutRelation::LessThanOrEqual, Target{a.item, a.attribute, false, false});
}
Constraint& Constraint::lessThanOrEqualTo(CGFloat value) {
  return relateValue(NSLayoutRelation::LessThanOrEqual, value);
}

// The four kinds of constant exclude each other through constantKind_, and the last one set
// decides for every attribute: insets followed by offset(4) gives each edge 4, right and bottom
// included, with no change of sign.
Constraint& Constraint::offset(CGFloat value) {
  constantKind_ = ConstantKind::Offset;
  offset_ = value;
  refreshConstants();
  return *this;
}

Constraint& Constraint::insets(UIEdgeInsets value) {
  constantKind_ = ConstantKind::Insets;
  insets_ = value;
  refreshConstants();
  return *this;
}

Constraint& Constraint::inset(CGFloat value) { return insets(UIEdgeInsetsMake(value, value, value, value)); }

Constraint& Constraint::sizeOffset(CGSize value) {
  constantKind_ = ConstantKind::SizeOffset;
  sizeOffset_ = value;
  refreshConstants();
  return *this;
}

Constraint& Constraint::centerOffset(CGPoint value) {
  constantKind_ = ConstantKind::CenterOffset;
  centerOffset_ = value;
  refreshConstants();
  return *this;
}

// NSLayoutConstraint has no setter for its multiplier, so a new value counts only until build()
// has made the constraints.
Constraint& Constraint::multipliedBy(CGFloat multiplier) {
  if (made_.empty()) multiplier_ = multiplier;
  return *this;
}

// A divider of 4 becomes a multiplier of 0.25; zero is ignored and leaves the multiplier as it
// was.
Constraint& Constraint::dividedBy(CGFloat divider) {
  if (divider != 0) multipliedBy(1.0 / divider);
  return *this;
}

// The stored value serves a later build(), and the loop covers constraints that already exist.
Constraint& Constraint::priority(UILayoutPriority value) {
  priority_ = value;
  for (const auto& c : made_) c->setPriority(value);
  return *this;
}

CGFloat Constraint::constantFor(NSLayoutAttribute a) const {
  switch (constantKind_) {
    case ConstantKind::Offset: return offset_;
    case ConstantKind::Insets:
      switch (a) {
        case NSLayoutAttribute::Left:
        case NSLayoutAttribute::Leading:
        case NSLayoutAttribute::LeftMargin:
        case NSLayoutAttribute::LeadingMargin: return insets_.left;
        case NSLayoutAttribute::Top:
        case NSLayoutAttribute::TopMargin: return insets_.top;
        case NSLayoutAttribute::Right:
        case NSLayoutAttribute::Trailing:
        case NSLayoutAttribute::RightMargin:
        // Negated so that positive insets shrink the view: with a right inset of 10 in a superview
        // 100 wide, the right edge lies at 90.
        case NSLayoutAttribute::TrailingMargin: return -insets_.right;
        case NSLayoutAttribute::Bottom:
        case NSLayoutAttribute::BottomMargin: return -insets_.bottom;
        // Sizes, centres and baselines have no matching side, so they get no inset.
        default: return 0;
      }
    case ConstantKind::SizeOffset:
      if (a == NSLayoutAttribute::Width) return sizeOffset_.width;
      if (a == NSLayoutAttribute::Height) return sizeOffset_.height;
      return 0;
    case ConstantKind::CenterOffset:
      if (a == NSLayoutAttribute::CenterX) return centerOffset_.x;
      if (a == NSLayoutAttribute::CenterY) return centerOffset_.y;
      return 0;
  }
  return 0;
}

// Pairs made_[i] with attributes_[i], so both lists must keep the same order. Before build() made_
// is empty and this does nothing; build() then asks constantFor() itself.
void Constraint::refreshConstants() {
  for (size_t i = 0; i < made_.size() && i < attributes_.size(); ++i) made_[i]->setConstant(constantFor(attributes_[i]));
}

std::vector<NSLayoutConstraintPtr> Constraint::build() {
  // Later calls must return the same objects, since the view's built list and kept handles refer
  // to them.
  if (!made_.empty()) return made_;
  auto view = view_.lock();
  if (!view || !related_) return {};
  for (NSLayoutAttribute a : attributes_) {
    NSLayoutItem second;
    NSLayoutAttribute secondAttribute = NSLayoutAttribute::NotAnAttribute;
    if (target_.superviewOrConstant) {
      // For left().width().equalTo(20) this gives left == superview.left + 20 and width == 20. The
      // superview is looked up now and stays the second item even if the view moves later.
      if (!isDimension(a)) {
        auto parent = view->superview();
        if (!parent) {
          TAVI_LOG(Warning, "layout", "a constraint to a number needs the view in a superview first");
          continue;
        }
        second = NSLayoutItem(parent);
        secondAttribute = a;
      }
    } else {
      second = target_.item;
      // With a view as target each attribute meets its own counterpart, left to left and right to
      // right; an anchor gives all of them its single attribute.
      secondAttribute = target_.sameAttribute ? a : target_.attribute;
    }
    auto c = NSLayoutConstraint::constraintWithItem(NSLayoutItem(view), a, relation_, second, secondAttribute,
                                                    multiplier_, constantFor(a));
    c->setPriority(priority_);
    made_.push_back(c);
  }
  // Edges skipped above leave gaps: if left().width() loses its left, made_[0] is the width while
  // attributes_[0] is still Left, and a later change of insets would give the width the left
  // inset.
  if (made_.size() != attributes_.size()) {
    // Keep attributes_ and made_ aligned for later constant changes.
    std::vector<NSLayoutAttribute> kept;
    for (const auto& c : made_) kept.push_back(c->firstAttribute());
    attributes_ = std::move(kept);
  }
  return made_;
}

void Constraint::install() {
  auto view = view_.lock();
  if (!view) return;
  auto& state = layout_internal::stateOf(*view);
  for (const auto& c : build()) {
    c->setActive(true);
    // A handle may be installed again, and an update may hand it a constraint already listed, so
    // each is recorded only once.
    if (std::find(state.built.begin(), state.built.end(), c) == state.built.end()) state.built.push_back(c);
  }
}

// The handle keeps made_, so install() can activate the same constraints again. Taking them off
// the built list hides them from later updates and remakes.
void Constraint::uninstall() {
  auto view = view_.lock();
  for (const auto& c : made_) {
    c->setActive(false);
    if (view) std::erase(layout_internal::stateOf(*view).built, c);
  }
}

bool Constraint::isInstalled() const {
  // all_of is true for an empty list, so the first test keeps a handle with no constraints from
  // counting as installed.
  return !made_.empty() && std::all_of(made_.begin(), made_.end(), [](const auto& c) { return c->isActive(); });
}

// Each handle lives on the heap under a shared_ptr, so the returned reference stays valid when
// made_ grows, and handle() can use shared_from_this.
Constraint& ConstraintMaker::start(std::vector<NSLayoutAttribute> attributes) {
  made_.push_back(std::make_shared<Constraint>(view_, std::move(attributes)));
  return *made_.back();
}

Constraint& ConstraintMaker::edges() {
  return start({NSLayoutAttribute::Top, NSLayoutAttribute::Left, NSLayoutAttribute::Bottom, NSLayoutAttribute::Right});
}
Constraint& ConstraintMaker::size() { return start({NSLayoutAttribute::Width, NSLayoutAttribute::Height}); }
Constraint& ConstraintMaker::center() { return start({NSLayoutAttribute::CenterX, NSLayoutAttribute::CenterY}); }
Constraint& ConstraintMaker::margins() {
  return start({NSLayoutAttribute::TopMargin, NSLayoutAttribute::LeftMargin, NSLayoutAttribute::BottomMargin,
                NSLayoutAttribute::RightMargin});
}

namespace {

// The constant is left out because it is what an update changes. The first item needs no check, as
// both constraints come from the same view.
bool similar(const NSLayoutConstraint& a, const NSLayoutConstraint& b) {
  return a.firstAttribute() == b.firstAttribute() && a.relation() == b.relation() &&
         a.secondItem() == b.secondItem() && a.secondAttribute() == b.secondAttribute() &&
         a.multiplier() == b.multiplier() && a.priority() == b.priority();
}

}  // namespace

std::vector<ConstraintPtr> ConstraintMaker::install(Mode mode) {
  auto view = view_.lock();
  if (!view) return {};
  auto& state = layout_internal::stateOf(*view);
  if (mode == Mode::Remake) {
    // Reaches only constraints recorded by this builder; those activated directly through
    // NSLayoutConstraint stay in play.
    for (const auto& c : state.built) c->setActive(false);
    state.built.clear();
  }
  for (const auto& handle : made_) {
    if (mode == Mode::Update) {
      auto fresh = handle->build();
      for (auto& c : fresh) {
        // A left edge made with offset(8) and described again with offset(12) is found here and
        // its constant becomes 12. Handles installed earlier in this loop are on the list too, so
        // of two similar entries in one block the later sets the constant.
        auto it = std::find_if(state.built.begin(), state.built.end(),
                               [&](const NSLayoutConstraintPtr& old) { return old->isActive() && similar(*old, *c); });
        if (it != state.built.end()) {
          (*it)->setConstant(c->constant());
          // The fresh constraint is dropped without ever having been active.
          c = *it;
        }
      }
      // The handle must hold the reused constraint, so that install() activates it and later
      // offset or uninstall calls act on it. An older handle to the same constraint shares it.
      handle->made_ = fresh;
    }
    handle->install();
  }
  return made_;
}

std::vector<ConstraintPtr> ConstraintMaker::run(const std::shared_ptr<UIView>& view, const ConstraintBlock& block,
                                                Mode mode) {
  // A null view or empty block returns before the view's autoresizing setting is touched.
  if (!view || !block) return {};
  view->setTranslatesAutoresizingMaskIntoConstraints(false);
  // The maker lives only for this call, so a block must not keep a reference to it; the returned
  // handles outlive it.
  ConstraintMaker maker(view);
  block(maker);
  return maker.install(mode);
}

std::vector<ConstraintPtr> makeConstraints(const std::shared_ptr<UIView>& view, const ConstraintBlock& block) {
  return ConstraintMaker::run(view, block, ConstraintMaker::Mode::Make);
}

std::vector<ConstraintPtr> updateConstraints(const std::shared_ptr<UIView>& view, const ConstraintBlock& block) {
  return ConstraintMaker::run(view, block, ConstraintMaker::Mode::Update);
}

std::vector<ConstraintPtr> remakeConstraints(const std::shared_ptr<UIView>& view, const ConstraintBlock& block) {
  return ConstraintMaker::run(view, block, ConstraintMaker::Mode::Remake);
}

}  // namespace tavi
