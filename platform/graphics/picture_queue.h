// The queue where a picture picked or taken is decoded, scaled and encoded: a phone's photo takes a
// few hundred milliseconds there, which froze the window when done on the main thread. One picture
// at a time, so two big photos never hold their pixels together. Results reach screens through the
// main queue. Tests may hold the queue to see a screen while its picture is on the way.
#pragma once

#include "platform/foundation/dispatch.h"

namespace tavi {

SerialQueue& pictureQueue();

}  // namespace tavi
