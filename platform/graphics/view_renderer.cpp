#include "platform/graphics/view_renderer.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/context.h"
#include "platform/ui/image.h"
#include "platform/ui/text_input.h"
#include "platform/ui/view_clip.h"

namespace {

void addBoundsShape(CGContext& context, CGRect bounds, CGFloat radius) {
  context.beginPath();
  if (radius <= 0) {
    context.addRect(bounds);
    return;
  }
  CGPath path;
  path.addRoundedRect(bounds, radius, radius);
  CGContextAddPath(context, path);
}

// What a shadow's picture depends on: the shape's size and corners, the blur, the colour and the
// pixels per point it is blurred at.
struct ShadowKey {
  CGFloat width, height, cornerRadius, blurRadius;
  CGFloat red, green, blue, alpha;
  int scale;
  bool operator==(const ShadowKey&) const = default;
};

// Hashes every painting operation, FNV-1a over the values' bytes, instead of painting it.
class FingerprintBackend : public CGContextBackend {
 public:
  uint64_t digest = 14695981039346656037ull;

  // The view's bounds belong to the picture too: the same drawing in a larger view shows more.
  void bounds(CGRect rect) {
    tag('b');
    add(rect);
  }

  void saveGState() override { tag('s'); }
  void restoreGState() override { tag('r'); }
  void clip(const CGPath& path, bool evenOdd, const CGGState& state) override {
    tag('c');
    add(path);
    value(evenOdd);
    add(state);
  }
  void fillPath(const CGPath& path, bool evenOdd, const CGGState& state) override {
    tag('f');
    add(path);
    value(evenOdd);
    add(state);
  }
  void strokePath(const CGPath& path, const CGGState& state) override {
    tag('k');
    add(path);
    add(state);
  }
  void drawLinearGradient(const CGGradient& gradient, CGPoint start, CGPoint end, unsigned options,
                          const CGGState& state) override {
    tag('g');
    for (const UIColor& color : gradient.colors) add(color);
    for (CGFloat location : gradient.locations) value(location);
    add(start);
    add(end);
    value(options);
    add(state);
  }
  void drawText(const CGTextRun& run, const CGGState& state) override {
    tag('t');
    bytes(run.text.data(), run.text.size());
    bytes(run.font.fontName().data(), run.font.fontName().size());
    value(run.font.pointSize());
    value(run.font.isBold());
    add(run.origin);
    add(run.color);
    add(run.size);
    value(run.ascent);
    add(run.clipRect);
    add(state);
  }
  void drawImage(const CGPixels& image, CGRect rect, const CGGState& state) override {
    tag('i');
    value(image.width);
    value(image.height);
    pixels(image.data, static_cast<size_t>(std::max(0, image.width)) * static_cast<size_t>(std::max(0, image.height)));
    add(rect);
    add(state);
  }
  // A picture by what tells it from others: a large one costs no more than a small one.
  bool takesImageDigests() const override { return true; }
  void drawImageDigest(uint64_t contentDigest, CGFloat scale, UIEdgeInsets capInsets, CGRect rect,
                       const CGGState& state) override {
    tag('I');
    value(contentDigest);
    value(scale);
    for (CGFloat inset : {capInsets.top, capInsets.left, capInsets.bottom, capInsets.right}) value(inset);
    add(rect);
    add(state);
  }
  void clearRect(CGRect rect, const CGGState& state) override {
    tag('x');
    add(rect);
    add(state);
  }
  // A shadow's picture follows from its key alone; the pixels per point it would be blurred at are the
  // painting's, the same for every shadow of one picture.
  void shadow(const ShadowKey& key, CGRect rect, const CGGState& state) {
    tag('h');
    for (CGFloat v : {key.width, key.height, key.cornerRadius, key.blurRadius, key.red, key.green, key.blue, key.alpha}) {
      value(v);
    }
    add(rect);
    add(state);
  }

