#include "scene/toml_prescan.hpp"

#include <cstdio>
#include <string>
#include <vector>

namespace tessor {
namespace {

// The characters whose whitespace test in toml++ 3.3 reaches its
// "unreachable" branch: the blocks of its lookup table it leaves to a switch
// without a case for them.
bool unclassifiable(std::uint32_t c) {
    return (c >= 0xA1 && c <= 0x499) || (c >= 0x2C8E && c <= 0x3087 && c != 0x3000) ||
           (c >= 0xFC06 && c <= 0xFEFE);
}

// What toml++ takes for whitespace, and so passes over after a line-ending
// backslash: the ASCII blanks and line ends, and the Unicode spaces it knows.
bool toml_whitespace(std::uint32_t c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0xA0 || c == 0x85 ||
           c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x200B) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x2060 || c == 0x3000 || c == 0xFEFF;
}

std::string code_point_text(std::uint32_t c) {
    char text[16];
    static_cast<void>(std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c)));
    return text;
}

class Prescan {
public:
    explicit Prescan(std::string_view text) : text_(text) {}

    std::optional<SceneFileError> run() {
        // A byte-order mark may start the file; toml++ passes over it.
        if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;
        while (!fault_ && at_ < text_.size())
            step();
        return fault_;
    }

private:
    // Where keys start: the header's level at the top, an inline table's inside it.
    [[nodiscard]] std::int32_t base() const { return levels_.empty() ? header_ : levels_.back(); }
    [[nodiscard]] bool in_array() const { return !arrays_.empty() && arrays_.back(); }

    void fail(const std::string& what) {
        if (!fault_) fault_ = SceneFileError{line_, what};
    }

    void check_depth(std::int32_t depth) {
        if (depth > deepest_scene_nesting) {
            fail("keys and tables nest deeper than " + std::to_string(deepest_scene_nesting) +
                 " levels");
        }
    }

