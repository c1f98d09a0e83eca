/*
 * Solves the layout constraints around one view and writes the results to its direct subviews. A
 * Pass gathers the constraints connected to those subviews, states them as linear expressions over
 * four unknowns per view, and reads the solution back into bounds and centres. The steps in run()
 * depend on each other through the members: collecting decides which views are unknown, and the
 * coordinate root must be chosen before any expression is built. Deeper views take part in the
 * solve, but their frames are left to a pass rooted at their own superview. ensureEngineInstalled
 * connects all this to UIView.
 */
#include "platform/ui/layout_engine.h"

#include <cmath>
#include <deque>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "platform/foundation/log.h"
#include "platform/ui/layout_internal.h"
#include "platform/ui/layout_solver.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view.h"

namespace tavi {
namespace {

using layout_internal::findStateOf;
using E = LinearExpression;

// Below every priority a caller can give: what keeps an under-determined view where it was.
constexpr double kStayWeight = 1e-3;

// Priority 750 weighs about 3.2e7 and 250 about 316; even priority 0 weighs 1, well above
// kStayWeight.
double weightOf(UILayoutPriority priority) {
  if (priority >= UILayoutPriorityRequired) return LayoutSolver::kRequired;
  // Ten times the weight for every hundred steps of priority, so a higher priority wins over a
  // lower one even when the lower one is violated by much less.
  return std::pow(10.0, priority / 100.0);
}

// Solver variables for one view's frame. x and y are relative to the view's superview, not to the
// coordinate root; originX and originY add up the steps between.
struct FrameVariables {
  int x, y, w, h;
};

// Good for one run(): the solver and the tables are never reset. It holds plain pointers to views,
// so the tree must stay alive and unchanged while constraints are gathered and solved.
class Pass {
 public:
  explicit Pass(UIView& root) : root_(root) {
    // Inside a plain scroll view, the far edges of the scroll view are those of its content, so
    // constraints from the content to them decide the content size (widths and heights still
    // mean the scroll view's own). Lists keep the content size they compute from their rows.
    auto* scroll = dynamic_cast<UIScrollView*>(&root);
    if (scroll && !dynamic_cast<UITableView*>(&root) && !dynamic_cast<UICollectionView*>(&root)) scroll_ = scroll;
  }

  void run() {
    if (!collect()) return;
    findCoordinateRoot();
    addConstraints();
    apply();
  }

 private:
  bool isVariable(const UIView* v) const { return variables_.count(v) != 0; }

  void visit(UIView* view) {
    // Only views that have given up autoresizing translation become unknowns. The root and other
    // views enter the equations with their present size and position as constants. The isVariable
    // test also makes repeated visits harmless.
    if (!view || view == &root_ || view->translatesAutoresizingMaskIntoConstraints() || isVariable(view)) return;
    FrameVariables fv{solver_.newVariable(), solver_.newVariable(), solver_.newVariable(), solver_.newVariable()};
    variables_[view] = fv;
    order_.push_back(view);
    queue_.push_back(view);
  }

  static bool isPlainScrollView(const UIView* v) {
    return dynamic_cast<const UIScrollView*>(v) && !dynamic_cast<const UITableView*>(v) &&
           !dynamic_cast<const UICollectionView*>(v);
  }

  // Constraints between a scroll view and its content speak of the content area; they are solved
  // in the scroll view's own pass, never in an outer one.
  bool belongsInsideAnotherScrollView(const NSLayoutConstraint& c) const {
    auto a = c.firstItem().hostView();
    auto b = c.secondItem().hostView();
    if (!a || !b) return false;
    // Either item may be the scroll view, so the pair is tested both ways round. A scroll view
    // that is the root of this pass is exempt, because this is the pass that solves its content.
    for (const auto& [outer, inner] : {std::pair{a, b}, std::pair{b, a}}) {
      if (outer.get() != &root_ && isPlainScrollView(outer.get()) && inner != outer && inner->isDescendantOfView(outer.get())) {
        return true;
      }
    }
    return false;
  }