 private:
  void bytes(const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) digest = (digest ^ p[i]) * 1099511628211ull;
  }
  // Pictures are the bulk of what is hashed: two pixels at a time, not byte by byte.
  void pixels(const uint32_t* data, size_t count) {
    uint64_t h = digest;
    size_t i = 0;
    for (; i + 1 < count; i += 2) {
      const uint64_t pair = (static_cast<uint64_t>(data[i]) << 32) | data[i + 1];
      h = (h ^ pair) * 0x9E3779B97F4A7C15ull;
      h ^= h >> 29;
    }
    if (i < count) h = (h ^ data[i]) * 0x9E3779B97F4A7C15ull;
    digest = h;
  }
  template <class T>
  void value(const T& v) {
    bytes(&v, sizeof v);
  }
  void tag(char kind) { value(kind); }
  void add(CGPoint p) {
    value(p.x);
    value(p.y);
  }
  void add(CGSize s) {
    value(s.width);
    value(s.height);
  }
  void add(CGRect r) {
    add(r.origin);
    add(r.size);
  }
  void add(const UIColor& c) {
    value(c.red());
    value(c.green());
    value(c.blue());
    value(c.alpha());
  }
  void add(const CGPath& path) {
    value(path.elements().size());
    for (const CGPath::Element& e : path.elements()) {
      value(static_cast<int>(e.type));
      for (const CGPoint& p : e.points) add(p);
    }
  }
  void add(const CGGState& s) {
    add(s.strokeColor);
    add(s.fillColor);
    value(s.lineWidth);
    value(static_cast<int>(s.lineCap));
    value(static_cast<int>(s.lineJoin));
    value(s.miterLimit);
    value(s.dashPhase);
    for (CGFloat length : s.dashLengths) value(length);
    value(s.alpha);
    value(s.ctm.a);
    value(s.ctm.b);
    value(s.ctm.c);
    value(s.ctm.d);
    value(s.ctm.tx);
    value(s.ctm.ty);
    add(s.clipBoundingBox);
    value(s.shouldAntialias);
  }
};

// The context of a digest: drawing goes to the hash.
class FingerprintContext final : public CGDrawingContext {
 public:
  FingerprintContext() : CGDrawingContext(std::make_unique<FingerprintBackend>()) {}
  FingerprintBackend& digest() { return static_cast<FingerprintBackend&>(backend()); }
};

// Shadows drawn lately, newest first. A screen is redrawn far more often than its cards change
// size, and the blur is the dearest step of a redraw; kept small in count and in bytes. A shadow
// that a pass over the screen (the digest, then the painting) no longer draws belongs to a screen
// that was left or changed: at several hundred kilobytes each, those are let go rather than kept
// for a screen that may never come back.
class ShadowCache {
 public:
  std::shared_ptr<const CGImage> find(const ShadowKey& key) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->key == key) {
        it->lastPass = pass_;
        std::rotate(entries_.begin(), it, it + 1);
        return entries_.front().image;
      }
    }
    return nullptr;
  }
  // A digest draws a shadow without its picture: the pictures of it at every scale stay as if drawn.
  void touch(const ShadowKey& key) {
    for (Entry& entry : entries_) {
      ShadowKey sameScale = key;
      sameScale.scale = entry.key.scale;
      if (entry.key == sameScale) entry.lastPass = pass_;
    }
  }
  void add(const ShadowKey& key, std::shared_ptr<const CGImage> image) {
    entries_.insert(entries_.begin(), Entry{key, std::move(image), pass_});
    size_t bytes = 0, kept = 0;
    while (kept < entries_.size() && kept < kMaxEntries) {
      bytes += entries_[kept].bytes();
      if (kept > 0 && bytes > kMaxBytes) break;
      ++kept;
    }
    entries_.resize(kept);
  }
  // A new pass over a whole tree begins: the shadows the last two passes did not draw go.
  void beginPass() {
    ++pass_;
    std::erase_if(entries_, [this](const Entry& entry) { return pass_ - entry.lastPass > kPassesKept; });
  }
  size_t bytes() const {
    size_t total = 0;
    for (const Entry& entry : entries_) total += entry.bytes();
    return total;
  }

 private:
  struct Entry {
    ShadowKey key;
    std::shared_ptr<const CGImage> image;
    uint64_t lastPass;
    size_t bytes() const { return static_cast<size_t>(image->pixelWidth()) * image->pixelHeight() * 4; }
  };
  static constexpr size_t kMaxEntries = 16;
  static constexpr size_t kMaxBytes = 16u << 20;
  // The digest and the painting of one picture are two passes.
  static constexpr uint64_t kPassesKept = 2;
  std::vector<Entry> entries_;
  uint64_t pass_ = 0;
};

