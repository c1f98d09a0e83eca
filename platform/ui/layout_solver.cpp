/*
 * Keeps a simplex tableau at its optimum while constraints arrive one at a time. A row gives one
 * basic symbol as a constant plus multiples of parametric symbols; those stand at zero, so the
 * constant is the basic symbol's value. Adding a constraint builds a row from the current tableau,
 * picks the symbol it will define, substitutes that symbol everywhere and pivots until the
 * objective can fall no further. When a constraint is refused, the tableau is thrown away and
 * rebuilt from the accepted ones.
 */
#include "platform/ui/layout_solver.h"

#include <cmath>
#include <limits>
#include <utility>

namespace tavi {

LinearExpression& LinearExpression::add(const LinearExpression& other, double factor) {
  for (const Term& t : other.terms) terms.push_back({t.variable, t.coefficient * factor});
  constant += other.constant * factor;
  return *this;
}

namespace {

constexpr double kEpsilon = 1e-8;
bool nearZero(double v) { return std::fabs(v) < kEpsilon; }

// External symbols are the layout variables and may take either sign. Slack and error symbols must
// stay at or above zero. A dummy must stay at zero, so enteringSymbol passes over it.
enum class Kind { Invalid, External, Slack, Error, Dummy };

// Symbols are numbered in creation order, so every walk over a row is deterministic.
struct Symbol {
  long id = 0;
  Kind kind = Kind::Invalid;
  bool operator<(const Symbol& o) const { return id < o.id; }
  bool operator==(const Symbol& o) const { return id == o.id; }
  bool valid() const { return kind != Kind::Invalid; }
};

struct Row {
  std::map<Symbol, double> cells;
  double constant = 0;

  double coefficientFor(const Symbol& s) const {
    auto it = cells.find(s);
    return it == cells.end() ? 0.0 : it->second;
  }
  void insert(const Symbol& s, double coefficient) {
    double& c = cells[s];
    c += coefficient;
    if (nearZero(c)) cells.erase(s);
  }
  void insert(const Row& other, double coefficient) {
    constant += other.constant * coefficient;
    for (const auto& [s, c] : other.cells) insert(s, c * coefficient);
  }
  void reverseSign() {
    constant = -constant;
    for (auto& [s, c] : cells) c = -c;
  }
  // Rewrites `0 = this` as `symbol = …`; the symbol leaves the row.
  void solveFor(const Symbol& s) {
    // The symbol must already be in the row: cells[s] would otherwise create a zero and divide by
    // it. From 0 = 40 - x + s, solving for x multiplies by -1 / -1 = 1 and gives x = 40 + s.
    double coefficient = -1.0 / cells[s];
    cells.erase(s);
    constant *= coefficient;
    for (auto& [sym, c] : cells) c *= coefficient;
  }
  // Rewrites `lhs = this` as `rhs = …`.
  void solveFor(const Symbol& lhs, const Symbol& rhs) {
    insert(lhs, -1.0);
    solveFor(rhs);
  }
  void substitute(const Symbol& s, const Row& row) {
    auto it = cells.find(s);
    if (it == cells.end()) return;
    double coefficient = it->second;
    cells.erase(it);
    insert(row, coefficient);
  }
};

struct Tag {
  Symbol marker;
  Symbol other;
};

struct Accepted {
  LinearExpression expression;
  LinearRelation relation;
  double weight;
};

}  // namespace

struct LayoutSolver::Impl {
  std::map<Symbol, Row> rows;
  std::map<int, Symbol> externals;
  std::vector<Symbol> variables;
  Row objective;
  std::unique_ptr<Row> artificial;
  long nextId = 1;
  std::vector<Accepted> accepted;

  Symbol make(Kind kind) { return Symbol{nextId++, kind}; }

  void reset() {
    rows.clear();
    objective = Row{};
    artificial.reset();
    // The variables keep their symbols so values stay addressable after a replay.
  }

