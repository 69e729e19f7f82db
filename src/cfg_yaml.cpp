// The YAML text of the configuration, through libyaml's event API.
//
// Writing chooses each string's style so that the text stays readable (plain wherever YAML
// allows) and every string reads back unchanged. Reading builds a small node tree from the
// parser's events and then maps it onto the records, with the shape errors users see when
// they edit the file by hand.
#include <yaml.h>

#include <array>
#include <charconv>
#include <limits>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <variant>

#include "cfg.h"
#include "debug_form.h"

namespace cfg {
namespace {

// ---------------------------------------------------------------- writing

// True when a YAML reader (1.1 or 1.2) would resolve the plain scalar to something other
// than a string.
bool resolves_to_non_string(const std::string& s) {
    static const std::regex special(
        "|~|null|Null|NULL"
        "|y|Y|yes|Yes|YES|n|N|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF"
        "|[-+]?(0|[1-9][0-9_]*)"
        "|[-+]?0[0-7_]+|0o[0-7]+|[-+]?0x[0-9a-fA-F_]+|[-+]?0b[01_]+"
        "|[-+]?[1-9][0-9_]*(:[0-5]?[0-9])+(\\.[0-9_]*)?"
        "|[-+]?(\\.[0-9]+|[0-9][0-9_]*(\\.[0-9_]*)?)([eE][-+]?[0-9]+)?"
        "|[-+]?\\.(inf|Inf|INF)|\\.(nan|NaN|NAN)"
        "|<<|=");
    return std::regex_match(s, special);
}

struct Emitter {
    yaml_emitter_t e{};
    std::string out;
    bool ok = true;

    Emitter() {
        yaml_emitter_initialize(&e);
        yaml_emitter_set_output(&e, &write_handler, this);
        yaml_emitter_set_unicode(&e, 1);
        yaml_emitter_set_width(&e, -1);  // never fold a line
        yaml_emitter_set_indent(&e, 2);
        yaml_emitter_set_break(&e, YAML_LN_BREAK);
    }
    ~Emitter() { yaml_emitter_delete(&e); }
    Emitter(const Emitter&) = delete;
    Emitter& operator=(const Emitter&) = delete;

    static int write_handler(void* data, unsigned char* buffer, size_t size) {
        static_cast<Emitter*>(data)->out.append(reinterpret_cast<char*>(buffer), size);
        return 1;
    }

    void emit(yaml_event_t& ev) {
        if (ok && !yaml_emitter_emit(&e, &ev)) ok = false;
    }

    void raw_scalar(const std::string& text, yaml_scalar_style_t style) {
        yaml_event_t ev;
        if (!yaml_scalar_event_initialize(&ev, nullptr, nullptr,
                                          reinterpret_cast<yaml_char_t*>(const_cast<char*>(text.data())),
                                          static_cast<int>(text.size()), 1, 1, style)) {
            ok = false;
            return;
        }
        emit(ev);
    }

    void key(const char* name) { raw_scalar(name, YAML_PLAIN_SCALAR_STYLE); }
    void plain(const std::string& literal_text) { raw_scalar(literal_text, YAML_PLAIN_SCALAR_STYLE); }
    void boolean(bool v) { plain(v ? "true" : "false"); }

    // libyaml falls back to a quoted style on its own where the asked one cannot carry the text.
    void string(const std::string& s) {
        yaml_scalar_style_t style = YAML_PLAIN_SCALAR_STYLE;
        if (s.find('\n') != std::string::npos || s.find('\r') != std::string::npos) style = YAML_LITERAL_SCALAR_STYLE;
        else if (resolves_to_non_string(s)) style = YAML_SINGLE_QUOTED_SCALAR_STYLE;
        raw_scalar(s, style);
    }

