// The usage events of the news and inquiry screens ("subscriber", "reading", "asking", "asked"),
// sent for the signed-in user with duration 200 through the usage log kit. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

void ZUDiscoverSendEvent(std::string_view eventId);

// Tests hear the events here instead of the kit; an empty sink gives them back to the kit.
using ZUDiscoverEventSink = std::function<void(const std::string& eventId, int64_t duration,
                                               const nlohmann::ordered_json& other)>;
void ZUDiscoverSetEventSinkForTesting(ZUDiscoverEventSink sink);
