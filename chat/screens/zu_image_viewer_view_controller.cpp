/*
 * Shows the pictures of a chat as full-width pages that are swiped sideways, zoomed by a double
 * tap and acted on by a long press. The caller sets imageMessages and currentMessageId before the
 * screen appears; viewWillAppear then loads the pages and jumps to the tapped one. A cell deals
 * with its own picture and zoom, and passes a long press to the controller through onLongPress.
 * The controller searches the picture for a QR code on the picture queue, then returns to the main
 * thread to offer saving and, if a code was found, opening it. readingCode_ spans that trip and
 * lets one press through at a time.
 */
#include "chat/screens/zu_image_viewer_view_controller.h"

#include <algorithm>
#include <cctype>

#include "app/uiimage_create.h"
#include "app/uiviewcontroller_navbar.h"
#include "app/zu_base_web_view_controller.h"
#include "app/zu_core_data_im_manager.h"
#include "app/zu_hint_tool.h"
#include "app/zu_screen_routes.h"
#include "chat/messages/zc_media_contents.h"
#include "chat/messages/zc_message.h"
#include "friends/friends_routes.h"
#include "platform/foundation/files.h"
#include "platform/foundation/dispatch.h"
#include "platform/graphics/image.h"
#include "platform/graphics/picture_queue.h"
#include "platform/services/photo_album.h"
#include "platform/services/qr_code.h"
#include "platform/ui/alert.h"
#include "platform/ui/constraint.h"
#include "platform/ui/gesture.h"
#include "platform/ui/image_view.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

namespace {

// True for one or more decimal digits; an empty text is refused, as std::all_of alone would accept
// it. The cast matters because std::isdigit is undefined for negative values, which the bytes of
// non-ASCII text can be where char is signed.
bool isDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

}  // namespace

// ---- ZUImageViewerCollectionViewCell

void ZUImageViewerCollectionViewCell::didInit() {
  UICollectionViewCell::didInit();
  auto self = sharedAs<ZUImageViewerCollectionViewCell>();
  scrollView = tavi::makeUI<UIScrollView>(bounds());
  scrollView->setBackgroundColor(UIColor::blackColor());
  scrollView->setShowsHorizontalScrollIndicator(false);
  scrollView->setShowsVerticalScrollIndicator(false);
  // These two limits are also the two states of a double tap: doubleTapAt goes from the smallest
  // zoom to the largest and back.
  scrollView->setMinimumZoomScale(1.0);
  scrollView->setMaximumZoomScale(kMaximumZoom);
  // As the delegate, the cell names the view to be scaled and recentres it on zoom changes.
  scrollView->setDelegate(self);
  mainImageView = std::make_shared<UIImageView>(bounds());
  mainImageView->setContentMode(UIViewContentMode::ScaleAspectFit);
  // An image view ignores touches by default in UIKit, and the double tap below is attached to it.
  mainImageView->setUserInteractionEnabled(true);
  mainImageView->setMultipleTouchEnabled(true);
  auto doubleTap = std::make_shared<UITapGestureRecognizer>(
      tavi::bindAction(self, &ZUImageViewerCollectionViewCell::handleDoubleTap));
  doubleTap->setNumberOfTapsRequired(2);
  mainImageView->addGestureRecognizer(doubleTap);
  // The long press is on the cell and not on the picture view, so the black area around a zoomed
  // picture answers it too.
  addGestureRecognizer(std::make_shared<UILongPressGestureRecognizer>(
      tavi::bindAction(self, &ZUImageViewerCollectionViewCell::handleLongPress)));
  scrollView->addSubview(mainImageView);
  contentView()->addSubview(scrollView);
}

