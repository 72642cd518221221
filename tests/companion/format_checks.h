// Checks of the companion's outputs written apart from the code that renders
// them: the tests and the fuzz target use them to prove that a JSON document
// parses, an SVG chart is well-formed XML and a CSV row has its header's
// fields.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace format_checks {

// A strict JSON checker, enough to prove that the documents parse.
class JSON_CHECK {
public:
    explicit JSON_CHECK(const std::string& text) : t_(text) {}

    // Whether the text is a sequence of one or more JSON documents.
    bool documents() {
        space();
        if (at_end()) {
            return false;
        }
        while (!at_end()) {
            if (!value()) {
                return false;
            }
            space();
        }
        return true;
    }

    // Whether the text is exactly one JSON document.
    bool document() {
        space();
        if (at_end() || !value()) {
            return false;
        }
        space();
        return at_end();
    }

private:
    bool at_end() const { return i_ == t_.size(); }
    void space() {
        while (!at_end() && (t_[i_] == ' ' || t_[i_] == '\n' || t_[i_] == '\t' || t_[i_] == '\r')) {
            ++i_;
        }
    }
    bool literal(const char* word) {
        const std::string w = word;
        if (t_.compare(i_, w.size(), w) != 0) {
            return false;
        }
        i_ += w.size();
        return true;
    }
    bool digits() {
        const std::size_t start = i_;
        while (!at_end() && t_[i_] >= '0' && t_[i_] <= '9') {
            ++i_;
        }
        return i_ > start;
    }
    bool number() {
        if (!at_end() && t_[i_] == '-') {
            ++i_;
        }
        if (!at_end() && t_[i_] == '0') {
            ++i_;
        } else if (!digits()) {
            return false;
        }
        if (!at_end() && t_[i_] == '.') {
            ++i_;
            if (!digits()) {
                return false;
            }
        }
        return true;
    }
    bool string() {
        if (at_end() || t_[i_] != '"') {
            return false;
        }
        for (++i_; !at_end(); ++i_) {
            const char c = t_[i_];
            if (c == '"') {
                ++i_;
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                return false;
            }
            if (c == '\\') {
                ++i_;
                if (at_end() || std::string("\"\\/bfnrtu").find(t_[i_]) == std::string::npos) {
                    return false;
                }
            }
        }
        return false;
    }
    template <typename ITEM>
    bool sequence(char close, ITEM item) {
        ++i_;
        space();
        if (!at_end() && t_[i_] == close) {
            ++i_;
            return true;
        }
        while (true) {
            space();
            if (!item()) {
                return false;
            }
            space();
            if (at_end()) {
                return false;
            }
            if (t_[i_] == close) {
                ++i_;
                return true;
            }
            if (t_[i_++] != ',') {
                return false;
            }
        }
    }
    bool value() {
        space();
        if (at_end()) {
            return false;
        }
        switch (t_[i_]) {
        case '{':
            return sequence('}', [this] {
                if (!string()) {
                    return false;
                }
                space();
                return !at_end() && t_[i_++] == ':' && value();
            });
        case '[':
            return sequence(']', [this] { return value(); });
        case '"':
            return string();
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            return number();
        }
    }

    const std::string& t_;
    std::size_t i_ = 0;
};

inline bool utf8(const std::string& t);

// Whether the text is one or more JSON documents, in valid UTF-8.
inline bool json_documents(const std::string& t);