ShadowCache& shadowCache() {
  static thread_local ShadowCache cache;
  return cache;
}

// How deep the renderer is in renderInContext on this thread: a tree drawn into an image from
// inside another's drawing is part of that pass.
thread_local int renderDepth = 0;

// A soft shadow of the view's (rounded) bounds: the shape in the shadow colour, blurred by the
// shadow radius, put down at the shadow offset.
void drawShadow(const CALayer& layer, CGContext& context, CGFloat alpha) {
  auto* drawing = dynamic_cast<CGDrawingContext*>(&context);
  std::optional<UIColor> color = layer.shadowColor();
  if (!drawing || !color || layer.shadowOpacity() <= 0) return;
  CGRect bounds = layer.bounds();
  CGFloat margin = std::ceil(layer.shadowRadius() * 2 + 1);
  CGSize size{bounds.size.width + 2 * margin, bounds.size.height + 2 * margin};
  const UIColor fill = color->colorWithAlphaComponent(color->alpha() * layer.shadowOpacity());
  // Blurred at the pixels per point it lands on, two at most: a window drawn at one pixel per point
  // kept shadows of four times the pixels it shows, the largest part of its drawing's memory.
  const CGAffineTransform ctm = drawing->getCTM();
  const auto* bitmap = dynamic_cast<const CGBitmapContext*>(drawing);
  const int scale = (bitmap ? bitmap->scale() : 2) * std::hypot(ctm.a, ctm.b) > 1.5 ? 2 : 1;
  const ShadowKey key{bounds.size.width, bounds.size.height, layer.cornerRadius(), layer.shadowRadius(),
                      fill.red(),        fill.green(),       fill.blue(),          fill.alpha(),
                      scale};
  const CGRect place = CGRectMake(bounds.origin.x - margin + layer.shadowOffset().width,
                                  bounds.origin.y - margin + layer.shadowOffset().height, size.width, size.height);
  ShadowCache& cache = shadowCache();
  // A digest makes no picture: it cannot know the pixels per point the frame is painted at, and a
  // shadow blurred for it at two beside a frame's at one held five times the pixels the window shows.
  if (auto* fingerprint = dynamic_cast<FingerprintContext*>(drawing)) {
    cache.touch(key);
    drawing->saveGState();
    drawing->setAlpha(alpha);
    fingerprint->digest().shadow(key, place, drawing->gstate());
    drawing->restoreGState();
    return;
  }
  std::shared_ptr<const CGImage> blurred = cache.find(key);
  if (!blurred) {
    CGImage shape(CGBitmapContext::pixelCount(size.width, scale), CGBitmapContext::pixelCount(size.height, scale), scale);
    {
      CGBitmapContext context(&shape);
      context.setFillColor(fill);
      addBoundsShape(context, CGRectMake(margin, margin, bounds.size.width, bounds.size.height), layer.cornerRadius());
      context.fillPath();
    }
    blurred = std::make_shared<const CGImage>(std::move(shape).blurred(layer.shadowRadius(), std::nullopt, 1));
    cache.add(key, blurred);
  }
  drawing->saveGState();
  drawing->setAlpha(alpha);
  drawing->drawImage(*blurred, place);
  drawing->restoreGState();
}

