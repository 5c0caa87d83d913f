/*
 * Splits the memo's text into lines and appends a line, both working only through text() and
 * setText().
 */
#include "framework/widgets/TUniMemo.hpp"

namespace corvane::framework {

std::vector<std::string> TUniMemo::lines() const {
    const std::string all = text();
    std::vector<std::string> result;
    // An empty text gives no lines. For "a\nb\n" the last break sets start to the size, so the
    // loop ends with two lines and no empty third one.
    for (std::size_t start = 0; start < all.size();) {
        std::size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(start, end - start);
        // Dropping a trailing '\r' makes a "\r\n" break give the same line as "\n".
        if (!line.empty() && line.back() == '\r') line.pop_back();
        result.push_back(std::move(line));
        start = end + 1;
    }
    return result;
}

void TUniMemo::addLine(const std::string& line) {
    const std::string current = text();
    // An empty memo gets no leading break, so lines() afterwards returns just this line.
    setText(current.empty() ? line : current + "\n" + line);
}

}  // namespace corvane::framework
