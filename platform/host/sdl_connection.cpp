// The display connection's descriptor, apart from the rest of the window code: the system window
// header brings in X11's macros (None, Status, Bool), which clash with the toolkit's names.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include "platform/host/host_internal.h"

namespace tavi::host_detail {

int displayConnectionFd(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info)) return -1;
#if defined(SDL_VIDEO_DRIVER_X11)
  if (info.subsystem == SDL_SYSWM_X11) return ConnectionNumber(info.info.x11.display);
#endif
  return -1;
}

}  // namespace tavi::host_detail