    void mapping_start() {
        yaml_event_t ev;
        yaml_mapping_start_event_initialize(&ev, nullptr, nullptr, 1, YAML_BLOCK_MAPPING_STYLE);
        emit(ev);
    }
    void mapping_end() {
        yaml_event_t ev;
        yaml_mapping_end_event_initialize(&ev);
        emit(ev);
    }
    void sequence_start() {
        yaml_event_t ev;
        yaml_sequence_start_event_initialize(&ev, nullptr, nullptr, 1, YAML_BLOCK_SEQUENCE_STYLE);
        emit(ev);
    }
    void sequence_end() {
        yaml_event_t ev;
        yaml_sequence_end_event_initialize(&ev);
        emit(ev);
    }
};

void emit_profile(Emitter& em, const Profile& p) {
    em.mapping_start();
    em.key("id");
    em.string(p.id);
    em.key("name");
    em.string(p.name);
    em.key("file");
    em.string(p.file);
    em.key("triggers");
    em.sequence_start();
    for (const ProfileTrigger& t : p.triggers) {
        em.mapping_start();
        em.key("kind");
        em.plain(name_of(t.kind));
        em.key("value");
        em.string(t.value);
        em.mapping_end();
    }
    em.sequence_end();
    em.mapping_end();
}

// ---------------------------------------------------------------- reading

struct Node;
using NodePtr = std::shared_ptr<const Node>;

struct Node {
    enum class Type { Scalar, Sequence, Mapping } type;
    std::string value;  // scalars
    bool plain = false;
    std::vector<NodePtr> items;                     // sequences
    std::vector<std::pair<NodePtr, NodePtr>> pairs; // mappings, in file order
    size_t line = 0, column = 0;                    // 1-based start position
};

std::string at(const Node& n) { return " at line " + std::to_string(n.line) + " column " + std::to_string(n.column); }

struct Parser {
    yaml_parser_t p{};
    yaml_event_t ev{};
    bool have_event = false;
    std::map<std::string, NodePtr> anchors;
    size_t alias_expansions = 0;