// A stand-alone layer and its sublayers, in its superlayer's space: background, contents, its own
// drawing (drawInContext), then its sublayers.
void renderLayer(CALayer& layer, CGContext& context, CGFloat inheritedAlpha) {
  if (layer.isHidden() || layer.opacity() < 0.01) return;
  const CGRect bounds = layer.bounds();
  const CGFloat alpha = inheritedAlpha * layer.opacity();
  context.saveGState();
  context.translateCTM(layer.position().x, layer.position().y);
  CATransform3D t = layer.transform();
  if (!CATransform3DIsIdentity(t)) context.concatCTM(CATransform3DGetAffineTransform(t));
  context.translateCTM(-layer.anchorPoint().x * bounds.size.width - bounds.origin.x,
                       -layer.anchorPoint().y * bounds.size.height - bounds.origin.y);
  context.setAlpha(alpha);
  if (std::optional<UIColor> background = layer.backgroundColor(); background && !background->isClear()) {
    context.setFillColor(*background);
    addBoundsShape(context, bounds, layer.cornerRadius());
    context.fillPath();
  }
  if (layer.masksToBounds()) {
    addBoundsShape(context, bounds, layer.cornerRadius());
    context.clip();
  }
  if (auto contents = layer.contents()) context.drawImage(*contents, bounds);
  context.saveGState();
  layer.drawInContext(context);
  context.restoreGState();
  layer.clearNeedsDisplay();
  for (const auto& sub : layer.sublayers()) {
    if (sub) renderLayer(*sub, context, alpha);
  }
  context.restoreGState();
}

void render(UIView& view, CGContext& context, CGFloat inheritedAlpha);

// A subview in its superview's bounds space (its origin, a scroll view's content offset, at the top
// left), where the subview's position is given.
void renderSubview(UIView& subview, CGContext& context, CGFloat alpha) {
  const CALayer& sub = subview.layer();
  CGRect subBounds = sub.bounds();
  context.saveGState();
  context.translateCTM(sub.position().x, sub.position().y);
  CATransform3D t = sub.transform();
  if (!CATransform3DIsIdentity(t)) context.concatCTM(CATransform3DGetAffineTransform(t));
  context.translateCTM(-sub.anchorPoint().x * subBounds.size.width - subBounds.origin.x,
                       -sub.anchorPoint().y * subBounds.size.height - subBounds.origin.y);
  render(subview, context, alpha);
  context.restoreGState();
}

void render(UIView& view, CGContext& context, CGFloat inheritedAlpha) {
  if (view.isHidden() || view.alpha() < 0.01) return;
  CALayer& layer = view.layer();
  const CGFloat alpha = inheritedAlpha * view.alpha();
  const CGRect bounds = view.bounds();
  const CGFloat radius = layer.cornerRadius();

  drawShadow(layer, context, alpha);

  context.saveGState();
  context.setAlpha(alpha);
  if (std::optional<UIColor> background = view.backgroundColor(); background && !background->isClear()) {
    context.setFillColor(*background);
    addBoundsShape(context, bounds, radius);
    context.fillPath();
  }
  if (view.clipsToBounds()) {
    addBoundsShape(context, bounds, radius);
    context.clip();
  }
  if (view.drawsContent()) {
    context.saveGState();
    UIGraphicsPushContext(&context);
    view.drawRect(context, bounds);
    UIGraphicsPopContext();
    context.restoreGState();
  }
  layer.clearNeedsDisplay();
  for (const auto& extra : layer.sublayers()) {
    if (extra) renderLayer(*extra, context, alpha);
  }

  // Views marked to stand above this view's clip are drawn after it is lifted, over the others.
  std::vector<UIView*> aboveClip;
  for (const std::shared_ptr<UIView>& subview : view.subviews()) {
    if (!subview) continue;
    if (view.clipsToBounds() && tavi::drawsAboveSuperviewClip(*subview)) {
      aboveClip.push_back(subview.get());
      continue;
    }
    renderSubview(*subview, context, alpha);
  }
  context.restoreGState();
  for (UIView* subview : aboveClip) renderSubview(*subview, context, alpha);

  if (layer.borderWidth() > 0 && !layer.borderColor().isClear()) {
    context.saveGState();
    context.setAlpha(alpha);
    context.setStrokeColor(layer.borderColor());
    context.setLineWidth(layer.borderWidth());
    context.setLineDash(0, {});
    CGFloat inset = layer.borderWidth() / 2;
    addBoundsShape(context, CGRectInset(bounds, inset, inset), std::max<CGFloat>(0, radius - inset));
    context.strokePath();
    context.restoreGState();
  }
}

}  // namespace

