/*
 * Turns drawing calls in the manner of Core Graphics into calls on a backend, passing the current
 * graphics state with each piece of painting. Path points go through the transform as they are
 * added, so the current path, the clip's box and gradient end points are held or sent in base
 * coordinates. Rectangles for text, images and clearing go out in user coordinates beside the
 * state that holds the transform. The state has a stack here that moves in step with the backend's
 * own, while the current path lies outside it and is used up by drawing or clipping.
 */
#include "platform/graphics/context.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/image.h"
#include "platform/graphics/text_layout.h"

CGDrawingContext::CGDrawingContext(std::unique_ptr<CGContextBackend> backend) : backend_(std::move(backend)) {}

CGDrawingContext::~CGDrawingContext() = default;

void CGDrawingContext::saveGState() {
  stack_.push_back(state_);
  backend_->saveGState();
}

// A restore without a matching save is dropped before it reaches the backend, so the two stacks
// stay equally deep. The current path is not part of the saved state and stays as it is.
void CGDrawingContext::restoreGState() {
  if (stack_.empty()) return;
  state_ = std::move(stack_.back());
  stack_.pop_back();
  backend_->restoreGState();
}

// A negative width, or one that is not a number, leaves the old width in force.
void CGDrawingContext::setLineWidth(CGFloat width) {
  if (width >= 0) state_.lineWidth = width;
}

// One negative length makes the whole call void. An empty list, or one of zeros such as {0, 0},
// gives a solid line with phase 0, while {4, 0} is kept as given.
void CGDrawingContext::setLineDash(CGFloat phase, const std::vector<CGFloat>& lengths) {
  bool any = std::any_of(lengths.begin(), lengths.end(), [](CGFloat l) { return l > 0; });
  bool negative = std::any_of(lengths.begin(), lengths.end(), [](CGFloat l) { return l < 0; });
  if (negative) return;
  state_.dashPhase = any ? phase : 0;
  state_.dashLengths = any ? lengths : std::vector<CGFloat>{};
}

void CGDrawingContext::setAlpha(CGFloat alpha) { state_.alpha = std::clamp(alpha, 0.0, 1.0); }

// The new transform acts first and the old one after it. With a scale of 2 in force, adding a move
// by (10, 0) takes the point (1, 0) to (11, 0) and then to (22, 0).
void CGDrawingContext::concatCTM(const CGAffineTransform& t) { state_.ctm = CGAffineTransformConcat(t, state_.ctm); }

CGPoint CGDrawingContext::toBase(CGFloat x, CGFloat y) const { return CGPointApplyAffineTransform({x, y}, state_.ctm); }

// The point is fixed in base coordinates here, so a later change of the transform does not move
// what the path already holds.
void CGDrawingContext::moveToPoint(CGFloat x, CGFloat y) {
  CGPoint p = toBase(x, y);
  path_.moveTo(p.x, p.y);
}

void CGDrawingContext::addLineToPoint(CGFloat x, CGFloat y) {
  CGPoint p = toBase(x, y);
  path_.addLineTo(p.x, p.y);
}

void CGDrawingContext::addCurveToPoint(CGFloat c1x, CGFloat c1y, CGFloat c2x, CGFloat c2y, CGFloat x, CGFloat y) {
  CGPoint a = toBase(c1x, c1y), b = toBase(c2x, c2y), p = toBase(x, y);
  path_.addCurveTo(a.x, a.y, b.x, b.y, p.x, p.y);
}

// The current point is kept in base coordinates and is taken back to user space to work with the
// arguments. From (0, 0) with control point (3, 3) to (6, 0), the cubic's control points are (2,
// 2) and (4, 2). With no current point, the control point serves as the start.
void CGDrawingContext::addQuadCurveToPoint(CGFloat cx, CGFloat cy, CGFloat x, CGFloat y) {
  // The cubic with the same curve: control points two thirds of the way to the quadratic's one.
  CGPoint p0 = path_.hasCurrentPoint()
                   ? CGPointApplyAffineTransform(path_.currentPoint(), CGAffineTransformInvert(state_.ctm))
                   : CGPoint{cx, cy};
  addCurveToPoint(p0.x + 2.0 / 3 * (cx - p0.x), p0.y + 2.0 / 3 * (cy - p0.y), x + 2.0 / 3 * (cx - x),
                  y + 2.0 / 3 * (cy - y), x, y);
}

void CGDrawingContext::addLines(const std::vector<CGPoint>& points) {
  if (points.empty()) return;
  moveToPoint(points[0].x, points[0].y);
  for (size_t i = 1; i < points.size(); ++i) addLineToPoint(points[i].x, points[i].y);
}

void CGDrawingContext::addRect(CGRect rect) {
  CGPath p;
  p.addRect(rect);
  addPath(p);
}

void CGDrawingContext::addEllipseInRect(CGRect rect) {
  CGPath p;
  p.addEllipseInRect(rect);
  addPath(p);
}

void CGDrawingContext::addArc(CGFloat x, CGFloat y, CGFloat radius, CGFloat startAngle, CGFloat endAngle, bool clockwise) {
  // The arc is built in user space (so angles keep their meaning under the transform) and joined to
  // the current point there.
  CGPath p;
  if (path_.hasCurrentPoint()) {
    CGPoint current = CGPointApplyAffineTransform(path_.currentPoint(), CGAffineTransformInvert(state_.ctm));
    p.moveTo(current.x, current.y);
  }
  p.addArc(x, y, radius, startAngle, endAngle, clockwise);
  const auto& elements = p.elements();
  for (size_t i = 0; i < elements.size(); ++i) {
    const CGPath::Element& e = elements[i];
    switch (e.type) {
      case CGPath::ElementType::MoveToPoint:
        // With a current point, the first element is only the move put in above to seed the arc.
        // Replaying it would start a new sub-path and cut the arc off from what came before.
        if (!(i == 0 && path_.hasCurrentPoint())) moveToPoint(e.points[0].x, e.points[0].y);
        break;
      case CGPath::ElementType::AddLineToPoint: addLineToPoint(e.points[0].x, e.points[0].y); break;
      case CGPath::ElementType::AddCurveToPoint:
        addCurveToPoint(e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x, e.points[2].y);
        break;
      case CGPath::ElementType::CloseSubpath: closePath(); break;
    }
  }
}

void CGDrawingContext::addRoundedRect(CGRect rect, CGFloat cornerRadius) {
  CGPath p;
  p.addRoundedRect(rect, cornerRadius, cornerRadius);
  addPath(p);
}

void CGDrawingContext::addPath(const CGPath& path) { path_.addPath(path, state_.ctm); }

// Expects `path` in base coordinates already. The fill goes before the stroke, so the line lies
// over the edge of the fill.
void CGDrawingContext::paintPath(CGPathDrawingMode mode, const CGPath& path) {
  if (path.isEmpty()) return;
  switch (mode) {
    case CGPathDrawingMode::Fill: backend_->fillPath(path, false, state_); break;
    case CGPathDrawingMode::EOFill: backend_->fillPath(path, true, state_); break;
    case CGPathDrawingMode::Stroke: backend_->strokePath(path, state_); break;
    case CGPathDrawingMode::FillStroke:
      backend_->fillPath(path, false, state_);
      backend_->strokePath(path, state_);
      break;
    case CGPathDrawingMode::EOFillStroke:
      backend_->fillPath(path, true, state_);
      backend_->strokePath(path, state_);
      break;
  }
}

// The path is taken out before painting, so the next one starts from nothing whatever the mode.
void CGDrawingContext::drawPath(CGPathDrawingMode mode) {
  CGPath path = std::move(path_);
  path_.clear();
  paintPath(mode, path);
}


namespace {

// One closed sub-path along the edges of its bounding box: four corners, each side upright or level.
bool isUprightRect(const CGPath& path) {
  const auto& e = path.elements();
  // Five elements are a move, three lines and the close; the sixth allows for a line drawn back to
  // the start before closing.
  if (e.size() < 5 || e.size() > 6 || e[0].type != CGPath::ElementType::MoveToPoint ||
      e.back().type != CGPath::ElementType::CloseSubpath) {
    return false;
  }
  for (size_t i = 1; i + 1 < e.size(); ++i) {
    if (e[i].type != CGPath::ElementType::AddLineToPoint) return false;
  }
  const CGRect box = path.boundingBox();
  // Starting from the last point makes the first round test the closing side as well.
  CGPoint previous = e[e.size() - 2].points[0];
  for (size_t i = 0; i + 1 < e.size(); ++i) {
    const CGPoint p = e[i].points[0];
    const bool corner = (p.x == CGRectGetMinX(box) || p.x == CGRectGetMaxX(box)) &&
                        (p.y == CGRectGetMinY(box) || p.y == CGRectGetMaxY(box));
    // A diamond fails because its points lie midway along the box's sides; a bow tie fails because
    // a step between opposite corners changes both x and y.
    if (!corner || (p.x != previous.x && p.y != previous.y)) return false;
    previous = p;
  }
  return true;
}

}  // namespace