  Row createRow(const LinearExpression& e, LinearRelation relation, double weight, Tag& tag) {
    Row row;
    row.constant = e.constant;
    for (const LinearExpression::Term& t : e.terms) {
      if (nearZero(t.coefficient)) continue;
      // An index that newVariable never returned makes at() throw. A variable that is already
      // basic is replaced by its row, so the new row mentions parametric symbols alone.
      Symbol s = variables.at(static_cast<size_t>(t.variable));
      auto it = rows.find(s);
      if (it != rows.end()) {
        row.insert(it->second, t.coefficient);
      } else {
        row.insert(s, t.coefficient);
      }
    }
    bool required = weight >= kRequired;
    if (relation != LinearRelation::Equal) {
      double coefficient = relation == LinearRelation::LessOrEqual ? 1.0 : -1.0;
      Symbol slack = make(Kind::Slack);
      tag.marker = slack;
      row.insert(slack, coefficient);
      if (!required) {
        // A weighted x - 60 <= 0 becomes x - 60 + slack - error = 0: the slack takes up spare
        // room, the error takes up the excess, and the excess costs its weight in the objective.
        Symbol error = make(Kind::Error);
        tag.other = error;
        row.insert(error, -coefficient);
        objective.insert(error, weight);
      }
    } else if (!required) {
      Symbol plus = make(Kind::Error);
      Symbol minus = make(Kind::Error);
      tag.marker = plus;
      tag.other = minus;
      row.insert(plus, -1.0);
      row.insert(minus, 1.0);
      objective.insert(plus, weight);
      objective.insert(minus, weight);
    } else {
      Symbol dummy = make(Kind::Dummy);
      tag.marker = dummy;
      row.insert(dummy, 1.0);
    }
    // A basic slack or error takes its value from the constant, which therefore must not start out
    // negative.
    if (row.constant < 0) row.reverseSign();
    return row;
  }

  // An external symbol comes first because its value may have either sign. A slack or error
  // qualifies only with a negative coefficient: solving for it then scales the row by a positive
  // factor and keeps the constant at or above zero.
  static Symbol chooseSubject(const Row& row, const Tag& tag) {
    for (const auto& [s, c] : row.cells) {
      if (s.kind == Kind::External) return s;
    }
    for (const Symbol* candidate : {&tag.marker, &tag.other}) {
      if ((candidate->kind == Kind::Slack || candidate->kind == Kind::Error) &&
          row.coefficientFor(*candidate) < 0) {
        return *candidate;
      }
    }
    return Symbol{};
  }

  static bool allDummies(const Row& row) {
    for (const auto& [s, c] : row.cells) {
      if (s.kind != Kind::Dummy) return false;
    }
    return true;
  }

  void substitute(const Symbol& s, const Row& row) {
    for (auto& [basic, r] : rows) r.substitute(s, row);
    objective.substitute(s, row);
    if (artificial) artificial->substitute(s, row);
  }

  // Raising a symbol with a negative coefficient from zero lowers the goal. Taking the lowest id
  // here, and the lowest among ties in leavingSymbol, is Bland's rule, which keeps degenerate
  // pivots from cycling.
  static Symbol enteringSymbol(const Row& objective) {
    for (const auto& [s, c] : objective.cells) {
      if (s.kind != Kind::Dummy && c < 0) return s;
    }
    return Symbol{};
  }

  Symbol leavingSymbol(const Symbol& entering) const {
    double ratio = std::numeric_limits<double>::max();
    Symbol found;
    for (const auto& [s, r] : rows) {
      if (s.kind == Kind::External) continue;
      double c = r.coefficientFor(entering);
      if (c < 0) {
        // The entering symbol may grow only until the first restricted row reaches zero: a row 60
        // - 2e allows 30. A larger step would turn that row's symbol negative.
        double candidate = -r.constant / c;
        if (candidate < ratio) {
          ratio = candidate;
          found = s;
        }
      }
    }
    return found;
  }

