/*
 * Records drawing calls instead of painting them, and offers searches over the record. The context
 * hands its drawing to a Backend, which appends one entry per call to a single list in call order;
 * the query methods read that same list through recorder_. Two free functions break a path into
 * line segments or points for comparison.
 */
#include "platform/graphics/recording_context.h"

#include "platform/graphics/image.h"

// Entries are filled by position, so the initialisers must follow the field order of CGRecordedOp;
// fields that a kind does not use stay empty.
class CGRecordingContext::Backend : public CGContextBackend {
 public:
  std::vector<CGRecordedOp> ops;

  // Neither a save nor a restore is handed a state, so the state in these entries is a default one
  // and says nothing about the context.
  void saveGState() override { ops.push_back({CGRecordedOp::Kind::Save, {}, {}, false, {}, {}, {}, 0, {}, {}, {}}); }
  void restoreGState() override {
    ops.push_back({CGRecordedOp::Kind::Restore, {}, {}, false, {}, {}, {}, 0, {}, {}, {}});
  }
  void clip(const CGPath& path, bool evenOdd, const CGGState& state) override {
    CGRecordedOp op{CGRecordedOp::Kind::Clip, state, path, evenOdd, {}, {}, {}, 0, {}, {}, {}};
    ops.push_back(std::move(op));
  }
  void fillPath(const CGPath& path, bool evenOdd, const CGGState& state) override {
    ops.push_back({CGRecordedOp::Kind::Fill, state, path, evenOdd, {}, {}, {}, 0, {}, {}, {}});
  }
  void strokePath(const CGPath& path, const CGGState& state) override {
    ops.push_back({CGRecordedOp::Kind::Stroke, state, path, false, {}, {}, {}, 0, {}, {}, {}});
  }
  void drawLinearGradient(const CGGradient& gradient, CGPoint start, CGPoint end, unsigned options,
                          const CGGState& state) override {
    ops.push_back({CGRecordedOp::Kind::LinearGradient, state, {}, false, gradient, start, end, options, {}, {}, {}});
  }
  void drawText(const CGTextRun& run, const CGGState& state) override {
    ops.push_back({CGRecordedOp::Kind::Text, state, {}, false, {}, {}, {}, 0, run, {}, {}});
  }
  void clearRect(CGRect rect, const CGGState& state) override {
    ops.push_back({CGRecordedOp::Kind::Clear, state, {}, false, {}, {}, {}, 0, {}, rect, {}});
  }
  // Only the pixel dimensions are kept, not the pixels, so two different images of equal size
  // record the same imageSize.
  void drawImage(const CGPixels& image, CGRect rect, const CGGState& state) override {
    ops.push_back({CGRecordedOp::Kind::Image, state, {}, false, {}, {}, {}, 0, {}, rect,
                   {static_cast<CGFloat>(image.width), static_cast<CGFloat>(image.height)}});
  }
};


CGRecordingContext::CGRecordingContext() : CGDrawingContext(std::make_unique<Backend>()) {
  // The base class received the backend's ownership, so this is a borrowed pointer to the same
  // object, cast back to reach ops.
  recorder_ = static_cast<Backend*>(&backend());
}

const std::vector<CGRecordedOp>& CGRecordingContext::ops() const { return recorder_->ops; }

// The pointers lead into the live list, and a later drawing call may reallocate it, so finish
// drawing before querying. The same holds for textRuns and textRun.
std::vector<const CGRecordedOp*> CGRecordingContext::opsOfKind(CGRecordedOp::Kind kind) const {
  std::vector<const CGRecordedOp*> out;
  for (const CGRecordedOp& op : recorder_->ops) {
    if (op.kind == kind) out.push_back(&op);
  }
  return out;
}

std::vector<const CGRecordedOp*> CGRecordingContext::textRuns(const std::string& text) const {
  std::vector<const CGRecordedOp*> out;
  for (const CGRecordedOp& op : recorder_->ops) {
    if (op.kind == CGRecordedOp::Kind::Text && op.text.text == text) out.push_back(&op);
  }
  return out;
}

const CGRecordedOp* CGRecordingContext::textRun(const std::string& text) const {
  std::vector<const CGRecordedOp*> runs = textRuns(text);
  return runs.size() == 1 ? runs[0] : nullptr;
}

// The edge drawn by a close is not reported: a rectangle from addRect gives three segments, not
// four. Curves and closes still move the current point, so that a line after them starts in the
// right place.
std::vector<std::pair<CGPoint, CGPoint>> CGPathLineSegments(const CGPath& path) {
  std::vector<std::pair<CGPoint, CGPoint>> out;
  CGPoint current{}, start{};
  for (const CGPath::Element& e : path.elements()) {
    switch (e.type) {
      case CGPath::ElementType::MoveToPoint: current = start = e.points[0]; break;
      case CGPath::ElementType::AddLineToPoint:
        out.push_back({current, e.points[0]});
        current = e.points[0];
        break;
      case CGPath::ElementType::AddCurveToPoint: current = e.points[2]; break;
      case CGPath::ElementType::CloseSubpath: current = start; break;
    }
  }
  return out;
}

// Curve ends are left out, so an ellipse gives just its starting point.
std::vector<CGPoint> CGPathPoints(const CGPath& path) {
  std::vector<CGPoint> out;
  for (const CGPath::Element& e : path.elements()) {
    if (e.type == CGPath::ElementType::MoveToPoint || e.type == CGPath::ElementType::AddLineToPoint) {
      out.push_back(e.points[0]);
    }
  }
  return out;
}
