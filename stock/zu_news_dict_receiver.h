// What a news screen opened by class name takes: the open API's news item dictionary.
#pragma once

#include <nlohmann/json_fwd.hpp>

class ZUNewsDictReceiver {
 public:
  virtual ~ZUNewsDictReceiver() = default;
  virtual void setNewsDict(const nlohmann::ordered_json& newsDict) = 0;
};
