#include "platform/foundation/test_output_testing.h"
#include "platform/graphics/view_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/foundation/clock.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/recording_context.h"
#include "platform/graphics/text_layout.h"
#include "platform/foundation/date.h"
#include "platform/ui/pickers.h"
#include "platform/ui/image_view.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/shape_layer.h"
#include "platform/ui/simple_controls.h"
#include "platform/ui/text_input.h"
#include "platform/ui/text_measure.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/web_page_text.h"
#include "platform/ui/web_view.h"

namespace view_renderer_test {

bool near(const UIColor& a, const UIColor& b, double tolerance = 0.04) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

// A view that draws a cross in its own drawRect and counts the calls.
class CrossView : public UIView {
 public:
  using UIView::UIView;
  void drawRect(CGContext& context, CGRect rect) override {
    ++draws;
    context.setStrokeColor(UIColor::blackColor());
    context.setLineWidth(2);
    context.strokeLineSegments({{rect.origin.x, rect.origin.y + rect.size.height / 2},
                                {rect.origin.x + rect.size.width, rect.origin.y + rect.size.height / 2}});
  }
  bool drawsContent() const override { return true; }
  int draws = 0;
};

class ViewRendererTest : public ::testing::Test {
 protected:
  void SetUp() override { CGGraphicsInstallBackend(); }

  std::shared_ptr<UIView> box(CGRect frame, UIColor color) {
    auto view = std::make_shared<UIView>(frame);
    view->setBackgroundColor(color);
    return view;
  }

