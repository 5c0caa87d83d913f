/*
 * Maps the browser's "enter" event to a handler that takes no arguments.
 */
#include "framework/widgets/TUniEdit.hpp"

#include "framework/widgets/Common.hpp"

namespace corvane::framework {

void TUniEdit::onEnter(std::function<void()> handler) {
    on("enter", withoutArgs(std::move(handler)));
}

}  // namespace corvane::framework