// Whether every byte sequence is well-formed UTF-8 (no stray continuation
// bytes, cut, overlong or surrogate sequences, nothing past U+10FFFF).
inline bool utf8(const std::string& t) {
    for (std::size_t i = 0; i < t.size();) {
        const auto b = [&](std::size_t k) { return static_cast<unsigned char>(t[k]); };
        const unsigned c = b(i);
        std::size_t n = 0;
        unsigned cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0xC0 && c < 0xE0) {
            n = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c < 0xF0) {
            n = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c < 0xF8) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + n >= t.size()) {
            return false;
        }
        for (std::size_t k = 1; k <= n; ++k) {
            if ((b(i + k) & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (b(i + k) & 0x3F);
        }
        const unsigned least[] = {0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += n + 1;
    }
    return true;
}

inline bool json_documents(const std::string& t) { return utf8(t) && JSON_CHECK(t).documents(); }

// Whether the text is exactly one JSON document, in valid UTF-8.
inline bool json_document(const std::string& t) { return utf8(t) && JSON_CHECK(t).document(); }

// Whether the text is one well-formed XML document: the declaration, one
// root element, every tag closed in order, attributes quoted, markup
// characters only as entities, and valid UTF-8.
inline bool xml_document(const std::string& t) {
    if (!utf8(t) || t.rfind("<?xml ", 0) != 0) {
        return false;
    }
    std::size_t i = t.find("?>");
    if (i == std::string::npos) {
        return false;
    }
    i += 2;
    std::vector<std::string> open;
    bool rootSeen = false;
    const auto name_char = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == ':' || c == '.';
    };
    const auto entity = [&](std::size_t at) {  // at points to '&'
        const std::size_t end = t.find(';', at);
        if (end == std::string::npos) {
            return std::string::npos;
        }
        const std::string name = t.substr(at + 1, end - at - 1);
        const bool numeric = name.size() > 1 && name[0] == '#' &&
                             std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!numeric && name != "amp" && name != "lt" && name != "gt" && name != "quot" && name != "apos") {
            return std::string::npos;
        }
        return end + 1;
    };
    while (i < t.size()) {
        const char c = t[i];
        if (c == '&') {
            if (open.empty() || (i = entity(i)) == std::string::npos) {
                return false;
            }
            continue;
        }
        if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t' && c != '\r') {
            return false;
        }
        if (c != '<') {
            if (open.empty() && c != '\n' && c != ' ') {
                return false;  // text outside the root
            }
            ++i;
            continue;
        }
        ++i;
        const bool closing = i < t.size() && t[i] == '/';
        if (closing) {
            ++i;
        }
        const std::size_t nameAt = i;
        while (i < t.size() && name_char(t[i])) {
            ++i;
        }
        const std::string name = t.substr(nameAt, i - nameAt);
        if (name.empty()) {
            return false;
        }
        if (closing) {
            if (open.empty() || open.back() != name || i >= t.size() || t[i] != '>') {
                return false;
            }
            open.pop_back();
            ++i;
            continue;
        }
        if (open.empty()) {
            if (rootSeen) {
                return false;
            }
            rootSeen = true;
        }
        // Attributes: space, name, '=', a quoted value without '<'.
        while (true) {
            while (i < t.size() && (t[i] == ' ' || t[i] == '\n')) {
                ++i;
            }
            if (i >= t.size()) {
                return false;
            }
            if (t[i] == '>') {
                open.push_back(name);
                ++i;
                break;
            }
            if (t.compare(i, 2, "/>") == 0) {
                i += 2;
                break;
            }
            const std::size_t attributeAt = i;
            while (i < t.size() && name_char(t[i])) {
                ++i;
            }
            if (i == attributeAt || i + 1 >= t.size() || t[i] != '=' || t[i + 1] != '"') {
                return false;
            }
            for (i += 2; i < t.size() && t[i] != '"';) {
                if (t[i] == '<') {
                    return false;
                }
                if (t[i] == '&') {
                    if ((i = entity(i)) == std::string::npos) {
                        return false;
                    }
                } else {
                    ++i;
                }
            }
            if (i >= t.size()) {
                return false;
            }
            ++i;
        }
    }
    return rootSeen && open.empty();
}

// Whether every CSV row has as many fields as the header (the companion
// writes no quoted fields: no cell of it can hold a comma).
inline bool csv_rows_match_header(const std::string& csv) {
    if (csv.empty() || csv.back() != '\n') {
        return false;
    }
    // Fields as RFC 4180 has them: a quoted field holds commas, line ends
    // and doubled quotes; a quote anywhere else is an error.
    std::size_t header = 0;
    std::size_t fields = 1;
    bool first = true;
    for (std::size_t i = 0; i < csv.size(); ++i) {
        const char c = csv[i];
        if (c == '"') {
            const bool fieldStart = i == 0 || csv[i - 1] == ',' || csv[i - 1] == '\n';
            if (!fieldStart) {
                return false;
            }
            for (++i;; ++i) {
                if (i == csv.size()) {
                    return false;  // no closing quote
                }
                if (csv[i] == '"') {
                    if (i + 1 == csv.size() || csv[i + 1] != '"') {
                        break;
                    }
                    ++i;  // a doubled quote
                }
            }
            if (i + 1 == csv.size() || (csv[i + 1] != ',' && csv[i + 1] != '\n')) {
                return false;
            }
        } else if (c == ',') {
            ++fields;
        } else if (c == '\n') {
            if (first) {
                header = fields;
                first = false;
            } else if (fields != header) {
                return false;
            }
            fields = 1;
        }
    }
    return true;
}

// Whether an attribute value holds "nan" or "inf" (from =" up to its closing
// quote), which no coordinate of a chart may.
inline bool attribute_not_finite(const std::string& svg) {
    for (std::size_t at = svg.find("=\""); at != std::string::npos; at = svg.find("=\"", at + 2)) {
        const std::size_t close = svg.find('"', at + 2);
        const std::string value = svg.substr(at + 2, close == std::string::npos ? std::string::npos : close - at - 2);
        if (value.find("nan") != std::string::npos || value.find("inf") != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace format_checks
