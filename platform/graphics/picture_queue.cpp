/*
 * Creates the shared serial queue on first call and never deletes it.
 */
#include "platform/graphics/picture_queue.h"

namespace tavi {

SerialQueue& pictureQueue() {
  static SerialQueue* queue = new SerialQueue("pictures");
  return *queue;
}

}  // namespace tavi
