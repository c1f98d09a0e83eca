// The visual format language of constraints: one line of views in brackets, the superview as "|",
// spacings between dashes and sizes in parentheses.
//
//   [orientation:] [|] [connection] [view] (connection [view])* [connection |]
//   orientation  H or V (horizontal when absent)
//   view         [name] or [name(predicate, …)]            size along the orientation
//   connection   nothing (0), "-" (standard: 8 between views, 20 to the superview), or -predicate-
//                or -(predicate, …)-
//   predicate    [== | <= | >=] (number | metric | view name) [@ priority]
//
// Horizontal lines use leading and trailing edges. The superview is the first view's superview;
// every view named must be in it when the constraints are made.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/constraint.h"

namespace tavi {

struct VisualFormatResult {
  // Inactive constraints in the order of the line: sizes of each view, then the spacing before it.
  std::vector<NSLayoutConstraintPtr> constraints;
  // Empty on success; otherwise what is wrong and where ("expected ']' at 7").
  std::string error;
  bool ok() const { return error.empty(); }
};

[[nodiscard]] VisualFormatResult parseVisualFormat(const std::string& format, NSLayoutFormatOptions options,
                                     const std::map<std::string, CGFloat>& metrics,
                                     const std::map<std::string, std::shared_ptr<UIView>>& views);

}  // namespace tavi
