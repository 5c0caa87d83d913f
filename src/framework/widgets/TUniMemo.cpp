#include "framework/widgets/TUniMemo.hpp"

namespace corvane::framework {

std::vector<std::string> TUniMemo::lines() const {
    std::vector<std::string> result;
    const std::string all = text();
    if (all.empty()) return result;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = all.find('\n', start);
        std::string line = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        result.push_back(std::move(line));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return result;
}

void TUniMemo::addLine(const std::string& line) {
    const std::string current = text();
    setText(current.empty() ? line : current + "\n" + line);
}

}  // namespace corvane::framework
