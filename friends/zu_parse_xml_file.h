// ZUParseXMLFile: the region list of the region picker, read from the resource "LocList.xml".
//
// The file's "CountryRegion" elements are the countries, the "State" elements inside a country its
// provinces, the "City" elements inside a province its cities; anything else (other elements,
// character data) is skipped. Each becomes a dictionary of all its attributes (the screens read
// "Name"), a country's with "provinces" and a province's with "citys": the arrays of the next level
// in file order.
//
// What callers may rely on:
//  - Parsing is synchronous: the block has run (or will not run) when the call returns.
//  - A missing or broken file is logged and the block is not called; nothing else is reported.
//  - The file is read with no network and no entity expansion: a document type declaration makes
//    the file broken.
// Main thread, or any one thread at a time.
#pragma once

#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

class ZUParseXMLFile {
 public:
  static constexpr const char* kResourceName = "LocList";
  static constexpr const char* kResourceType = "xml";

  // The countries of the main bundle's "LocList.xml" to `block`, in file order.
  void startAnalysisWith(const std::function<void(const nlohmann::ordered_json& countries)>& block);

  // The countries of a document; nothing when it is not a well-formed region list.
  [[nodiscard]] static std::optional<nlohmann::ordered_json> parse(std::string_view document);
};
