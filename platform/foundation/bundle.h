// The application's resources: the folder they sit in, its Info.plist, files found by name and
// type, and localized texts.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/plist.h"

namespace tavi {

// A resources folder. The information dictionary is read once, when the bundle is made; every
// reader is then safe from any thread. Not copyable.
class Bundle {
 public:
  // Reads <resourcePath>/Info.plist; a missing or unreadable file gives an empty dictionary.
  explicit Bundle(std::string resourcePath);
  // Uses `infoDictionary` instead of the folder's Info.plist (tests that point keys at a peer).
  Bundle(std::string resourcePath, PlistDictionary infoDictionary);
  Bundle(const Bundle&) = delete;
  Bundle& operator=(const Bundle&) = delete;

  // The application's bundle: the one a ScopedMainBundle installed, else the default resources
  // folder: $TAVI_RESOURCES, else <executable's folder>/../resources, else the source tree's
  // resources. Lives for the process.
  static Bundle& main();
  // The folder main() uses when nothing is installed.
  static std::string defaultResourcePath();

  const std::string& resourcePath() const { return resourcePath_; }
  const PlistDictionary& infoDictionary() const { return info_; }
  // nullptr when the key is missing.
  const PlistValue* objectForInfoDictionaryKey(std::string_view key) const { return info_.find(key); }

  // <resources>/<name>.<type> (just <name> when the type is empty) when such a file exists.
  std::optional<std::string> pathForResource(std::string_view name, std::string_view type) const;

  // Environment dictionaries: the information dictionary's entry `key` is a dictionary whose
  // "current" entry names one of its other entries; that entry is returned. nullopt when the key,
  // the "current" entry or the named entry is missing, or the key is not a dictionary.
  std::optional<PlistValue> currentEnvironmentValue(std::string_view key) const;
  // The same entry when it is a string.
  std::optional<std::string> currentEnvironmentString(std::string_view key) const;

  // The text for `key` in the table `table` ("Localizable" when empty), read from <table>.strings
  // in the resources folder or in its zh-Hans.lproj, Base.lproj or en.lproj folder (the first that
  // exists). When the key is not found: `value` if it is not empty, else the key itself. A table
  // is read once and kept. Both the "key" = "value"; text form and the XML property-list form of
  // a strings file are read.
  std::string localizedStringForKey(std::string_view key, std::string_view value = {},
                                    std::string_view table = {}) const;

 private:
  friend class ScopedMainBundle;
  const PlistDictionary& table(const std::string& name) const;
  void dropLoadedTables();

  std::string resourcePath_;
  PlistDictionary info_;
  mutable std::mutex tablesMutex_;
  mutable std::map<std::string, PlistDictionary, std::less<>> tables_;
};

// Reads the text form of a strings file (comments, quoted or bare keys and values, the escapes
// \n \t \r \" \\ \' \Uxxxx and octal). nullopt on a syntax error.
[[nodiscard]] std::optional<PlistDictionary> parseStringsFile(std::string_view text);

// Installs `bundle` as Bundle::main() for the lifetime of the object (tests). Install before
// starting threads that read the main bundle; nest only in stack order. A thread may still be
// reading the bundle it looked up when the object goes (a session's network thread answering a
// login as its test ends), so the bundle itself is kept, without its loaded string tables, for the
// life of the process, as the standard one is.
class ScopedMainBundle {
 public:
  explicit ScopedMainBundle(std::unique_ptr<Bundle> bundle);
  // The default resources folder with `infoDictionary` in place of its Info.plist.
  explicit ScopedMainBundle(PlistDictionary infoDictionary);
  ~ScopedMainBundle();
  ScopedMainBundle(const ScopedMainBundle&) = delete;
  ScopedMainBundle& operator=(const ScopedMainBundle&) = delete;

  Bundle& bundle() { return *bundle_; }

 private:
  std::unique_ptr<Bundle> bundle_;
  Bundle* previous_;
};

}  // namespace tavi
