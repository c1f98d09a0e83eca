// ZUImageViewerViewController: the pictures of one conversation, a page each, starting at the tapped
// one (the first page when it is not among them). The opener gives imageMessages (oldest first, the
// chat manager's imageMessageWithConversation) and currentMessageId, then pushes it.
//
//   - The pager lies at y 20 with the screen's width and the screen's height less 168; it pages by
//     whole pages. Each time the viewer appears it returns to the tapped message's page, and the
//     navigation bar turns grey 74 (white again when it leaves).
//   - A page shows a sent picture from its file (a web address, through the image cache), a received
//     one through the image cache; it zooms from 1 to 5, keeping the picture centred; a double tap
//     zooms in fully on the tapped point (never past the content's edges) or back out, over 0.3 s.
//   - A long press offers "保存图片" (the photo album; "保存成功" or "保存失败" for 1.5 s), "识别二维码"
//     when the picture holds a QR code, and "取消": the picture is searched for a code on the
//     picture queue, and the sheet shows once that is done, unless the viewer has gone meanwhile.
//     Presses while a picture is being searched are the same press. A code of the application ("TaVi", a separator,
//     then the user's numeric id) opens the friend's trade-dynamics page, or the stranger page of
//     anyone else (a user stored only for a conversation too); a code of "http…" opens the web screen; any other text, a "TaVi" code without a
//     numeric id included, is shown in an alert.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/zu_base_view_controller.h"
#include "chat/screens/chat_routes.h"
#include "platform/ui/collection_view.h"

class CGImage;
class ZCMessage;
class UIImageView;
class UIImage;

class ZUImageViewerCollectionViewCell : public UICollectionViewCell, public UIScrollViewDelegate {
 public:
  static constexpr CGFloat kMaximumZoom = 5;
  using UICollectionViewCell::UICollectionViewCell;
  void didInit() override;

  void displayCellWithImageMessage(const std::shared_ptr<ZCMessage>& message);
  // The double tap at `point` of the picture view.
  void doubleTapAt(CGPoint point);
  // Called by the long press.
  std::function<void(ZUImageViewerCollectionViewCell&)> onLongPress;

  std::shared_ptr<UIScrollView> scrollView;
  std::shared_ptr<UIImageView> mainImageView;

  std::shared_ptr<UIView> viewForZoomingInScrollView(UIScrollView&) override;
  void scrollViewDidZoom(UIScrollView&) override;
  void layoutSubviews() override;

 private:
  void handleDoubleTap(UIGestureRecognizer* recognizer);
  void handleLongPress(UIGestureRecognizer* recognizer);
};

class ZUImageViewerViewController : public ZUBaseViewController,
                                    public UICollectionViewDataSource,
                                    public UICollectionViewDelegate {
 public:
  static constexpr const char* kCellIdentifier = "image cell";
  static constexpr CGFloat kTop = 20;
  static constexpr CGFloat kHeightLess = 168;
  static constexpr const char* kSave = "保存图片";
  static constexpr const char* kReadCode = "识别二维码";
  static constexpr const char* kCancel = "取消";
  static constexpr const char* kSaved = "保存成功";
  static constexpr const char* kSaveFailed = "保存失败";

  using ZUBaseViewController::ZUBaseViewController;

  std::vector<std::shared_ptr<ZCMessage>> imageMessages;
  int64_t currentMessageId = 0;
  std::shared_ptr<UICollectionView> imageviewer;

  // The index of the tapped message; 0 when it is not among the messages.
  size_t findIndexCurrentTapped() const;
  [[nodiscard]] static std::optional<std::string> QRCodeStringInImage(const CGImage& image);
  // What a long press on a page offers, then does with the choice; the offer comes on a later turn.
  void longPressAction(ZUImageViewerCollectionViewCell& cell);
  // What a QR code's text opens.
  void openQRCodeText(const std::string& text);

  void initViews() override;
  void viewWillAppear(bool animated) override;
  void viewDidLayoutSubviews() override;
  void viewWillDisappear(bool animated) override;

  long numberOfItemsInSection(UICollectionView&, long) override { return static_cast<long>(imageMessages.size()); }
  UICollectionViewCellPtr cellForItemAtIndexPath(UICollectionView&, const NSIndexPath&) override;
  std::optional<CGSize> sizeForItemAtIndexPath(UICollectionView&, const NSIndexPath&) override;
  std::optional<CGFloat> minimumLineSpacingForSectionAtIndex(UICollectionView&, long) override { return 0; }
  std::optional<CGFloat> minimumInteritemSpacingForSectionAtIndex(UICollectionView&, long) override { return 0; }

 private:
  void setBarColor(const UIColor& color);
  void showLongPressSheet(const std::optional<CGImage>& picture, const std::optional<std::string>& code);
  // A long press's picture is being searched for a code.
  bool readingCode_ = false;
};
