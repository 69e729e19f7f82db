// Reading the configuration's YAML text through libyaml's event API (the writing is in
// cfg_yaml_write.cpp).
//
// Reading builds a small node tree from the parser's events and then maps it onto the
// records, with the shape errors users see when they edit the file by hand. The file may
// have been written by anyone: the tree's depth and what its aliases expand to are bounded.
#include <yaml.h>

#include <array>
#include <charconv>
#include <limits>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <variant>

#include "cfg.h"
#include "debug_form.h"

namespace cfg {
namespace {

// The schema needs four levels; the rest is room for what unknown keys may hold.
constexpr int kMaxDepth = 64;
// What aliases may make the reader build, far beyond any real configuration: a list aliased
// in many places, each element aliasing a long text, would otherwise take gigabytes.
constexpr size_t kMaxExpandedNodes = 100000;
constexpr size_t kMaxExpandedBytes = 16 * 1024 * 1024;

// Declared ahead so that NodePtr can name it inside Node.
struct Node;
using NodePtr = std::shared_ptr<const Node>;

// Nodes are shared and immutable, so an alias reuses the anchored subtree instead of copying it;
// only the expanded counters grow with each reuse.
struct Node {
    enum class Type { Scalar, Sequence, Mapping } type;
    std::string value;  // scalars
    // Only plain scalars may read as booleans, integers or null; a quoted 'true' stays a string.
    bool plain = false;
    std::vector<NodePtr> items;                     // sequences
    std::vector<std::pair<NodePtr, NodePtr>> pairs; // mappings, in file order
    size_t line = 0, column = 0;                    // 1-based start position
    // The node's size with every alias inside it expanded: what mapping it onto the records may copy.
    size_t expanded_nodes = 1;
    // Only scalar text counts toward the byte total; keys and values in mappings both add theirs.
    size_t expanded_bytes = 0;
};

std::string at(size_t line, size_t column) {
    return " at line " + std::to_string(line) + " column " + std::to_string(column);
}
std::string at(const Node& n) { return at(n.line, n.column); }

// libyaml's reader (bad encoding, control characters) gives a byte offset, not a mark.
std::string at_offset(std::string_view text, size_t offset) {
    size_t line = 1, column = 1;
    for (size_t i = 0; i < offset && i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n' || (c == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
            ++line;
            column = 1;
        } else if (c != '\r' && (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++column;
        }
    }
    return at(line, column);
}

// Adds a child's expanded size to its collection's.
Status grow(Node& n, const Node& child) {
    // An alias carries the anchored node's totals, so each use adds its full expansion. A sequence
    // of three aliases to a ten-scalar list counts 1 + 3 × 11 = 34 nodes.
    n.expanded_nodes += child.expanded_nodes;
    n.expanded_bytes += child.expanded_bytes;
    // This is checked after every child, so reading stops as soon as either limit is passed, not
    // after the whole collection.
    if (n.expanded_nodes > kMaxExpandedNodes)
        return fail("the document holds more than " + std::to_string(kMaxExpandedNodes) +
                    " nodes once aliases are expanded" + at(n));
    if (n.expanded_bytes > kMaxExpandedBytes)
        return fail("the document holds more than 16 MiB of text once aliases are expanded" + at(n));
    return {};
}

struct Parser {
    yaml_parser_t p{};
    yaml_event_t ev{};
    // This tracks whether ev holds an event that must be freed before reuse or destruction.
    bool have_event = false;
    // A later anchor with the same name replaces the earlier one, and an alias resolves to the
    // latest definition read so far.
    std::map<std::string, NodePtr> anchors;
    std::string_view text;
    int depth = 0;  // of the collection being read

    explicit Parser(std::string_view input) : text(input) {
        yaml_parser_initialize(&p);
        // libyaml asserts on a null input, which an empty view may carry.
        const char* bytes = text.empty() ? "" : text.data();
        yaml_parser_set_input_string(&p, reinterpret_cast<const unsigned char*>(bytes), text.size());
    }
    ~Parser() {
        if (have_event) yaml_event_delete(&ev);
        yaml_parser_delete(&p);
    }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // The previous event is freed before the next one is parsed, so at most one event is alive and
    // ev always holds the newest one.
    Status next() {
        if (have_event) yaml_event_delete(&ev);
        have_event = false;
        if (!yaml_parser_parse(&p, &ev)) {
            std::string msg = p.problem ? p.problem : "unknown YAML error";
            if (p.context) msg = std::string(p.context) + ", " + msg;
            if (p.error == YAML_READER_ERROR) return fail(msg + at_offset(text, p.problem_offset));
            // libyaml marks are 0-based, so one is added to report 1-based positions.
            return fail(msg + at(p.problem_mark.line + 1, p.problem_mark.column + 1));
        }
        have_event = true;
        return {};
    }