void ZUImageViewerCollectionViewCell::layoutSubviews() {
  UICollectionViewCell::layoutSubviews();
  // Only a changed page size resets the zoom. Without this check a layout pass while the picture
  // is zoomed would throw the person back to the whole picture.
  if (scrollView->frame() != contentView()->bounds()) {
    scrollView->setFrame(contentView()->bounds());
    // The zoom and the transform are undone before the frame is set, because a frame is not
    // meaningful on a view that is still scaled. The content then equals the page, so at zoom 1
    // there is nothing to scroll.
    scrollView->setZoomScale(1.0);
    mainImageView->setTransform(CGAffineTransformIdentity);
    mainImageView->setFrame(scrollView->bounds());
    scrollView->setContentSize(scrollView->bounds().size);
  }
}

void ZUImageViewerCollectionViewCell::displayCellWithImageMessage(const std::shared_ptr<ZCMessage>& message) {
  auto content = message ? std::dynamic_pointer_cast<ZCImageMessage>(message->content) : nullptr;
  // Cells are reused, so the previous picture and its zoom are cleared first, even when the
  // message is null or holds no image and nothing replaces them.
  scrollView->setZoomScale(1.0);
  mainImageView->setImage(nullptr);
  if (!content) return;
  const std::string url = content->imageUrl().value_or("");
  // A search with rfind from position 0 can match only at the start, so this tests for a prefix. A
  // sent picture whose address is on the web is loaded like a received one.
  const bool web = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
  if (message->messageDirection == MessageDirection_SEND && !web) {
    // A picture of ours is read from its file; one whose file is gone shows nothing.
    mainImageView->setImage(UIImage::imageWithContentsOfFile(url));
  } else {
    tavi::setImageWithURL(mainImageView, url, nullptr);
  }
}

std::shared_ptr<UIView> ZUImageViewerCollectionViewCell::viewForZoomingInScrollView(UIScrollView&) { return mainImageView; }

void ZUImageViewerCollectionViewCell::scrollViewDidZoom(UIScrollView& scroll) {
  // The picture stays centred on each axis where the page is larger than the zoomed picture.
  const CGSize content = scroll.contentSize();
  const CGSize area = scroll.bounds().size;
  // With content 300 wide on a page of 375 the centre is 150 + 37.5 = 187.5, the page's middle.
  // With content 1875 wide the second part is 0 and the centre is simply the content's, 937.5.
  mainImageView->setCenter(CGPointMake(content.width / 2 + std::max<CGFloat>(0, (area.width - content.width) / 2),
                                       content.height / 2 + std::max<CGFloat>(0, (area.height - content.height) / 2)));
}

void ZUImageViewerCollectionViewCell::doubleTapAt(CGPoint point) {
  // A zoom between the two limits, as a pinch leaves it, also counts as zoomed in and goes back to
  // the whole picture.
  if (scrollView->zoomScale() > scrollView->minimumZoomScale()) {
    scrollView->setZoomScale(scrollView->minimumZoomScale(), true);
    return;
  }
  const CGFloat zoom = scrollView->maximumZoomScale();
  // The zoom is set before contentSize is read, so that the size is the enlarged one. Read earlier
  // it would equal the page, and both offsets would be held at 0.
  scrollView->setZoomScale(zoom, true);
  const CGSize area = scrollView->bounds().size;
  const CGSize content = scrollView->contentSize();
  // The tapped point comes to the middle, never past the content's edges.
  const CGFloat x = std::clamp(point.x * zoom - area.width / 2, 0.0, std::max<CGFloat>(0, content.width - area.width));
  const CGFloat y = std::clamp(point.y * zoom - area.height / 2, 0.0, std::max<CGFloat>(0, content.height - area.height));
  scrollView->setContentOffset(CGPointMake(x, y), true);
}

void ZUImageViewerCollectionViewCell::handleDoubleTap(UIGestureRecognizer* recognizer) {
  if (!recognizer) return;
  // The point in the picture's own (unzoomed) coordinates.
  const CGPoint inScroll = recognizer->locationInView(scrollView.get());
  // A location in a scroll view includes how far it is scrolled, so dividing by the zoom is
  // enough: 500 at zoom 5 is the picture's point 100.
  const CGFloat zoom = scrollView->zoomScale();
  doubleTapAt(CGPointMake(inScroll.x / zoom, inScroll.y / zoom));
}

