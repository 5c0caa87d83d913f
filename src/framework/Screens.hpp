#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

#include "framework/Session.hpp"
#include "framework/Widget.hpp"
#include "framework/widgets/TUniContainer.hpp"

namespace corvane::framework {

// A frame: a panel that a screen class derives from, placed in a tab sheet or any container. Its
// constructor takes the container: TfmX(Widget& parent) : TUniFrame(parent, "fmX") { ... }.
class TUniFrame : public TUniContainer {
  public:
    TUniFrame(Widget& parent, std::string name) : TUniContainer(parent, std::move(name)) {}
    const char* kind() const override { return "panel"; }

    // Frees the frame with everything it owns, once the current event is over (it may be running one of
    // the frame's own handlers).
    void close();
};

enum class ModalResult { None, OK, Cancel, Yes, No, Abort, Retry, Ignore, Close };

// A modal form: a page-level window over the page. Created hidden; showModal shows it. Its constructor
// takes the session: TfmX(Session& session) : TUniForm(session, "fmX") { ... }.
class TUniForm : public TUniContainer {
  public:
    TUniForm(Session& session, std::string name);
    const char* kind() const override { return "form"; }

    // The callback runs when the form closes, with the form still alive; the form is freed right after.
    void showModal(std::function<void(ModalResult)> onClose = {});
    // Hides the form at once; the callback and the freeing follow as the session's next task. The browser's
    // close button closes with ModalResult::Cancel.
    void close(ModalResult result = ModalResult::Cancel);
    ModalResult modalResult() const { return modalResult_; }

  private:
    std::function<void(ModalResult)> onClose_;
    ModalResult modalResult_ = ModalResult::None;
    bool closing_ = false;
};

// The error for a screen name nobody registered.
class ScreenNotFound : public std::runtime_error {
  public:
    explicit ScreenNotFound(const std::string& name)
        : std::runtime_error("Tela '" + name + "' não encontrada") {}
};

// Screens by name ("fmX" → TfmX), so menus and navigation can open what a database row names. Register
// every screen at start-up (static libraries drop self-registering globals); thread-safe.
class ScreenRegistry {
  public:
    template <typename Frame>
    void addFrame(const std::string& name) {
        std::lock_guard lock(mutex_);
        frames_[name] = [](Widget& container) -> TUniFrame& { return container.create<Frame>(); };
    }
    template <typename Form>
    void addForm(const std::string& name) {
        std::lock_guard lock(mutex_);
        forms_[name] = [](Session& session) -> TUniForm& { return session.createRoot<Form>(); };
    }
    bool hasFrame(const std::string& name) const;
    bool hasForm(const std::string& name) const;

    // Throw ScreenNotFound for an unknown name.
    TUniFrame& openFrame(const std::string& name, Widget& container) const;
    TUniForm& openForm(const std::string& name, Session& session) const;

  private:
    mutable std::mutex mutex_;
    std::map<std::string, std::function<TUniFrame&(Widget&)>> frames_;
    std::map<std::string, std::function<TUniForm&(Session&)>> forms_;
};

// The process's screens.
ScreenRegistry& screens();

}  // namespace corvane::framework
