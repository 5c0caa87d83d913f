#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "framework/Widget.hpp"

namespace corvane::framework {

// The upload dialog. The browser sends the chosen file to url(); the upload route stores it under temp/
// with a name of its own and then dispatches "completed" with data {name, size, path} on the session's
// queue. A page cannot raise "completed" itself, so the path a handler gets is always the route's.
class TUniFileUpload : public Widget {
  public:
    // name: the file's name as the user had it, without folders; path: where the server stored it.
    using CompletedHandler =
        std::function<void(const std::string& name, const std::string& path, std::uint64_t size)>;

    TUniFileUpload(Widget& parent, std::string name);
    const char* kind() const override { return "upload"; }

    // The dialog's title.
    void setCaption(std::string caption) { set("caption", std::move(caption)); }
    // Larger files are refused (without it, the upload route's own limit holds).
    void setMaxBytes(std::uint64_t maxBytes) { set("maxBytes", maxBytes); }
    // File types offered by the browser's chooser (".json,.txt").
    void setAccept(std::string accept) { set("accept", std::move(accept)); }
    std::string url() const;
    // Opens the dialog.
    void execute() { callClient("execute"); }
    void onCompleted(CompletedHandler handler) { onCompleted_ = std::move(handler); }

    bool acceptsBrowserEvent(std::string_view event) const override { return event != "completed"; }
    void dispatch(const EventArgs& args) override;

  private:
    CompletedHandler onCompleted_;
};

}  // namespace corvane::framework
