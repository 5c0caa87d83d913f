/*
 * Implements frames and modal forms that close from inside their own handlers, and the registry
 * that opens screens by name. Freeing is never done inline. It is posted to the session's queue,
 * and the widget is found again by handle when that task runs. So the handler that triggered the
 * close finishes on a live object, and a second close finds nothing to free.
 */
#include "framework/Screens.hpp"

#include "framework/Session.hpp"

namespace corvane::framework {

namespace {

// Frees the widget behind the handle as a later task of the session, unless it is already gone.
void freeLater(Session& session, const std::string& handle) {
    // Only the handle is captured, because the widget may already be freed by the time the task
    // runs.
    session.post([&session, handle] {
        Widget* widget = session.findByHandle(handle);
        if (!widget) return;
        if (Widget* parent = widget->parent())
            parent->destroyChild(*widget);
        else
            session.destroyRoot(*widget);
    });
}

}  // namespace

void TUniFrame::close() {
    freeLater(session(), handle());
}

TUniForm::TUniForm(Session& session, std::string name) : TUniContainer(session, std::move(name)) {
    set("modal", true);
    setVisible(false);
    on("close", [this](const EventArgs&) { close(ModalResult::Cancel); });
}

void TUniForm::showModal(std::function<void(ModalResult)> onClose) {
    onClose_ = std::move(onClose);
    setVisible(true);
}

void TUniForm::close(ModalResult result) {
    // closing_ turns a second close into a no-op, for example the browser's close button after a
    // close from code.
    if (closing_) return;
    closing_ = true;
    modalResult_ = result;
    setVisible(false);
    session().post(whileAlive<TUniForm>(*this, [](TUniForm& form) {
        try {
            // The form is freed even when the callback throws, and the exception then reaches the
            // session's post, which logs a std::exception.
            if (form.onClose_) form.onClose_(form.modalResult_);
        } catch (...) {
            form.session().destroyRoot(form);
            throw;
        }
        form.session().destroyRoot(form);
    }));
}

bool ScreenRegistry::hasFrame(const std::string& name) const {
    std::lock_guard lock(mutex_);
    return frames_.count(name) != 0;
}

bool ScreenRegistry::hasForm(const std::string& name) const {
    std::lock_guard lock(mutex_);
    return forms_.count(name) != 0;
}

TUniFrame& ScreenRegistry::openFrame(const std::string& name, Widget& container) const {
    std::function<TUniFrame&(Widget&)> factory;
    {
        std::lock_guard lock(mutex_);
        auto it = frames_.find(name);
        if (it == frames_.end()) throw ScreenNotFound(name);
        factory = it->second;
    }
    // The factory is copied under the lock and called outside it, so a screen's constructor can
    // use the registry without deadlocking.
    return factory(container);
}

TUniForm& ScreenRegistry::openForm(const std::string& name, Session& session) const {
    std::function<TUniForm&(Session&)> factory;
    {
        std::lock_guard lock(mutex_);
        auto it = forms_.find(name);
        if (it == forms_.end()) throw ScreenNotFound(name);
        factory = it->second;
    }
    return factory(session);
}

ScreenRegistry& screens() {
    static ScreenRegistry registry;
    return registry;
}

}  // namespace corvane::framework