  // Starts from the root's constrained subviews and follows constraints breadth first: each one
  // may bring in another view, whose own constraints are then read too. Views linked through a
  // chain of constraints are thus solved together, wherever they are in the tree. Returns false
  // when there is nothing to solve.
  bool collect() {
    for (const auto& sub : root_.subviews()) {
      if (!sub->translatesAutoresizingMaskIntoConstraints() && findStateOf(*sub)) visit(sub.get());
    }
    if (queue_.empty()) return false;
    std::unordered_set<const NSLayoutConstraint*> seen;
    while (!queue_.empty()) {
      UIView* view = queue_.front();
      queue_.pop_front();
      const auto* state = findStateOf(*view);
      if (!state) continue;
      std::vector<NSLayoutConstraintPtr> touching = state->owned;
      for (const auto& weak : state->referencing) {
        if (auto c = weak.lock()) touching.push_back(c);
      }
      for (const auto& c : touching) {
        // The same constraint can be reached from its owner and from the views it refers to.
        // Adding it twice would double its pull on the solution.
        if (!c->isActive() || !seen.insert(c.get()).second) continue;
        if (c->firstItem().empty() || belongsInsideAnotherScrollView(*c)) continue;
        // A constraint whose second view has gone is skipped, while one that never had a second
        // item, such as a fixed width, goes on.
        if (!c->secondItem().guide && c->secondAttribute() != NSLayoutAttribute::NotAnAttribute &&
            c->secondItem().view.expired()) {
          continue;
        }
        constraints_.push_back(c);
        for (const NSLayoutItem* item : {&c->firstItem(), &c->secondItem()}) {
          // Guides get no variables; attribute() reads their frame as a constant.
          if (!item->guide) visit(item->view.lock().get());
        }
      }
    }
    return true;
  }

  // The nearest common ancestor of every view the constraints name; the solve works in its bounds
  // coordinates. Views outside root_'s tree cannot be placed relative to it.
  void findCoordinateRoot() {
    // The root and its ancestors, innermost first, so a larger index means further out.
    std::vector<UIView*> chain;
    for (UIView* v = &root_; v; v = v->superview().get()) chain.push_back(v);
    size_t highest = 0;
    // Climbs from `v` to the first view that is in the chain and raises `highest` to it. For a
    // sibling of the root this is their common parent, at index 1, which then becomes the
    // coordinate root.
    auto reach = [&](UIView* v) -> bool {
      for (UIView* a = v; a; a = a->superview().get()) {
        for (size_t i = 0; i < chain.size(); ++i) {
          if (chain[i] == a) {
            highest = std::max(highest, i);
            return true;
          }
        }
      }
      return false;
    };
    std::vector<NSLayoutConstraintPtr> connected;
    for (const auto& c : constraints_) {
      bool ok = true;
      for (const NSLayoutItem* item : {&c->firstItem(), &c->secondItem()}) {
        // An empty second item is a constraint against a constant and needs no common ancestor.
        if (item->empty()) continue;
        auto host = item->hostView();
        if (!host || !reach(host.get())) ok = false;
      }
      if (ok) {
        connected.push_back(c);
      } else {
        TAVI_LOG(Warning, "layout", "constraint between views without a common ancestor left out: " + c->debugDescription());
      }
    }
    constraints_ = std::move(connected);
    coordinateRoot_ = chain[highest];
  }

  // Untransformed frame of a fixed view in its superview's coordinates.
  static CGRect fixedFrame(const UIView& v) {
    // Built from bounds and centre because a transform alters the frame but not these. A centre of
    // 50, width 20 and anchor 0.5 give an origin of 40.
    CGSize size = v.bounds().size;
    CGPoint anchor = v.layer().anchorPoint();
    CGPoint center = v.center();
    return CGRectMake(center.x - size.width * anchor.x, center.y - size.height * anchor.y, size.width, size.height);
  }

  // The left edge of `v` in coordinate-root space: the sum of the origins on the way up, unknown
  // ones as variables and fixed ones as constants. A view with unknown x inside a fixed container
  // at 10 gives x + 10; the coordinate root itself gives 0.
  E originX(UIView* v) {
    E e;
    for (UIView* a = v; a && a != coordinateRoot_; a = a->superview().get()) {
      auto it = variables_.find(a);
      if (it != variables_.end()) {
        e.add(E::variable(it->second.x));
      } else {
        e.constant += fixedFrame(*a).origin.x;
      }
    }
    return e;
  }

  E originY(UIView* v) {
    E e;
    for (UIView* a = v; a && a != coordinateRoot_; a = a->superview().get()) {
      auto it = variables_.find(a);
      if (it != variables_.end()) {
        e.add(E::variable(it->second.y));
      } else {
        e.constant += fixedFrame(*a).origin.y;
      }
    }
    return e;
  }

  E width(UIView* v) {
    auto it = variables_.find(v);
    if (it != variables_.end()) return E::variable(it->second.w);
    return E(v->bounds().size.width);
  }

  E height(UIView* v) {
    auto it = variables_.find(v);
    if (it != variables_.end()) return E::variable(it->second.h);
    return E(v->bounds().size.height);
  }

