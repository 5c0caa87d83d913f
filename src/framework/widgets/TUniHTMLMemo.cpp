/*
 * Reads the editor's HTML value back from the widget's state as text.
 */
#include "framework/widgets/TUniHTMLMemo.hpp"

#include "framework/widgets/Common.hpp"

namespace corvane::framework {

std::string TUniHTMLMemo::html() const {
    return textOf(get("html"));
}

}  // namespace corvane::framework
