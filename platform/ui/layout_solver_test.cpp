/*
 * Checks the solver through its public calls alone: variables are made, constraints added one by
 * one, and values read back with no solve step between. The cases cover required equalities,
 * competing weights, bounds on a wish, refusal of contradictions and a row of views sharing a
 * width. Each test builds its own solver, so no state passes between them.
 */
#include "platform/ui/layout_solver.h"

#include <gtest/gtest.h>

namespace tavi {
namespace {

using E = LinearExpression;
// A weight equal to the threshold already counts as required, since the solver compares with >=.
constexpr double kReq = LayoutSolver::kRequired;

// x + y == 100 written as x + y − 100 (== 0).
E sum(int a, int b, double constant) {
  E e = E::variable(a);
  e.add(E::variable(b));
  e.constant = constant;
  return e;
}

TEST(LayoutSolverTest, RequiredChainAndWeightedPreference) {
  LayoutSolver s;
  int left = s.newVariable(), width = s.newVariable(), right = s.newVariable();
  // right == left + width, left == 10, right == 310
  E r = E::variable(right);
  r.add(E::variable(left), -1).add(E::variable(width), -1);
  ASSERT_EQ(s.addConstraint(r, LinearRelation::Equal, kReq), LayoutSolver::Result::Ok);
  ASSERT_EQ(s.addConstraint(E::variable(left).add(E(-10)), LinearRelation::Equal, kReq), LayoutSolver::Result::Ok);
  // A weak wish for width 50 loses against the required right edge.
  ASSERT_EQ(s.addConstraint(E::variable(width).add(E(-50)), LinearRelation::Equal, 1), LayoutSolver::Result::Ok);
  // Until here the wish held, with width 50 and right 60. The new edge forces width to 310 - 10 =
  // 300, so the solver has to give up a value it had already settled on.
  ASSERT_EQ(s.addConstraint(E::variable(right).add(E(-310)), LinearRelation::Equal, kReq), LayoutSolver::Result::Ok);
  EXPECT_DOUBLE_EQ(s.value(left), 10);
  EXPECT_DOUBLE_EQ(s.value(width), 300);
  EXPECT_DOUBLE_EQ(s.value(right), 310);
}

TEST(LayoutSolverTest, HeavierWeightWinsWhateverTheOrder) {
  for (bool heavyFirst : {true, false}) {
    LayoutSolver s;
    int x = s.newVariable();
    auto heavy = [&] { EXPECT_EQ(s.addConstraint(E::variable(x).add(E(-20)), LinearRelation::Equal, 1000), LayoutSolver::Result::Ok); };
    auto light = [&] { EXPECT_EQ(s.addConstraint(E::variable(x).add(E(-80)), LinearRelation::Equal, 10), LayoutSolver::Result::Ok); };
    if (heavyFirst) {
      heavy();
      light();
    } else {
      light();
      heavy();
    }
    // At 20 the light wish costs 10 × 60 = 600; at 80 the heavy one would cost 1000 × 60 = 60000.
    // The minimum is the same in either order.
    EXPECT_DOUBLE_EQ(s.value(x), 20) << heavyFirst;
  }
}

TEST(LayoutSolverTest, InequalitiesBoundAWeightedWish) {
  LayoutSolver s;
  int w = s.newVariable();
  // 40 <= w <= 60, wish w == 100 → 60; then wish w == 0 with more weight → 40.
  ASSERT_EQ(s.addConstraint(E::variable(w).add(E(-40)), LinearRelation::GreaterOrEqual, kReq), LayoutSolver::Result::Ok);
  ASSERT_EQ(s.addConstraint(E::variable(w).add(E(-60)), LinearRelation::LessOrEqual, kReq), LayoutSolver::Result::Ok);
  ASSERT_EQ(s.addConstraint(E::variable(w).add(E(-100)), LinearRelation::Equal, 1), LayoutSolver::Result::Ok);
  EXPECT_DOUBLE_EQ(s.value(w), 60);
  // An expression without a constant wishes for w == 0. At 40 the two wishes cost 1 × 60 + 5 × 40
  // = 260, against 1 × 40 + 5 × 60 = 340 at 60, so w moves to its lower bound.
  ASSERT_EQ(s.addConstraint(E::variable(w), LinearRelation::Equal, 5), LayoutSolver::Result::Ok);
  EXPECT_DOUBLE_EQ(s.value(w), 40);
}

TEST(LayoutSolverTest, ContradictoryRequiredConstraintIsRefusedAndTheRestStillHolds) {
  LayoutSolver s;
  int a = s.newVariable(), b = s.newVariable();
  ASSERT_EQ(s.addConstraint(sum(a, b, -100), LinearRelation::Equal, kReq), LayoutSolver::Result::Ok);
  ASSERT_EQ(s.addConstraint(E::variable(a).add(E(-30)), LinearRelation::Equal, kReq), LayoutSolver::Result::Ok);
  // b == 10 contradicts a + b == 100 with a == 30; so does b >= 80.
  EXPECT_EQ(s.addConstraint(E::variable(b).add(E(-10)), LinearRelation::Equal, kReq),
            LayoutSolver::Result::Unsatisfiable);
  // This refusal takes another path than the equality above: the slack keeps the row from being
  // all dummies, so the artificial variable is tried and stays at 80 - 70 = 10.
  EXPECT_EQ(s.addConstraint(E::variable(b).add(E(-80)), LinearRelation::GreaterOrEqual, kReq),
            LayoutSolver::Result::Unsatisfiable);
  EXPECT_DOUBLE_EQ(s.value(a), 30);
  EXPECT_DOUBLE_EQ(s.value(b), 70);
  // The solver keeps working after a refusal.
  int c = s.newVariable();
  // The variable is made after both refusals, so this also shows that old and new indexes still
  // work on the rebuilt tableau: c = 2 × 70.
  ASSERT_EQ(s.addConstraint(E::variable(c).add(E::variable(b), -2), LinearRelation::Equal, kReq),
            LayoutSolver::Result::Ok);
  EXPECT_DOUBLE_EQ(s.value(c), 140);
}

TEST(LayoutSolverTest, EqualSharesOfARow) {
  // |-0-[a(20)]-0-[b]-0-[c(==b)]-0-| in 320 points: a 20, b and c 150 each.
  LayoutSolver s;
  int ax = s.newVariable(), aw = s.newVariable(), bx = s.newVariable(), bw = s.newVariable();
  int cx = s.newVariable(), cw = s.newVariable();
  // ASSERT_EQ returns from the lambda alone, so after a refusal the test is marked failed but the
  // remaining constraints are still added.
  auto eq = [&](E e) { ASSERT_EQ(s.addConstraint(e, LinearRelation::Equal, kReq), LayoutSolver::Result::Ok); };
  eq(E::variable(ax));
  eq(E::variable(aw).add(E(-20)));
  eq(E::variable(bx).add(E::variable(ax), -1).add(E::variable(aw), -1));
  eq(E::variable(cx).add(E::variable(bx), -1).add(E::variable(bw), -1));
  eq(E::variable(cw).add(E::variable(bw), -1));
  // With b starting at 20 and c as wide as b, this reads 20 + 2 × bw = 320, which gives 150 for
  // each and puts c at 170.
  eq(E::variable(cx).add(E::variable(cw)).add(E(-320)));
  EXPECT_DOUBLE_EQ(s.value(bx), 20);
  EXPECT_DOUBLE_EQ(s.value(bw), 150);
  EXPECT_DOUBLE_EQ(s.value(cx), 170);
  EXPECT_DOUBLE_EQ(s.value(cw), 150);
}

}  // namespace
}  // namespace tavi
