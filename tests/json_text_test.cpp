/*
 * Checks the JSON text writers against exact expected strings: json_double's number form,
 * pretty_json's indented layout, compact_json's layout without spaces, its key order and string
 * escaping, and feedback_body's request body. Each test builds an nlohmann::json value, runs one
 * writer and compares the whole output. Any change to spacing, key order, number form or escaping
 * therefore fails here. Finite doubles are also parsed back to confirm the printed text returns a
 * value equal to the original.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "feedback_body.h"
#include "json_text.h"

using nlohmann::json;

namespace {

// The cases pin where the form switches. 1e-5 and 1e15 still print plainly, while 9.99e-6 and 1e16
// switch to exponent form with no '+' and no leading zeros in the exponent. Whole values in plain
// form keep a trailing '.0'; exponent forms do not.
TEST(JsonText, DoublesInTheirShortestFormPlainOrScientific) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {1250.0, "1250.0"},
        {0.1, "0.1"},
        {0.3, "0.3"},
        {2.0 / 3, "0.6666666666666666"},
        {123456.789, "123456.789"},
        {-2.5, "-2.5"},
        {1e-5, "0.00001"},
        {-1.5e-5, "-0.000015"},
        {9.99e-6, "9.99e-6"},
        {1.5e-7, "1.5e-7"},
        {1e15, "1000000000000000.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e16, "1e16"},
        {1.2345e20, "1.2345e20"},
        {-2.5e300, "-2.5e300"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {std::numeric_limits<double>::infinity(), "null"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(json_double(c.value), c.text);
        // Infinity and NaN print as null, which cannot parse back to a double, so only finite
        // values get the round-trip check. -0.0 passes it because it compares equal to 0.0.
        if (std::isfinite(c.value)) {
            EXPECT_EQ(json::parse(json_double(c.value)).get<double>(), c.value) << c.text;
        }
    }
}

// Keys come out in sorted order even though the input lists "b" first. The largest unsigned and
// the most negative signed 64-bit integers must print exactly, not through a double. Empty
// containers stay on one line, and each element of a non-empty one gets its own line, two spaces
// deeper per level.
TEST(JsonText, PrettyFormOfEveryKind) {
    const json doc = json::parse(R"({"b": [1, -2, 18446744073709551615, -9223372036854775808, 2.5, true, false, null],
        "a": {"empty object": {}, "empty array": [], "nested": [[{}], [[]]]}, "s": "text"})");
    EXPECT_EQ(pretty_json(doc), R"({
  "a": {
    "empty array": [],
    "empty object": {},
    "nested": [
      [
        {}
      ],
      [
        []
      ]
    ]
  },
  "b": [
    1,
    -2,
    18446744073709551615,
    -9223372036854775808,
    2.5,
    true,
    false,
    null
  ],
  "s": "text"
})");
    // A scalar or an empty container at top level gets no line break at all.
    EXPECT_EQ(pretty_json(json::object()), "{}");
    EXPECT_EQ(pretty_json(json::array()), "[]");
    EXPECT_EQ(pretty_json(json("x")), "\"x\"");
    EXPECT_EQ(pretty_json(json(7)), "7");
}

// Keys sort by raw unsigned byte value. The empty key comes first, uppercase sorts before
// lowercase, '~' and 0x7F come next, and keys whose first byte is at or above 0x80 come last.
TEST(JsonText, KeysInByteOrderAndOnlyTheRequiredEscapes) {
    json doc = json::object();
    for (const char* key : {"\xF0\x9F\x98\x80", "\xC3\xA9", "a", "B", "", " ", "~", "\x7F", "Z"}) doc[key] = 1;
    EXPECT_EQ(compact_json(doc),
              "{\"\":1,\" \":1,\"B\":1,\"Z\":1,\"a\":1,\"~\":1,\"\x7F\":1,\"\xC3\xA9\":1,\"\xF0\x9F\x98\x80\":1}");

    const std::string every_control = [] {
        std::string s;
        for (int c = 0; c < 0x20; ++c) s += static_cast<char>(c);
        return s;
    }();
    EXPECT_EQ(compact_json(json(every_control)),
              "\"\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000b\\f\\r\\u000e\\u000f"
              "\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018\\u0019\\u001a\\u001b\\u001c\\u001d"
              "\\u001e\\u001f\"");
    EXPECT_EQ(compact_json(json("q\"b\\s/ \x7F \xC3\xA9 \xF0\x9F\x98\x80")), "\"q\\\"b\\\\s/ \x7F \xC3\xA9 \xF0\x9F\x98\x80\"");
}

// Sorting applies at every depth, including objects inside arrays, and no comma or colon is
// followed by a space.
TEST(JsonText, CompactFormHasNoSpaceOrLineBreak) {
    const json doc = json::parse(R"({"z": [1, {"b": null, "a": [true]}], "a": {}, "m": [], "d": 0.5})");
    EXPECT_EQ(compact_json(doc), R"({"a":{},"d":0.5,"m":[],"z":[1,{"a":[true],"b":null}]})");
}

// Far deeper than any call stack would take if the writers recursed.
TEST(JsonText, WritesADocumentNestedAHundredThousandDeep) {
    // The loop starts at 1 because doc itself is the outermost array, so exactly depth arrays are
    // nested.
    constexpr size_t depth = 100000;
    json doc = json::array();
    json* inner = &doc;
    // emplace_back returns a reference to the new element, so inner always points at the innermost
    // array and each pass adds one level.
    for (size_t i = 1; i < depth; ++i) inner = &inner->emplace_back(json::array());
    const std::string text = compact_json(doc);
    EXPECT_EQ(text, std::string(depth, '[') + std::string(depth, ']'));

    json pretty_doc = json::object();
    json* member = &pretty_doc;
    // Each pass indexes "k" on the member made by the previous pass, turning that null into an
    // object, so the chain is 200 objects deep and ends in the value 1.
    for (int i = 0; i < 200; ++i) member = &(*member)["k"];
    *member = 1;
    const std::string pretty = pretty_json(pretty_doc);
    // The first 17 characters cover the outer brace and the first two keys, which shows two spaces
    // of indentation added per level.
    EXPECT_EQ(pretty.substr(0, 17), "{\n  \"k\": {\n    \"k");
    // The tail shows the last two closing braces stepping back to two spaces and then none.
    EXPECT_TRUE(pretty.ends_with("\n  }\n}"));
}

// The body always has exactly four members, in sorted key order and compact form, and an empty
// email stays an empty string.
TEST(FeedbackBody, FourMembersInKeyOrderCompact) {
    EXPECT_EQ(feedback_body("", "hi"),
              R"({"email":"","message":"hi","source":"glidewarp_gui","subject":"GlideWarp"})");
    EXPECT_EQ(feedback_body(" me@example.org ", "Line 1\n\t\"quoted\" \\ / \x01 caf\xC3\xA9"),
              "{\"email\":\" me@example.org \",\"message\":\"Line 1\\n\\t\\\"quoted\\\" \\\\ / \\u0001 caf\xC3\xA9\","
              "\"source\":\"glidewarp_gui\",\"subject\":\"GlideWarp\"}");
}

}  // namespace
