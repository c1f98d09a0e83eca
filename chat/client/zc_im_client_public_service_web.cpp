// The public-service web page screen, as the client hands it out.
#include "chat/client/zc_im_client.h"
#include "chat/client/zc_public_service_web_view_controller.h"
#include "chat/messages/zc_public_service_messages.h"

// Builds the web page screen from a URL alone, or from a URL plus a public service whose name is
// first looked up synchronously through getPublicServiceProfile.
std::shared_ptr<ZCPublicServiceWebViewController> ZCIMClient::getPublicServiceWebViewController(const std::string& url) {
  return ZCPublicServiceWebViewController::initWithURLString(url);
}

std::shared_ptr<ZCPublicServiceWebViewController> ZCIMClient::getPublicServiceWebViewController(
    const std::string& url, uint64_t type, const std::string& publicServiceId) {
  std::string name;
  // The name stays empty when no profile is found or it has no name; the screen is still created.
  if (auto profile = getPublicServiceProfile(type, publicServiceId)) name = profile->name.value_or("");
  return ZCPublicServiceWebViewController::initWithURLString(url, type, publicServiceId, name);
}