void UIViewRenderer::renderInContext(UIView& view, CGContext& context) {
  // What is on screen has been laid out (a button places its title in its layout pass).
  view.layoutIfNeeded();
  if (renderDepth == 0) {
    shadowCache().beginPass();
    UIImage::beginDrawingPass();
  }
  ++renderDepth;
  struct Leave {
    ~Leave() { --renderDepth; }
  } leave;
  render(view, context, 1);
}

size_t UIViewRenderer::keptShadowBytes() { return shadowCache().bytes(); }

CGImage UIViewRenderer::imageOfView(UIView& view, CGFloat scale) {
  CGRect bounds = view.bounds();
  if (scale <= 0) scale = 1;
  // The screen is drawn straight into the image handed back: a full-screen surface is several
  // megabytes, and a second one to copy from costs as much as the drawing.
  CGImage image(CGBitmapContext::pixelCount(bounds.size.width, scale), CGBitmapContext::pixelCount(bounds.size.height, scale), scale);
  {
    CGBitmapContext context(&image);
    context.translateCTM(-bounds.origin.x, -bounds.origin.y);
    renderInContext(view, context);
  }
  return image;
}

CGImage UIViewRenderer::imageOfViewArea(UIView& view, CGRect area, CGFloat scale, CGPoint* pixelOrigin) {
  const CGRect bounds = view.bounds();
  if (scale <= 0) scale = 1;
  // Whole pixels of the whole image, so each pixel here is painted exactly as there.
  const int width = CGBitmapContext::pixelCount(bounds.size.width, scale);
  const int height = CGBitmapContext::pixelCount(bounds.size.height, scale);
  const int x0 = std::clamp(static_cast<int>(std::floor((area.origin.x - bounds.origin.x) * scale)), 0, width);
  const int y0 = std::clamp(static_cast<int>(std::floor((area.origin.y - bounds.origin.y) * scale)), 0, height);
  const int x1 = std::clamp(static_cast<int>(std::ceil((CGRectGetMaxX(area) - bounds.origin.x) * scale)), 0, width);
  const int y1 = std::clamp(static_cast<int>(std::ceil((CGRectGetMaxY(area) - bounds.origin.y) * scale)), 0, height);
  if (pixelOrigin) *pixelOrigin = CGPointMake(x0, y0);
  if (x1 <= x0 || y1 <= y0) return CGImage();
  CGImage image(x1 - x0, y1 - y0, scale);
  {
    CGBitmapContext context(&image);
    context.translateCTM(-bounds.origin.x - x0 / scale, -bounds.origin.y - y0 / scale);
    renderInContext(view, context);
  }
  return image;
}

bool UIViewRenderer::writePNG(UIView& view, const std::string& path, CGFloat scale) {
  return imageOfView(view, scale).writePNG(path);
}

uint64_t UIViewRenderer::fingerprintOfView(UIView& view) {
  FingerprintContext context;
  const CGRect bounds = view.bounds();
  context.translateCTM(-bounds.origin.x, -bounds.origin.y);
  context.digest().bounds(bounds);
  const tavi::ScopedSteadyCaret steady;
  renderInContext(view, context);
  return context.digest().digest;
}
