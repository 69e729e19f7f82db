// Feeds outside bytes through the settings-file reader and the JSON writers: whatever the
// bytes, reading ends in a value or one of its reports, and a document that was read writes
// to a text of bounded size that reads back to the same text.
#include <cmath>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>

#include "json_text.h"
#include "random_driver.h"
#include "settings_file.h"
#include "utf.h"

namespace {

// Counts kept across every iteration of a run and read only by tally() for the closing line;
// inputs that fail to read are split by whether their bytes were valid UTF-8.
struct Tally {
    uint64_t documents = 0;
    uint64_t sensitivities = 0;
    uint64_t writes = 0;
    uint64_t reading_errors = 0;
    uint64_t parsing_errors = 0;
} seen;

// Holds the whole input so that any failed check reports it in the form --hex replays; since
// broken() never returns, a failed check ends the run.
struct Checker {
    std::span<const uint8_t> input;
    void operator()(bool ok, const char* rule) const {
        if (!ok) fuzz::broken(input, rule);
    }
};

// A 64-bit FNV-1a hash, used only to pick a sensitivity from the input's own bytes, so that a
// replayed input picks the same value.
uint64_t fnv1a(std::string_view bytes) {
    uint64_t h = 0xcbf29ce484222325ULL;
    for (const char c : bytes) h = (h ^ static_cast<uint8_t>(c)) * 0x100000001b3ULL;
    return h;
}

// Checks that the pretty text stays within a size bound, that it reads back and writes to the very
// same text, and that the compact text does the same. Both texts must also read to documents that
// write the same pretty text.
void check_written(const Checker& check, const nlohmann::json& doc, size_t input_size) {
    const std::string pretty = pretty_json(doc);
    const std::string compact = compact_json(doc);
    // Nesting is bounded, so is the indentation that each input byte can cost.
    check(pretty.size() <= 300 * input_size + 64, "the written text grew out of proportion");
    // Only written text is compared with written text, so spellings in the input that the writers
    // change do not count as a difference.
    auto again = parse_settings(pretty);
    check(again.has_value(), "the written text does not read back");
    check(pretty_json(*again) == pretty, "writing what was read back changed the text");
    check(compact_json(*again) == compact, "the compact text changed after a round trip");
    auto from_compact = parse_settings(compact);
    // The short-circuit keeps a failed read from being dereferenced.
    check(from_compact && pretty_json(*from_compact) == pretty, "the compact text reads back differently");
}

}  // namespace

// Reads the bytes as a settings file. A failed read must give a well-formed report. A document
// that reads must pass the written-text checks and the lookup, and must take or refuse a
// sensitivity that the input's hash picks.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Checker check{{data, size}};
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto doc = parse_settings(bytes);
    if (!doc) {
        const bool utf8 = utf::is_valid_utf8(bytes);
        // Bytes that are not valid UTF-8 must be reported as a reading error; bytes that are valid
        // UTF-8 but do not read must be reported as a parsing error. In either case the chain has
        // exactly two entries, and the second, the cause, is not empty.
        check(doc.error().message() == (utf8 ? "Error parsing file" : "Error reading file"), "wrong outer message");
        check(doc.error().chain.size() == 2 && !doc.error().chain[1].empty(), "the report lacks its cause");
        ++(utf8 ? seen.parsing_errors : seen.reading_errors);
        return 0;
    }
    ++seen.documents;
    check_written(check, *doc, size);

    // A failed lookup is allowed only with the "value not found in json" report and a chain of two
    // entries; `s` stays in scope in the else branch.
    if (auto s = sensitivity_of(*doc)) ++seen.sensitivities;
    else check(s.error().message() == "value not found in json" && s.error().chain.size() == 2, "wrong lookup report");

    // These are a plain value, zeros of both signs, a tiny value, a huge value, a value below one,
    // infinity and NaN. Scaled by 1000, 1e306 overflows to infinity, while 1e-300 stays finite at
    // 1e-297.
    static constexpr double sensitivities[] = {1.25, 0.0, -0.0, 1e-300, 1e306, 0.8,
                                               std::numeric_limits<double>::infinity(),
                                               std::numeric_limits<double>::quiet_NaN()};
    // There are eight entries, so the hash modulo 8 picks the index.
    const double wanted = sensitivities[fnv1a(bytes) % std::size(sensitivities)];
    // A snapshot of the written text, compared after a refusal.
    const std::string before = pretty_json(*doc);
    if (set_sensitivity(*doc, wanted)) {
        ++seen.writes;
        // Going by the rule text, the sensitivity is stored scaled by 1000 as Output DPI; for
        // example, 1.25 becomes 1250. A set that succeeds must have had a finite scaled value, so
        // 1e306, infinity and NaN must be refused.
        check(std::isfinite(wanted * 1000), "a non-finite Output DPI was set");
        const auto back = sensitivity_of(*doc);
        // The expected value goes through the same multiply and divide, not the raw `wanted`, so
        // that floating-point rounding in the scaling does not fail the check. With ==, -0.0
        // matches 0.0.
        check(back && *back == wanted * 1000 / 1000, "the sensitivity set does not read back");
        // The bound is widened as if the input were 32 bytes longer, because setting the value can
        // add text that the input did not have.
        check_written(check, *doc, size + 32);
    } else {
        // A refusal must leave the document exactly as it was, judged by its written text.
        check(pretty_json(*doc) == before, "a refused sensitivity changed the document");
    }
    return 0;
}