  // A white 120 x 90 view holding one card that casts a shadow.
  std::shared_ptr<UIView> cardWithShadow() {
    auto carded = box(CGRectMake(0, 0, 120, 90), UIColor::whiteColor());
    auto card = box(CGRectMake(10, 10, 90, 40), UIColor::whiteColor());
    card->layer().setShadowColor(UIColor::blackColor());
    card->layer().setShadowOpacity(0.4f);
    card->layer().setShadowRadius(4);
    carded->addSubview(card);
    return carded;
  }
};

TEST_F(ViewRendererTest, BackgroundsAlphaHiddenCornersAndClipping) {
  auto root = box(CGRectMake(0, 0, 100, 100), UIColor::whiteColor());
  auto rounded = box(CGRectMake(10, 10, 40, 40), UIColor::redColor());
  rounded->layer().setCornerRadius(12);
  auto hidden = box(CGRectMake(60, 10, 30, 30), UIColor::blueColor());
  hidden->setHidden(true);
  auto faint = box(CGRectMake(60, 60, 30, 30), UIColor::blackColor());
  faint->setAlpha(0.5);
  auto clipper = box(CGRectMake(10, 60, 30, 30), UIColor::greenColor());
  clipper->setClipsToBounds(true);
  auto spill = box(CGRectMake(20, 20, 40, 40), UIColor::blueColor());  // reaches past the clipper
  clipper->addSubview(spill);
  for (auto& v : {rounded, hidden, faint, clipper}) root->addSubview(v);

  CGImage image = UIViewRenderer::imageOfView(*root, 2);
  ASSERT_EQ(image.pixelWidth(), 200);
  auto at = [&](double x, double y) { return image.pixelAt(static_cast<int>(x * 2), static_cast<int>(y * 2)); };
  EXPECT_TRUE(near(at(30, 30), UIColor::redColor()));
  EXPECT_TRUE(near(at(11, 11), UIColor::whiteColor()));  // cut away by the corner radius
  EXPECT_TRUE(near(at(75, 25), UIColor::whiteColor()));  // the hidden view
  EXPECT_TRUE(near(at(75, 75), UIColor(0.5, 0.5, 0.5, 1)));
  EXPECT_TRUE(near(at(35, 85), UIColor::blueColor()));   // the subview inside the clipper
  EXPECT_TRUE(near(at(45, 85), UIColor::whiteColor()));  // and not past its edge
  EXPECT_TRUE(root->layer().needsDisplay() == false);
}

TEST_F(ViewRendererTest, BorderShadowOwnDrawingAndLabels) {
  auto root = box(CGRectMake(0, 0, 120, 80), UIColor::whiteColor());
  auto card = std::make_shared<CrossView>(CGRectMake(20, 10, 60, 40));
  card->setBackgroundColor(UIColor::whiteColor());
  card->layer().setBorderWidth(2);
  card->layer().setBorderColor(UIColor::blueColor());
  card->layer().setShadowColor(UIColor::blackColor());
  card->layer().setShadowOpacity(0.8f);
  card->layer().setShadowRadius(3);
  card->layer().setShadowOffset({0, 4});
  auto label = std::make_shared<UILabel>(CGRectMake(0, 55, 120, 20));
  label->setText("成交量");
  label->setTextColor(UIColor::redColor());
  root->addSubview(card);
  root->addSubview(label);

  CGBitmapContext c({120, 80}, 2);
  UIViewRenderer::renderInContext(*root, c);
  c.writePNG(tavi::testOutputPath("view_tree.png"));
  EXPECT_EQ(card->draws, 1);
  EXPECT_TRUE(near(c.pixelAt({21, 30}), UIColor::blueColor()));   // the border, inside the edge
  EXPECT_TRUE(near(c.pixelAt({50, 30}), UIColor::blackColor()));  // the view's own line
  EXPECT_TRUE(near(c.pixelAt({40, 20}), UIColor::whiteColor()));
  UIColor shadow = c.pixelAt({50, 52});  // below the card, where the offset shadow falls
  EXPECT_LT(shadow.red(), 0.8);
  EXPECT_TRUE(near(c.pixelAt({5, 5}), UIColor::whiteColor()));
  bool red = false;
  for (double x = 0; x < 120 && !red; x += 0.5) {
    for (double y = 55; y < 75 && !red; y += 0.5) red = near(c.pixelAt({x, y}), UIColor::redColor(), 0.1);
  }
  EXPECT_TRUE(red) << "the label's glyphs";
}

// Shadows are kept between redraws; a shadow that differs from a kept one in any way must still be
// drawn as its own. Each case draws B, then A, then B again: B must come out as it did the first time.
TEST_F(ViewRendererTest, ShadowsKeptBetweenRedrawsFollowEveryChange) {
  struct Shadow {
    CGSize size;
    UIColor color;
    float opacity;
    CGFloat radius, corner;
    CGSize offset;
  };
  auto draw = [this](const Shadow& s) {
    auto root = box(CGRectMake(0, 0, 80, 60), UIColor::whiteColor());
    auto card = box(CGRectMake(12, 10, s.size.width, s.size.height), UIColor(0.9, 0.9, 1, 1));
    card->layer().setShadowColor(s.color);
    card->layer().setShadowOpacity(s.opacity);
    card->layer().setShadowRadius(s.radius);
    card->layer().setShadowOffset(s.offset);
    card->layer().setCornerRadius(s.corner);
    root->addSubview(card);
    return UIViewRenderer::imageOfView(*root, 2);
  };
  struct Case {
    const char* name;
    Shadow a, b;
  };
  const UIColor black = UIColor::blackColor(), red = UIColor::redColor();
  // Every case has a size of its own, so B's first draw finds nothing kept from an earlier case.
  const Case cases[] = {
      {"colour", {{40, 21}, black, 0.5f, 2, 0, {0, 2}}, {{40, 21}, red, 0.5f, 2, 0, {0, 2}}},
      {"opacity", {{40, 22}, black, 0.5f, 2, 0, {0, 2}}, {{40, 22}, black, 0.9f, 2, 0, {0, 2}}},
      {"blur radius", {{40, 23}, black, 0.5f, 2, 0, {0, 2}}, {{40, 23}, black, 0.5f, 4, 0, {0, 2}}},
      {"corner radius", {{40, 24}, black, 0.5f, 2, 0, {0, 2}}, {{40, 24}, black, 0.5f, 2, 8, {0, 2}}},
      {"width", {{41, 25}, black, 0.5f, 2, 0, {0, 2}}, {{44.5, 25}, black, 0.5f, 2, 0, {0, 2}}},
      {"height", {{42, 26}, black, 0.5f, 2, 0, {0, 2}}, {{42, 29.5}, black, 0.5f, 2, 0, {0, 2}}},
      {"offset", {{43, 27}, black, 0.5f, 2, 0, {0, 2}}, {{43, 27}, black, 0.5f, 2, 0, {3, -1}}},
  };
  for (const Case& c : cases) {
    const CGImage first = draw(c.b);
    const CGImage other = draw(c.a);
    EXPECT_NE(other, first) << c.name;
    EXPECT_EQ(draw(c.b), first) << c.name;
  }
}

// A screen redrawn keeps its blurred shadows; once the window shows another screen, the shadows of
// the one left are let go after a digest and a painting of the new one, not kept for good.
TEST_F(ViewRendererTest, ShadowsOfAScreenNoLongerDrawnAreLetGo) {
  auto plain = box(CGRectMake(0, 0, 120, 90), UIColor::whiteColor());
  auto carded = box(CGRectMake(0, 0, 120, 90), UIColor::whiteColor());
  for (int i = 0; i < 3; ++i) {
    auto card = box(CGRectMake(10, 10 + 25 * i, 90 - 10 * i, 20), UIColor::whiteColor());
    card->layer().setShadowColor(UIColor::blackColor());
    card->layer().setShadowOpacity(0.4f);
    card->layer().setShadowRadius(4);
    carded->addSubview(card);
  }
  // What earlier tests left on this thread goes first.
  for (int i = 0; i < 3; ++i) UIViewRenderer::fingerprintOfView(*plain);
  ASSERT_EQ(UIViewRenderer::keptShadowBytes(), 0u);

  const uint64_t digest = UIViewRenderer::fingerprintOfView(*carded);
  const CGImage picture = UIViewRenderer::imageOfView(*carded, 2);
  const size_t kept = UIViewRenderer::keptShadowBytes();
  EXPECT_GT(kept, 0u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(UIViewRenderer::fingerprintOfView(*carded), digest);
    EXPECT_EQ(UIViewRenderer::keptShadowBytes(), kept) << "a redraw of the same screen blurs nothing anew";
  }

  UIViewRenderer::fingerprintOfView(*plain);
  UIViewRenderer::imageOfView(*plain, 2);
  EXPECT_EQ(UIViewRenderer::keptShadowBytes(), kept) << "kept through the passes that showed the change";
  UIViewRenderer::fingerprintOfView(*plain);
  EXPECT_EQ(UIViewRenderer::keptShadowBytes(), 0u);

  // Coming back blurs them again, to the same picture.
  EXPECT_EQ(UIViewRenderer::imageOfView(*carded, 2), picture);
  EXPECT_EQ(UIViewRenderer::keptShadowBytes(), kept);
}

// A window drawn at one pixel per point blurs its shadows at that density: kept at two, they held
// four times the pixels the window shows.
TEST_F(ViewRendererTest, AShadowIsBlurredAtThePixelsPerPointOfThePictureItLandsIn) {
  auto plain = box(CGRectMake(0, 0, 120, 90), UIColor::whiteColor());
  auto carded = cardWithShadow();
  const auto keptAt = [&](CGFloat scale) {
    for (int i = 0; i < 3; ++i) UIViewRenderer::imageOfView(*plain, scale);  // the cache empties
    EXPECT_EQ(UIViewRenderer::keptShadowBytes(), 0u);
    UIViewRenderer::imageOfView(*carded, scale);
    return UIViewRenderer::keptShadowBytes();
  };
  const size_t two = keptAt(2);
  const size_t one = keptAt(1);
  ASSERT_GT(one, 0u);
  EXPECT_EQ(two, 4 * one);
}

// The window takes a digest before each frame and paints at its own pixels per point. The digest
// makes no shadow picture, so a frame keeps just the painting's, and digests of a screen that stays
// keep them for its next frame.
TEST_F(ViewRendererTest, ADigestBlursNoShadowAndKeepsThoseOfThePainting) {
  auto plain = box(CGRectMake(0, 0, 120, 90), UIColor::whiteColor());
  auto carded = cardWithShadow();
  const auto empty = [&] {
    for (int i = 0; i < 3; ++i) UIViewRenderer::imageOfView(*plain, 1);
    ASSERT_EQ(UIViewRenderer::keptShadowBytes(), 0u);
  };
  empty();
  const CGImage alone = UIViewRenderer::imageOfView(*carded, 1);
  const size_t painted = UIViewRenderer::keptShadowBytes();
  ASSERT_GT(painted, 0u);

  empty();
  UIViewRenderer::fingerprintOfView(*carded);
  EXPECT_EQ(UIViewRenderer::keptShadowBytes(), 0u);
  EXPECT_EQ(UIViewRenderer::imageOfView(*carded, 1), alone);
  EXPECT_EQ(UIViewRenderer::keptShadowBytes(), painted);
  for (int i = 0; i < 4; ++i) {
    UIViewRenderer::fingerprintOfView(*carded);
    EXPECT_EQ(UIViewRenderer::keptShadowBytes(), painted) << "digest " << i;
  }
}

TEST_F(ViewRendererTest, ImageViewsDrawDecodedPixelsAndTransformsMoveViews) {
  CGImage green = CGImage::imageWithColor(UIColor::greenColor(), {10, 10});
  auto imageView = std::make_shared<UIImageView>(UIImage::imageWithData(*green.pngData()));
  imageView->setFrame(CGRectMake(0, 0, 20, 20));
  auto root = box(CGRectMake(0, 0, 60, 60), UIColor::whiteColor());
  auto moved = box(CGRectMake(30, 30, 20, 20), UIColor::redColor());
  moved->layer().setTransform(CATransform3DMakeTranslation(5, 0, 0));
  root->addSubview(imageView);
  root->addSubview(moved);
  CGImage image = UIViewRenderer::imageOfView(*root, 1);
  EXPECT_TRUE(near(image.pixelAt(10, 10), UIColor::greenColor()));
  EXPECT_TRUE(near(image.pixelAt(32, 40), UIColor::whiteColor()));
  EXPECT_TRUE(near(image.pixelAt(52, 40), UIColor::redColor()));
  ASSERT_TRUE(UIViewRenderer::writePNG(*root, tavi::testOutputPath("tree.png"), 2));
}

TEST_F(ViewRendererTest, TheFingerprintChangesWithEveryChangeOfThePictureAndOnlyThen) {
  auto root = box(CGRectMake(0, 0, 120, 80), UIColor::whiteColor());
  auto label = std::make_shared<UILabel>(CGRectMake(5, 5, 100, 20));
  label->setText("600519");
  auto card = box(CGRectMake(10, 40, 30, 30), UIColor::redColor());
  card->layer().setShadowColor(UIColor::blackColor());
  card->layer().setShadowOpacity(0.3f);
  card->layer().setShadowRadius(3);
  auto picture = std::make_shared<UIImageView>(CGRectMake(60, 40, 10, 10));
  auto pixels = [](UIColor color) {
    return UIImage::imageWithData(*CGImage::imageWithColor(color, {10, 10}).pngData());
  };
  auto made = [](UIColor color) { return UIImage::imageWithBitmap(CGImage::imageWithColor(color, {10, 10}).toBitmap()); };
  picture->setImage(pixels(UIColor::greenColor()));
  root->addSubview(label);
  root->addSubview(card);
  root->addSubview(picture);
  const uint64_t settled = UIViewRenderer::fingerprintOfView(*root);
  EXPECT_EQ(UIViewRenderer::fingerprintOfView(*root), settled);

  // Each change is made, must show in the fingerprint, and is undone, which must restore it.
  const struct {
    const char* what;
    std::function<void()> change;
    std::function<void()> undo;
  } cases[] = {
      {"a text", [&] { label->setText("600518"); }, [&] { label->setText("600519"); }},
      {"a colour", [&] { card->setBackgroundColor(UIColor::greenColor()); },
       [&] { card->setBackgroundColor(UIColor::redColor()); }},
      {"a move by a point", [&] { card->setFrame(CGRectMake(11, 40, 30, 30)); },
       [&] { card->setFrame(CGRectMake(10, 40, 30, 30)); }},
      {"hiding", [&] { card->setHidden(true); }, [&] { card->setHidden(false); }},
      {"an image of the same size", [&] { picture->setImage(pixels(UIColor::blueColor())); },
       [&] { picture->setImage(pixels(UIColor::greenColor())); }},
      {"an image made in code", [&] { picture->setImage(made(UIColor::blueColor())); },
       [&] { picture->setImage(pixels(UIColor::greenColor())); }},
      {"the view's size", [&] { root->setFrame(CGRectMake(0, 0, 120, 90)); },
       [&] { root->setFrame(CGRectMake(0, 0, 120, 80)); }},
      {"a shadow's blur", [&] { card->layer().setShadowRadius(4); }, [&] { card->layer().setShadowRadius(3); }},
      {"a shadow's colour", [&] { card->layer().setShadowColor(UIColor::redColor()); },
       [&] { card->layer().setShadowColor(UIColor::blackColor()); }},
      {"a shadow's opacity", [&] { card->layer().setShadowOpacity(0.5f); },
       [&] { card->layer().setShadowOpacity(0.3f); }},
      {"a shadow's offset", [&] { card->layer().setShadowOffset(CGSizeMake(0, 2)); },
       [&] { card->layer().setShadowOffset(CGSizeMake(0, -3)); }},
      {"a shadow's corners", [&] { card->layer().setCornerRadius(4); }, [&] { card->layer().setCornerRadius(0); }},
  };
  for (const auto& c : cases) {
    c.change();
    EXPECT_NE(UIViewRenderer::fingerprintOfView(*root), settled) << c.what;
    c.undo();
    EXPECT_EQ(UIViewRenderer::fingerprintOfView(*root), settled) << c.what;
  }
}

// The window's digest before each frame takes a picture by its content digest: it neither decodes
// a photo nor reads its pixels, so a camera's photo costs it what an icon does; the pixels a
// painting decoded stay for the next painting while digests of the same screen come between.
TEST_F(ViewRendererTest, ADigestNeitherDecodesNorReadsAPictureAndKeepsWhatThePaintingDecoded) {
  int decodes = 0;
  UIImage::setDecoder([&decodes](const std::string& encoded) -> std::shared_ptr<const ImageBitmap> {
    ++decodes;
    auto image = CGImage::imageWithData(encoded);
    return image ? std::move(*image).toBitmap() : nullptr;
  });
  auto photo = CGImage::gradientImage(UIColor::redColor(), UIColor::blueColor(), {400, 300}, true).jpegData(0.9);
  ASSERT_TRUE(photo);
  auto root = box(CGRectMake(0, 0, 100, 100), UIColor::whiteColor());
  auto picture = std::make_shared<UIImageView>(CGRectMake(10, 10, 80, 60));
  picture->setImage(UIImage::imageWithData(*photo));
  root->addSubview(picture);

  const uint64_t digest = UIViewRenderer::fingerprintOfView(*root);
  EXPECT_EQ(decodes, 0) << "the digest decoded the photo";
  const CGImage painted = UIViewRenderer::imageOfView(*root, 1);
  EXPECT_EQ(decodes, 1);
  EXPECT_TRUE(near(painted.pixelAt(50, 12), UIColor::redColor(), 0.1)) << "the painting shows the photo";
  for (int i = 0; i < 4; ++i) EXPECT_EQ(UIViewRenderer::fingerprintOfView(*root), digest) << "digest " << i;
  EXPECT_EQ(UIViewRenderer::imageOfView(*root, 1), painted);
  EXPECT_EQ(decodes, 1) << "decoded again after digests of the same screen";

  // The same bytes in another image are the same picture; other bytes are another.
  picture->setImage(UIImage::imageWithData(*photo));
  EXPECT_EQ(UIViewRenderer::fingerprintOfView(*root), digest);
  picture->setImage(UIImage::imageWithData(*CGImage::gradientImage(UIColor::redColor(), UIColor::greenColor(), {400, 300}, true).jpegData(0.9)));
  EXPECT_NE(UIViewRenderer::fingerprintOfView(*root), digest);
  EXPECT_EQ(decodes, 1);
  // So are pictures made in code from equal pixels, and from other pixels.
  const auto made = [](UIColor color) {
    return UIImage::imageWithBitmap(CGImage::imageWithColor(color, {40, 30}).toBitmap());
  };
  picture->setImage(made(UIColor::greenColor()));
  const uint64_t green = UIViewRenderer::fingerprintOfView(*root);
  picture->setImage(made(UIColor::greenColor()));
  EXPECT_EQ(UIViewRenderer::fingerprintOfView(*root), green);
  picture->setImage(made(UIColor::blueColor()));
  EXPECT_NE(UIViewRenderer::fingerprintOfView(*root), green);
  CGGraphicsInstallBackend();
}

TEST_F(ViewRendererTest, ButtonTitlesAndTextFieldsShowTheirTexts) {
  auto root = box(CGRectMake(0, 0, 200, 60), UIColor::whiteColor());
  auto button = UIButton::buttonWithType(UIButtonType::Custom);
  button->setFrame(CGRectMake(0, 0, 200, 30));
  button->setTitle(std::string("买入"), UIControlStateNormal);
  button->setTitleColor(UIColor::redColor(), UIControlStateNormal);
  auto field = std::make_shared<UITextField>(CGRectMake(0, 30, 200, 30));
  field->setText("600000");
  field->setTextColor(UIColor::blueColor());
  root->addSubview(button);
  root->addSubview(field);
  CGBitmapContext c({200, 60}, 2);
  UIViewRenderer::renderInContext(*root, c);
  auto anyPixel = [&](CGRect area, const UIColor& color) {
    for (double y = area.origin.y; y < area.origin.y + area.size.height; y += 0.5) {
      for (double x = area.origin.x; x < area.origin.x + area.size.width; x += 0.5) {
        if (near(c.pixelAt({x, y}), color, 0.1)) return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(anyPixel(CGRectMake(0, 0, 200, 30), UIColor::redColor()));
  EXPECT_TRUE(anyPixel(CGRectMake(0, 30, 200, 30), UIColor::blueColor()));
}

// A text pasted from elsewhere may break its lines with CR LF, a lone CR or the Unicode separators: a
// label shows it as it shows the text broken by LF, each line once and in the height it was sized for
// (a chat bubble round a CR LF message showed an empty line after each and cut the rest with "…");
// on one line it shows the first line with the ellipsis.
TEST_F(ViewRendererTest, ALabelShowsTheLinesOfATextWhateverBreaksThem) {
  struct Case {
    const char* text;
    const char* withLineFeeds;
  };
  const Case cases[] = {
      {"one\r\ntwo\r\nthree", "one\ntwo\nthree"},
      {"one\rtwo\rthree", "one\ntwo\nthree"},
      {"one\r\ntwo\nthree", "one\ntwo\nthree"},
      {"one\u2028two\u2029three", "one\ntwo\nthree"},
      {"one\vtwo\fthree", "one\ntwo\nthree"},
      {"one\u0085two\r\nthree", "one\ntwo\nthree"},
      {"one\r\n\r\nthree\r\n", "one\n\nthree\n"},
  };
  auto shown = [](const char* text, int lines) {
    UILabel label;
    label.setNumberOfLines(lines);
    label.setFont(UIFont::systemFontOfSize(15));
    label.setText(text);
    const CGSize fitted = label.sizeThatFits({200, 0});
    label.setFrame(CGRectMake(0, 0, 200, fitted.height));
    return std::make_pair(label.displayedLines(), fitted);
  };
  for (const Case& c : cases) {
    const auto twin = shown(c.withLineFeeds, 0);
    ASSERT_EQ(twin.first.front(), "one");
    EXPECT_EQ(shown(c.text, 0), twin) << testing::PrintToString(std::string(c.text));
    EXPECT_EQ(shown(c.text, 1).first, std::vector<std::string>{"one\u2026"}) << testing::PrintToString(std::string(c.text));
    // What a bubble round the text measures it by.
    const UIFont font = UIFont::systemFontOfSize(15);
    EXPECT_EQ(TextMeasurer::current().sizeOfText(c.text, font, 200), TextMeasurer::current().sizeOfText(c.withLineFeeds, font, 200))
        << testing::PrintToString(std::string(c.text));
  }
}

// A label as wide as the text's widest line at some width (a chat bubble's, at most 170 points) shows
// the text in the lines it was measured by, every character: a word longer than a line (a link, a row
// of digits) was measured broken without a hyphen but laid out again keeping room for one, so it took
// a line more than its height and ended cut with "…".
TEST_F(ViewRendererTest, ALabelSizedByItsWidestLineShowsAllOfALongWord) {
  const UIFont font = UIFont::fontWithName("PingFangSC-Regular", 16);
  const std::string texts[] = {
      std::string(150, 'x'),
      "https://www.example.com/a/very/long/link/without/any/spaces/at/all/0123456789012345678901234567890",
      "123456789012345678901234567890123456789012345678901234567890",
      "看这个 https://www.example.com/path?query=abcdefghijklmnopqrstuvwxyz 怎么样",
  };
  for (const std::string& text : texts) {
    for (CGFloat most : {170.0, 150.0, 221.0}) {
      UILabel label;
      label.setFont(font);
      label.setNumberOfLines(0);
      label.setText(text);
      const CGSize fitted = label.sizeThatFits({most, 0});
      label.setFrame(CGRectMake(0, 0, fitted.width, fitted.height));
      const std::vector<std::string> lines = label.displayedLines();
      std::string shown;
      for (const std::string& line : lines) shown += line;
      EXPECT_EQ(shown, text) << "at most " << most;
      EXPECT_EQ(lines, CGTextLayout::wrapLines(text, font, most)) << text << " at most " << most;
    }
  }
}

// A placeholder wider than the room its field leaves for text is drawn cut with "…"; one that fits,
// and a typed text, are drawn as they are.
TEST_F(ViewRendererTest, APlaceholderTooWideForItsFieldEndsInAnEllipsis) {
  const std::string hint = "请设置新密码（6到16位字母或数字）";
  const UIFont font = UIFont::systemFontOfSize(15);
  const CGFloat hintWidth = std::ceil(TextMeasurer::current().widthOfLine(hint, font));
  struct Case {
    const char* what;
    CGFloat width;
    CGFloat leftView;
    std::string text;
    std::string drawn;  // "" for the hint cut with an ellipsis
  } cases[] = {
      {"room enough", hintWidth + 2, 0, "", hint},
      {"too narrow", hintWidth / 2, 0, "", ""},
      {"room taken by a left view", hintWidth + 2, 8, "", ""},
      {"a typed text", hintWidth / 2, 0, "abc", "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto field = std::make_shared<UITextField>(CGRectMake(0, 0, c.width, 30));
    field->setFont(font);
    field->setPlaceholder(hint);
    field->setText(c.text);
    if (c.leftView > 0) {
      field->setLeftView(std::make_shared<UIView>(CGRectMake(0, 0, c.leftView, 30)));
      field->setLeftViewMode(UITextFieldViewMode::Always);
    }
    CGRecordingContext context;
    UIViewRenderer::renderInContext(*field, context);
    const auto runs = context.opsOfKind(CGRecordedOp::Kind::Text);
    ASSERT_EQ(runs.size(), 1u);
    const CGTextRun& run = runs.front()->text;
    if (!c.drawn.empty()) {
      EXPECT_EQ(run.text, c.drawn);
      continue;
    }
    const std::string ellipsis = UILabel::kEllipsis;
    ASSERT_TRUE(run.text.ends_with(ellipsis)) << run.text;
    const std::string kept = run.text.substr(0, run.text.size() - ellipsis.size());
    EXPECT_FALSE(kept.empty());
    EXPECT_TRUE(hint.starts_with(kept)) << run.text;
    EXPECT_LE(run.size.width, field->textRectForBounds(field->bounds()).size.width);
  }
}

// A scroll view's content offset is its bounds origin: its subviews show shifted by it once, and a
// scroll view nested in a page of a paged one shows its own offset inside that page.
TEST_F(ViewRendererTest, ScrolledContentShowsAtItsOffsetInNestedScrollViews) {
  auto root = box(CGRectMake(0, 0, 100, 100), UIColor::whiteColor());
  auto pager = std::make_shared<UIScrollView>(CGRectMake(0, 0, 100, 100));
  pager->setPagingEnabled(true);
  pager->setContentSize(CGSizeMake(300, 100));
  const UIColor pages[] = {UIColor::redColor(), UIColor::greenColor(), UIColor::blueColor()};
  for (int i = 0; i < 3; ++i) pager->addSubview(box(CGRectMake(100.0 * i, 0, 100, 100), pages[i]));
  auto list = std::make_shared<UIScrollView>(CGRectMake(10, 10, 80, 80));
  list->setContentSize(CGSizeMake(80, 160));
  list->addSubview(box(CGRectMake(0, 0, 80, 80), UIColor::blackColor()));
  list->addSubview(box(CGRectMake(0, 80, 80, 80), UIColor::yellowColor()));
  pager->subviews()[1]->addSubview(list);
  root->addSubview(pager);

  pager->setContentOffset(CGPointMake(100, 0), false);
  list->setContentOffset(CGPointMake(0, 80), false);
  CGImage image = UIViewRenderer::imageOfView(*root, 1);
  ASSERT_TRUE(image.writePNG(tavi::testOutputPath("scrolled_pages.png")));
  EXPECT_TRUE(near(image.pixelAt(5, 50), UIColor::greenColor())) << "the second page";
  EXPECT_TRUE(near(image.pixelAt(50, 50), UIColor::yellowColor())) << "the nested list scrolled to its second box";

  pager->setContentOffset(CGPointMake(200, 0), false);
  image = UIViewRenderer::imageOfView(*root, 1);
  EXPECT_TRUE(near(image.pixelAt(50, 50), UIColor::blueColor()));
}

// A chat bubble around a very long message is a stretched picture far taller than any bitmap may be
// (80,000 characters make one of some 200,000 points): the part the list shows is painted all the
// same, with the picture's caps where the bubble's edges come into sight, at whole and fractional
// scroll offsets alike.
TEST_F(ViewRendererTest, AStretchedPictureTallerThanABitmapPaintsThePartItsScrollShows) {
  CGBitmapContext framed({10, 10}, 2);
  framed.setFillColor(UIColor::redColor());
  framed.fillRect(CGRectMake(0, 0, 10, 10));
  framed.setFillColor(UIColor::blueColor());
  framed.fillRect(CGRectMake(3, 3, 4, 4));
  auto picture = UIImage::imageWithData(*framed.image().pngData(), 2)->resizableImageWithCapInsets(
      UIEdgeInsetsMake(3, 3, 3, 3));
  const CGFloat tall = 200000;
  auto list = std::make_shared<UIScrollView>(CGRectMake(0, 0, 100, 100));
  list->setBackgroundColor(UIColor::whiteColor());
  list->setContentSize(CGSizeMake(100, tall + 20));
  auto bubble = std::make_shared<UIImageView>(picture);
  bubble->setFrame(CGRectMake(10, 10, 80, tall));
  list->addSubview(bubble);

  struct Case {
    CGFloat offset;
    CGFloat y;       // a point of the list's frame
    UIColor colour;  // at x = 50, its middle
    const char* what;
  };
  const Case cases[] = {
      {0, 11, UIColor::redColor(), "the top cap"},
      {0, 50, UIColor::blueColor(), "the middle under the top cap"},
      {tall / 2, 50, UIColor::blueColor(), "the middle, far from either cap"},
      {tall / 2 + 0.25, 50, UIColor::blueColor(), "the middle at a fractional offset"},
      {tall - 70, 50, UIColor::blueColor(), "the middle over the bottom cap"},
      {tall - 70, 78, UIColor::redColor(), "the bottom cap"},
      {tall - 70, 85, UIColor::whiteColor(), "the list under the bubble"},
  };
  for (const Case& c : cases) {
    list->setContentOffset(CGPointMake(0, c.offset), false);
    for (CGFloat scale : {1.0, 2.0}) {
      CGImage image = UIViewRenderer::imageOfView(*list, scale);
      EXPECT_TRUE(near(image.pixelAt(static_cast<int>(50 * scale), static_cast<int>(c.y * scale)), c.colour))
          << c.what << " at offset " << c.offset << ", scale " << scale;
      EXPECT_TRUE(near(image.pixelAt(static_cast<int>(11 * scale), static_cast<int>(50 * scale)), UIColor::redColor()))
          << "the left cap, " << c.what;
    }
  }
}

// A long article scrolled down: the lines the web view shows are drawn, the line cut by its top edge
// too, and none of the hundreds above or below (each would cost a frame of the scroll as much as one
// on the screen).
TEST_F(ViewRendererTest, ALongWebPageDrawsOnlyTheLinesItsScrollShows) {
  std::string html;
  for (int i = 0; i < 400; ++i) html += "<p>第" + std::to_string(i) + "段</p>";
  auto web = tavi::makeUI<UIWebView>(CGRectMake(0, 0, 320, 480));
  web->loadHTMLString(html, "");
  web->layoutIfNeeded();
  const tavi::WebPageLayout page(html, 320);
  const auto& pieces = page.pieces();
  ASSERT_EQ(pieces.size(), 400u);
  // Half of paragraph 200 above the top edge.
  const CGRect cut = pieces[200].frame;
  web->scrollView()->setContentOffset(CGPointMake(0, cut.origin.y + cut.size.height / 2), false);

  CGRecordingContext context;
  UIViewRenderer::renderInContext(*web, context);
  std::vector<std::string> drawn;
  for (const auto* op : context.opsOfKind(CGRecordedOp::Kind::Text)) drawn.push_back(op->text.text);
  const size_t lines = static_cast<size_t>(std::ceil(480 / cut.size.height)) + 1;
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn.front(), "第200段") << "the line cut by the top edge";
  EXPECT_LE(drawn.size(), lines);
  EXPECT_GE(drawn.size(), lines - 1);
  EXPECT_TRUE(context.textRuns("第0段").empty());
  EXPECT_TRUE(context.textRuns("第399段").empty());
}

// Off: a white track in a grey rim with the thumb at the left; on: the track in the on tint with the
// thumb at the right.
// A date wheel shows the values it turns to above and below the selected one, fading away from the
// band; months and days go round as a calendar does.
TEST_F(ViewRendererTest, DatePickerWheelsShowTheirNeighbouringValuesFading) {
  auto picker = std::make_shared<UIDatePicker>(CGRectMake(0, 0, 320, 216));
  picker->setTimeZone("Asia/Shanghai");
  picker->setDatePickerMode(UIDatePickerMode::Date);
  const auto date = tavi::dateFromComponents({2026, 12, 31, 12, 0, 0}, "Asia/Shanghai");
  ASSERT_TRUE(date);
  picker->setDate(*date);
  CGRecordingContext context;
  UIViewRenderer::renderInContext(*picker, context);
  auto colourOf = [&](const std::string& text) -> std::optional<UIColor> {
    const auto runs = context.textRuns(text);
    if (runs.empty()) return std::nullopt;
    return runs.front()->text.color;
  };
  for (const char* selected : {"2026", "12", "31"}) {
    ASSERT_TRUE(colourOf(selected)) << selected;
    EXPECT_EQ(colourOf(selected)->alpha(), 1) << selected;
  }
  // Year, month and day one row away, and two rows away fainter still.
  for (const auto& [near, far] : std::vector<std::pair<const char*, const char*>>{
           {"2027", "2028"}, {"11", "10"}, {"30", "29"}}) {
    SCOPED_TRACE(near);
    ASSERT_TRUE(colourOf(near));
    ASSERT_TRUE(colourOf(far));
    EXPECT_LT(colourOf(near)->alpha(), 1);
    EXPECT_LT(colourOf(far)->alpha(), colourOf(near)->alpha());
  }
  EXPECT_FALSE(context.textRuns("01").empty()) << "January follows December, the 1st the 31st";
  EXPECT_FALSE(context.textRuns("2025").empty());
  auto sheet = std::make_shared<UIView>(CGRectMake(0, 0, 320, 216));
  sheet->setBackgroundColor(UIColor::whiteColor());
  sheet->addSubview(picker);
  EXPECT_TRUE(UIViewRenderer::writePNG(*sheet, tavi::testOutputPath("date_picker.png"), 2));  // for a person to look at
}

TEST_F(ViewRendererTest, SwitchesDrawTheirTrackAndThumb) {
  auto root = box(CGRectMake(0, 0, 71, 31), UIColor::blueColor());
  auto onOff = std::make_shared<UISwitch>(CGRectMake(10, 0, 0, 0));
  root->addSubview(onOff);
  const UIColor rim(229.0 / 255, 229.0 / 255, 229.0 / 255, 1), green(76.0 / 255, 217.0 / 255, 100.0 / 255, 1);
  struct Case {
    bool on;
    std::optional<UIColor> tint;
    UIColor track;  // inside the track, on the side away from the thumb
    const char* file;
  };
  const Case cases[] = {{false, std::nullopt, UIColor::whiteColor(), "switch_off.png"},
                        {true, std::nullopt, green, "switch_on.png"},
                        {true, UIColor::redColor(), UIColor::redColor(), "switch_on_red.png"}};
  for (const auto& c : cases) {
    onOff->setOn(c.on);
    onOff->setOnTintColor(c.tint);
    CGImage image = UIViewRenderer::imageOfView(*root, 2);
    ASSERT_TRUE(image.writePNG(tavi::testOutputPath(c.file)));
    auto at = [&](double x, double y) { return image.pixelAt(static_cast<int>(x * 2), static_cast<int>(y * 2)); };
    const double thumbX = c.on ? 10 + 51 - 15.5 : 10 + 15.5, awayX = c.on ? 10 + 12 : 10 + 51 - 8;
    EXPECT_TRUE(near(at(thumbX, 15.5), UIColor::whiteColor())) << c.file << ": the thumb";
    EXPECT_TRUE(near(at(awayX, 15.5), c.track)) << c.file << ": the track";
    EXPECT_TRUE(near(at(10 + 25, 0.4), c.on ? c.track : rim, 0.1)) << c.file << ": the track's top edge";
    EXPECT_TRUE(near(at(10.3, 0.3), UIColor::blueColor())) << c.file << ": the rounded corner";
  }
}

// The navigation bar draws the top screen's bar buttons and the back button with its chevron.
TEST_F(ViewRendererTest, NavigationBarsDrawTheirButtonsAndTheBackChevron) {
  tavi::ScopedManualClock clock;
  auto window = tavi::makeUI<UIWindow>(CGRectMake(0, 0, 320, 120));
  auto home = tavi::makeUI<UIViewController>();
  home->navigationItem().setTitle("行情");
  auto nav = tavi::makeUI<UINavigationController>(home);
  window->setRootViewController(nav);
  window->makeKeyAndVisible();
  auto detail = tavi::makeUI<UIViewController>();
  detail->navigationItem().setTitle("详情");
  detail->navigationItem().setRightBarButtonItem(
      std::make_shared<UIBarButtonItem>("完成", UIBarButtonItemStyle::Done, tavi::TargetAction{}));
  nav->pushViewController(detail, false);
  window->layoutIfNeeded();

  CGImage image = UIViewRenderer::imageOfView(*window, 2);
  ASSERT_TRUE(image.writePNG(tavi::testOutputPath("navigation_bar.png")));
  auto inkIn = [&](CGRect r) {
    int blue = 0;
    for (int x = static_cast<int>(r.origin.x * 2); x < static_cast<int>(CGRectGetMaxX(r) * 2); ++x) {
      for (int y = static_cast<int>(r.origin.y * 2); y < static_cast<int>(CGRectGetMaxY(r) * 2); ++y) {
        const UIColor c = image.pixelAt(x, y);
        blue += c.blue() > 0.8 && c.red() < 0.5 ? 1 : 0;
      }
    }
    return blue;
  };
  const CGFloat barTop = 20;
  EXPECT_GT(inkIn(CGRectMake(8, barTop + 10, 13, 24)), 20) << "the chevron";
  EXPECT_GT(inkIn(CGRectMake(27, barTop + 10, 40, 24)), 20) << "the back title";
  EXPECT_GT(inkIn(CGRectMake(320 - 16 - 40, barTop + 10, 40, 24)), 20) << "the done button";
  EXPECT_EQ(inkIn(CGRectMake(100, barTop + 10, 120, 24)), 0) << "the title is black";
}

// A title takes the room between the bar's items: a long one is cut with "…" clear of them, a short
// one stays in the middle of the bar.
TEST_F(ViewRendererTest, NavigationBarTitlesStayBetweenTheItemsAndEndInAnEllipsisWhenLong) {
  tavi::ScopedManualClock clock;
  const std::string longTitle = "价值投资长期持有交流群第二分群欢迎大家";
  for (const CGFloat width : {320.0, 375.0}) {
    for (const std::string& title : {longTitle, std::string("详情")}) {
      SCOPED_TRACE(std::to_string(width) + " " + title);
      auto window = tavi::makeUI<UIWindow>(CGRectMake(0, 0, width, 120));
      auto home = tavi::makeUI<UIViewController>();
      home->navigationItem().setTitle("消息");
      auto nav = tavi::makeUI<UINavigationController>(home);
      window->setRootViewController(nav);
      window->makeKeyAndVisible();
      auto detail = tavi::makeUI<UIViewController>();
      detail->navigationItem().setTitle(title);
      detail->navigationItem().setRightBarButtonItem(
          std::make_shared<UIBarButtonItem>("资料", UIBarButtonItemStyle::Plain, tavi::TargetAction{}));
      nav->pushViewController(detail, false);
      window->layoutIfNeeded();

      CGRecordingContext context;
      UIViewRenderer::renderInContext(*window, context);
      std::optional<CGRect> drawn;
      for (const CGRecordedOp* op : context.opsOfKind(CGRecordedOp::Kind::Text)) {
        if (op->text.text.rfind(title.substr(0, 6), 0) != 0) continue;
        ASSERT_FALSE(drawn) << "the title is drawn once, on one line";
        drawn = CGRectApplyAffineTransform({op->text.origin, op->text.size}, op->state.ctm);
        if (title == longTitle) {
          EXPECT_TRUE(op->text.text.ends_with(UILabel::kEllipsis)) << op->text.text;
        } else {
          EXPECT_EQ(op->text.text, title);
        }
      }
      ASSERT_TRUE(drawn);
      auto back = nav->navigationBar()->backButton();
      auto done = tavi::findViewWithText(nav->navigationBar(), "资料");
      ASSERT_TRUE(back && done);
      const CGFloat backEnd = CGRectGetMaxX(back->convertRectToView(back->bounds(), window.get()));
      const CGFloat doneStart = CGRectGetMinX(done->convertRectToView(done->bounds(), window.get()));
      EXPECT_GE(CGRectGetMinX(*drawn), backEnd);
      EXPECT_LE(CGRectGetMaxX(*drawn), doneStart);
      if (title != longTitle) {
        EXPECT_NEAR(CGRectGetMidX(*drawn), width / 2, 0.5) << "a short title keeps the middle";
      }
    }
  }
}

}  // namespace view_renderer_test

namespace view_renderer_test {

// A view's stand-alone layers are drawn over its background and under its subviews: here an
// even-odd mask that dims all but a window, and a stroked arc.
TEST_F(ViewRendererTest, ShapeLayersFillByTheirRuleAndStrokeBetweenContentAndSubviews) {
  auto root = box(CGRectMake(0, 0, 100, 100), UIColor::whiteColor());
  auto mask = std::make_shared<CAShapeLayer>();
  UIBezierPath path = UIBezierPath::bezierPathWithRect(CGRectMake(0, 0, 100, 100));
  path.appendRect(CGRectMake(30, 30, 40, 40));
  mask->setPath(path);
  mask->setFillRule(CAShapeLayerFillRule::EvenOdd);
  mask->setFillColor(UIColor(0, 0, 0, 0.5));
  root->layer().addSublayer(mask);
  auto ring = std::make_shared<CAShapeLayer>();
  ring->setPath(UIBezierPath::bezierPathWithArcCenter(CGPointMake(50, 50), 10, 0, M_PI, true));
  ring->setFillColor(std::nullopt);
  ring->setStrokeColor(UIColor::redColor());
  ring->setLineWidth(4);
  root->layer().addSublayer(ring);
  root->addSubview(box(CGRectMake(0, 90, 10, 10), UIColor::blueColor()));

  CGImage image = UIViewRenderer::imageOfView(*root, 1);
  EXPECT_TRUE(near(image.pixelAt(10, 10), UIColor(0.5, 0.5, 0.5, 1))) << "dimmed outside the window";
  EXPECT_TRUE(near(image.pixelAt(40, 40), UIColor::whiteColor())) << "the window stays clear";
  EXPECT_TRUE(near(image.pixelAt(50, 60), UIColor::redColor())) << "the lower half of the arc, clockwise on screen";
  EXPECT_TRUE(near(image.pixelAt(50, 40), UIColor::whiteColor()));
  EXPECT_TRUE(near(image.pixelAt(5, 95), UIColor::blueColor())) << "subviews over the layers";
}

}  // namespace view_renderer_test
