/*
 * Reads the image's URL from the widget's state and maps browser clicks to a handler without
 * arguments.
 */
#include "framework/widgets/TUniImage.hpp"

#include "framework/widgets/Common.hpp"

namespace corvane::framework {

std::string TUniImage::url() const {
    return textOf(get("url"));
}

void TUniImage::onClick(std::function<void()> handler) {
    on("click", withoutArgs(std::move(handler)));
}

}  // namespace corvane::framework
