#include "friends/zu_parse_xml_file.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <climits>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "platform/foundation/bundle.h"
#include "platform/foundation/files.h"
#include "platform/foundation/log.h"
#include "platform/foundation/xml_errors.h"

using Json = nlohmann::ordered_json;

namespace {

namespace zu_parse_xml_file {
constexpr const char* kLogTag = "Region";
}  // namespace zu_parse_xml_file

std::string text(const xmlChar* chars) { return chars ? reinterpret_cast<const char*>(chars) : ""; }

// Without entity substitution the parser hands every "&" that came from a reference ("&amp;",
// "&#38;") on as the text "&#38;"; a literal "&" cannot stand in a well-formed value, so each such
// text is exactly one "&".
std::string attributeValue(const xmlChar* chars) {
  std::string value = text(chars);
  static constexpr std::string_view kEscaped = "&#38;";
  for (size_t at = value.find(kEscaped); at != std::string::npos; at = value.find(kEscaped, at + 1)) {
    value.replace(at, kEscaped.size(), "&");
  }
  return value;
}

// Builds the country tree from the parser's element events. A level only counts inside the level
// above it, and a nested element of a level already open (a country inside a country) is skipped
// with everything in it, so the open country and province are always the last of their arrays.
class RegionTreeBuilder {
 public:
  explicit RegionTreeBuilder(xmlParserCtxtPtr context) : context_(context) {}

  void startElement(const xmlChar* name, const xmlChar** attributes) {
    const std::string element = text(name);
    Level level = Level::Other;
    if (skipping_ == 0) {
      if (element == "CountryRegion" && !inside(Level::Country)) {
        level = Level::Country;
      } else if (element == "State" && inside(Level::Country) && !inside(Level::State)) {
        level = Level::State;
      } else if (element == "City" && inside(Level::State) && !inside(Level::City)) {
        level = Level::City;
      } else if (element == "CountryRegion" || element == "State" || element == "City") {
        ++skipping_;
      }
    } else {
      ++skipping_;
    }
    open_.push_back(level);
    if (level == Level::Other) return;

    Json entry = Json::object();
    for (const xmlChar** at = attributes; at != nullptr && at[0] != nullptr; at += 2) {
      entry[text(at[0])] = attributeValue(at[1]);
    }
    switch (level) {
      case Level::Country:
        entry["provinces"] = Json::array();
        countries_.push_back(std::move(entry));
        break;
      case Level::State:
        entry["citys"] = Json::array();
        countries_.back()["provinces"].push_back(std::move(entry));
        break;
      case Level::City:
        countries_.back()["provinces"].back()["citys"].push_back(std::move(entry));
        break;
      case Level::Other:
        break;
    }
  }

  void endElement() {
    if (open_.empty()) return;
    if (skipping_ > 0) --skipping_;
    open_.pop_back();
  }

  // A document type declaration could declare entities; the list never needs one.
  void refuseDocumentType() {
    failed_ = true;
    xmlStopParser(context_);
  }
  void fail() { failed_ = true; }
  bool failed() const { return failed_; }
  Json takeCountries() { return std::move(countries_); }

 private:
  enum class Level { Country, State, City, Other };
  bool inside(Level level) const {
    for (Level open : open_) {
      if (open == level) return true;
    }
    return false;
  }

  xmlParserCtxtPtr context_;
  Json countries_ = Json::array();
  std::vector<Level> open_;
  int skipping_ = 0;
  bool failed_ = false;
};

RegionTreeBuilder* builderOf(void* context) { return static_cast<RegionTreeBuilder*>(context); }

void onStartElement(void* context, const xmlChar* name, const xmlChar** attributes) {
  builderOf(context)->startElement(name, attributes);
}
void onEndElement(void* context, const xmlChar*) { builderOf(context)->endElement(); }
void onInternalSubset(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
  builderOf(context)->refuseDocumentType();
}
// The parser's messages may quote the file's bytes: only the fact reaches the log, from parse().
void onError(void* context, const char*, ...) { builderOf(context)->fail(); }

}  // namespace

std::optional<Json> ZUParseXMLFile::parse(std::string_view document) {
  tavi::quietXmlErrors();
  xmlInitParser();
  xmlParserCtxtPtr context = document.empty() || document.size() > size_t(INT_MAX)
                                 ? nullptr
                                 : xmlCreateMemoryParserCtxt(document.data(), int(document.size()));
  if (context == nullptr) {
    TAVI_LOG(Error, zu_parse_xml_file::kLogTag, "the region list is empty or too large");
    return std::nullopt;
  }
  RegionTreeBuilder builder(context);
  // Only these callbacks: without entity handlers no entity of the document's own is expanded, and
  // the document type is refused before its internal subset is read.
  xmlSAXHandler handler{};
  handler.startElement = onStartElement;
  handler.endElement = onEndElement;
  handler.internalSubset = onInternalSubset;
  handler.error = onError;
  handler.fatalError = onError;
  xmlSAXHandlerPtr defaultHandler = context->sax;
  context->sax = &handler;
  xmlCtxtUseOptions(context, XML_PARSE_NONET);
  context->userData = &builder;

  const int result = xmlParseDocument(context);
  const bool wellFormed = context->wellFormed != 0;
  const int line = context->input != nullptr ? context->input->line : 0;
  context->sax = defaultHandler;
  if (context->myDoc != nullptr) {
    xmlFreeDoc(context->myDoc);
    context->myDoc = nullptr;
  }
  xmlFreeParserCtxt(context);

  if (result < 0 || !wellFormed || builder.failed()) {
    TAVI_LOG(Error, zu_parse_xml_file::kLogTag,
             "the region list is not a well-formed list (stopped near line " + std::to_string(line) + ")");
    return std::nullopt;
  }
  return builder.takeCountries();
}

void ZUParseXMLFile::startAnalysisWith(const std::function<void(const Json& countries)>& block) {
  const auto path = tavi::Bundle::main().pathForResource(kResourceName, kResourceType);
  if (!path) {
    TAVI_LOG(Error, zu_parse_xml_file::kLogTag, "the region list LocList.xml is not among the resources");
    return;
  }
  const auto document = tavi::readFile(*path);
  if (!document) {
    TAVI_LOG(Error, zu_parse_xml_file::kLogTag, "the region list LocList.xml could not be read");
    return;
  }
  auto countries = parse(*document);
  if (countries && block) block(*countries);
}