void CGDrawingContext::clipWith(const CGPath& path, bool evenOdd) {
  if (path.isEmpty()) return;
  CGRect box = path.boundingBox();
  // Must run before the box is updated, since a null box here means that nothing has been clipped
  // yet. The flag stays true only while each clip so far was an upright rectangle, so that the box
  // is the exact clip.
  state_.clipIsBox = (CGRectIsNull(state_.clipBoundingBox) || state_.clipIsBox) && isUprightRect(path);
  state_.clipBoundingBox = CGRectIsNull(state_.clipBoundingBox) ? box : CGRectIntersection(state_.clipBoundingBox, box);
  // Clips that do not meet intersect to the null rectangle, which would read as no clip at all. A
  // box of zero size keeps the meaning that nothing shows: 0 to 10 cut with 20 to 30 becomes an
  // empty box at 20.
  if (CGRectIsNull(state_.clipBoundingBox)) state_.clipBoundingBox = CGRectMake(box.origin.x, box.origin.y, 0, 0);
  backend_->clip(path, evenOdd, state_);
}

void CGDrawingContext::clip() {
  CGPath path = std::move(path_);
  path_.clear();
  clipWith(path, false);
}

// Paints from a path of its own, so a current path under construction is left alone.
void CGDrawingContext::fillRect(CGRect rect) {
  CGPath p;
  p.addRect(rect);
  paintPath(CGPathDrawingMode::Fill, p.transformed(state_.ctm));
}

void CGDrawingContext::strokeRect(CGRect rect) {
  CGPath p;
  p.addRect(rect);
  paintPath(CGPathDrawingMode::Stroke, p.transformed(state_.ctm));
}

void CGDrawingContext::clearRect(CGRect rect) { backend_->clearRect(CGRectStandardize(rect), state_); }

void CGDrawingContext::fillEllipseInRect(CGRect rect) {
  CGPath p;
  p.addEllipseInRect(rect);
  paintPath(CGPathDrawingMode::Fill, p.transformed(state_.ctm));
}


// Points are taken in pairs, and an odd one at the end is ignored: five points give two separate
// segments.
void CGDrawingContext::strokeLineSegments(const std::vector<CGPoint>& points) {
  CGPath p;
  for (size_t i = 0; i + 1 < points.size(); i += 2) {
    CGPoint a = toBase(points[i].x, points[i].y), b = toBase(points[i + 1].x, points[i + 1].y);
    p.moveTo(a.x, a.y);
    p.addLineTo(b.x, b.y);
  }
  paintPath(CGPathDrawingMode::Stroke, p);
}

void CGDrawingContext::drawLinearGradient(const CGGradient& gradient, CGPoint start, CGPoint end, unsigned options) {
  backend_->drawLinearGradient(gradient, toBase(start.x, start.y), toBase(end.x, end.y), options, state_);
}

void CGDrawingContext::drawLinearGradient(const std::vector<UIColor>& colors, const std::vector<CGFloat>& locations,
                                          CGPoint start, CGPoint end) {
  drawLinearGradient(CGGradient{colors, locations}, start, end,
                     kCGGradientDrawsBeforeStartLocation | kCGGradientDrawsAfterEndLocation);
}

void CGDrawingContext::showRun(std::string text, CGPoint origin, const UIFont& font, CGRect clip) {
  CGTextRun run;
  // Measured before the text is moved into the run, which leaves `text` unusable.
  run.size = CGTextLayout::sizeOfLine(text, font);
  run.ascent = CGTextLayout::ascent(font);
  run.text = std::move(text);
  run.font = font;
  run.origin = origin;
  run.color = state_.fillColor;
  run.clipRect = clip;
  backend_->drawText(run, state_);
}

CGSize CGDrawingContext::drawTextAtPoint(std::string_view text, CGPoint point, const UIFont& font) {
  CGSize size = CGTextLayout::sizeOfLine(text, font);
  if (!text.empty()) showRun(std::string(text), point, font, CGRectNull);
  return size;
}

CGSize CGDrawingContext::drawTextAtPoint(std::string_view text, CGPoint point, CGFloat width, const UIFont& font,
                                         NSLineBreakMode mode) {
  std::string shown = CGTextLayout::truncate(text, font, width, mode);
  // The size returned is that of the shortened text, not of the text passed in.
  CGSize size = CGTextLayout::sizeOfLine(shown, font);
  if (!shown.empty()) showRun(std::move(shown), point, font, CGRectNull);
  return size;
}

