/*
 * Turns the refresh states into pictures for the pull-to-refresh header and the load-more footer.
 * State changes arrive through setState, which drops repeats, lets the base class act and then
 * adjusts the images or the spinner. The header keeps an arrow and a frame animation on the same
 * centre and shows one or the other. The footer also counts its table's rows, when it joins a view
 * and whenever the content size changes, to decide whether it is hidden.
 */
#include "app/zu_custom_refresh.h"

#include <numbers>

#include "platform/foundation/text.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/simple_controls.h"
#include "platform/ui/table_view.h"
#include "platform/ui/window.h"

using tavi::RefreshState;

namespace {

// Centred in `container`, at the size of its image.
void centreAtImageSize(UIImageView& view, const UIView& container) {
  // A view without an image shrinks to zero size.
  const CGSize size = view.image() ? view.image()->size() : CGSizeZero;
  const CGRect bounds = container.bounds();
  // Bounds and centre stay meaningful while the arrow is rotated; a view's frame does not once its
  // transform is no longer the identity.
  view.setBounds(CGRectMake(0, 0, size.width, size.height));
  view.setCenter(CGPointMake(bounds.size.width / 2, bounds.size.height / 2));
}

}  // namespace

std::shared_ptr<UIImageView> ZUCustomRefreshHeader::arrowImageView() {
  if (!arrow_) {
    arrow_ = tavi::makeUI<UIImageView>(UIImage::imageNamed("icon_refresh_arrow"));
    addSubview(arrow_);
  }
  return arrow_;
}

std::shared_ptr<UIImageView> ZUCustomRefreshHeader::waittingImageView() {
  if (!waiting_) {
    waiting_ = tavi::makeUI<UIImageView>(UIImage::imageNamed("00000"));
    std::vector<std::shared_ptr<UIImage>> frames;
    frames.reserve(kWaitingFrames);
    for (int i = 0; i < kWaitingFrames; ++i) {
      // The names run from "00000" to "00021". A picture that cannot be found is left out, so the
      // animation just has fewer frames.
      if (auto frame = UIImage::imageNamed(tavi::format("%05d", i))) frames.push_back(std::move(frame));
    }
    waiting_->setAnimationImages(std::move(frames));
    // Invisible through alpha, not the hidden flag, so that the end of a refresh can fade it out.
    waiting_->setAlpha(0);
    addSubview(waiting_);
  }
  return waiting_;
}

void ZUCustomRefreshHeader::placeSubviews() {
  tavi::RefreshHeader::placeSubviews();
  centreAtImageSize(*arrowImageView(), *this);
  centreAtImageSize(*waittingImageView(), *this);
}

void ZUCustomRefreshHeader::setState(RefreshState state) {
  // Read before the base class stores the new state; the Idle case needs to know where it came
  // from.
  const RefreshState old = this->state();
  if (state == old) return;
  tavi::RefreshHeader::setState(state);
  // The accessors make the images on demand, so a state may be set before the first layout.
  auto arrow = arrowImageView();
  auto waiting = waittingImageView();
  switch (state) {
    case RefreshState::Refreshing:
      arrow->setHidden(true);
      waiting->setAlpha(1);
      waiting->startAnimating();
      break;
    case RefreshState::Pulling:
      UIView::animateWithDuration(kTurnDuration, [arrow] {
        // Just short of half a turn. At exactly half a turn both directions are equally long; the
        // tiny offset settles which way the arrow goes, and it comes back the same way.
        arrow->setTransform(CGAffineTransformMakeRotation(0.000001 - std::numbers::pi));
      });
      break;
    case RefreshState::Idle:
      if (old == RefreshState::Refreshing) {
        // The arrow is still hidden here, so it is set upright without animation and reappears
        // only once the fade is over.
        arrow->setTransform(CGAffineTransformIdentity);
        // The completion runs after the fade, when the header may be gone; a weak pointer neither
        // keeps it alive nor dangles.
        std::weak_ptr<ZUCustomRefreshHeader> weak = sharedAs<ZUCustomRefreshHeader>();
        UIView::animateWithDuration(
            kFadeDuration, [waiting] { waiting->setAlpha(0); },
            [weak](bool) {
              auto self = weak.lock();
              // A refresh that started during the fade keeps its animation.
              if (!self || self->state() != RefreshState::Idle) return;
              // The members can be used directly, as setState made both images before starting the
              // fade.
              self->arrow_->setHidden(false);
              self->waiting_->stopAnimating();
              self->waiting_->setAlpha(0);
            });
      } else {
        arrow->setHidden(false);
        UIView::animateWithDuration(kTurnDuration, [arrow] { arrow->setTransform(CGAffineTransformIdentity); });
      }
      break;
    default:
      break;
  }
}

void ZUCustomPushRefreshFooter::prepare() {
  tavi::RefreshAutoFooter::prepare();
  CGRect frame = this->frame();
  frame.size.height = kHeight;
  setFrame(frame);
  auto loading = tavi::makeUI<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::Gray);
  addSubview(loading);
  // Held weakly, since the footer's view tree owns the spinner; each use therefore locks it first.
  loading_ = loading;
}

void ZUCustomPushRefreshFooter::placeSubviews() {
  tavi::RefreshAutoFooter::placeSubviews();
  if (auto loading = loading_.lock()) {
    // Across, the centre comes from the screen, and down, from the footer: a screen 375 wide and a
    // footer 50 high give (187.5, 25).
    loading->setCenter(CGPointMake(UIScreen::mainScreen().bounds().size.width / 2, bounds().size.height / 2));
  }
}

void ZUCustomPushRefreshFooter::setState(RefreshState state) {
  if (state == this->state()) return;
  // Refused before the base class hears of it, so a hidden footer keeps its state and starts no
  // load. Other states pass even while it is hidden.
  if (state == RefreshState::Refreshing && isHidden()) return;
  tavi::RefreshAutoFooter::setState(state);
  auto loading = loading_.lock();
  if (!loading) return;
  // States named in neither branch, such as WillRefresh and Pulling, leave the spinner as it was.
  if (state == RefreshState::Refreshing) {
    loading->startAnimating();
  } else if (state == RefreshState::Idle || state == RefreshState::NoMoreData) {
    loading->stopAnimating();
  }
}

void ZUCustomPushRefreshFooter::setAutomaticallyHidden(bool on) {
  automaticallyHidden_ = on;
  hideWhenEmpty();
}

// The switch may be set before the footer is in a list, when there is no table to ask, so the
// question is put again here.
void ZUCustomPushRefreshFooter::didMoveToSuperview() {
  tavi::RefreshAutoFooter::didMoveToSuperview();
  hideWhenEmpty();
}

void ZUCustomPushRefreshFooter::scrollViewContentSizeDidChange(UIScrollView& scrollView) {
  tavi::RefreshAutoFooter::scrollViewContentSizeDidChange(scrollView);
  // A reload shows in the content size: the rows may have come or gone.
  hideWhenEmpty();
}

void ZUCustomPushRefreshFooter::hideWhenEmpty() {
  if (!automaticallyHidden_) return;
  auto table = std::dynamic_pointer_cast<UITableView>(scrollView());
  if (!table) return;
  long rows = 0;
  for (long section = 0, sections = table->numberOfSections(); section < sections; ++section) {
    // Summed over the sections, so a single row in any of them keeps the footer shown.
    rows += table->numberOfRowsInSection(section);
  }
  setHidden(rows == 0);
}
