/*
 * Turns one line of the visual format language into layout constraints. A parser walks the string
 * once with a single cursor and fills two lists, the elements on the line and the connections
 * between them, without making any constraint. parseVisualFormat then reads both lists side by
 * side and builds sizes, spacings and alignments from them. A format that is refused yields an
 * error and no constraints; the NSLayoutConstraint entry point logs that error and returns an
 * empty list.
 */
#include "platform/ui/visual_format.h"

#include <cctype>
#include <cstdlib>
#include <optional>

#include "platform/foundation/log.h"
#include "platform/ui/view.h"

namespace tavi {
namespace {

constexpr CGFloat kStandardSpacing = 8;
constexpr CGFloat kStandardSuperviewSpacing = 20;

struct Predicate {
  NSLayoutRelation relation = NSLayoutRelation::Equal;
  CGFloat constant = 0;
  std::shared_ptr<UIView> view;  // set when the object is a view
  UILayoutPriority priority = UILayoutPriorityRequired;
};

// Has three cases: no dash (present is false), a lone dash (standard is true), or a dash with
// predicates, where standard stays false and the list holds at least one entry.
struct Connection {
  bool present = false;   // a dash was written
  bool standard = false;  // a lone dash
  std::vector<Predicate> predicates;
};

struct Element {
  std::shared_ptr<UIView> view;  // nullptr for the superview
  // Empty when the view has no parentheses; "[a()]" is refused, since a predicate needs a value.
  std::vector<Predicate> size;
};

// Keeps connections_[i - 1] as the link between elements_[i - 1] and elements_[i], so a successful
// parse leaves one connection fewer than elements, and at least one view. The superview can stand
// only first or last.
class Parser {
 public:
  Parser(const std::string& format, const std::map<std::string, CGFloat>& metrics,
         const std::map<std::string, std::shared_ptr<UIView>>& views)
      : s_(format), metrics_(metrics), views_(views) {}

  [[nodiscard]] bool parse() {
    if (s_.compare(0, 2, "H:") == 0) {
      pos_ = 2;
    } else if (s_.compare(0, 2, "V:") == 0) {
      vertical_ = true;
      pos_ = 2;
    }
    if (peek() == '|') {
      ++pos_;
      elements_.push_back(Element{});
    }
    for (;;) {
      // The connection is read before the thing it leads to, so a spacing with nothing before or
      // after it is refused only once the next character is known.
      Connection connection;
      if (!parseConnection(connection)) return false;
      char c = peek();
      if (c == '[') {
        Element e;
        if (!parseView(e)) return false;
        if (elements_.empty() && connection.present) return fail("a spacing needs something before it");
        // The first element has nothing before it, so no connection is stored for it; storing one
        // would shift the index of those that follow.
        if (!elements_.empty()) connections_.push_back(connection);
        elements_.push_back(std::move(e));
      } else if (c == '|') {
        ++pos_;
        // An opening '|' was consumed before the loop, so one met here closes the line and needs a
        // view before it: "||" is refused.
        if (elements_.empty() || !elements_.back().view) return fail("the superview must follow a view");
        connections_.push_back(connection);
        elements_.push_back(Element{});
        if (pos_ != s_.size()) return fail("nothing may follow the closing superview");
        break;
      } else if (c == '\0') {
        if (connection.present) return fail("a spacing needs something after it");
        break;
      } else {
        return fail(std::string("unexpected '") + c + "'");
      }
    }
    // Refuses an empty format and a lone "H:|", which also lets parseVisualFormat call front() and
    // back() on the elements.
    bool anyView = false;
    for (const auto& e : elements_) anyView = anyView || e.view;
    if (!anyView) return fail("no view");
    return true;
  }

  const std::string& error() const { return error_; }
  bool vertical() const { return vertical_; }
  const std::vector<Element>& elements() const { return elements_; }
  const std::vector<Connection>& connections() const { return connections_; }

 private:
  // '\0' stands for the end, so callers look ahead without a bounds check. The cursor moves only
  // past characters already matched, so pos_ never exceeds the size and s_.compare(pos_, ...)
  // can't throw.
  char peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }

  // Reports the cursor's place, so callers that have already read an unknown name first set pos_
  // back to its start: 'gap' in "H:|-gap-[a]" is reported at 4.
  bool fail(const std::string& what) {
    error_ = what + " at " + std::to_string(pos_) + " in \"" + s_ + "\"";
    return false;
  }

  [[nodiscard]] bool expect(char c) {
    if (peek() != c) return fail(std::string("expected '") + c + "'");
    ++pos_;
    return true;
  }

  // Returns an empty string and leaves the cursor alone when no letter or underscore comes next.
  // The casts matter because the cctype functions are undefined for negative char values.
  std::string name() {
    size_t start = pos_;
    if (!(std::isalpha(static_cast<unsigned char>(peek())) || peek() == '_')) return {};
    while (std::isalnum(static_cast<unsigned char>(peek())) || peek() == '_') ++pos_;
    return s_.substr(start, pos_ - start);
  }