    // The code point at `at` (UTF-8), and its length; a malformed sequence is
    // toml++'s to report, as one byte.
    std::pair<std::uint32_t, std::size_t> code_point(std::size_t at) const {
        const auto byte = static_cast<unsigned char>(text_[at]);
        std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        if (byte < 0x80 || at + length > text_.size()) return {byte, 1};
        std::uint32_t c = byte & (0x3FU >> (length - 1));
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text_[at + i]);
            if ((next & 0xC0U) != 0x80U) return {byte, 1};
            c = (c << 6U) | (next & 0x3FU);
        }
        return {c, length};
    }

    void step() {
        const char c = text_[at_];
        if (c == '\n') {
            ++line_;
            ++at_;
            in_word_ = false;
            broken_line_ = false;
            // A line ends a key-value pair outside arrays: the next key starts anew.
            if (!in_array()) {
                key_position_ = true;
                parts_ = 0;
            }
            return;
        }
        if (c == '#') {
            while (at_ < text_.size() && text_[at_] != '\n')
                ++at_;
            return;
        }
        follow_word(c);
        if ((c == '"' || c == '\'') && !broken_line_) {
            key_part();
            skip_string();
            return;
        }
        if (static_cast<unsigned char>(c) >= 0x80) {
            const auto [point, length] = code_point(at_);
            fail("the character " + code_point_text(point) +
                 " lies outside quotes and comments, where a TOML file has only ASCII");
            at_ += length;
            return;
        }
        ++at_;
        if (key_position_) {
            key_character(c);
        } else {
            value_character(c);
        }
    }

    // Follows bare words (keys, numbers, dates, booleans) for a quote,
    // bracket or brace inside one (8a"b, x{"b"): no TOML file has them, and
    // toml++, refusing the word, looks on past it, asking of each character
    // whether it is whitespace. For the rest of such a line a quote opens no
    // string, so what follows is outside quotes.
    void follow_word(char c) {
        const bool delimiter = c == ' ' || c == '\t' || c == '\r' || c == '=' || c == ',' ||
                               c == ']' || c == '}' || (key_position_ && c == '.');
        if ((c == '{' || c == '[' || c == '"' || c == '\'') && in_word_) broken_line_ = true;
        in_word_ = !delimiter && c != '{' && c != '[' && c != '"' && c != '\'';
    }

    void key_part() {
        if (key_position_ && parts_ == 0) {
            parts_ = 1;
            check_depth(base() + parts_);
        }
    }

    void key_character(char c) {
        if (c == '[' && levels_.empty() && parts_ == 0) {
            header();
        } else if (c == '.') {
            ++parts_;
            check_depth(base() + parts_);
        } else if (c == '=') {
            // The value lies at the key's level.
            value_level_ = base() + parts_;
            key_position_ = false;
            parts_ = 0;
        } else if (c == '}') {
            close();
        } else if (c != ' ' && c != '\t' && c != '\r' && c != ',') {
            key_part();
        }
    }

    void value_character(char c) {
        if (c == '{' || c == '[') {
            // An array's items are a level below it; an inline table's keys start at its level.
            const std::int32_t level = c == '[' ? value_level_ + 1 : value_level_;
            check_depth(level);
            levels_.push_back(level);
            arrays_.push_back(c == '[');
            value_level_ = level;
            key_position_ = c == '{';
            parts_ = 0;
        } else if (c == '}' || c == ']') {
            close();
        } else if (c == ',' && !in_array() && !levels_.empty()) {
            key_position_ = true;
            parts_ = 0;
        }
    }

    void close() {
        if (!levels_.empty()) {
            levels_.pop_back();
            arrays_.pop_back();
        }
        key_position_ = false;
        value_level_ = base();
    }

    // "[a.b]" or "[[a.b]]": the tables that follow start at its level.
    void header() {
        if (at_ < text_.size() && text_[at_] == '[') ++at_;
        header_ = 0;
        parts_ = 0;
        while (!fault_ && at_ < text_.size() && text_[at_] != ']' && text_[at_] != '\n') {
            const char c = text_[at_];
            if (c == '"' || c == '\'') {
                key_part();
                skip_string();
                continue;
            }
            if (static_cast<unsigned char>(c) >= 0x80) return step();
            ++at_;
            key_character(c);
        }
        header_ = parts_;
        parts_ = 0;
        while (at_ < text_.size() && text_[at_] == ']')
            ++at_;
        key_position_ = false;
    }

    void skip_string() {
        const char quote = text_[at_];
        const bool multi_line = text_.substr(at_, 3) == std::string(3, quote);
        at_ += multi_line ? 3 : 1;
        while (!fault_ && at_ < text_.size()) {
            const char c = text_[at_];
            if (multi_line ? text_.substr(at_, 3) == std::string(3, quote) : c == quote) {
                at_ += multi_line ? 3 : 1;
                // A fourth or fifth quote belongs to the string.
                while (multi_line && at_ < text_.size() && text_[at_] == quote)
                    ++at_;
                return;
            }
            if (c == '\n') {
                // A single-line string ends here, unclosed: toml++ reports it.
                if (!multi_line) return;
                ++line_;
            }
            ++at_;
            if (c == '\\' && quote == '"') escaped(multi_line);
        }
    }

    // After a backslash in a "..." string.
    void escaped(bool multi_line) {
        if (at_ >= text_.size()) return;
        if (!multi_line) {
            if (text_[at_] != '\n') ++at_;
            return;
        }
        const auto [point, length] = code_point(at_);
        if (unclassifiable(point)) return unclassifiable_after_backslash(point);
        if (point != ' ' && point != '\t' && point != '\r' && point != '\n') {
            at_ += length;
            return;
        }
        // A line-ending backslash: toml++ tests what follows it for whitespace.
        while (at_ < text_.size()) {
            const auto [c, size] = code_point(at_);
            if (!toml_whitespace(c)) break;
            if (c == '\n') ++line_;
            at_ += size;
        }
        if (at_ < text_.size() && unclassifiable(code_point(at_).first))
            unclassifiable_after_backslash(code_point(at_).first);
    }

    void unclassifiable_after_backslash(std::uint32_t point) {
        char escape[16];
        static_cast<void>(
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(point)));
        fail("the character " + code_point_text(point) +
             " right after a backslash, or after a line-ending one, in a multi-line string "
             "can't be read: write it as " +
             escape);
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::int32_t line_ = 1;
    std::optional<SceneFileError> fault_;
    std::int32_t header_ = 0;           // the level of the last table header
    std::vector<std::int32_t> levels_;  // of each open inline table or array
    std::vector<bool> arrays_;          // which of them are arrays
    std::int32_t value_level_ = 0;      // of the value being read
    std::int32_t parts_ = 0;            // of the key being read
    bool key_position_ = true;
    bool in_word_ = false;      // the last character was part of a bare word
    bool broken_line_ = false;  // a quote, bracket or brace lay inside one on this line
};

}  // namespace

std::optional<SceneFileError> prescan_toml(std::string_view text) {
    return Prescan(text).run();
}

}  // namespace tessor