void ZUImageViewerCollectionViewCell::handleLongPress(UIGestureRecognizer* recognizer) {
  // One hold reports several states, from beginning to end. Acting on the first alone makes it one
  // request, made while the finger is still down.
  if (!recognizer || recognizer->state() != UIGestureRecognizerState::Began) return;
  if (onLongPress) onLongPress(*this);
}

// ---- ZUImageViewerViewController

void ZUImageViewerViewController::initViews() {
  // A tap on the picture does not go back, so the arrow must be seen: the other screens' dark arrow
  // is lost on this grey bar, and the light one the code scanner shows on the same bar is not.
  UIViewControllerNavBar::addLeftBarButtonItem(
      *this, UIImage::imageNamed("icon_back_item"),
      tavi::bindAction(sharedAs<ZUBaseViewController>(), &ZUBaseViewController::actionBack));
  view()->setBackgroundColor(UIColor::blackColor());
  const CGRect screen = UIScreen::mainScreen().bounds();
  auto layout = std::make_shared<UICollectionViewFlowLayout>();
  layout->scrollDirection = UICollectionViewScrollDirection::Horizontal;
  layout->itemSize = CGSizeMake(screen.size.width, screen.size.height - kHeightLess);
  // Paging moves by exactly the pager's width, so pages must follow each other without a gap, or
  // every further page would stand a little more out of place.
  layout->minimumLineSpacing = 0;
  layout->minimumInteritemSpacing = 0;
  // The vertical position is provisional; viewDidLayoutSubviews corrects it once the bar's height
  // is known.
  imageviewer = tavi::makeUI<UICollectionView>(
      CGRectMake(0, kTop, screen.size.width, screen.size.height - kHeightLess), layout);
  imageviewer->setPagingEnabled(true);
  imageviewer->setBackgroundColor(UIColor::blackColor());
  imageviewer->registerClass(kCellIdentifier, [](const std::string&) {
    return std::static_pointer_cast<UICollectionViewCell>(tavi::makeUI<ZUImageViewerCollectionViewCell>(CGRectZero));
  });
  auto self = sharedAs<ZUImageViewerViewController>();
  imageviewer->setDataSource(self);
  imageviewer->setDelegate(self);
  view()->addSubview(imageviewer);
}

// Gives the first message with the tapped id, passing over null entries, and 0 when none matches.
// An empty list also gives 0, so the caller has to rule that out before using the index.
size_t ZUImageViewerViewController::findIndexCurrentTapped() const {
  for (size_t i = 0; i < imageMessages.size(); ++i) {
    if (imageMessages[i] && imageMessages[i]->messageId == currentMessageId) return i;
  }
  return 0;
}

void ZUImageViewerViewController::setBarColor(const UIColor& color) {
  // The bar belongs to the navigation controller and is shared with its other screens, so a colour
  // set here stays until someone sets another. One pixel is enough, as the image is stretched over
  // the bar.
  if (auto navigation = navigationController()) {
    navigation->navigationBar()->setBackgroundImage(UIImageCreate::imageFromColor(color, CGSizeMake(1, 1), 0),
                                                    UIBarPosition::Any, UIBarMetrics::Default);
  }
}

void ZUImageViewerViewController::viewWillAppear(bool animated) {
  ZUBaseViewController::viewWillAppear(animated);
  // Set at each appearance, since leaving for a pushed page has turned the bar white.
  setBarColor(UIColor(74.0 / 255, 74.0 / 255, 74.0 / 255, 1));
  if (imageMessages.empty()) return;
  // The order matters: the pager needs its new pages laid out before it can scroll to one of them.
  imageviewer->reloadData();
  imageviewer->layoutIfNeeded();
  imageviewer->scrollToItemAtIndexPath(NSIndexPath::indexPathForItem(static_cast<long>(findIndexCurrentTapped()), 0),
                                       UICollectionViewScrollPositionCenteredHorizontally, false);
}