    void remember(const yaml_char_t* anchor, const NodePtr& node) {
        if (anchor) anchors[reinterpret_cast<const char*>(anchor)] = node;
    }

    // Counts the collections open while one is read; the reading recurses per level.
    struct Level {
        Parser& parser;
        // The destructor undoes the count on every return path, failures included, so depth stays
        // balanced.
        explicit Level(Parser& p) : parser(p) { ++parser.depth; }
        ~Level() { --parser.depth; }
    };

    static Error too_deep(const Node& n) {
        return Error::msg("nested deeper than " + std::to_string(kMaxDepth) + " levels" + at(n));
    }

    // Reads the node whose first event is the current one.
    Result<NodePtr> node() {
        auto n = std::make_shared<Node>();
        n->line = ev.start_mark.line + 1;
        n->column = ev.start_mark.column + 1;
        // Precondition: ev is the node's first event. On return, ev is the node's last event
        // (scalar, alias or end event), so callers must call next() before the next node.
        switch (ev.type) {
            case YAML_ALIAS_EVENT: {
                auto it = anchors.find(reinterpret_cast<const char*>(ev.data.alias.anchor));
                if (it == anchors.end()) return fail("unknown anchor" + at(*n));
                // This returns the shared anchored node itself; its expanded totals reach the
                // parent through grow.
                return it->second;
            }
            case YAML_SCALAR_EVENT: {
                n->type = Node::Type::Scalar;
                n->value.assign(reinterpret_cast<const char*>(ev.data.scalar.value), ev.data.scalar.length);
                n->plain = ev.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
                n->expanded_bytes = n->value.size();
                // A scalar is complete at once, so its anchor is registered right away.
                remember(ev.data.scalar.anchor, n);
                return n;
            }
            case YAML_SEQUENCE_START_EVENT: {
                n->type = Node::Type::Sequence;
                // The anchor is copied because next() frees the event that owns its text. The
                // collection is registered only after its end event, so an alias inside it cannot
                // reach it.
                std::string anchor = ev.data.sequence_start.anchor
                                         ? reinterpret_cast<const char*>(ev.data.sequence_start.anchor)
                                         : "";
                Level level(*this);
                // The counter is checked after increment: the outermost collection is level 1, so
                // 64 nested levels pass and the 65th fails.
                if (depth > kMaxDepth) return fail(too_deep(*n));
                for (;;) {
                    if (auto r = next(); !r) return fail(r.error());
                    if (ev.type == YAML_SEQUENCE_END_EVENT) break;
                    auto item = node();
                    if (!item) return item;
                    if (auto r = grow(*n, **item); !r) return fail(r.error());
                    n->items.push_back(*item);
                }
                if (!anchor.empty()) anchors[anchor] = n;
                return n;
            }
            case YAML_MAPPING_START_EVENT: {
                n->type = Node::Type::Mapping;
                std::string anchor = ev.data.mapping_start.anchor
                                         ? reinterpret_cast<const char*>(ev.data.mapping_start.anchor)
                                         : "";
                Level level(*this);
                if (depth > kMaxDepth) return fail(too_deep(*n));
                for (;;) {
                    if (auto r = next(); !r) return fail(r.error());
                    if (ev.type == YAML_MAPPING_END_EVENT) break;
                    auto k = node();
                    if (!k) return k;
                    if (auto r = grow(*n, **k); !r) return fail(r.error());
                    // This moves to the value's first event; the key's last event was the current
                    // one.
                    if (auto r = next(); !r) return fail(r.error());
                    auto v = node();
                    if (!v) return v;
                    if (auto r = grow(*n, **v); !r) return fail(r.error());
                    n->pairs.emplace_back(*k, *v);
                }
                if (!anchor.empty()) anchors[anchor] = n;
                return n;
            }
            // This covers events such as stream or document markers appearing where a node must
            // be.
            default: return fail("unexpected YAML event" + at(*n));
        }
    }

