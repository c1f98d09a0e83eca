// What the order books with queues share: their tagged labels, the colour and texts of a price
// level, and the texts of first-level queue entries and order counts. Main thread, like the views.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/label.h"
#include "quotekit/model/realtime.h"

class VTRealtimeViewModel;

namespace dn_order_book {

// A label added to `parent` at once, with the tag and alignment, the 14-point system font, shrinking
// its text to fit.
std::shared_ptr<UILabel> generateLabel(UIView& parent, long tag, NSTextAlignment alignment, std::string text = "");

// Level names "一" … "十" after the side's word ("卖一", "买十").
std::string levelName(const char* side, size_t level);

// Writes levels 0 … count - 1 into the labels tagged priceTag + i and volumeTag + i under `root`.
// A level the list has shows its price (or "--" for a price of 0) and its volume in lots, coloured
// against the previous close (the stable colour at it, or without one, or for a price of 0). A level
// beyond a shorter list shows "--" twice in the stable colour, never an older level's texts.
// `volumeChanged` runs before a volume label takes a text that differs from the one it shows.
void fillLevels(UIView& root, const std::vector<VTPriceVolumeItem>& levels, size_t count, long priceTag, long volumeTag,
                const VTRealtimeViewModel& model, const std::function<void(UILabel& volume)>& volumeChanged = {});

// One queued order in lots of the snapshot's lot size.
std::string queueEntryText(int64_t shares, int32_t hand);
// "%llu笔".
std::string orderCountText(uint64_t orders);
// "%.1f手/笔" of the whole shares per order in lots; a lot size of 0 counts as 1, as lot counts do.
std::string averageOrderText(uint64_t volume, uint64_t orders, int32_t hand);

}  // namespace dn_order_book