void ZUImageViewerViewController::viewDidLayoutSubviews() {
  ZUBaseViewController::viewDidLayoutSubviews();
  // The pages stand 20 points below the bar, as on the phone, whose opaque bar the screen starts
  // under: here the screen starts at the top, under the bar, which would hide a tall picture's top.
  if (!imageviewer) return;
  const CGFloat top = tavi::topLayoutGuide(sharedAs<UIViewController>())->length() + kTop;
  CGRect frame = imageviewer->frame();
  // Setting the frame can cause another layout pass, so it is left alone once it is right. With a
  // guide of 64 points and kTop of 20 the pages start at 84.
  if (frame.origin.y == top) return;
  frame.origin.y = top;
  imageviewer->setFrame(frame);
}

void ZUImageViewerViewController::viewWillDisappear(bool animated) {
  ZUBaseViewController::viewWillDisappear(animated);
  setBarColor(UIColor::whiteColor());
}

std::optional<CGSize> ZUImageViewerViewController::sizeForItemAtIndexPath(UICollectionView& collection, const NSIndexPath&) {
  // The pager's present size is used, so a page still fills it if it has changed since initViews.
  return collection.bounds().size;
}

UICollectionViewCellPtr ZUImageViewerViewController::cellForItemAtIndexPath(UICollectionView& collection,
                                                                           const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<ZUImageViewerCollectionViewCell>(
      collection.dequeueReusableCellWithReuseIdentifier(kCellIdentifier, indexPath));
  if (!cell) return nullptr;
  // A new cell is made with an empty frame. Giving it the page's size and laying it out here sizes
  // its picture view before a picture is put in.
  cell->setFrame(CGRectMake(0, 0, collection.bounds().size.width, collection.bounds().size.height));
  cell->layoutIfNeeded();
  // The viewer holds the pager, the pager its cells and a cell this block, so a strong pointer
  // back to the viewer would keep them all alive for good.
  std::weak_ptr<ZUImageViewerViewController> weak = sharedAs<ZUImageViewerViewController>();
  cell->onLongPress = [weak](ZUImageViewerCollectionViewCell& page) {
    if (auto self = weak.lock()) self->longPressAction(page);
  };
  cell->displayCellWithImageMessage(imageMessages.at(static_cast<size_t>(indexPath.item())));
  return cell;
}

// Runs on the picture queue without a viewer at hand, so it must work from the image alone.
std::optional<std::string> ZUImageViewerViewController::QRCodeStringInImage(const CGImage& image) {
  return tavi::qrCodeTextInImage(image);
}

void ZUImageViewerViewController::longPressAction(ZUImageViewerCollectionViewCell& cell) {
  // One press at a time: the sheet of the press whose picture is being read is the one that shows.
  if (readingCode_) return;
  // The cell is read here, on the main thread, and the queued work gets just the bitmap and its
  // scale.
  const auto image = cell.mainImageView->image();
  auto bitmap = image ? image->bitmap() : nullptr;
  // A chat picture takes tens of milliseconds to search for a code: done on the picture queue, the
  // sheet showing once it is known whether to offer the reading.
  readingCode_ = true;
  // A weak pointer lets the viewer be closed during the search. It is locked only back on the main
  // thread, so the viewer can't be destroyed on the picture queue.
  std::weak_ptr<ZUImageViewerViewController> weak = sharedAs<ZUImageViewerViewController>();
  tavi::pictureQueue().async([weak, bitmap, scale = image ? image->scale() : 1] {
    std::optional<CGImage> picture;
    std::optional<std::string> code;
    // Without a bitmap the work still reports back with both values empty, because
    // showLongPressSheet is what clears readingCode_; skipping it would block later presses.
    if (bitmap) {
      picture = CGImage::fromBitmap(*bitmap, scale);
      code = QRCodeStringInImage(*picture);
    }
    tavi::dispatchMain([weak, picture = std::move(picture), code = std::move(code)] {
      if (auto self = weak.lock()) self->showLongPressSheet(picture, code);
    });
  });
}

