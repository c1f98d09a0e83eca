// The chat messages the news and inquiry screens send, through the chat manager: an information
// message to each chosen friend, an inquiry to each asked friend. Tests hear them here instead of a
// chat server. Main thread only.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

struct ZUDiscoverChatSend {
  std::string objectName;            // "ZU:informationMessage" or "ZU:inquireMessage"
  std::vector<std::string> targets;  // user ids, in order
  nlohmann::ordered_json data;       // the information dictionary, or the inquiry's fields
};

void ZUDiscoverSendInformation(const std::vector<std::string>& userIds, const nlohmann::ordered_json& info);
// (title, trackId, stockName, stockCode, stockType, question, and the sender's id, name and portrait)
void ZUDiscoverSendInquiry(const std::vector<std::string>& userIds, const nlohmann::ordered_json& inquiry);

void ZUDiscoverSetChatSinkForTesting(std::function<void(const ZUDiscoverChatSend&)> sink);
