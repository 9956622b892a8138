/*
 * Checks the text form of Settings in both directions: settings_to_text must give exact bytes, and
 * settings_from_text must accept or refuse a text as a whole. The writing tests compare with
 * literal strings and, where escaping matters, feed the text back to the reader. The reading rules
 * sit in one table of ReadCase rows run by a single parameterised test, so a new rule is a new
 * row. The tests share only constants and touch no files, so their order does not matter.
 */
#include "state/settings_format.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/state/state_test_support.h"

namespace selvor {
namespace {

// Sums to 55 bytes: 2 for the brace line, 24 for install_path, 28 for installed_version and 1 for
// the closing brace, which has no line break after it.
constexpr char kEmptyRecord[] = "{\n  \"install_path\": null,\n  \"installed_version\": null\n}";

TEST(SettingsText, EmptyRecordIsExactlyTheFourLinesOf55Bytes) {
  const std::string text = settings_to_text({});
  EXPECT_EQ(text, kEmptyRecord);
  EXPECT_EQ(text.size(), 55U);
}

TEST(SettingsText, WritesBothFieldsInOrderWithTwoSpaceIndentAndNoFinalLineBreak) {
  EXPECT_EQ(settings_to_text({"/home/ana/Spiele", "1.4.2"}),
            "{\n  \"install_path\": \"/home/ana/Spiele\",\n  \"installed_version\": \"1.4.2\"\n}");
  EXPECT_EQ(settings_to_text({std::nullopt, "0.9"}),
            "{\n  \"install_path\": null,\n  \"installed_version\": \"0.9\"\n}");
}

TEST(SettingsText, NewerKeysFollowOnlyWhenTheyHoldSomething) {
  // The limit of 0 counts as holding nothing, so its key is left out, while "/h" adds a third
  // line.
  EXPECT_EQ(settings_to_text({"/g", "1.0", "/h", 0}),
            "{\n  \"install_path\": \"/g\",\n  \"installed_version\": \"1.0\",\n"
            "  \"unfinished_install_path\": \"/h\"\n}");
  // sizeof counts the terminating NUL, so it is 56 here and 53 characters are kept: the NUL, the
  // closing brace and the line break before it are dropped, and the new key can follow the last
  // null with a comma.
  EXPECT_EQ(settings_to_text({std::nullopt, std::nullopt, std::nullopt, 5}),
            std::string(kEmptyRecord, sizeof kEmptyRecord - 3) +
                ",\n  \"download_speed_limit_mbps\": 5\n}");
}

TEST(SettingsText, EscapesOnlyQuotesBackslashesAndControlCharacters) {
  // Holds characters with a short escape, two control characters without one (0x01 and 0x1f), and
  // bytes that must pass unescaped: the slash, 0x7f and the UTF-8 sequences for ä and €.
  const std::string path = std::string("q\"b\\s/\b\t\n\f\r\x01\x1f\x7f") + "\xC3\xA4\xE2\x82\xAC";
  EXPECT_EQ(settings_to_text({path, std::nullopt}),
            "{\n  \"install_path\": "
            "\"q\\\"b\\\\s/\\b\\t\\n\\f\\r\\u0001\\u001f\x7f\xC3\xA4\xE2\x82\xAC\","
            "\n  \"installed_version\": null\n}");
  const Settings settings{path, "v\x02"};
  EXPECT_EQ(settings_from_text(settings_to_text(settings)), settings);
}

TEST(SettingsText, WindowsPathWithBlanksAndUmlautsRoundTripsWithDoubledBackslashes) {
  // The final backslash is the delicate one: written singly, it would escape the closing quote and
  // the text could not be read back.
  const Settings settings{"C:\\Users\\J\xC3\xBCrgen M\xC3\xBCller\\Selvor Games\\SelvorLite\\",
                          "2.0.0"};
  const std::string text = settings_to_text(settings);
  EXPECT_NE(
      text.find("\"C:\\\\Users\\\\J\xC3\xBCrgen M\xC3\xBCller\\\\Selvor Games\\\\SelvorLite\\\\\""),
      std::string::npos);
  EXPECT_EQ(settings_from_text(text), settings);
}

// One row of the table. An expected nullopt means the whole text is refused, whereas kEmpty means
// it is accepted but holds no usable key.
struct ReadCase {
  const char* name;
  std::string text;
  std::optional<Settings> expected;
};

const Settings kEmpty{};
const Settings kBoth{"/g", "1.0"};
const Settings kAll{"/g", "1.0", "/h", 20};

class SettingsReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(SettingsReading, FollowsTheStrictRules) {
  EXPECT_EQ(settings_from_text(GetParam().text), GetParam().expected) << GetParam().text;
}

// Refusal covers the whole text, even for a fault under an unknown key such as 1e999, which
// overflows a double. The two older keys are strict: a wrong type or a second occurrence is
// refused, even when both values are equal. Unknown keys and the speed limit may repeat, and keys
// inside nested values do not count. Rows with a raw NUL byte pass an explicit length, because a
// plain literal would end there: the 4 bytes of NulAfterBrace must be refused, but cut to "{}"
// they would read as an empty record.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsReading,
    ::testing::Values(
        ReadCase{"WrittenForm", settings_to_text(kBoth), kBoth},
        ReadCase{"EmptyObject", "{}", kEmpty},
        ReadCase{"OnlyInstallPath", R"({"install_path":"/g"})", Settings{"/g", std::nullopt}},
        ReadCase{"NullsAreAbsent", R"({"install_path":null,"installed_version":null})", kEmpty},
        ReadCase{"WhitespaceAround",
                 " \t\r\n{\"install_path\":\"/g\",\"installed_version\":\"1.0\"}"
                 "\r\n\t ",
                 kBoth},
        ReadCase{"TrailingLineBreak", settings_to_text(kBoth) + "\n", kBoth},
        ReadCase{"UnknownKeysOfEveryType",
                 R"({"a":[1,{"install_path":7}],"install_path":"/g","b":true,"c":1.5e3,)"
                 R"("d":"x","e":null,"f":{},"installed_version":"1.0","a":-3})",
                 kBoth},
        ReadCase{"EscapedKeyNameCounts", R"({"install\u005fpath":"/g","installed_version":"1.0"})",
                 kBoth},
        ReadCase{"KeysAreCaseSensitive", R"({"Install_Path":"/g","INSTALLED_VERSION":"1.0"})",
                 kEmpty},
        ReadCase{"Empty", "", std::nullopt}, ReadCase{"OnlyWhitespace", " \n", std::nullopt},
        ReadCase{"ByteOrderMark", "\xEF\xBB\xBF{}", std::nullopt},
        ReadCase{"InvalidUtf8InValue", "{\"install_path\":\"/g\xFF\"}", std::nullopt},
        ReadCase{"InvalidUtf8InUnknownValue", "{\"x\":\"\xC3\x28\"}", std::nullopt},
        ReadCase{"Utf16Surrogate", "{\"x\":\"\xED\xA0\x80\"}", std::nullopt},
        ReadCase{"PathIsNumber", R"({"install_path":5})", std::nullopt},
        ReadCase{"PathIsBoolean", R"({"install_path":false})", std::nullopt},
        ReadCase{"VersionIsArray", R"({"installed_version":["1.0"]})", std::nullopt},
        ReadCase{"VersionIsObject", R"({"installed_version":{}})", std::nullopt},
        ReadCase{"VersionTwice", R"({"installed_version":"1","installed_version":"1"})",
                 std::nullopt},
        ReadCase{"PathTwiceOnceNull", R"({"install_path":null,"install_path":"/g"})", std::nullopt},
        ReadCase{"LetterAfterBrace", "{}x", std::nullopt},
        ReadCase{"SecondObject", "{}{}", std::nullopt},
        ReadCase{"Truncated", "{\n  \"install_path\": \"/g", std::nullopt},
        ReadCase{"Comment", "{} // note", std::nullopt},
        ReadCase{"TopLevelArray", R"(["/g","1.0"])", std::nullopt},
        ReadCase{"TopLevelNull", "null", std::nullopt},
        ReadCase{"TopLevelString", R"("/g")", std::nullopt},
        ReadCase{"NumberOutOfRange", R"({"x":1e999})", std::nullopt},
        ReadCase{"NulAfterBrace", std::string("{}\0x", 4), std::nullopt},
        ReadCase{"RawNulInString", std::string("{\"install_path\":\"/\0\"}", 21), std::nullopt},
        ReadCase{"EscapedNulInString", R"({"install_path":"/\u0000"})",
                 Settings{std::string("/\0", 2), std::nullopt}},
        ReadCase{"AllKeysWrittenForm", settings_to_text(kAll), kAll},
        // The newer keys never cost the recorded installation: a value of another kind is skipped.
        ReadCase{"SpeedLimitOfOtherKinds",
                 R"({"install_path":"/g","installed_version":"1.0","download_speed_limit_mbps":-5,)"
                 R"("unfinished_install_path":7})",
                 kBoth},
        ReadCase{"SpeedLimitAsTextOrFractionOrHuge",
                 R"({"download_speed_limit_mbps":"20","a":{"download_speed_limit_mbps":5},)"
                 R"("install_path":"/g","installed_version":"1.0",)"
                 R"("download_speed_limit_mbps":2.5,"download_speed_limit_mbps":1e12})",
                 kBoth},
        ReadCase{"NewerKeysAsContainers",
                 R"({"unfinished_install_path":["/h"],"download_speed_limit_mbps":{"a":1},)"
                 R"("install_path":"/g","installed_version":"1.0"})",
                 kBoth}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace selvor
