/*
 * Gives the dialog an upload URL built from the session id and the widget's handle. It turns the
 * route's "completed" event into one handler call carrying the bare file name, the stored path and
 * the size.
 */
#include "framework/widgets/TUniFileUpload.hpp"

#include "framework/Session.hpp"
#include "framework/widgets/Common.hpp"

namespace corvane::framework {

namespace {

// Browsers may send the client's folders with the name ("C:\fakepath\a.json").
std::string withoutFolders(const std::string& name) {
    // Both separators count, so "C:\fakepath\a.json" becomes "a.json", and a name with neither is
    // returned whole.
    const auto slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::uint64_t sizeOf(const Json& data) {
    const Json size = data.is_object() ? data.value("size", Json()) : Json();
    // A missing, non-integer or negative size reads as 0.
    return size.is_number_integer() && size >= 0 ? size.get<std::uint64_t>() : 0;
}

}  // namespace

TUniFileUpload::TUniFileUpload(Widget& parent, std::string name) : Widget(parent, std::move(name)) {
    set("url", "/upload/" + session().id() + "/" + handle());
}

std::string TUniFileUpload::url() const {
    return textOf(get("url"));
}

void TUniFileUpload::dispatch(const EventArgs& args) {
    if (args.event != "completed") {
        Widget::dispatch(args);
    } else if (onCompleted_) {
        onCompleted_(withoutFolders(dataText(args, "name")), dataText(args, "path"), sizeOf(args.data));
    }
}

}  // namespace corvane::framework
