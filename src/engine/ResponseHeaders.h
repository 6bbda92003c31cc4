// Reads HTTP/1.1 response headers the way servers and proxies really send them: header names in
// any case, blanks around the value, "\r\n" or a bare "\n" as line end. The length probe reads a
// whole header text (one block per response of a redirect chain); the segment check reads one
// line at a time. Both use this one reader so that they cannot disagree about a header.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class ResponseHeaders {
public:
    // The value of `line` when it is the header `name` (case-insensitive), without the blanks
    // around it and without the line end; nothing when the line is another header.
    static std::optional<std::string_view> Value(std::string_view line, std::string_view name);
    // The status of a status line ("HTTP/1.1 206 Partial Content"); 0 when it is none.
    static int Status(std::string_view line);
    // A non-negative decimal number and nothing else; nothing when the text is not one or does
    // not fit.
    static std::optional<int64_t> Decimal(std::string_view text);

    // A Content-Range value "bytes FIRST-LAST/TOTAL"; TOTAL "*" (unknown) gives total -1.
    struct Range {
        int64_t first = 0;
        int64_t last = 0;
        int64_t total = -1;
    };
    static std::optional<Range> ParseContentRange(std::string_view value);

    // A header text of one or more response blocks.
    explicit ResponseHeaders(std::string_view text);

    // The value of the first header `name` anywhere in the text.
    std::optional<std::string> first(std::string_view name) const;
    // The value of the first header `name` in the last response block.
    std::optional<std::string> inLastResponse(std::string_view name) const;
    // The status of the last response block; 0 when the text has none.
    int lastStatus() const;

private:
    std::vector<std::string_view> lines_;
    size_t lastBlock_ = 0;  // index of the last status line
};