    explicit Parser(std::string_view text) {
        yaml_parser_initialize(&p);
        yaml_parser_set_input_string(&p, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    }
    ~Parser() {
        if (have_event) yaml_event_delete(&ev);
        yaml_parser_delete(&p);
    }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    Status next() {
        if (have_event) yaml_event_delete(&ev);
        have_event = false;
        if (!yaml_parser_parse(&p, &ev)) {
            std::string msg = p.problem ? p.problem : "unknown YAML error";
            if (p.context) msg = std::string(p.context) + ", " + msg;
            msg += " at line " + std::to_string(p.problem_mark.line + 1) + " column " +
                   std::to_string(p.problem_mark.column + 1);
            return fail(msg);
        }
        have_event = true;
        return {};
    }

    void remember(const yaml_char_t* anchor, const NodePtr& node) {
        if (anchor) anchors[reinterpret_cast<const char*>(anchor)] = node;
    }

    // Reads the node whose first event is the current one.
    Result<NodePtr> node() {
        auto n = std::make_shared<Node>();
        n->line = ev.start_mark.line + 1;
        n->column = ev.start_mark.column + 1;
        switch (ev.type) {
            case YAML_ALIAS_EVENT: {
                auto it = anchors.find(reinterpret_cast<const char*>(ev.data.alias.anchor));
                if (it == anchors.end()) return fail("unknown anchor" + at(*n));
                // Bounds what a file of aliases to aliases can make us build.
                if (++alias_expansions > 10000) return fail("repetition limit exceeded" + at(*n));
                return it->second;
            }
            case YAML_SCALAR_EVENT: {
                n->type = Node::Type::Scalar;
                n->value.assign(reinterpret_cast<const char*>(ev.data.scalar.value), ev.data.scalar.length);
                n->plain = ev.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
                remember(ev.data.scalar.anchor, n);
                return n;
            }
            case YAML_SEQUENCE_START_EVENT: {
                n->type = Node::Type::Sequence;
                std::string anchor = ev.data.sequence_start.anchor
                                         ? reinterpret_cast<const char*>(ev.data.sequence_start.anchor)
                                         : "";
                for (;;) {
                    if (auto r = next(); !r) return fail(r.error());
                    if (ev.type == YAML_SEQUENCE_END_EVENT) break;
                    auto item = node();
                    if (!item) return item;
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
                for (;;) {
                    if (auto r = next(); !r) return fail(r.error());
                    if (ev.type == YAML_MAPPING_END_EVENT) break;
                    auto k = node();
                    if (!k) return k;
                    if (auto r = next(); !r) return fail(r.error());
                    auto v = node();
                    if (!v) return v;
                    n->pairs.emplace_back(*k, *v);
                }
                if (!anchor.empty()) anchors[anchor] = n;
                return n;
            }
            default: return fail("unexpected YAML event" + at(*n));
        }
    }

    // The one document of the text; none when the stream holds no document.
    Result<NodePtr> document() {
        for (;;) {
            if (auto r = next(); !r) return fail(r.error());
            if (ev.type == YAML_STREAM_END_EVENT) return NodePtr{};
            if (ev.type == YAML_DOCUMENT_START_EVENT) break;
        }
        if (auto r = next(); !r) return fail(r.error());
        auto root = node();
        if (!root) return root;
        if (auto r = next(); !r) return fail(r.error());  // document end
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
        __int128 wide = 0;
        bool neg = !v.empty() && v[0] == '-';
        std::string_view digits = neg ? v.substr(1) : v;
        bool ok = !digits.empty() && digits.size() <= 30;
        for (char c : digits) {
            if (c < '0' || c > '9') ok = false;
            else wide = wide * 10 + (c - '0');
        }
        if (ok) {
            if (neg) wide = -wide;
            if (wide < static_cast<__int128>(std::numeric_limits<Int>::min()) ||
                wide > static_cast<__int128>(std::numeric_limits<Int>::max()))
                return fail("invalid value: integer `" + n.value + "`, expected " + expected_name + at(n));
            return static_cast<Int>(wide);
        }
    }
    return fail(invalid_type(n, expected_name));
}

Result<std::string> read_string(const Node& n) {
    if (n.type != Node::Type::Scalar) return fail(invalid_type(n, "a string"));
    return n.value;
}

template <class Enum, size_t N>
Result<Enum> read_enum(const Node& n, const char* enum_name, const std::array<Enum, N>& all, const char* expected) {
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
    Fields(const Node& map, std::vector<const char*> names) : map_(map), names_(std::move(names)), seen_(names_.size()) {}

    template <class Fn>
    Status each(Fn&& read_field) {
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
    if (auto m = f.require({0, 1, 2, 3, 4, 5}); !m) return fail(m.error());
    return c;
}

}  // namespace

Result<std::string> to_yaml(const Config& c) {
    Emitter em;
    yaml_event_t ev;
    yaml_stream_start_event_initialize(&ev, YAML_UTF8_ENCODING);
    em.emit(ev);
    yaml_document_start_event_initialize(&ev, nullptr, nullptr, nullptr, 1);
    em.emit(ev);
    em.mapping_start();
    em.key("version");
    em.plain(std::to_string(c.version));
    em.key("disable_when_glidewarp_gui_is");
    em.boolean(c.disable_when_glidewarp_gui_is);
    em.key("disable_when_glidewarp_gui_is_kind");
    em.plain(name_of(c.disable_when_glidewarp_gui_is_kind));
    em.key("rawaccel_dir");
    em.string(c.rawaccel_dir);
    em.key("profiles");
    em.sequence_start();
    for (const Profile& p : c.profiles) emit_profile(em, p);
    em.sequence_end();
    em.key("default_profile_file");
    em.string(c.default_profile_file);
    em.key("start_minimized");
    em.boolean(c.start_minimized);
    em.key("turn_baseline");
    em.plain(std::to_string(c.turn_baseline));
    em.key("experimental");
    em.boolean(c.experimental);
    em.key("sens_matcher_crosshair");
    em.boolean(c.sens_matcher_crosshair);
    em.mapping_end();
    yaml_document_end_event_initialize(&ev, 1);
    em.emit(ev);
    yaml_stream_end_event_initialize(&ev);
    em.emit(ev);
    if (!em.ok) return fail(em.e.problem ? em.e.problem : "YAML emitter error");
    if (!yaml_emitter_flush(&em.e)) return fail("YAML emitter error while flushing");
    return std::move(em.out);
}

Result<Config> from_yaml(std::string_view text) {
    Parser parser(text);
    auto root = parser.document();
    if (!root) return fail(root.error());
    if (!*root) return fail("EOF while parsing a value");
    return read_config(**root);
}

}  // namespace cfg
