/*
 * Serialises nlohmann::json documents using an explicit stack of open containers instead of
 * recursion, and formats doubles through shortest_digits. Each stack level holds a container and
 * an iterator to its next child. The loop writes one child per pass and closes a container when
 * its iterator reaches the end.
 */
#include "json_text.h"

#include <cmath>
#include <vector>

#include "number_text.h"

namespace {

using nlohmann::json;

void append_string(std::string& out, const std::string& s) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += "\\u00";
                    out += hex[static_cast<unsigned char>(c) >> 4];
                    out += hex[c & 0xF];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

void append_scalar(std::string& out, const json& v) {
    switch (v.type()) {
        case json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
        case json::value_t::number_integer: out += std::to_string(v.get<json::number_integer_t>()); break;
        case json::value_t::number_unsigned: out += std::to_string(v.get<json::number_unsigned_t>()); break;
        case json::value_t::number_float: out += json_double(v.get<double>()); break;
        case json::value_t::string: append_string(out, v.get_ref<const std::string&>()); break;
        default: out += "null"; break;  // null, and the binary and discarded kinds that text never yields
    }
}

struct Level {
    const json* node;
    json::const_iterator next;
};

std::string write(const json& doc, bool pretty) {
    std::string out;
    std::vector<Level> open;
    auto line = [&](size_t depth) {
        if (!pretty) return;
        out += '\n';
        out.append(2 * depth, ' ');
    };
    // Writes a scalar or an empty container whole; opens a non-empty container.
    auto begin_value = [&](const json& v) {
        if (!v.is_structured()) return append_scalar(out, v);
        out += v.is_object() ? '{' : '[';
        if (v.empty()) out += v.is_object() ? '}' : ']';
        else open.push_back({&v, v.cbegin()});
    };
    // The pretty form of {"a":[1]} comes out as five lines: {, then "a": [ indented by two, 1
    // indented by four, ] indented by two, and }. An empty container stays inline as {} or [].
    begin_value(doc);
    while (!open.empty()) {
        Level& level = open.back();
        const json& node = *level.node;
        if (level.next == node.cend()) {
            open.pop_back();
            line(open.size());
            out += node.is_object() ? '}' : ']';
            continue;
        }
        // A comma precedes every child but the first; the closing bracket goes on its own line at
        // the parent's depth.
        if (level.next != node.cbegin()) out += ',';
        line(open.size());
        if (node.is_object()) {
            append_string(out, level.next.key());
            out += pretty ? ": " : ":";
        }
        const json& child = *level.next;
        ++level.next;
        begin_value(child);  // may grow `open`, so `level` is not used after it
    }
    return out;
}

}  // namespace

std::string pretty_json(const json& doc) { return write(doc, true); }

std::string compact_json(const json& doc) { return write(doc, false); }

std::string json_double(double value) {
    if (!std::isfinite(value)) return "null";
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
    const ShortestDigits d = shortest_digits(value);
    // Outside this range, the first digit leads, the rest follow a point, and the exponent is
    // point − 1: digits "15" with point −6 give 1.5e-7.
    if (d.point >= -4 && d.point <= 16) return plain_decimal(d, true);
    std::string out = d.negative ? "-" : "";
    out += d.digits[0];
    if (d.digits.size() > 1) {
        out += '.';
        out += d.digits.substr(1);
    }
    return out + "e" + std::to_string(d.point - 1);
}