  // False when the objective is unbounded, which weighted layout constraints never make.
  [[nodiscard]] bool optimize(Row& goal) {
    for (;;) {
      Symbol entering = enteringSymbol(goal);
      if (!entering.valid()) return true;
      Symbol leaving = leavingSymbol(entering);
      if (!leaving.valid()) return false;
      Row row = std::move(rows[leaving]);
      // The row leaves the map before the substitution so that it is not rewritten with itself,
      // and goes back only afterwards because the move empties it.
      rows.erase(leaving);
      row.solveFor(leaving, entering);
      substitute(entering, row);
      rows[entering] = std::move(row);
    }
  }

  static Symbol anyPivotable(const Row& row) {
    for (const auto& [s, c] : row.cells) {
      if (s.kind == Kind::Slack || s.kind == Kind::Error) return s;
    }
    return Symbol{};
  }

  [[nodiscard]] bool addWithArtificialVariable(const Row& row) {
    Symbol art = make(Kind::Slack);
    // The artificial symbol starts out basic at the row's constant, and a copy of the row serves
    // as the goal that drives it down. Reaching zero means the constraint fits the others; a
    // remainder means it contradicts them.
    rows[art] = row;
    artificial = std::make_unique<Row>(row);
    (void)optimize(*artificial);  // bounded below by zero, so never unbounded
    bool success = nearZero(artificial->constant);
    artificial.reset();
    auto it = rows.find(art);
    if (it != rows.end()) {
      Row basic = std::move(it->second);
      rows.erase(it);
      if (basic.cells.empty()) return success;
      Symbol entering = anyPivotable(basic);
      if (!entering.valid()) return false;
      basic.solveFor(art, entering);
      substitute(entering, basic);
      rows[entering] = std::move(basic);
    }
    // The artificial symbol is parametric by now. Dropping its cells pins it at zero, so later
    // pivots cannot bring it back and loosen the constraint.
    for (auto& [s, r] : rows) r.cells.erase(art);
    objective.cells.erase(art);
    return success;
  }

  [[nodiscard]] bool add(const LinearExpression& e, LinearRelation relation, double weight) {
    Tag tag;
    Row row = createRow(e, relation, weight, tag);
    Symbol subject = chooseSubject(row, tag);
    if (!subject.valid() && allDummies(row)) {
      // With a + b == 100 and a == 30 in place, b == 10 reduces to dummies and a constant of 60, a
      // contradiction. A constant of zero means the constraint repeats what already holds, and its
      // dummy becomes the basic symbol.
      if (!nearZero(row.constant)) return false;
      subject = tag.marker;
    }
    if (!subject.valid()) {
      if (!addWithArtificialVariable(row)) return false;
    } else {
      row.solveFor(subject);
      substitute(subject, row);
      rows[subject] = std::move(row);
    }
    return optimize(objective);
  }
};

LayoutSolver::LayoutSolver() : impl_(std::make_unique<Impl>()) {}
LayoutSolver::~LayoutSolver() = default;

int LayoutSolver::newVariable() {
  Symbol s = impl_->make(Kind::External);
  impl_->variables.push_back(s);
  return static_cast<int>(impl_->variables.size() - 1);
}

LayoutSolver::Result LayoutSolver::addConstraint(const LinearExpression& expression, LinearRelation relation,
                                                 double weight) {
  if (impl_->add(expression, relation, weight)) {
    impl_->accepted.push_back({expression, relation, weight});
    return Result::Ok;
  }
  // A refused constraint may have left pivots behind; replaying the accepted ones restores the
  // tableau exactly, and refusals are rare enough for that to cost nothing in practice.
  impl_->reset();
  // Each was accepted before, in this order, so each is accepted again.
  for (const Accepted& a : impl_->accepted) (void)impl_->add(a.expression, a.relation, a.weight);
  return Result::Unsatisfiable;
}

double LayoutSolver::value(int variable) const {
  if (variable < 0 || static_cast<size_t>(variable) >= impl_->variables.size()) return 0;
  auto it = impl_->rows.find(impl_->variables[static_cast<size_t>(variable)]);
  return it == impl_->rows.end() ? 0.0 : it->second.constant;
}

}  // namespace tavi
