/*
 * Reads and writes the sensitivity kept in a RawAccel settings file as the first profile's "Output
 * DPI" divided by 1000. parse_settings checks UTF-8 and the byte-order mark, then builds the JSON
 * tree through BoundedTreeBuilder. That builder passes each SAX event to the library's tree
 * builder and refuses nesting deeper than kMaxDepth. read_sensitivity loads a file and extracts
 * the value. write_sensitivity loads the file again, sets the member in the tree and writes the
 * pretty-printed text back. Errors carry a context, such as "Error parsing file", and a cause.
 */
#include "settings_file.h"

#include <cmath>

#include "json_text.h"
#include "number_text.h"
#include "os.h"
#include "utf.h"

namespace {

using nlohmann::json;

// RawAccel's files nest four levels deep. Deeper files are refused: the rewritten text's
// indentation grows with the square of the depth, and the library's copy and comparison recurse.
constexpr size_t kMaxDepth = 128;

// The library's tree builder, stopped at kMaxDepth and with its error kept as text.
class BoundedTreeBuilder {
public:
    // The false turns off exceptions in the library's builder, so errors arrive through
    // parse_error.
    explicit BoundedTreeBuilder(json& root) : tree_(root, false) {}

    bool null() { return tree_.null(); }
    bool boolean(bool v) { return tree_.boolean(v); }
    bool number_integer(json::number_integer_t v) { return tree_.number_integer(v); }
    bool number_unsigned(json::number_unsigned_t v) { return tree_.number_unsigned(v); }
    bool number_float(json::number_float_t v, const std::string& text) { return tree_.number_float(v, text); }
    bool string(std::string& v) { return tree_.string(v); }
    bool binary(json::binary_t& v) { return tree_.binary(v); }
    bool key(std::string& v) { return tree_.key(v); }
    // The depth is counted up before the test, so the 129th nested level fails. Returning false
    // stops the parse.
    bool start_object(size_t n) { return deeper() && tree_.start_object(n); }
    bool end_object() {
        // End events follow only successful starts, because the parse stops at the first false.
        --depth_;
        return tree_.end_object();
    }
    bool start_array(size_t n) { return deeper() && tree_.start_array(n); }
    bool end_array() {
        --depth_;
        return tree_.end_array();
    }
    template <class Exception>
    bool parse_error(size_t, const std::string&, const Exception& e) {
        // "[json.exception.parse_error.101] parse error at line 1, column 2: ..." without the tag.
        const std::string_view what = e.what();
        const size_t tag_end = what.find("] ");
        // When the "] " marker is missing, the whole message is kept.
        error_ = std::string(tag_end == std::string_view::npos ? what : what.substr(tag_end + 2));
        return false;
    }

    const std::string& error() const { return error_; }

private:
    bool deeper() {
        if (++depth_ <= kMaxDepth) return true;
        error_ = "nesting deeper than " + std::to_string(kMaxDepth) + " levels";
        return false;
    }

    nlohmann::detail::json_sax_dom_parser<json> tree_;
    size_t depth_ = 0;
    std::string error_;
};

constexpr const char* kNotANumber = "\"Output DPI\" is not a number";

std::unexpected<Error> not_found(std::string cause) {
    // Every look-up failure shares the context "value not found in json", with the given cause.
    return fail(Error{{"value not found in json", std::move(cause)}});
}

// root → "profiles" → first element, which must be an object.
template <class Json>
Result<Json*> first_profile(Json& doc) {
    // A template, so the same checks serve the const read and the mutable write.
    if (!doc.is_object()) return not_found("the root is not an object");
    const auto profiles = doc.find("profiles");
    if (profiles == doc.end()) return not_found("no \"profiles\"");
    if (!profiles->is_array()) return not_found("\"profiles\" is not an array");
    if (profiles->empty()) return not_found("\"profiles\" is empty");
    // Only the first profile is read or changed; any later profiles are left as they are.
    Json& first = profiles->front();
    if (!first.is_object()) return not_found("the first profile is not an object");
    return &first;
}

Result<json> load_settings(const std::string& path) {
    auto bytes = os::read_file(os::to_path(path));
    if (!bytes) {
        // The failing stage of the read picks the context, opening or reading.
        const bool opening = bytes.error().stage == os::ReadFileError::Stage::Open;
        return fail(Error::msg(bytes.error().io.text).context(opening ? "Error opening file" : "Error reading file"));
    }
    return parse_settings(*bytes);
}

}  // namespace

Result<nlohmann::json> parse_settings(std::string_view bytes) {
    if (!utf::is_valid_utf8(bytes)) return fail(Error{{"Error reading file", "stream did not contain valid UTF-8"}});
    // The parser would skip a byte-order mark; the file format has none.
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        return fail(Error{{"Error parsing file", "byte-order mark at line 1, column 1"}});
    }
    json doc;
    BoundedTreeBuilder builder(doc);
    // Parses straight from the view's iterators. A failure from the library or from deeper()
    // leaves its text in builder.error().
    if (!json::sax_parse(bytes.begin(), bytes.end(), &builder)) {
        return fail(Error{{"Error parsing file", builder.error()}});
    }
    return doc;
}

Result<double> sensitivity_of(const nlohmann::json& doc) {
    auto first = first_profile(doc);
    if (!first) return fail(std::move(first.error()));
    const auto dpi = (*first)->find("Output DPI");
    if (dpi == (*first)->end()) return not_found("the first profile has no \"Output DPI\"");
    if (!dpi->is_number()) return not_found(kNotANumber);
    // Example: an "Output DPI" of 1200 gives a sensitivity of 1.2. Integer and floating-point
    // members both convert to double.
    return dpi->get<double>() / 1000;
}

Status set_sensitivity(nlohmann::json& doc, double sensitivity) {
    auto first = first_profile(doc);
    if (!first) return fail(std::move(first.error()));
    // A missing member is added; one of another kind is not ours to replace.
    if (const auto dpi = (*first)->find("Output DPI"); dpi != (*first)->end() && !dpi->is_number()) {
        return not_found(kNotANumber);
    }
    // Example: 1e306 times 1000 is infinity and is refused, as are NaN and infinite inputs. A
    // missing member is then added by operator[].
    const double dpi = sensitivity * 1000;
    if (!std::isfinite(dpi)) {
        return fail("the sensitivity " + display_number(sensitivity) + " gives no finite \"Output DPI\"");
    }
    (**first)["Output DPI"] = dpi;
    return {};
}

Result<double> read_sensitivity(const std::string& path) {
    auto doc = load_settings(path);
    if (!doc) return fail(std::move(doc.error()));
    return sensitivity_of(*doc);
}

Status write_sensitivity(const std::string& path, double sensitivity) {
    // The file is read again rather than taken from an earlier tree, so its other members keep
    // what the file now holds.
    auto doc = load_settings(path);
    if (!doc) return fail(std::move(doc.error()));
    if (auto set = set_sensitivity(*doc, sensitivity); !set) return set;
    // A write failure reports only the I/O text, with no context added.
    if (auto written = os::write_file_atomically(os::to_path(path), pretty_json(*doc)); !written) {
        return fail(written.error().io.text);
    }
    return {};
}