  std::optional<CGFloat> number() {
    size_t start = pos_;
    if (peek() == '-' || peek() == '+') ++pos_;
    bool digits = false;
    while (std::isdigit(static_cast<unsigned char>(peek())) || peek() == '.') {
      digits = true;
      ++pos_;
    }
    if (!digits) {
      // A sign without digits is given back, so the caller can try a name from the same place.
      pos_ = start;
      return std::nullopt;
    }
    // The substring ends where the cursor stands; given the rest of the format, strtod could read
    // on into an exponent that the loop didn't consume.
    return std::strtod(s_.substr(start, pos_ - start).c_str(), nullptr);
  }

  // A number or a metric's value.
  [[nodiscard]] bool constant(CGFloat& out) {
    if (auto n = number()) {
      out = *n;
      return true;
    }
    size_t at = pos_;
    std::string n = name();
    if (n.empty()) return fail("expected a number or a metric name");
    auto it = metrics_.find(n);
    if (it == metrics_.end()) {
      pos_ = at;
      return fail("unknown metric '" + n + "'");
    }
    out = it->second;
    return true;
  }

  // Reads relation, value and priority in that order; a missing relation or priority keeps the
  // default from Predicate. "<=200@750" gives LessThanOrEqual, 200 and 750.
  [[nodiscard]] bool parsePredicate(Predicate& p, bool viewsAllowed) {
    if (s_.compare(pos_, 2, "==") == 0) {
      pos_ += 2;
    } else if (s_.compare(pos_, 2, "<=") == 0) {
      p.relation = NSLayoutRelation::LessThanOrEqual;
      pos_ += 2;
    } else if (s_.compare(pos_, 2, ">=") == 0) {
      p.relation = NSLayoutRelation::GreaterThanOrEqual;
      pos_ += 2;
    }
    if (auto value = number()) {
      p.constant = *value;
    } else {
      size_t at = pos_;
      std::string n = name();
      if (n.empty()) return fail("expected a number, a metric or a view");
      // A metric hides a view of the same name. Views count only in sizes, as in "[c(==b)]", and a
      // null entry in the map is treated as unknown.
      if (auto m = metrics_.find(n); m != metrics_.end()) {
        p.constant = m->second;
      } else if (auto v = views_.find(n); viewsAllowed && v != views_.end() && v->second) {
        p.view = v->second;
      } else {
        pos_ = at;
        return fail("unknown name '" + n + "'");
      }
    }
    if (peek() == '@') {
      ++pos_;
      CGFloat priority = 0;
      if (!constant(priority)) return false;
      p.priority = static_cast<UILayoutPriority>(priority);
    }
    return true;
  }

  // The form without parentheses is reached only from a connection, because parseView calls this
  // only at '('.
  [[nodiscard]] bool parsePredicateList(std::vector<Predicate>& out, bool viewsAllowed) {
    if (peek() != '(') {
      Predicate p;
      if (!parsePredicate(p, viewsAllowed)) return false;
      out.push_back(p);
      return true;
    }
    ++pos_;
    for (;;) {
      Predicate p;
      if (!parsePredicate(p, viewsAllowed)) return false;
      out.push_back(p);
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      return expect(')');
    }
  }

  [[nodiscard]] bool parseConnection(Connection& c) {
    if (peek() != '-') return true;
    ++pos_;
    c.present = true;
    // A dash right before a view or the superview is complete by itself. Any other needs a closing
    // dash, so "[a]--5-[b]" is a spacing of -5: the first dash opens, number() takes the second as
    // a sign, the third closes.
    if (peek() == '[' || peek() == '|') {
      c.standard = true;
      return true;
    }
    if (!parsePredicateList(c.predicates, false)) return false;
    return expect('-');
  }

  [[nodiscard]] bool parseView(Element& e) {
    ++pos_;  // '['
    size_t at = pos_;
    std::string n = name();
    if (n.empty()) return fail("expected a view name");
    auto it = views_.find(n);
    if (it == views_.end() || !it->second) {
      pos_ = at;
      return fail("unknown view '" + n + "'");
    }
    e.view = it->second;
    if (peek() == '(' && !parsePredicateList(e.size, true)) return false;
    return expect(']');
  }

  // These are references, so the caller's format and maps must outlive the parser.
  const std::string& s_;
  const std::map<std::string, CGFloat>& metrics_;
  const std::map<std::string, std::shared_ptr<UIView>>& views_;
  size_t pos_ = 0;
  bool vertical_ = false;
  std::vector<Element> elements_;
  std::vector<Connection> connections_;
  std::string error_;
};

}  // namespace

