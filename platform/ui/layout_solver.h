// A small linear-constraint solver for view layout: an incremental simplex over a tableau in the
// Cassowary manner. Required constraints hold exactly or are refused; weighted ones are met as
// closely as their weights allow (the sum of weight × violation is minimal).
//
// Plain object, no threads, no global state: one solver per layout pass or per test. Copying is
// disabled (the tableau is large and sharing it would be a mistake).
#pragma once

#include <map>
#include <memory>
#include <vector>

namespace tavi {

// A term list plus a constant: Σ coefficient·variable + constant.
struct LinearExpression {
  struct Term {
    int variable;
    double coefficient;
  };
  std::vector<Term> terms;
  double constant = 0;

  LinearExpression() = default;
  explicit LinearExpression(double c) : constant(c) {}
  static LinearExpression variable(int v, double coefficient = 1) {
    LinearExpression e;
    e.terms.push_back({v, coefficient});
    return e;
  }
  LinearExpression& add(const LinearExpression& other, double factor = 1);
};

enum class LinearRelation { LessOrEqual, Equal, GreaterOrEqual };

class LayoutSolver {
 public:
  // Weights at or above this are required.
  static constexpr double kRequired = 1e12;

  enum class Result { Ok, Unsatisfiable };

  LayoutSolver();
  ~LayoutSolver();
  LayoutSolver(const LayoutSolver&) = delete;
  LayoutSolver& operator=(const LayoutSolver&) = delete;

  // A new variable; its value is 0 until constraints say otherwise.
  int newVariable();
  // `expression relation 0` with the weight; below kRequired the constraint may be violated. A
  // required constraint that contradicts the required ones already added is refused
  // (Unsatisfiable) and leaves the solver as it was.
  [[nodiscard]] Result addConstraint(const LinearExpression& expression, LinearRelation relation, double weight);
  // The value of a variable in the current optimal solution.
  double value(int variable) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavi
