// Small pieces the market screens share: colours, the regular face, and how a list prints a
// snapshot's price and change rate.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/ui/color.h"
#include "platform/ui/drawing_context.h"
#include "platform/ui/font.h"
#include "platform/ui/geometry.h"

class UILabel;
class UIScrollView;
class UIView;
class UIViewController;
class VTRealtime;
class VTStock;
namespace tavi {
class Timer;
}

namespace market {

// A page's repeating refresh: start calls it at once and then every `interval` seconds on the main
// run loop; starting again replaces the running timer, so one runs however often a page shows. It
// ends on stop, when it is destroyed, and by itself once its owner is gone.
class RepeatingRefresh {
 public:
  RepeatingRefresh() = default;
  RepeatingRefresh(const RepeatingRefresh&) = delete;
  RepeatingRefresh& operator=(const RepeatingRefresh&) = delete;
  ~RepeatingRefresh() { stop(); }

  template <class Owner>
  void start(const std::shared_ptr<Owner>& owner, double interval, void (Owner::*refresh)()) {
    start(interval, [weak = std::weak_ptr<Owner>(owner), refresh] {
      auto self = weak.lock();
      if (self) ((*self).*refresh)();
      return self != nullptr;
    });
  }
  void stop();
  [[nodiscard]] bool isRunning() const { return timer_ != nullptr; }

 private:
  // `refresh` answers false once there is nothing left to refresh.
  void start(double interval, std::function<bool()> refresh);
  std::shared_ptr<tavi::Timer> timer_;
};

[[nodiscard]] UIColor rgb(double r, double g, double b);
[[nodiscard]] UIFont regularFont(CGFloat size);
[[nodiscard]] std::shared_ptr<UILabel> makeLabel(CGRect frame, CGFloat size, UIColor color, NSTextAlignment alignment);

// The usual four labels of a quote row inside `content` (`width` wide, `height` high): name and code
// at the left, price and change rate at the right (they keep to the right edge when it moves).
struct QuoteRowLabels {
  std::shared_ptr<UILabel> name, code, price, change;
};
[[nodiscard]] QuoteRowLabels addQuoteRowLabels(UIView& content, CGFloat width, CGFloat height);
// The four labels of a quote row while they all exist, with the snapshot's name and code written;
// nothing when a label is gone or there is no snapshot.
[[nodiscard]] std::optional<QuoteRowLabels> quoteRowWithNameAndCode(const std::weak_ptr<UILabel>& name,
                                                      const std::weak_ptr<UILabel>& code,
                                                      const std::weak_ptr<UILabel>& price,
                                                      const std::weak_ptr<UILabel>& change, const VTRealtime* realtime);
// A 30-point head over such rows with the three captions.
[[nodiscard]] std::shared_ptr<UIView> makeQuoteListHead(const std::shared_ptr<UIView>& head, CGFloat width,
                                          const char* nameCaption = "名称代码");

// "%.2f" for Shanghai/Shenzhen code types, "%.3f" otherwise.
[[nodiscard]] std::string priceText(const VTRealtime& realtime);
// "%.2f%%" of the change rate times 100, the product in single precision.
[[nodiscard]] std::string changeRateText(const VTRealtime& realtime);

// A stock of a code and code type, as the quote requests want it.
[[nodiscard]] std::shared_ptr<VTStock> stockOf(const std::string& code, const std::string& codeType);
// Two rows name the same stock when code and code type agree (the type ignoring case).
[[nodiscard]] bool sameStock(const VTStock& a, const VTStock& b);

// Appends the rows of `page` whose stock is not listed yet: a ranking that moves between two page
// requests would otherwise show a stock twice.
void appendUnlisted(std::vector<std::shared_ptr<VTRealtime>>& rows,
                    const std::vector<std::shared_ptr<VTRealtime>>& page);
// The whole number under `key` of a ranking entry passed between screens; 0 when the key is
// missing or holds another type (its texts are read with tavi::stringValue).
[[nodiscard]] long entryInteger(const nlohmann::ordered_json& entry, const char* key);
// The text split at every "," (empty pieces kept out).
[[nodiscard]] std::vector<std::string> splitCodes(const std::string& text);

// A page's vertical scroller filling `host`, with its `content` at the top as wide as the scroller
// and `height` high; the scroller's content size is that height.
void pinScrollContent(const std::shared_ptr<UIView>& host, const std::shared_ptr<UIScrollView>& scroll,
                      const std::shared_ptr<UIView>& content, CGFloat height);
// Keeps the list `card` of `screen` under its navigation bar, 10 points in from every edge.
void pinCardUnderNavigationBar(UIViewController& screen, const std::shared_ptr<UIView>& card);

// Pushes `screen` animated on the navigation stack of `from`. Without a stack or a screen (a class
// nobody registered) nothing is pushed and a warning says so: the tap then does nothing.
void push(UIViewController& from, const std::shared_ptr<UIViewController>& screen, bool hidesBottomBar);
// A new detail screen of the stock, made through the stock subsystem's route (the market does not
// link it); nullptr when no detail screen is registered.
[[nodiscard]] std::shared_ptr<UIViewController> stockDetailScreen(const std::shared_ptr<VTStock>& stock,
                                                                  bool isFromSearch);
// A new detail screen of the stock pushed from `from`.
void pushStockDetail(UIViewController& from, const std::shared_ptr<VTStock>& stock, bool hidesBottomBar,
                     bool isFromSearch = false);

}  // namespace market