    // The one document of the text; none when the stream holds no document.
    Result<NodePtr> document() {
        // Events before the first document start are skipped; a stream that ends first yields a
        // null root.
        for (;;) {
            if (auto r = next(); !r) return fail(r.error());
            if (ev.type == YAML_STREAM_END_EVENT) return NodePtr{};
            if (ev.type == YAML_DOCUMENT_START_EVENT) break;
        }
        if (auto r = next(); !r) return fail(r.error());
        auto root = node();
        if (!root) return root;
        if (auto r = next(); !r) return fail(r.error());  // document end
        // The event after the document end is either the stream end or a second document's start.
        if (auto r = next(); !r) return fail(r.error());
        if (ev.type == YAML_DOCUMENT_START_EVENT)
            return fail("deserializing from YAML containing more than one document is not supported");
        return root;
    }
};

// How a value appears in "invalid type: {}, expected {}".
std::string unexpected(const Node& n) {
    switch (n.type) {
        case Node::Type::Sequence: return "sequence";
        case Node::Type::Mapping: return "map";
        case Node::Type::Scalar: break;
    }
    // These checks classify the value only for the message: which null, boolean or integer
    // spelling the reader would have taken it for.
    if (n.plain) {
        const std::string& v = n.value;
        if (v.empty() || v == "~" || v == "null" || v == "Null" || v == "NULL") return "unit value";
        if (v == "true" || v == "True" || v == "TRUE") return "boolean `true`";
        if (v == "false" || v == "False" || v == "FALSE") return "boolean `false`";
        int64_t i;
        if (std::from_chars(v.data(), v.data() + v.size(), i).ptr == v.data() + v.size()) return "integer `" + v + "`";
    }
    return "string " + debug_quote(n.value);
}

Error invalid_type(const Node& n, const std::string& expected) {
    return Error::msg("invalid type: " + unexpected(n) + ", expected " + expected + at(n));
}

// Only plain scalars qualify, in the three spellings per value; yes, on and quoted forms are
// rejected.
Result<bool> read_bool(const Node& n) {
    if (n.type == Node::Type::Scalar && n.plain) {
        if (n.value == "true" || n.value == "True" || n.value == "TRUE") return true;
        if (n.value == "false" || n.value == "False" || n.value == "FALSE") return false;
    }
    return fail(invalid_type(n, "a boolean"));
}

template <class Int>
Result<Int> read_int(const Node& n, const char* expected_name) {
    if (n.type == Node::Type::Scalar && n.plain) {
        std::string_view v = n.value;
        if (!v.empty() && v[0] == '+') v.remove_prefix(1);
        const bool neg = !v.empty() && v[0] == '-';
        const std::string_view digits = neg ? v.substr(1) : v;
        // A leading '+' and then a '-' are removed first; only an all-digit rest is read. Leading
        // zeros are allowed, so "007" gives 7.
        if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos) {
            // Over 30 digits cannot fit, and would overflow the wide accumulator.
            __int128 wide = 0;
            if (digits.size() <= 30)
                for (char c : digits) wide = wide * 10 + (c - '0');
            if (neg) wide = -wide;
            // Thirty digits stay below 10^30, well within __int128. For u64, "-1" gives -1 below
            // the minimum 0 and fails as "invalid value: integer `-1`, expected u64".
            if (digits.size() > 30 || wide < static_cast<__int128>(std::numeric_limits<Int>::min()) ||
                wide > static_cast<__int128>(std::numeric_limits<Int>::max()))
                return fail("invalid value: integer `" + n.value + "`, expected " + expected_name + at(n));
            return static_cast<Int>(wide);
        }
    }
    return fail(invalid_type(n, expected_name));
}

// Any scalar is accepted with its text as written, so a plain 5 reads as "5" and an empty plain
// value reads as "".
Result<std::string> read_string(const Node& n) {
    if (n.type != Node::Type::Scalar) return fail(invalid_type(n, "a string"));
    return n.value;
}

template <class Enum, size_t N>
Result<Enum> read_enum(const Node& n, const char* enum_name, const std::array<Enum, N>& all, const char* expected) {
    // A single-pair mapping with a collection as its key is reported at that key; the name match
    // is exact and case-sensitive.
    if (n.type == Node::Type::Mapping && n.pairs.size() == 1 && n.pairs[0].first->type != Node::Type::Scalar)
        return fail(invalid_type(*n.pairs[0].first, "variant identifier"));
    if (n.type != Node::Type::Scalar) return fail(invalid_type(n, std::string("enum ") + enum_name));
    for (Enum e : all)
        if (n.value == name_of(e)) return e;
    return fail("unknown variant `" + n.value + "`, expected " + expected + at(n));
}

// Walks a mapping the way the records expect: unknown keys skipped, a known key twice is an
// error, and afterwards the first missing required key (in declaration order) is reported.
class Fields {
public:
    // seen_ is indexed like names_. map_ is a reference, so Fields must not outlive the node it
    // walks.
    Fields(const Node& map, std::vector<const char*> names) : map_(map), names_(std::move(names)), seen_(names_.size()) {}

    template <class Fn>
    Status each(Fn&& read_field) {
        // Pairs are handled in file order, and the first failing field ends the walk, so a later
        // duplicate or bad value goes unreported.
        for (const auto& [k, v] : map_.pairs) {
            if (k->type != Node::Type::Scalar) return fail(invalid_type(*k, "field identifier"));
            for (size_t i = 0; i < names_.size(); ++i) {
                if (k->value != names_[i]) continue;
                if (seen_[i]) return fail("duplicate field `" + k->value + "`" + at(*k));
                seen_[i] = true;
                if (auto r = read_field(i, *v); !r) return r;
            }
        }
        return {};
    }