// Returns the extent the lines take up, held within the rectangle. With a height of 30 and lines
// of 20, lines start at 0 and 20, a third at 40 is left out, and the height returned is 30.
CGSize CGDrawingContext::drawTextInRect(std::string_view text, CGRect rect, const UIFont& font, NSLineBreakMode mode,
                                 NSTextAlignment alignment) {
  rect = CGRectStandardize(rect);
  std::vector<std::string> lines;
  if (mode == NSLineBreakMode::ByWordWrapping || mode == NSLineBreakMode::ByCharWrapping) {
    lines = CGTextLayout::wrapLines(text, font, rect.size.width);
  } else if (!text.empty()) {
    lines.push_back(CGTextLayout::truncate(text, font, rect.size.width, mode));
  }
  CGFloat lineHeight = CGTextLayout::lineHeight(font);
  CGSize drawn{0, 0};
  CGFloat y = rect.origin.y;
  for (std::string& line : lines) {
    // A line that would start below the rectangle is not drawn; the last one shown may be cut.
    if (y >= rect.origin.y + rect.size.height && drawn.height > 0) break;
    CGFloat w = CGTextLayout::widthOfLine(line, font);
    CGFloat x = rect.origin.x;
    // In a rectangle 100 wide, a line of 60 is moved 20 when centred and 40 when set right. A line
    // wider than the rectangle gets a negative shift and starts left of it.
    if (alignment == NSTextAlignment::Center) x += (rect.size.width - w) / 2;
    if (alignment == NSTextAlignment::Right) x += rect.size.width - w;
    drawn.width = std::max(drawn.width, std::min(w, rect.size.width));
    drawn.height = std::min(rect.size.height, y + lineHeight - rect.origin.y);
    // An empty line sends nothing to the backend but still takes up its height.
    if (!line.empty()) showRun(std::move(line), {x, y}, font, rect);
    y += lineHeight;
  }
  return drawn;
}

// The colour is set between a save and a restore, so the caller's fill colour survives.
void CGDrawingContext::drawText(std::string_view text, CGRect rect, const TextDrawingAttributes& attributes) {
  saveGState();
  setFillColor(attributes.color);
  drawTextInRect(text, rect, attributes.font, NSLineBreakMode::ByWordWrapping, attributes.alignment);
  restoreGState();
}

void CGDrawingContext::drawImage(const CGImage& image, CGRect rect) {
  backend_->drawImage({image.data(), image.pixelWidth(), image.pixelHeight()}, CGRectStandardize(rect), state_);
}

void CGDrawingContext::drawImage(const UIImage& image, CGRect rect) {
  // Such a backend is sent the digest with the scale and cap insets instead of pixels, so no
  // stretching is done here. A digest of 0 draws nothing.
  if (backend_->takesImageDigests()) {
    const uint64_t digest = image.contentDigest();
    if (digest == 0) return;
    image.keepDecodedPixels();
    backend_->drawImageDigest(digest, image.scale(), image.capInsets(), CGRectStandardize(rect), state_);
    return;
  }
  std::shared_ptr<const ImageBitmap> bitmap = image.bitmap();
  if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0) return;
  // The backend gets a bare pointer with a width and height, so the buffer must hold exactly that
  // many pixels. The product is taken in size_t because it could overflow an int.
  if (bitmap->pixels.size() != static_cast<size_t>(bitmap->width) * static_cast<size_t>(bitmap->height)) return;
  rect = CGRectStandardize(rect);
  UIEdgeInsets caps = image.capInsets();
  if (caps.top > 0 || caps.left > 0 || caps.bottom > 0 || caps.right > 0) {
    // Stretched only where the clip lets it show: a bubble round a very long message is taller than
    // any bitmap may be, and stretching all of it for each frame cost a bitmap of its size.
    CGRect part = CGRectMake(0, 0, rect.size.width, rect.size.height);
    const CGAffineTransform& t = state_.ctm;
    // Without a clip there is nothing to cut by, and a transform with determinant 0 has no
    // inverse; in both cases the whole rectangle is stretched.
    if (!CGRectIsNull(state_.clipBoundingBox) && t.a * t.d - t.b * t.c != 0) {
      // The clip's box is in base coordinates and the image's rectangle in user space, so the box
      // is brought back first. The margin of 1 on each side is cut off again where it passes the
      // rectangle.
      CGRect shown = CGRectApplyAffineTransform(state_.clipBoundingBox, CGAffineTransformInvert(t));
      shown = CGRectIntersection(CGRectInset(shown, -1, -1), rect);
      if (CGRectIsNull(shown) || shown.size.width <= 0 || shown.size.height <= 0) return;
      // Counted from the rectangle's own corner. For a rectangle 200 by 5000 at (10, 100), with an
      // identity transform and a clip of x 0 to 320 and y 1000 to 1800, the part is 200 by 802 at
      // (0, 899).
      part = CGRectOffset(shown, -rect.origin.x, -rect.origin.y);
    }
    CGPoint origin{};
    const CGImage piece = CGImage::fromBitmap(*bitmap, image.scale()).stretchedPart(rect.size, caps, part, &origin);
    if (piece.isNull()) return;
    const CGSize size = piece.size();
    // The piece is placed by the origin and size it reports, not by those asked for in `part`.
    drawImage(piece, CGRectMake(rect.origin.x + origin.x, rect.origin.y + origin.y, size.width, size.height));
    return;
  }
  // Painted from the decoded pixels themselves: a copy for each frame was the size of the picture
  // again (a page's cover, a megabyte) at the moment the frame was drawn.
  backend_->drawImage({bitmap->pixels.data(), bitmap->width, bitmap->height}, rect, state_);
}