namespace fuzz {
namespace {

// Valid JSON number spellings, including the edges of 64-bit integers, values that underflow, the
// largest double and integers too long for any integer type.
constexpr const char* kNumbers[] = {
    "0",    "-0",      "1000",    "800",  "-400",  "1e3",    "1E+3",   "1.25e-7", "0.1",    "1250.0",
    "1e16", "1e15",    "0.00001", "9.99e-6", "18446744073709551615", "18446744073709551616",
    "-9223372036854775808", "-9223372036854775809", "1e-400", "5e-324", "1.7976931348623157e308",
    "123456789012345678901234567890", "0.30000000000000004", "-1.5E-0"};
// Spellings that break the JSON number grammar, plus 1e400 and -1e400, which overflow a double.
constexpr const char* kBadNumbers[] = {"1e400", "-1e400", "01", "1.", ".5", "+1", "-", "2e", "1e+", "NaN", "0x10"};

// The keys "profiles" and "Output DPI" are listed twice, so they are drawn twice as often. The
// list also holds an empty key, escapes, raw multi-byte UTF-8 and keys that differ only in case.
constexpr const char* kKeys[] = {"profiles", "Output DPI", "name", "", "\xC3\x9C", "a\\u0000b", "\\ud83d\\ude00",
                                 "Output DPI", "profiles", "B", "b", "\xF0\x9F\x98\x80", "~"};

// Each of these pieces is valid inside a JSON string. The bad pieces are lone surrogate escapes, a
// raw control byte and line break, an unknown escape, and bytes that are not valid UTF-8.
constexpr const char* kStringPieces[] = {"a",     "\\n",   "\\t",     "\\u001f", "\\u0000",      "\\ud83d\\ude00",
                                         "\\/", "\\\"",  "\\\\",    "\xC3\xA9", "/",            " ",
                                         "\xE2\x9C\x93", "\\u00E9", "\\b\\f\\r", "\x7F"};
constexpr const char* kBadStringPieces[] = {"\\ud800", "\\udc00", "\xFF", "\x01", "\\x", "\n", "\xC0\xAF"};

// The three empty entries give no whitespace in 3 of 7 draws; the bad spaces are not JSON
// whitespace.
constexpr const char* kSpaces[] = {"", "", "", " ", "\n", "\r\n  ", "\t"};
constexpr const char* kBadSpaces[] = {"\v", "\f", "\xC2\xA0"};

constexpr const char* kWords[] = {"true", "false", "null"};
constexpr const char* kBadWords[] = {"tru", "nul", "True", "undefined"};

// Writes JSON text from valid pieces; a spoiled writer now and then takes a piece that breaks it.
struct Writer {
    // The generator is shared by reference, so each draw here advances the caller's sequence.
    Rng& rng;
    bool spoiled;
    std::string out;

    template <size_t Good, size_t Bad>
    void piece(const char* const (&good)[Good], const char* const (&bad)[Bad]) {
        // An unspoiled writer always takes a good piece; a spoiled one takes a bad piece with a
        // chance of 1 in 8 for each piece.
        out += spoiled && rng.one_in(8) ? bad[rng.below(Bad)] : good[rng.below(Good)];
    }

    void space() { piece(kSpaces, kBadSpaces); }

    void string() {
        out += '"';
        for (size_t n = rng.below(5); n > 0; --n) piece(kStringPieces, kBadStringPieces);
        out += '"';
    }

    void key() {
        // In one key in four, a random string replaces a name from the key list.
        if (rng.one_in(4)) return string();
        out += '"';
        out += kKeys[rng.below(std::size(kKeys))];
        out += '"';
    }

    // Every member's value starts at depth 2, so nested objects do not add depth; only arrays pass
    // a greater depth to value().
    void member() {
        space();
        key();
        space();
        out += ':';
        value(2);
    }

