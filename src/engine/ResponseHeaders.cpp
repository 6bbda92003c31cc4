/*
 * Cuts a header text into lines, remembers where the last status line stands, and answers
 * questions by walking those lines. The stored lines are views, so the text given to the
 * constructor must outlive the object; the values that first and inLastResponse return are copies.
 * The static readers keep no state and work on a single line or value.
 */
#include "src/engine/ResponseHeaders.h"

#include "platform/Text.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view WithoutBlanksAndLineEnd(std::string_view text) {
    while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    return text;
}

}  // namespace

std::optional<std::string_view> ResponseHeaders::Value(std::string_view line,
                                                       std::string_view name) {
    // The first colon splits the line, so a value that contains colons itself, such as a URL,
    // stays whole.
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    std::string_view field = line.substr(0, colon);
    // A blank before the colon is not allowed in HTTP/1.1; it is not this header.
    if (!platform::EqualsIgnoreCaseAscii(field, name))
        return std::nullopt;
    return WithoutBlanksAndLineEnd(line.substr(colon + 1));
}

int ResponseHeaders::Status(std::string_view line) {
    if (line.size() < 5 || !platform::EqualsIgnoreCaseAscii(line.substr(0, 5), "HTTP/"))
        return 0;
    const size_t space = line.find(' ');
    if (space == std::string_view::npos)
        return 0;
    // substr stops at the end of the line, so a cut-off "HTTP/1.1 20" yields two characters and is
    // refused by the size test below.
    std::string_view code = line.substr(space + 1, 3);
    const std::optional<int64_t> status = Decimal(code);
    return status && code.size() == 3 ? static_cast<int>(*status) : 0;
}

std::optional<int64_t> ResponseHeaders::Decimal(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        // The limit is tested before the multiplication, because signed overflow would be
        // undefined: a value that passes can still take ten times itself plus 9.
        if (c < '0' || c > '9' || value > (INT64_MAX - 9) / 10)
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<ResponseHeaders::Range> ResponseHeaders::ParseContentRange(std::string_view value) {
    value = WithoutBlanksAndLineEnd(value);
    if (value.size() < 6 || !platform::EqualsIgnoreCaseAscii(value.substr(0, 6), "bytes "))
        return std::nullopt;
    value.remove_prefix(6);
    const size_t dash = value.find('-');
    const size_t slash = value.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash)
        return std::nullopt;
    const auto first = Decimal(WithoutBlanksAndLineEnd(value.substr(0, dash)));
    const auto last = Decimal(WithoutBlanksAndLineEnd(value.substr(dash + 1, slash - dash - 1)));
    const std::string_view totalText = WithoutBlanksAndLineEnd(value.substr(slash + 1));
    // Decimal never returns a negative number, so -1 cannot be confused with a total that was
    // sent.
    const auto total = totalText == "*" ? std::optional<int64_t>(-1) : Decimal(totalText);
    if (!first || !last || !total || *last < *first)
        return std::nullopt;
    // "bytes 0-499/1234" gives 0, 499 and 1234; the last position is inclusive, so that is 500
    // bytes.
    return Range{*first, *last, *total};
}

ResponseHeaders::ResponseHeaders(std::string_view text) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The line keeps its '\n', and a final line without one is still taken.
        end = end == std::string_view::npos ? text.size() : end + 1;
        std::string_view line = text.substr(start, end - start);
        // Tested before push_back, while the size is still this line's index. Without any status
        // line the index stays 0 and inLastResponse searches the whole text.
        if (Status(line) != 0)
            lastBlock_ = lines_.size();
        lines_.push_back(line);
        start = end;
    }
}

std::optional<std::string> ResponseHeaders::first(std::string_view name) const {
    for (std::string_view line : lines_) {
        if (auto value = Value(line, name))
            return std::string(*value);
    }
    return std::nullopt;
}

std::optional<std::string> ResponseHeaders::inLastResponse(std::string_view name) const {
    for (size_t i = lastBlock_; i < lines_.size(); ++i) {
        if (auto value = Value(lines_[i], name))
            return std::string(*value);
    }
    return std::nullopt;
}

int ResponseHeaders::lastStatus() const {
    return lastBlock_ < lines_.size() ? Status(lines_[lastBlock_]) : 0;
}
