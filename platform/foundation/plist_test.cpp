/*
 * Checks the property-list tree and its XML and JSON conversions by building values in code or
 * parsing literal XML, then comparing what comes back. The round-trip tests send a tree through
 * the writer and the reader and compare it with the original or with a table of expected results,
 * so a fault in either direction shows up. The other tests pin one direction: exact output text,
 * accepted foreign input, refused input, and files left untouched after a refused write. Optional
 * results are mostly asserted before they are dereferenced, so a failed parse ends that test
 * instead of reading an empty optional.
 */
#include "platform/foundation/plist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

namespace tavi {
namespace {

// Fixture with at least one value of each type. The integer 9007199254740993 is 2^53 + 1, which a
// double cannot hold, so it comes back changed if integers ever pass through floating point. The
// four-byte data is built with an explicit length because its first byte is NUL, which would
// otherwise end the string at once. The nested keys z, a, m are deliberately unsorted.
PlistValue everyKind() {
  PlistDictionary nested{{"z", 1}, {"a", PlistValue::array()}, {"m", PlistValue::dictionary()}};
  return PlistDictionary{
      {"text", "塔维 <b>&amp;</b> \"q\" 'a' \t tab"},
      {"empty", ""},
      {"spaces", "  padded  "},
      {"negative", -42},
      {"big", 9007199254740993LL},
      {"real", 0.1},
      {"tiny", -1.5e-300},
      {"yes", true},
      {"no", false},
      {"when", PlistValue::date(1700000000)},
      {"bytes", PlistValue::data(std::string("\0\x01\xff\xfe", 4))},
      {"oneByte", PlistValue::data("A")},
      {"noBytes", PlistValue::data("")},
      {"list", PlistArray{"a", 2, 3.5, PlistArray{}, nested}},
      {"nested", nested},
  };
}

TEST(PlistTest, EveryKindSurvivesAWriteAndAReload) {
  ScopedTemporaryHome home;
  std::string path = joinPath(home.path(), "Library/Preferences/every.plist");
  PlistValue original = everyKind();
  ASSERT_TRUE(writePlistFile(path, original));
  std::string error;
  auto reloaded = readPlistFile(path, &error);
  ASSERT_TRUE(reloaded.has_value()) << error;
  // Variant equality compares the held type before the value, so an integer 1 read back as real
  // 1.0 or as true would fail here. Real 0.1 must match exactly, which needs enough digits in the
  // written text.
  EXPECT_EQ(*reloaded, original);

  // Order is the insertion order, not sorted.
  std::vector<std::string> keys;
  // Equality alone would still pass if construction itself sorted the keys, since both trees would
  // then be sorted alike. Naming the ends catches that: sorted, "big" would come first and "yes"
  // last.
  for (const auto& entry : reloaded->asDictionary()) keys.push_back(entry.first);
  EXPECT_EQ(keys.front(), "text");
  EXPECT_EQ(keys.back(), "nested");
  EXPECT_EQ(reloaded->find("nested")->asDictionary().entries().front().first, "z");
}

TEST(PlistTest, WritesTheStandardForm) {
  PlistValue value = PlistDictionary{{"name", "a&b"}, {"list", PlistArray{1, true}}, {"none", PlistValue::array()}};
  EXPECT_EQ(serializePlist(value),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\">\n"
            "<dict>\n"
            "\t<key>name</key>\n"
            "\t<string>a&amp;b</string>\n"
            "\t<key>list</key>\n"
            "\t<array>\n"
            "\t\t<integer>1</integer>\n"
            "\t\t<true/>\n"
            "\t</array>\n"
            "\t<key>none</key>\n"
            "\t<array/>\n"
            "</dict>\n"
            "</plist>\n");
  // The fraction .75 is dropped, not rounded: 1700000000.75 is written as second 20, not 21.
  EXPECT_EQ(serializePlist(PlistValue::date(1700000000.75))->find("<date>2023-11-14T22:13:20Z</date>") !=
                std::string::npos,
            true);
}

TEST(PlistTest, ReadsWhatOtherToolsWrite) {
  // Covers spellings that differ from the writer's own: Base64 broken over indented lines, an
  // integer with blanks and a plus sign, a spelled-out infinity, and CDATA next to a character
  // reference.
  const char* xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>HostBaseUrl</key>
	<dict>
		<key>current</key>
		<string>local</string>
		<key>local</key>
		<string>http://127.0.0.1:8080</string>
	</dict>
	<key>blob</key>
	<data>
	SGVsbG8s
	IHdvcmxk
	</data>
	<key>when</key>
	<date>2026-12-14T14:25:20Z</date>
	<key>count</key>
	<integer> +12 </integer>
	<key>ratio</key>
	<real>-2.5e3</real>
	<key>inf</key>
	<real>+infinity</real>
	<key>cdata</key>
	<string><![CDATA[<raw>]]>&#x5854;</string>
</dict>
</plist>
)";
  std::string error;
  auto value = parsePlist(xml, &error);
  ASSERT_TRUE(value.has_value()) << error;
  EXPECT_EQ(value->find("HostBaseUrl")->find("local")->asString(), "http://127.0.0.1:8080");
  // The two Base64 lines decode to "Hello," and " world", so the line break and tabs between them
  // must be skipped.
  EXPECT_EQ(value->find("blob")->asData(), "Hello, world");
  EXPECT_EQ(value->find("when")->asDate(), 1797258320.0);
  EXPECT_EQ(value->find("count")->asInteger(), 12);
  EXPECT_EQ(value->find("ratio")->asDouble(), -2500.0);
  EXPECT_TRUE(std::isinf(value->find("inf")->asDouble()));
  // CDATA and the character reference &#x5854; join into one string. Numeric character references
  // are resolved, unlike the named entities that the reader drops.
  EXPECT_EQ(value->find("cdata")->asString(), "<raw>塔");
}

// Covers broken XML, wrong structure and unreadable scalars. The overflow case,
// 99999999999999999999, exceeds the signed 64-bit maximum and must fail, not clamp. "QUJ" fails
// because unpadded Base64 text must come in groups of four characters.
TEST(PlistTest, RejectsMalformedInput) {
  struct Case {
    const char* name;
    std::string xml;
  } cases[] = {
      {"not xml", "hello"},
      {"truncated", "<plist version=\"1.0\"><dict><key>a</key><string>b</string>"},
      {"empty file", ""},
      {"empty plist", "<plist version=\"1.0\"></plist>"},
      {"two roots in plist", "<plist><string/><string/></plist>"},
      {"key without value", "<plist><dict><key>a</key></dict></plist>"},
      {"value without key", "<plist><dict><string>a</string></dict></plist>"},
      {"unknown element", "<plist><dict><key>a</key><float>1</float></dict></plist>"},
      {"integer with letters", "<plist><integer>12abc</integer></plist>"},
      {"integer overflow", "<plist><integer>99999999999999999999</integer></plist>"},
      {"real with letters", "<plist><real>1.5x</real></plist>"},
      {"bad base64", "<plist><data>@@@@</data></plist>"},
      {"base64 wrong length", "<plist><data>QUJ</data></plist>"},
      {"bad date", "<plist><date>2026-13-01T00:00:00Z</date></plist>"},
      {"date without zone", "<plist><date>2026-01-01T00:00:00</date></plist>"},
  };
  for (const auto& c : cases) {
    // Declared inside the loop so that a message left by an earlier case cannot satisfy the check
    // for this one.
    std::string error;
    EXPECT_FALSE(parsePlist(c.xml, &error).has_value()) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
  std::string error;
  EXPECT_FALSE(readPlistFile("/nonexistent/x.plist", &error).has_value());
  EXPECT_FALSE(error.empty());
}

// Second 60 on the last day of 9999 would roll over to 253402300800, the start of year 10000,
// which the writer refuses. The signed and space-padded fields are there because common number
// parsers accept them.
TEST(PlistTest, DatesReadOnlyInTheFormTheWriterWrites) {
  // Each of these once read, and some were written back as a date that no longer read.
  for (const char* text : {"9999-12-31T23:59:60Z", "2026-01-01T00:00:60Z", "2026-01-01T24:00:00Z",
                           "2026-01-01T-1:00:00Z", "2026-01-01T00:-9:00Z", "2026-02-29T00:00:00Z",
                           "2026-04-31T00:00:00Z", "10000-01-01T00:00:00Z", "-001-01-01T00:00:00Z",
                           " 999-01-01T00:00:00Z", "+999-01-01T00:00:00Z", "2026-1-01T00:00:00Z",
                           "2026-01-01T00:00:00.5Z", "2026-01-01T00:00:00Zjunk", "2026-01-01 00:00:00Z"}) {
    EXPECT_FALSE(parsePlist(std::string("<plist><date>") + text + "</date></plist>").has_value()) << text;
  }
  struct Case {
    double seconds;
    const char* text;
  } edges[] = {{253402300799.0, "9999-12-31T23:59:59Z"},
               {253402300799.9, "9999-12-31T23:59:59Z"},
               {-62167219200.0, "0000-01-01T00:00:00Z"},
               {951782400.0, "2000-02-29T00:00:00Z"}};
  for (const auto& c : edges) {
    auto text = serializePlist(PlistValue::date(c.seconds));
    ASSERT_TRUE(text.has_value()) << c.text;
    EXPECT_NE(text->find(std::string("<date>") + c.text + "</date>"), std::string::npos) << *text;
    auto read = parsePlist(*text);
    ASSERT_TRUE(read.has_value()) << c.text;
    // 253402300799.9 reads back as 253402300799: the writer rounds down, so the last writable
    // second does not spill into year 10000.
    EXPECT_EQ(read->asDate(), std::floor(c.seconds));
  }
}

TEST(PlistTest, ADateTheFormCannotCarryIsRefusedAndTheFileKept) {
  ScopedTemporaryHome home;
  std::string path = joinPath(home.path(), "kept.plist");
  ASSERT_TRUE(writePlistFile(path, PlistDictionary{{"k", "before"}}));
  const std::string before = *readFile(path);
  // The first and third values lie one second outside the range on either side. Converting 1e300,
  // NaN or an infinity to an integer is undefined in C++, so the range has to be judged on the
  // double.
  for (double bad : {253402300800.0, 1e12, -62167219201.0, 1e300, -1e300, static_cast<double>(NAN),
                     static_cast<double>(INFINITY), -static_cast<double>(INFINITY)}) {
    // The bad date sits inside an array after a valid entry, so the check must walk the whole
    // tree, and a writer that changed the file as it went would already have damaged it.
    PlistValue tree = PlistDictionary{{"k", "after"}, {"deep", PlistArray{PlistValue::date(bad)}}};
    EXPECT_FALSE(isPlistWritable(tree)) << bad;
    EXPECT_FALSE(serializePlist(tree).has_value()) << bad;
    EXPECT_FALSE(writePlistFile(path, tree)) << bad;
    EXPECT_EQ(readFile(path), before) << bad;
  }
}

TEST(PlistTest, ALenientReadLeavesOutOnlyTheValuesItCannotRead) {
  const char* xml = "<plist><dict><key>a</key><integer>1</integer>"
                    "<key>bad</key><date>9999-12-31T23:59:60Z</date>"
                    "<key>list</key><array><string>x</string><integer>1z</integer><true/></array>"
                    "<key>b</key><string>kept</string></dict></plist>";
  EXPECT_FALSE(parsePlist(xml).has_value());
  size_t dropped = 0;
  auto value = parsePlist(xml, nullptr, &dropped);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(dropped, 2u);
  // A dropped dictionary value takes its key with it, and a dropped array element closes the gap:
  // true moves from index 2 to index 1. The two drops are the date with second 60 and the integer
  // "1z".
  EXPECT_EQ(*value, PlistValue(PlistDictionary{{"a", 1}, {"list", PlistArray{"x", true}}, {"b", "kept"}}));
}

TEST(PlistTest, LibxmlWritesNothingToStandardError) {
  // Capturing lasts until GetCapturedStderr is called, and googletest allows one capture at a
  // time. The check in between is therefore an EXPECT: a failing ASSERT would return with the
  // capture still active.
  testing::internal::CaptureStderr();
  // Bytes that do not convert from the declared encoding: libxml2 used to print them.
  EXPECT_FALSE(parsePlist("<?xml version=\"1.0\" encoding=\"GB2312\"?><plist><string>\xff\xff\x80\x80</string></plist>"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(PlistTest, ErrorsNeverQuoteTheInput) {
  std::string error;
  // The marker stands where an attribute name would, a place where libxml2's own messages can
  // repeat the input. Passing such a message on unchanged would leak it into the error.
  EXPECT_FALSE(parsePlist("<plist><dict><key>token</key><string tok-SECRET1234", &error).has_value());
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(error.find("SECRET"), std::string::npos) << error;
}

TEST(PlistTest, NeverExpandsEntitiesNorLoadsExternalOnes) {
  ScopedTemporaryHome home;
  std::string secret = joinPath(home.path(), "secret.txt");
  // The external entity points at a file that exists, so an empty result cannot be explained by a
  // failed load.
  ASSERT_TRUE(writeFileAtomically(secret, "TOPSECRET"));
  std::string xml = "<?xml version=\"1.0\"?>\n"
                    "<!DOCTYPE plist [\n"
                    "  <!ENTITY inner \"expanded\">\n"
                    "  <!ENTITY a \"&inner;&inner;&inner;&inner;&inner;&inner;&inner;&inner;\">\n"
                    "  <!ENTITY file SYSTEM \"file://" + secret + "\">\n"
                    "]>\n"
                    "<plist><dict><key>k</key><string>[&a;][&file;]</string></dict></plist>";
  auto value = parsePlist(xml);
  ASSERT_TRUE(value.has_value());
  // The brackets survive while both references vanish, which shows that the surrounding text is
  // kept and neither the nested entity nor the file's content gets in.
  EXPECT_EQ(value->find("k")->asString(), "[][]");
}

TEST(PlistTest, TextThatXmlCannotCarryStillReadsBack) {
  // XML parsers turn a literal CR LF into LF, so carriage returns survive only if written as
  // character references. Replacement works per bad byte: the three bytes ED A0 80 give three
  // U+FFFD, while a lone C3 gives one and the space after it stays.
  struct Case {
    std::string written, read;
  } cases[] = {
      {"line\r\nbreak\r", "line\r\nbreak\r"},
      {"]]> & <", "]]> & <"},
      {"bell\x07here", "bell\xEF\xBF\xBDhere"},
      {"broken \xC3 utf8", "broken \xEF\xBF\xBD utf8"},
      {"surrogate \xED\xA0\x80!", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD!"},  // one per bad byte
      {"emoji 😀", "emoji 😀"},
  };
  for (const auto& c : cases) {
    // The same text serves as key and value, so both paths through the writer must escape it.
    PlistValue value = PlistDictionary{{c.written, c.written}};
    auto read = parsePlist(*serializePlist(value));
    ASSERT_TRUE(read.has_value()) << c.written;
    ASSERT_EQ(read->asDictionary().size(), 1u);
    EXPECT_EQ(read->asDictionary().entries()[0].first, c.read);
    EXPECT_EQ(read->asDictionary().entries()[0].second.asString(), c.read);
  }
}

TEST(PlistTest, SpecialRealsRoundTrip) {
  // The element type is spelled out because INFINITY is a float, and a braced list mixing float
  // and double cannot be deduced.
  for (double real : std::initializer_list<double>{0.0, -0.0, 1.0 / 3.0, 1e300, 5e-324, INFINITY, -INFINITY}) {
    auto read = parsePlist(*serializePlist(PlistValue(real)));
    ASSERT_TRUE(read.has_value()) << real;
    EXPECT_EQ(read->asDouble(), real);
    // -0.0 == 0.0 is true, so the sign needs its own check. NaN is tested apart from the loop
    // because it never equals itself.
    EXPECT_EQ(std::signbit(read->asDouble()), std::signbit(real));
  }
  auto nan = parsePlist(*serializePlist(PlistValue(NAN)));
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(nan->asDouble()));
}

TEST(PlistTest, DictionaryKeepsPlaceOnReplaceAndReindexesOnRemove) {
  PlistDictionary dictionary{{"a", 1}, {"b", 2}, {"c", 3}};
  dictionary.set("a", "one");
  EXPECT_EQ(dictionary.entries()[0].first, "a");
  EXPECT_EQ(dictionary.find("a")->asString(), "one");
  EXPECT_TRUE(dictionary.remove("a"));
  EXPECT_FALSE(dictionary.remove("a"));
  // Removing "a" moves "c" from position 2 to 1. A stale index would still say 2, past the end of
  // the two entries left.
  EXPECT_EQ(dictionary.find("c")->asInteger(), 3);
  dictionary.set("a", 4);
  // A key set again after removal counts as new and goes last, giving b, c, a.
  EXPECT_EQ(dictionary.entries().back().first, "a");
  EXPECT_EQ(dictionary.size(), 3u);
}

TEST(PlistTest, ReadersCoerceOnlyAmongNumbers) {
  // Conversion to integer truncates toward zero (-3.9 gives -3) and clamps when out of range (1e30
  // gives INT64_MAX). Booleans read as numbers, but not the reverse: 7 is not true. The string
  // "12" is never parsed.
  struct Case {
    PlistValue value;
    int64_t integer;
    double real;
    bool boolean;
  } cases[] = {
      {7, 7, 7.0, false},
      {-3.9, -3, -3.9, false},
      {1e30, INT64_MAX, 1e30, false},
      {true, 1, 1.0, true},
      {"12", 0, 0.0, false},
      {PlistValue::array(), 0, 0.0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.asInteger(), c.integer);
    EXPECT_EQ(c.value.asDouble(), c.real);
    EXPECT_EQ(c.value.asBool(), c.boolean);
  }
  EXPECT_EQ(PlistValue(5).asString(), "");
  EXPECT_TRUE(PlistValue("x").asDictionary().empty());
  EXPECT_EQ(PlistValue("x").find("k"), nullptr);
}

TEST(PlistTest, JsonConversionIsLosslessOrRefused) {
  auto json = nlohmann::ordered_json::parse(R"({"z":1,"a":[true,2.5,"s",{"n":-7}],"e":{}})");
  auto value = PlistValue::fromJson(json);
  ASSERT_TRUE(value.has_value());
  EXPECT_TRUE(value->find("z")->isInteger());
  EXPECT_TRUE(value->find("a")->asArray()[1].isReal());
  nlohmann::ordered_json back;
  ASSERT_TRUE(value->toJson(&back));
  // Comparing the dumped text checks key order and number kinds together: a sorted object would
  // start with "a", and an integer 1 turned real would print as 1.0.
  EXPECT_EQ(back.dump(), json.dump());

  EXPECT_FALSE(PlistValue::fromJson(nlohmann::ordered_json::parse(R"({"a":[1,null]})")).has_value());
  // The unsigned constructor would wrap UINT64_MAX to -1, so fromJson has to test the range before
  // it builds the value.
  EXPECT_FALSE(PlistValue::fromJson(nlohmann::ordered_json(UINT64_MAX)).has_value());
  nlohmann::ordered_json ignored;
  EXPECT_FALSE(PlistValue(PlistArray{1, PlistValue::date(0)}).toJson(&ignored));
  EXPECT_FALSE(PlistValue(PlistDictionary{{"d", PlistValue::data("x")}}).toJson(&ignored));
}

}  // namespace
}  // namespace tavi