    // `required` lists the indexes of required fields in declaration order.
    Status require(std::initializer_list<size_t> required) const {
        // This is meaningful only after each() has run, since seen_ is filled there.
        for (size_t i : required)
            if (!seen_[i]) return fail(std::string("missing field `") + names_[i] + "`" + at(map_));
        return {};
    }

private:
    const Node& map_;
    std::vector<const char*> names_;
    std::vector<bool> seen_;
};

template <class T>
Status assign(T& target, Result<T> r) {
    // On failure the target keeps its earlier or default value.
    if (!r) return fail(r.error());
    target = std::move(*r);
    return {};
}

Result<ProfileTrigger> read_trigger(const Node& n) {
    if (n.type != Node::Type::Mapping) return fail(invalid_type(n, "struct ProfileTrigger"));
    ProfileTrigger t;
    Fields f(n, {"kind", "value"});
    auto r = f.each([&](size_t i, const Node& v) -> Status {
        if (i == 0)
            return assign(t.kind, read_enum(v, "ProfileTriggerKind", all_trigger_kinds,
                                            "one of `WindowTitle`, `BinaryPath`, `BinaryName`"));
        return assign(t.value, read_string(v));
    });
    if (!r) return fail(r.error());
    // Both fields are required; a trigger without a value is rejected, not defaulted.
    if (auto m = f.require({0, 1}); !m) return fail(m.error());
    return t;
}

template <class T>
Result<std::vector<T>> read_list(const Node& n, Result<T> (*read_one)(const Node&)) {
    if (n.type != Node::Type::Sequence) return fail(invalid_type(n, "a sequence"));
    std::vector<T> out;
    out.reserve(n.items.size());
    for (const NodePtr& item : n.items) {
        auto v = read_one(*item);
        if (!v) return fail(v.error());
        out.push_back(std::move(*v));
    }
    return out;
}

Result<Profile> read_profile(const Node& n) {
    if (n.type != Node::Type::Mapping) return fail(invalid_type(n, "struct Profile"));
    Profile p;
    Fields f(n, {"id", "name", "file", "triggers"});
    auto r = f.each([&](size_t i, const Node& v) -> Status {
        switch (i) {
            case 0: return assign(p.id, read_string(v));
            case 1: return assign(p.name, read_string(v));
            case 2: return assign(p.file, read_string(v));
            default: return assign(p.triggers, read_list<ProfileTrigger>(v, &read_trigger));
        }
    });
    if (!r) return fail(r.error());
    // All four fields are required; triggers may be [] but must be present.
    if (auto m = f.require({0, 1, 2, 3}); !m) return fail(m.error());
    return p;
}

Result<Config> read_config(const Node& n) {
    if (n.type != Node::Type::Mapping) return fail(invalid_type(n, "struct Config"));
    Config c;
    Fields f(n, {"version", "disable_when_glidewarp_gui_is", "disable_when_glidewarp_gui_is_kind", "rawaccel_dir",
                 "profiles", "default_profile_file", "start_minimized", "turn_baseline", "experimental",
                 "sens_matcher_crosshair"});
    auto r = f.each([&](size_t i, const Node& v) -> Status {
        switch (i) {
            case 0: return assign(c.version, read_int<uint64_t>(v, "u64"));
            case 1: return assign(c.disable_when_glidewarp_gui_is, read_bool(v));
            case 2:
                return assign(c.disable_when_glidewarp_gui_is_kind,
                              read_enum(v, "RunningKind", all_running_kinds, "`Running` or `ActiveWindow`"));
            case 3: return assign(c.rawaccel_dir, read_string(v));
            case 4: return assign(c.profiles, read_list<Profile>(v, &read_profile));
            case 5: return assign(c.default_profile_file, read_string(v));
            case 6: return assign(c.start_minimized, read_bool(v));
            case 7: return assign(c.turn_baseline, read_int<int64_t>(v, "i64"));
            case 8: return assign(c.experimental, read_bool(v));
            default: return assign(c.sens_matcher_crosshair, read_bool(v));
        }
    });
    if (!r) return fail(r.error());
    // Only the first six fields are required; the last four keep the Config defaults when absent,
    // so a file without start_minimized loads it as false.
    if (auto m = f.require({0, 1, 2, 3, 4, 5}); !m) return fail(m.error());
    return c;
}

}  // namespace

Result<Config> from_yaml(std::string_view text) {
    // The Parser's destructor frees the libyaml state and any pending event on every return below.
    Parser parser(text);
    auto root = parser.document();
    if (!root) return fail(root.error());
    // Empty or comment-only text has no document and ends up here.
    if (!*root) return fail("EOF while parsing a value");
    return read_config(**root);
}

}  // namespace cfg