void ZUImageViewerViewController::showLongPressSheet(const std::optional<CGImage>& picture,
                                                     const std::optional<std::string>& code) {
  // Cleared before the check below can return, so a viewer that is covered now still answers a
  // press later.
  readingCode_ = false;
  // Closed while its picture was read: the sheet belongs to a screen no longer there.
  auto navigation = navigationController();
  // isViewLoaded is asked before view(), since in UIKit asking for the view would load it.
  if (!navigation || navigation->topViewController().get() != this || !isViewLoaded() || !view()->window()) return;
  auto sheet = UIAlertController::alertControllerWithTitle(std::nullopt, std::nullopt, UIAlertControllerStyle::ActionSheet);
  sheet->addAction(UIAlertAction::actionWithTitle(kSave, UIAlertActionStyle::Default, [picture](UIAlertAction&) {
    auto saved = [](std::optional<std::string> error) {
      ZUHintTool::tool().showTextHUD(error ? kSaveFailed : kSaved, 1.5f);
    };
    if (!picture) {
      // The text is not shown; any error at all selects the failure hint.
      saved(std::string("no picture"));
      return;
    }
    tavi::PhotoAlbum::saveImage(*picture, saved);
  }));
  if (code) {
    std::weak_ptr<ZUImageViewerViewController> weak = sharedAs<ZUImageViewerViewController>();
    // The code's text is copied into the action, which runs after this function and its arguments
    // are gone.
    sheet->addAction(UIAlertAction::actionWithTitle(kReadCode, UIAlertActionStyle::Default, [weak, text = *code](UIAlertAction&) {
      if (auto self = weak.lock()) self->openQRCodeText(text);
    }));
  }
  sheet->addAction(UIAlertAction::actionWithTitle(kCancel, UIAlertActionStyle::Cancel, nullptr));
  presentViewController(sheet, true);
}

void ZUImageViewerViewController::openQRCodeText(const std::string& text) {
  auto navigation = navigationController();
  if (text.rfind("TaVi", 0) == 0) {
    // "TaVi", one separator, then the user's id: only a numeric id opens a user's page.
    const std::string userId = text.size() > 5 ? text.substr(5) : "";
    // Eighteen digits fit a long long, whose largest value has nineteen, so std::stoll can't
    // overflow here. For example, TaVi:10087 leaves 10087, which passes.
    if (isDigits(userId) && userId.size() <= 18 && navigation) {
      const long long id = std::stoll(userId);
      std::shared_ptr<UIViewController> page;
      // A friend gets the user's page; anyone else gets the page for strangers, which can add
      // them.
      if (ZUCoreDataIMManager::manager().findFriendByID(userId)) {
        page = ZUScreenWithClass<ZUUserPageScreen>(kZUMyTradeDynamicClass, [id](ZUUserPageScreen& screen) {
          screen.setUserId(id);
          screen.setFrom(1);
        });
      } else {
        page = ZUScreenWithClass<ZUStrangerPageScreen>(kZUStrangerDynamicClass,
                                                       [id](ZUStrangerPageScreen& screen) { screen.setUserId(id); });
      }
      // If no page could be made for the class, the code falls through to the alert instead of
      // pushing nothing.
      if (page) {
        page->setHidesBottomBarWhenPushed(true);
        navigation->pushViewController(page, true);
        return;
      }
    }
  } else if (text.rfind("http", 0) == 0 && navigation) {
    auto web = tavi::makeUI<ZUBaseWebViewController>();
    web->urlString = text;
    navigation->pushViewController(web, true);
    return;
  }
  // Reached by whatever opened no page: a TaVi code with an unusable id, an unknown kind of text,
  // or a viewer without a navigation controller. The person sees at least what the code says.
  showAlertWithMessage(text);
}