  // Turns one side of a constraint into an expression in coordinate-root space. Baselines count as
  // the top and bottom edges, and leading and trailing as left and right.
  E attribute(const NSLayoutItem& item, NSLayoutAttribute attribute) {
    E x, y, w, h;
    E farW, farH;  // what the right and bottom edges add to the origin
    UIEdgeInsets m{};
    // A guide's frame is in its owner's coordinates, so it moves with an owner whose position is
    // unknown. Its margins stay zero.
    if (item.guide) {
      auto owner = item.guide->owningView();
      CGRect g = item.guide->layoutFrame();
      x = originX(owner.get()).add(E(g.origin.x));
      y = originY(owner.get()).add(E(g.origin.y));
      w = E(g.size.width);
      h = E(g.size.height);
    } else {
      auto view = item.view.lock();
      x = originX(view.get());
      y = originY(view.get());
      w = width(view.get());
      h = height(view.get());
      m = layoutMargins(*view);
      if (scroll_ && view.get() == scroll_) {
        farW = contentWidth();
        farH = contentHeight();
      }
    }
    // Still empty means that no content size was put in, so the far edges are simply origin plus
    // size.
    if (farW.terms.empty() && farW.constant == 0) {
      farW = w;
      farH = h;
    }
    switch (attribute) {
      case NSLayoutAttribute::NotAnAttribute: return E();
      case NSLayoutAttribute::Left:
      case NSLayoutAttribute::Leading: return x;
      case NSLayoutAttribute::Right:
      case NSLayoutAttribute::Trailing: return x.add(farW);
      case NSLayoutAttribute::Top:
      case NSLayoutAttribute::FirstBaseline: return y;
      case NSLayoutAttribute::Bottom:
      case NSLayoutAttribute::LastBaseline: return y.add(farH);
      case NSLayoutAttribute::Width: return w;
      case NSLayoutAttribute::Height: return h;
      case NSLayoutAttribute::CenterX: return x.add(farW, 0.5);
      case NSLayoutAttribute::CenterY: return y.add(farH, 0.5);
      case NSLayoutAttribute::LeftMargin:
      case NSLayoutAttribute::LeadingMargin: return x.add(E(m.left));
      case NSLayoutAttribute::RightMargin:
      case NSLayoutAttribute::TrailingMargin: return x.add(farW).add(E(-m.right));
      case NSLayoutAttribute::TopMargin: return y.add(E(m.top));
      case NSLayoutAttribute::BottomMargin: return y.add(farH).add(E(-m.bottom));
      // With width 100, left margin 10 and right margin 30 this is x + 10 + 50 - 20 = x + 40, the
      // middle of the span from 10 to 70.
      case NSLayoutAttribute::CenterXWithinMargins: return x.add(E(m.left)).add(farW, 0.5).add(E(-(m.left + m.right) / 2));
      case NSLayoutAttribute::CenterYWithinMargins: return y.add(E(m.top)).add(farH, 0.5).add(E(-(m.top + m.bottom) / 2));
    }
    return E();
  }

  E contentWidth() {
    // The variable is made once, when a constraint first names the scroll view; while it is -1,
    // apply() leaves this dimension alone. The stay holds the present content size when the
    // constraints do not settle it.
    if (contentW_ < 0) {
      contentW_ = solver_.newVariable();
      addStay(contentW_, scroll_->contentSize().width);
    }
    return E::variable(contentW_);
  }

  E contentHeight() {
    if (contentH_ < 0) {
      contentH_ = solver_.newVariable();
      addStay(contentH_, scroll_->contentSize().height);
    }
    return E::variable(contentH_);
  }

  static LinearRelation relationOf(NSLayoutRelation r) {
    switch (r) {
      case NSLayoutRelation::LessThanOrEqual: return LinearRelation::LessOrEqual;
      case NSLayoutRelation::GreaterThanOrEqual: return LinearRelation::GreaterOrEqual;
      case NSLayoutRelation::Equal: break;
    }
    return LinearRelation::Equal;
  }

  void addConstraints() {
    for (const auto& c : constraints_) {
      E e = attribute(c->firstItem(), c->firstAttribute());
      // Everything moves to one side, to be compared with zero: a.right = 0.5 * b.width + 8
      // becomes a.x + a.w - 0.5 * b.w - 8 = 0.
      if (!c->secondItem().empty()) e.add(attribute(c->secondItem(), c->secondAttribute()), -c->multiplier());
      e.constant -= c->constant();
      // When required constraints contradict each other, the one that arrives later is refused and
      // logged, and the solve goes on without it.
      if (solver_.addConstraint(e, relationOf(c->relation()), weightOf(c->priority())) ==
          LayoutSolver::Result::Unsatisfiable) {
        TAVI_LOG(Warning, "layout", "unable to satisfy, left out: " + c->debugDescription());
      }
    }
    // The content sizes and stays come after the explicit constraints, so a required content size
    // that contradicts a required constraint is the one left out.
    for (UIView* v : order_) {
      const FrameVariables& fv = variables_[v];
      CGSize natural = v->intrinsicContentSize();
      const int axisVariable[2] = {fv.w, fv.h};
      const CGFloat axisSize[2] = {natural.width, natural.height};
      // The index doubles as the axis value, so both arrays must keep width before height.
      for (int axis = 0; axis < 2; ++axis) {
        // A negative size means the view has no natural size on this axis.
        if (axisSize[axis] < 0) continue;
        auto a = static_cast<UILayoutConstraintAxis>(axis);
        E e = E::variable(axisVariable[axis]).add(E(-axisSize[axis]));
        // For a natural width of 80, compression resistance asks for w >= 80 and hugging for w <=
        // 80, each with its own weight, so a view may resist shrinking more strongly than growing.
        addOrWarn(e, LinearRelation::GreaterOrEqual, weightOf(contentCompressionResistancePriority(*v, a)), *v);
        addOrWarn(e, LinearRelation::LessOrEqual, weightOf(contentHuggingPriority(*v, a)), *v);
      }
      CGRect current = fixedFrame(*v);
      addStay(fv.x, current.origin.x);
      addStay(fv.y, current.origin.y);
      addStay(fv.w, current.size.width);
      addStay(fv.h, current.size.height);
    }
  }