VisualFormatResult parseVisualFormat(const std::string& format, NSLayoutFormatOptions options,
                                     const std::map<std::string, CGFloat>& metrics,
                                     const std::map<std::string, std::shared_ptr<UIView>>& views) {
  VisualFormatResult result;
  Parser parser(format, metrics, views);
  if (!parser.parse()) {
    result.error = parser.error();
    return result;
  }
  const bool v = parser.vertical();
  const NSLayoutAttribute start = v ? NSLayoutAttribute::Top : NSLayoutAttribute::Leading;
  const NSLayoutAttribute end = v ? NSLayoutAttribute::Bottom : NSLayoutAttribute::Trailing;
  const NSLayoutAttribute size = v ? NSLayoutAttribute::Height : NSLayoutAttribute::Width;
  const auto& elements = parser.elements();
  const auto& connections = parser.connections();

  std::shared_ptr<UIView> superview;
  for (const auto& e : elements) {
    if (e.view) {
      superview = e.view->superview();
      break;
    }
  }
  // The superview can stand only at the ends, so checking those is enough; "[a]-[b]" is accepted
  // even for views without a superview.
  bool needsSuperview = !elements.front().view || !elements.back().view;
  if (needsSuperview && !superview) {
    result.error = "the views of \"" + format + "\" have no superview";
    return result;
  }

  // Items are taken by value, so the loop below can pass the same laterItem and earlierItem for
  // several predicates.
  auto add = [&](NSLayoutItem first, NSLayoutAttribute a1, NSLayoutRelation relation, NSLayoutItem second,
                 NSLayoutAttribute a2, CGFloat constant, UILayoutPriority priority) {
    auto c = NSLayoutConstraint::constraintWithItem(std::move(first), a1, relation, std::move(second), a2, 1, constant);
    c->setPriority(priority);
    result.constraints.push_back(c);
  };

  for (size_t i = 0; i < elements.size(); ++i) {
    const Element& e = elements[i];
    if (e.view) {
      for (const Predicate& p : e.size) {
        if (p.view) {
          add(e.view, size, p.relation, p.view, size, 0, p.priority);
        } else {
          add(e.view, size, p.relation, {}, NSLayoutAttribute::NotAnAttribute, p.constant, p.priority);
        }
      }
    }
    if (i == 0) continue;
    const Element& before = elements[i - 1];
    const Connection& c = connections[i - 1];
    // The later element's start relates to the earlier one's end: later.start = earlier.end + gap.
    NSLayoutItem laterItem = e.view ? NSLayoutItem(e.view) : NSLayoutItem(superview);
    // The superview is met from the inside, so its edges swap roles. "V:|-5-[a]-10-|" gives a.top
    // = superview.top + 5 and superview.bottom = a.bottom + 10, which makes positive gaps insets
    // at both ends.
    NSLayoutAttribute laterAttribute = e.view ? start : end;
    NSLayoutItem earlierItem = before.view ? NSLayoutItem(before.view) : NSLayoutItem(superview);
    NSLayoutAttribute earlierAttribute = before.view ? end : start;
    if (!c.present || c.standard) {
      // "|-[a]-[b][c]" gives gaps of 20, 8 and 0.
      CGFloat gap = !c.present ? 0 : (before.view && e.view ? kStandardSpacing : kStandardSuperviewSpacing);
      add(laterItem, laterAttribute, NSLayoutRelation::Equal, earlierItem, earlierAttribute, gap, UILayoutPriorityRequired);
      continue;
    }
    for (const Predicate& p : c.predicates) {
      add(laterItem, laterAttribute, p.relation, earlierItem, earlierAttribute, p.constant, p.priority);
    }
  }

  // Bit n of the options selects the attribute whose value is n. Each view is tied to the view
  // before it, so three views give two constraints per set bit; the superview is passed over.
  for (int bit = 1; bit < 32; ++bit) {
    if (!(options & (1u << bit))) continue;
    auto attribute = static_cast<NSLayoutAttribute>(bit);
    const Element* previous = nullptr;
    for (const Element& e : elements) {
      if (!e.view) continue;
      if (previous) add(e.view, attribute, NSLayoutRelation::Equal, previous->view, attribute, 0, UILayoutPriorityRequired);
      previous = &e;
    }
  }
  return result;
}

}  // namespace tavi

std::vector<NSLayoutConstraintPtr> NSLayoutConstraint::constraintsWithVisualFormat(
    const std::string& format, NSLayoutFormatOptions options, const std::map<std::string, CGFloat>& metrics,
    const std::map<std::string, std::shared_ptr<UIView>>& views) {
  tavi::VisualFormatResult result = tavi::parseVisualFormat(format, options, metrics, views);
  if (!result.ok()) {
    TAVI_LOG(Warning, "layout", "visual format refused: " + result.error);
    return {};
  }
  // A member of a local isn't moved implicitly on return; without std::move the vector would be
  // copied.
  return std::move(result.constraints);
}
