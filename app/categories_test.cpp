/*
 * Runs the navigation-bar, value-passing, shadow, badge, blink, label-measuring and image helpers
 * against small view trees and checks the frames, layers, subviews and pixels they leave behind.
 * Several tests call the same helper twice on one view, which fixes whether the second call
 * replaces, keeps or ignores what the first one made. Two controllers defined here record taps and
 * passed values, so delivery can be read back from plain fields. Animation time moves only through
 * advanceClock, and drawing is checked by sampling pixels. The dot, avatar and blink tests hang
 * their views in window() first.
 */
#include <gtest/gtest.h>

#include <any>
#include <cmath>

#include "app/app_test_support.h"
#include "app/uiimage_create.h"
#include "app/uilabel_size.h"
#include "app/uiview_badge.h"
#include "app/uiview_passparam.h"
#include "app/uiview_shadow.h"
#include "app/uiviewcontroller_navbar.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/files.h"
#include "platform/graphics/image.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/bar_item.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/text_measure.h"

namespace {

using tavi::advanceClock;
using tavi::makeUI;

// googletest constructs a new object of this class for each test, so no test may rely on views or
// state left in the fixture by another.
class CategoriesTest : public testing::Test, public tavi::testing_support::AppFixture {};

// A screen that counts its button taps.
class TappedScreen : public UIViewController {
 public:
  void tapped() { ++taps; }
  int taps = 0;
};

// A null item gives a null view instead of a crash, so a caller can assert on the result before
// using it.
std::shared_ptr<UIView> containerOf(const UIBarButtonItemPtr& item) { return item ? item->customView() : nullptr; }

TEST_F(CategoriesTest, BarButtonsSitInOneContainerBehindAFixedSpace) {
  auto screen = makeUI<TappedScreen>();
  // The same action serves the left and the right buttons below, so a tap on either would raise
  // the one counter in this screen.
  auto action = tavi::bindAction(screen, &TappedScreen::tapped);
  UIViewControllerNavBar::addLeftBarButtonItem(*screen, UIImage::imageNamed("icon_nav_backBtn"), action);
  const auto& left = screen->navigationItem().leftBarButtonItems();
  // One add yields two items: the spacer at index 0 and the item carrying the button's container
  // at index 1. Code that looks for the button must therefore read index 1, as the right-hand
  // checks below do.
  ASSERT_EQ(left.size(), 2u);
  EXPECT_TRUE(left[0]->isFixedSpace());
  EXPECT_EQ(left[0]->width(), -26);
  auto container = containerOf(left[1]);
  ASSERT_TRUE(container);
  ASSERT_EQ(container->subviews().size(), 1u);
  auto back = std::dynamic_pointer_cast<UIButton>(container->subviews()[0]);
  // A 24-point placeholder image: at least 35 wide, 44 high, 12 points in.
  EXPECT_EQ(back->frame(), CGRectMake(12, 0, 35, 44));
  // The container ends where the button ends: 12 points of offset plus 35 of width make 47.
  EXPECT_EQ(container->frame(), CGRectMake(0, 0, 47, 44));
  tavi::tapButton(back);
  EXPECT_EQ(screen->taps, 1);

  UIViewControllerNavBar::addRightBarButtonItem(*screen, nullptr, std::string("确定"),
                                                UIViewControllerNavBar::titleFont(16), UIColor::grayColor(), action);
  auto rightContainer = containerOf(screen->navigationItem().rightBarButtonItems()[1]);
  auto confirm = std::dynamic_pointer_cast<UIButton>(rightContainer->subviews()[0]);
  // On the right the button is shifted the other way, starting 10 points left of its container's
  // own origin.
  EXPECT_EQ(confirm->frame().origin.x, -10);
  EXPECT_EQ(confirm->currentTitle(), "确定");
  EXPECT_EQ(confirm->titleLabel()->font(), UIViewControllerNavBar::titleFont(16));

  // A second add on a side made here lands in no view; a remove then an add shows the new one.
  auto lost = UIViewControllerNavBar::addBarButtonItem(*screen, nullptr, std::string("再"), std::nullopt, std::nullopt,
                                                       action, true);
  EXPECT_EQ(lost->superview(), nullptr);
  EXPECT_EQ(rightContainer->subviews().size(), 1u);
  // Removal has to take the spacer along with the container. With the list empty, the next add
  // builds a new pair, and index 1 is again the item that holds the button.
  UIViewControllerNavBar::removeRightBarButton(*screen);
  EXPECT_TRUE(screen->navigationItem().rightBarButtonItems().empty());
  UIViewControllerNavBar::addRightBarButtonItem(*screen, nullptr, std::string("新"), std::nullopt, std::nullopt,
                                                action);
  auto fresh = containerOf(screen->navigationItem().rightBarButtonItems()[1]);
  EXPECT_EQ(std::dynamic_pointer_cast<UIButton>(fresh->subviews()[0])->currentTitle(), "新");
}

TEST_F(CategoriesTest, TitleViews) {
  auto screen = makeUI<UIViewController>();
  UIViewControllerNavBar::setTitle(*screen, "上证指数", "000001");
  auto two = screen->navigationItem().titleView();
  EXPECT_EQ(two->frame(), CGRectMake(0, 0, 160, 40)) << "no title view before: at the origin";
  auto title = std::dynamic_pointer_cast<UILabel>(two->subviews()[0]);
  auto sub = std::dynamic_pointer_cast<UILabel>(two->subviews()[1]);
  EXPECT_EQ(title->frame(), CGRectMake(0, 0, 160, 28));
  // The two labels overlap by 3 points: the title covers y 0 to 28, while the subtitle starts at
  // 25 and ends at 37, inside the 40-point view.
  EXPECT_EQ(sub->frame(), CGRectMake(0, 25, 160, 12));
  EXPECT_EQ(title->font(), UIFont::fontWithName("PingFangSC-Regular", 18));
  EXPECT_EQ(title->textColor(), UIColor(63.0 / 255, 69.0 / 255, 63.0 / 255, 1));
  EXPECT_EQ(sub->text(), "000001");

  // Moving the view by hand shows what a later call keeps: setTitle takes over the origin of the
  // title view already in place, so (30, 2) survives the change of texts.
  two->setFrame(CGRectMake(30, 2, 160, 40));
  UIViewControllerNavBar::setTitle(*screen, "a", "b");
  EXPECT_EQ(screen->navigationItem().titleView()->frame().origin, CGPointMake(30, 2));

  UIViewControllerNavBar::setCustomTitle(*screen, "设置");
  auto one = screen->navigationItem().titleView();
  // setCustomTitle does not carry the origin over. The view before it stood at (30, 2), yet the
  // new one starts at (0, 0).
  EXPECT_EQ(one->frame(), CGRectMake(0, 0, 200, 40));
  EXPECT_EQ(std::dynamic_pointer_cast<UILabel>(one->subviews()[0])->textAlignment(), NSTextAlignment::Center);
}

// A screen that records the values it is handed.
class ListeningScreen : public UIViewController, public PassParamReceiver {
 public:
  void passParamFromView(const std::any& value, const std::shared_ptr<UIView>& fromView,
                         const std::string& tag) override {
    // any_cast throws std::bad_any_cast unless the value holds exactly a std::string. That is why
    // the senders below wrap their literals in std::string; a bare literal would be stored as a
    // const char*.
    fromViews.push_back({std::any_cast<std::string>(value), fromView, tag});
  }
  void passParamFromViewController(const std::any& value, const std::shared_ptr<UIViewController>& from,
                                   const std::string& tag) override {
    fromPages.push_back({std::any_cast<std::string>(value), from, tag});
  }
  struct Heard {
    std::string value;
    // Typed as void so that one record fits both views and controllers. It still shares ownership,
    // so a recorded sender stays alive as long as the record does.
    std::shared_ptr<void> from;
    std::string tag;
  };
  std::vector<Heard> fromViews, fromPages;
};

TEST_F(CategoriesTest, PassParamRisesToBoundControllersAndUpTheParentChain) {
  auto screen = makeUI<ListeningScreen>();
  auto bound = std::make_shared<UIView>();
  auto middle = std::make_shared<UIView>();
  auto cell = std::make_shared<UIView>();
  bound->addSubview(middle);
  middle->addSubview(cell);
  // Only the outermost view is bound. The value sent from the cell has to climb through middle,
  // which has no binding yet, to reach the screen.
  UIViewPassParam::setBindViewController(bound, screen);
  UIViewPassParam::passParam(cell, std::string("600570"), cell, "StockDetail");
  ASSERT_EQ(screen->fromViews.size(), 1u);
  EXPECT_EQ(screen->fromViews[0].value, "600570");
  EXPECT_EQ(screen->fromViews[0].from, cell) << "the originating view stays the cell";
  EXPECT_EQ(screen->fromViews[0].tag, "StockDetail");

  // A controller that is not bound hears nothing; a plain one ignores views.
  auto other = makeUI<ListeningScreen>();
  auto plain = makeUI<UIViewController>();
  // This binding sits nearer to the cell than the screen's, but its controller is no
  // PassParamReceiver. The climb must go on past it, which is why the screen's count rises to 2.
  UIViewPassParam::setBindViewController(middle, plain);
  UIViewPassParam::passParam(cell, std::string("x"), cell, "t");
  EXPECT_TRUE(other->fromViews.empty());
  EXPECT_EQ(screen->fromViews.size(), 2u);

  // A page without handling forwards to its parent; the nearest handler receives it.
  auto page = makeUI<UIViewController>();
  screen->addChildViewController(page);
  auto grandchild = makeUI<UIViewController>();
  page->addChildViewController(grandchild);
  // The value starts at the grandchild, passes page, which has no handler either, and stops at
  // screen. The recorded sender is still the grandchild and not the page that forwarded it.
  UIViewControllerPassParam::passParamFromViewController(*grandchild, std::string("s"), grandchild, "StockList-Gang");
  ASSERT_EQ(screen->fromPages.size(), 1u);
  EXPECT_EQ(screen->fromPages[0].from, grandchild);

  // The binding is weak.
  screen.reset();
  // The reset above must drop the last strong reference. If the binding or the child page owned
  // the screen, this lookup would still return it.
  EXPECT_EQ(UIViewPassParam::bindViewController(*bound), nullptr);
}

TEST_F(CategoriesTest, ShadowsAndBorders) {
  // One view takes all three calls in turn, so later calls act on a layer that is already styled.
  // The avatar border at the end must overwrite the 0.5 width and grey colour set before it.
  UIView card;
  UIViewShadow::addDefaultShadow(card);
  EXPECT_EQ(card.layer().shadowColor(), UIColor::blackColor());
  EXPECT_EQ(card.layer().shadowOffset(), CGSizeMake(0, 2));
  EXPECT_EQ(card.layer().shadowRadius(), 2);
  EXPECT_FLOAT_EQ(card.layer().shadowOpacity(), 0.2f);
  UIViewShadow::addDefaultBorderWithCorner(card);
  EXPECT_EQ(card.layer().cornerRadius(), 3);
  EXPECT_EQ(card.layer().borderWidth(), 0.5);
  EXPECT_EQ(card.layer().borderColor(), UIColor(216.0 / 255, 216.0 / 255, 216.0 / 255, 1));
  EXPECT_TRUE(card.layer().masksToBounds());
  UIViewShadow::addAvatarDefaultBorder(card, 20);
  EXPECT_EQ(card.layer().borderWidth(), 2);
  EXPECT_EQ(card.layer().borderColor(), UIColor(1, 1, 1, 0.5));
}

TEST_F(CategoriesTest, TextBadgesAreRoundOrPillsOnTheCorner) {
  auto icon = std::make_shared<UIView>(CGRectMake(10, 10, 40, 30));
  UIViewBadge::showBadge(icon, "8", 12, UIColor::redColor(), UIColor::whiteColor());
  auto badge = icon->viewWithTag(UIViewBadge::kBadgeTag);
  ASSERT_TRUE(badge);
  EXPECT_EQ(badge->frame().size.width, badge->frame().size.height) << "one digit: round";
  // The centre is in the icon's own coordinates: its top-right corner is (40, 0) for a width of
  // 40, whatever the icon's origin of (10, 10).
  EXPECT_EQ(badge->center(), CGPointMake(40, 0));
  EXPECT_EQ(badge->layer().cornerRadius(), badge->frame().size.height / 2);
  auto label = std::dynamic_pointer_cast<UILabel>(badge->subviews()[0]);
  EXPECT_EQ(label->frame(), CGRectInset(badge->bounds(), 1, 1));

  UIViewBadge::showBadge(icon, "99+", 12, UIColor::redColor(), UIColor::whiteColor());
  size_t badges = 0;
  // Each comparison adds 0 or 1, so the sum counts the views with the badge tag. It must stay 1
  // after the second showBadge, which replaces the "8" and does not stack on it.
  for (const auto& v : icon->subviews()) badges += v->tag() == UIViewBadge::kBadgeTag;
  EXPECT_EQ(badges, 1u);
  auto pill = icon->viewWithTag(UIViewBadge::kBadgeTag);
  EXPECT_GT(pill->frame().size.width, pill->frame().size.height);
  EXPECT_EQ(pill->layer().cornerRadius(), pill->frame().size.height / 2);
  // A negative amount shrinks the rectangle on every side: with -1 the origin moves in by 1 and
  // the size drops from 10 to 8.
  EXPECT_EQ(UIViewBadge::rect(CGRectMake(0, 0, 10, 10), -1), CGRectMake(1, 1, 8, 8));
}

TEST_F(CategoriesTest, DotBadgeIsReplacedAndCentredOnTheCorner) {
  auto icon = std::make_shared<UIView>(CGRectMake(0, 0, 40, 30));
  window()->addSubview(icon);
  UIViewBadge::showBadge(icon, CGSizeMake(8, 8), UIColor::redColor());
  UIViewBadge::showBadge(icon, CGSizeMake(10, 10), UIColor::blueColor());
  ASSERT_EQ(icon->subviews().size(), 1u);
  auto dot = icon->subviews()[0];
  // Layout is forced before the frame is read, so a position settled by layout is final. The
  // 10-point dot centred on the corner (40, 0) then starts at 40 - 5 = 35 and 0 - 5 = -5.
  icon->layoutIfNeeded();
  EXPECT_EQ(dot->frame(), CGRectMake(35, -5, 10, 10));
  EXPECT_EQ(dot->backgroundColor(), UIColor::blueColor());
  UIViewBadge::hideBadge(icon);
  EXPECT_TRUE(icon->subviews().empty());
}

// On a round, clipped avatar the dot's corner lies outside the picture: it is drawn there all the
// same, over the avatar's clip, and both kinds of badge stay the avatar's subviews.
TEST_F(CategoriesTest, BadgesOnARoundAvatarAreDrawnPastItsClip) {
  for (bool dot : {true, false}) {
    SCOPED_TRACE(dot ? "dot" : "text");
    auto row = std::make_shared<UIView>(CGRectMake(0, 0, 80, 60));
    row->setBackgroundColor(UIColor::whiteColor());
    auto avatar = std::make_shared<UIImageView>(CGRectMake(14, 12, 36, 36));
    avatar->setBackgroundColor(UIColor::grayColor());
    // Half of the 36-point side, which makes the avatar a circle and leaves its square corners
    // outside the clip.
    avatar->layer().setCornerRadius(18);
    avatar->setClipsToBounds(true);
    row->addSubview(avatar);
    window()->addSubview(row);
    if (dot) {
      UIViewBadge::showBadge(avatar, CGSizeMake(10, 10), UIColor::redColor());
    } else {
      UIViewBadge::showBadge(avatar, "8", 12, UIColor::redColor(), UIColor::whiteColor());
    }
    ASSERT_TRUE(avatar->viewWithTag(UIViewBadge::kBadgeTag));
    const CGImage image = UIViewRenderer::imageOfView(*row, 1);
    // Just above and right of the avatar's top-right corner, inside the badge.
    const UIColor past = image.pixelAt(14 + 36 + 2, 12 - 2);
    EXPECT_GT(past.red(), 0.9);
    EXPECT_LT(past.green(), 0.2) << "the badge, not the row behind it";
    // The avatar's own clip still rounds the avatar.
    EXPECT_GT(image.pixelAt(15, 13).green(), 0.9) << "the row shows at the avatar's cut corner";
    // The row is taken out so that the second round starts without the first round's views in the
    // window.
    row->removeFromSuperview();
  }
}

TEST_F(CategoriesTest, BlinkLeavesNothingBehind) {
  auto cell = std::make_shared<UIView>(CGRectMake(0, 0, 320, 44));
  cell->addSubview(std::make_shared<UILabel>(CGRectMake(0, 0, 100, 44)));
  window()->addSubview(cell);
  UIViewBlink::showBlink(cell, 2);
  ASSERT_EQ(cell->subviews().size(), 2u);
  // Index 0 is the back of the subview order, so the line is drawn under the label that was there
  // first.
  auto line = std::dynamic_pointer_cast<UIImageView>(cell->subviews()[0]);
  ASSERT_TRUE(line) << "behind the content";
  EXPECT_EQ(line->image()->name(), "orange_line");
  EXPECT_NEAR(line->alpha(), 0.6, 1e-6);
  // After the first phase the line is already invisible but still attached. It leaves the cell
  // only when the second phase has run too, bringing the subviews from 2 back to 1. The extra 0.01
  // steps past the boundary.
  advanceClock(UIViewBlink::kFadeIn + 0.01);
  EXPECT_DOUBLE_EQ(line->alpha(), 0);
  EXPECT_EQ(line->superview(), cell);
  advanceClock(UIViewBlink::kFadeOut);
  EXPECT_EQ(cell->subviews().size(), 1u);

  UIViewBlink::showBlink(cell, 3);
  EXPECT_EQ(cell->subviews().size(), 1u) << "only three lines exist";
}

TEST_F(CategoriesTest, LabelMeasures) {
  UIFont font = UIFont::systemFontOfSize(13);
  CGSize size = UILabelSize::sizeofString("涨跌幅 +1.23%", font);
  // A value equal to its own ceiling is a whole number, so this checks that both sides are rounded
  // up; rounding down could make a label too small for its text.
  EXPECT_EQ(size.width, std::ceil(size.width));
  EXPECT_EQ(size.height, std::ceil(size.height));
  EXPECT_GE(size.width, TextMeasurer::current().sizeOfText("涨跌幅 +1.23%", font).width);
  CGSize wrapped = UILabelSize::sizeofString("涨跌幅涨跌幅涨跌幅", font, 30);
  EXPECT_GT(wrapped.height, size.height);
  // The size passed here is padding added to the measured text, 4 to the width and 6 to the
  // height, and not a limit to wrap within.
  EXPECT_EQ(
      UILabelSize::sizeofString("a", font, CGSizeMake(4, 6)),
      CGSizeMake(UILabelSize::sizeofString("a", font).width + 4, UILabelSize::sizeofString("a", font).height + 6));

  UILabel label(CGRectMake(0, 0, 26, 20));
  label.setFont(font);
  label.setText("一二三四五六");
  auto lines = UILabelSize::textLines(label);
  // At 13 points two of these characters fill the 26-point width, so six of them need three lines.
  // Joining the lines must give back the text with nothing lost or repeated.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0] + lines[1] + lines[2], "一二三四五六");
}

// Both the image and its bitmap are dereferenced, so callers must pass an image that exists and
// has one.
UIColor pixel(const UIImagePtr& image, int x, int y) {
  return CGImage::fromBitmap(*image->bitmap(), image->scale()).pixelAt(x, y);
}

TEST_F(CategoriesTest, ImagesFromColoursAndGradients) {
  // Half a point high, as for a hairline, the image must still have a first row in the full
  // colour.
  auto line = UIImageCreate::imageFromColor(UIColor(216.0 / 255, 216.0 / 255, 216.0 / 255, 1), CGSizeMake(1, 0.5), 0);
  ASSERT_TRUE(line);
  EXPECT_EQ(pixel(line, 0, 0), UIColor(216.0 / 255, 216.0 / 255, 216.0 / 255, 1));

  // A radius of 10 on a 20-point square leaves a circle. The corner is about 14 points from the
  // centre, so it must be mostly transparent.
  auto rounded = UIImageCreate::imageFromColor(UIColor::redColor(), CGSizeMake(20, 20), 10);
  EXPECT_EQ(pixel(rounded, 10, 10), UIColor::redColor());
  EXPECT_LT(pixel(rounded, 0, 0).alpha(), 0.5) << "corner cut away";

  auto black = UIColor::blackColor();
  auto white = UIColor::whiteColor();
  auto across = UIImageCreate::imageWithGradientFromColor(black, white, CGSizeMake(100, 100), 0);
  auto down = UIImageCreate::imageWithGradientFromColor(black, white, CGSizeMake(100, 100), 1);
  auto diagonal = UIImageCreate::imageWithGradientFromColor(black, white, CGSizeMake(100, 100), 5);
  // The samples sit at opposite heights on purpose: (2, 90) is dark and (97, 2) light only if the
  // gradient runs left to right. One running downwards would give the reverse.
  EXPECT_LT(pixel(across, 2, 90).red(), 0.1);
  EXPECT_GT(pixel(across, 97, 2).red(), 0.9);
  EXPECT_LT(pixel(down, 90, 2).red(), 0.1);
  EXPECT_GT(pixel(down, 2, 97).red(), 0.9);
  EXPECT_LT(pixel(diagonal, 2, 2).red(), 0.1);
  // Along the diagonal the position is roughly (x + y) / 200, so (97, 2) gives 99 / 200, just
  // under one half.
  EXPECT_NEAR(pixel(diagonal, 97, 2).red(), 0.5, 0.05) << "the other corners meet half way";
  EXPECT_NEAR(pixel(diagonal, 2, 97).red(), 0.5, 0.05);
  EXPECT_GT(pixel(diagonal, 97, 97).red(), 0.9);

  auto blurred = UIImageCreate::addBlurEffect(across);
  ASSERT_TRUE(blurred);
  EXPECT_EQ(blurred->size(), across->size());
  EXPECT_GT(pixel(blurred, 2, 50).red(), pixel(across, 2, 50).red()) << "the white tint lightens the dark edge";
}

TEST_F(CategoriesTest, ImagesOfAResourceBundleStretch) {
  // mkdtemp writes the generated name over the six X characters, so this must be a writable array
  // and not a pointer to a literal.
  char pattern[] = "/tmp/bundle-image-XXXXXX";
  std::string folder = mkdtemp(pattern);
  ASSERT_TRUE(tavi::makeDirectories(folder + "/Chat.bundle"));
  ASSERT_TRUE(
      CGImage::imageWithColor(UIColor::blueColor(), CGSizeMake(10, 20)).writePNG(folder + "/Chat.bundle/bubble.png"));
  {
    // The inner block destroys this object before the folder its bundle reads from is removed.
    tavi::ScopedMainBundle bundle(std::make_unique<tavi::Bundle>(folder));
    auto bubble = UIImageCreate::imageNamed("bubble", "Chat.bundle");
    ASSERT_TRUE(bubble);
    EXPECT_EQ(bubble->size(), CGSizeMake(10, 20));
    // With a width of 10, the insets of 2 and 8 are 0.2 and 0.8 of it. Taking the top from the
    // height of 20 would give 4 instead.
    EXPECT_EQ(bubble->capInsets(), UIEdgeInsetsMake(2, 8, 2, 2)) << "all four taken from the width";
    EXPECT_EQ(bubble->resizingMode(), UIImageResizingMode::Stretch);
    EXPECT_EQ(UIImageCreate::imageNamed("missing", "Chat.bundle"), nullptr);
  }
  EXPECT_TRUE(tavi::removeItem(folder));
}

}  // namespace