    void value(int depth) {
        space();
        // Below the limit, an object and an array each have a 2-in-8 chance. Past depth 3, only
        // cases 4 to 7 are drawn, so no more containers open.
        switch (depth > 3 ? 4 + rng.below(4) : rng.below(8)) {
            case 0:
            case 1:
                out += '{';
                // Counting down to 1 puts commas between the members but not after the last one; a
                // count of zero gives an empty object.
                for (size_t i = rng.below(4); i > 0; --i) {
                    member();
                    if (i > 1) out += ',';
                }
                space();
                out += '}';
                break;
            case 2:
            case 3:
                out += '[';
                for (size_t i = rng.below(4); i > 0; --i) {
                    value(depth + 1);
                    if (i > 1) out += ',';
                }
                out += ']';
                break;
            case 4: piece(kNumbers, kBadNumbers); break;
            case 5: string(); break;
            // The unsigned number is cast to a signed one, so values above the signed maximum
            // print as negative; the unsigned maximum prints as -1.
            case 6: out += std::to_string(static_cast<int64_t>(random_number(rng))); break;
            default: piece(kWords, kBadWords);
        }
        space();
    }

    // The usual shape: "profiles" with a first profile that has "Output DPI", and more around it.
    void settings() {
        out += "{\"version\": \"1.6.1\", \"profiles\": [{\"name\": \"default\"";
        // In 4 of 5 documents the first profile has an Output DPI, and a spoiled writer may give
        // it a bad number.
        if (!rng.one_in(5)) {
            out += ", \"Output DPI\": ";
            piece(kNumbers, kBadNumbers);
        }
        for (size_t i = rng.below(4); i > 0; --i) {
            out += ',';
            member();
        }
        out += '}';
        // Up to two more profiles follow, each an arbitrary value rather than a profile object.
        for (size_t i = rng.below(3); i > 0; --i) {
            out += ',';
            value(1);
        }
        out += "], \"devices\": ";
        value(1);
        out += '}';
    }
};

std::string settings_document(Rng& rng) {
    // One writer in four is spoiled.
    Writer w{rng, rng.one_in(4), {}};
    w.settings();
    return w.out;
}

// Far deeper than the reader accepts, now and then deeper than any stack would take.
std::string deep(Rng& rng) {
    // One input in 16 nests 100000 levels; the others nest between 120 and 139.
    const size_t levels = rng.one_in(16) ? 100000 : 120 + rng.below(20);
    const bool objects = rng.one_in(2);
    std::string out;
    for (size_t i = 0; i < levels; ++i) out += objects ? "{\"k\":" : "[";
    out += "1";
    // Half of these inputs close every level; the other half end just after the 1, unterminated.
    if (rng.one_in(2)) {
        for (size_t i = 0; i < levels; ++i) out += objects ? '}' : ']';
    }
    return out;
}

Bytes to_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

void mutate_json(Rng& rng, Bytes& data) {
    // The bytes are JSON structure characters, characters of numbers and escapes, NUL, and bytes
    // at control-code and UTF-8 edges.
    static constexpr uint8_t interesting[] = {'{', '}', '[', ']', '"', '\\', ',', ':', '0', '-', 'e', '.',
                                              ' ', 'u', 0x00, 0x1F, 0x7F, 0xC3, 0xEF, 0xFF};
    mutate(rng, data, interesting);
}

}  // namespace

Bytes input(Rng& rng) {
    // Out of 10 draws, 3 give a settings document, 2 give a mutated one, and 1 each gives a lone
    // value, deep nesting, a document after three fixed bytes, a document followed by random text,
    // and random bytes or text.
    switch (rng.below(10)) {
        case 0:
        case 1:
        case 2: return to_bytes(settings_document(rng));
        case 3:
        case 4: {
            Bytes data = to_bytes(settings_document(rng));
            mutate_json(rng, data);
            return data;
        }
        case 5: {
            Writer w{rng, rng.one_in(4), {}};
            w.value(0);
            return to_bytes(w.out);
        }
        case 6: return to_bytes(deep(rng));
        case 7: return to_bytes("\xEF\xBB\xBF" + settings_document(rng));
        case 8: return to_bytes(settings_document(rng) + random_text(rng));
        default: return rng.one_in(2) ? random_bytes(rng) : to_bytes(random_text(rng));
    }
}

// For example: "5 documents (2 with a sensitivity, 1 set), 3 parsing errors, 4 reading errors".
std::string tally() {
    return std::to_string(seen.documents) + " documents (" + std::to_string(seen.sensitivities) +
           " with a sensitivity, " + std::to_string(seen.writes) + " set), " + std::to_string(seen.parsing_errors) +
           " parsing errors, " + std::to_string(seen.reading_errors) + " reading errors";
}

}  // namespace fuzz