  void addStay(int variable, CGFloat value) {
    // A stay is weak, and the solver refuses only required constraints: nothing to check here.
    (void)solver_.addConstraint(E::variable(variable).add(E(-value)), LinearRelation::Equal, kStayWeight);
  }

  // A required content hugging or compression resistance can contradict the required constraints.
  void addOrWarn(const E& e, LinearRelation relation, double weight, const UIView& view) {
    if (solver_.addConstraint(e, relation, weight) == LayoutSolver::Result::Unsatisfiable) {
      TAVI_LOG(Warning, "layout", "unable to satisfy the content size of " + view.className() + ", left out");
    }
  }

  // Values come out of the tableau with rounding noise in the last bits.
  static CGFloat clean(double v) { return std::round(v * 1e6) / 1e6; }

  void apply() {
    if (scroll_ && (contentW_ >= 0 || contentH_ >= 0)) {
      // Starting from the present size keeps a dimension that has no variable.
      CGSize size = scroll_->contentSize();
      if (contentW_ >= 0) size.width = clean(solver_.value(contentW_));
      if (contentH_ >= 0) size.height = clean(solver_.value(contentH_));
      scroll_->setContentSize(size);
    }
    // Variables of views further in or out only shaped the solution; their values are not written
    // from here.
    for (const auto& sub : root_.subviews()) {
      auto it = variables_.find(sub.get());
      if (it == variables_.end()) continue;
      // The variables are frame origins in the superview's space, which for these is root_'s.
      CGFloat x = clean(solver_.value(it->second.x));
      CGFloat y = clean(solver_.value(it->second.y));
      CGFloat w = clean(solver_.value(it->second.w));
      CGFloat h = clean(solver_.value(it->second.h));
      CGRect bounds = sub->bounds();
      // The bounds origin is kept because in a scroll view it is the scroll position. Unchanged
      // values are not set again, which leaves settled views alone.
      if (bounds.size.width != w || bounds.size.height != h) sub->setBounds(CGRectMake(bounds.origin.x, bounds.origin.y, w, h));
      CGPoint anchor = sub->layer().anchorPoint();
      // The reverse of fixedFrame: origin 40, width 20 and anchor 0.5 give a centre of 50. Setting
      // bounds and centre, not the frame, stays correct under a transform.
      CGPoint center{x + w * anchor.x, y + h * anchor.y};
      if (sub->center() != center) sub->setCenter(center);
    }
  }

  UIView& root_;
  UIScrollView* scroll_ = nullptr;
  int contentW_ = -1;
  int contentH_ = -1;
  UIView* coordinateRoot_ = nullptr;
  LayoutSolver solver_;
  std::unordered_map<const UIView*, FrameVariables> variables_;
  // Views in the order they were found. The map has no dependable order, and the order in which
  // constraints are added can decide which one is refused.
  std::vector<UIView*> order_;
  std::deque<UIView*> queue_;
  std::vector<NSLayoutConstraintPtr> constraints_;
};

}  // namespace

void layoutConstrainedSubviews(UIView& view) { Pass(view).run(); }

namespace layout_internal {

void ensureEngineInstalled() {
  static bool installed = false;
  if (installed) return;
  // Later calls return at once, so the hooks are set a single time.
  installed = true;
  UIView::setLayoutEngine([](UIView& view) { layoutConstrainedSubviews(view); });
  UIView::setIntrinsicSizeObserver([](UIView& view) {
    // A view that still translates its autoresizing mask gets no variables, so its natural size
    // cannot affect a solve. For the others the superview is laid out again, because the pass that
    // writes a view's frame is the one rooted at its superview.
    if (view.translatesAutoresizingMaskIntoConstraints()) return;
    if (auto parent = view.superview()) parent->setNeedsLayout();
  });
}

}  // namespace layout_internal
}  // namespace tavi
