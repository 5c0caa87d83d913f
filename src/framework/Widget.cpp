/*
 * Implements the server-side widget tree. Each widget takes a handle from its session and keeps
 * its properties in a JSON object. It reports property changes and client calls to the session
 * only once attached to the page. Until then, properties just accumulate and client calls queue in
 * pendingCalls_. attach reports the widget, flushes the queue and recurses into the children.
 * Destruction frees the children, then the components newest first, then unregisters the widget.
 */
#include "framework/Widget.hpp"

#include <algorithm>

#include "framework/Session.hpp"

namespace corvane::framework {

namespace {

// Returned by get for unset keys; static, so the returned reference outlives the call.
const Json kNull;

}  // namespace

Widget::Widget(Session& session, std::string name) : session_(session), name_(std::move(name)) {
    handle_ = session_.registerWidget(*this);
}

Widget::Widget(Widget& parent, std::string name)
    : session_(parent.session_), parent_(&parent), name_(std::move(name)) {
    handle_ = session_.registerWidget(*this);
}

Widget::~Widget() {
    // Set before the children go, so each child's destructor sees its parent being destroyed and
    // asks for no removal; only the top of the freed subtree is removed in the browser.
    destroying_ = true;
    // Children before components, since controls may be bound to a component.
    children_.clear();
    while (!components_.empty()) components_.pop_back();  // the newest may use the older ones
    // Removing the top of a subtree removes all of it in the browser.
    session_.unregisterWidget(*this, attached_ && !(parent_ && parent_->destroying_));
}

// Each child, then its subtree, before the next sibling; with duplicate names the first found in
// that order wins.
Widget* Widget::findChild(std::string_view name) const {
    for (const auto& child : children_) {
        if (child->name() == name) return child.get();
        if (Widget* found = child->findChild(name)) return found;
    }
    return nullptr;
}

void Widget::adopt(std::unique_ptr<Widget> child) {
    // Reference taken before the move, since child is empty after push_back.
    Widget& adopted = *child;
    children_.push_back(std::move(child));
    // A child of an attached parent is attached at once with its whole subtree; one under a
    // detached parent waits for the parent's attach.
    if (attached_) adopted.attach();
}

void Widget::attach() {
    attached_ = true;
    session_.widgetAttached(*this);
    // Flushed after widgetAttached, in the order callClient queued them.
    for (auto& call : pendingCalls_) session_.clientCall(*this, std::move(call));
    pendingCalls_.clear();
    // Parents before children, so each child's parent is already reported when the child attaches.
    for (const auto& child : children_) child->attach();
}

void Widget::destroyChild(Widget& child) {
    auto it =
        std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c.get() == &child; });
    // Erasing the unique_ptr runs the child's destructor, which unregisters it and removes it from
    // the page if attached. A widget that is not a child is ignored.
    if (it != children_.end()) children_.erase(it);
}

void Widget::destroyComponent(const Component& component) {
    auto it = std::find_if(components_.begin(), components_.end(),
                           [&](const auto& c) { return c.get() == &component; });
    if (it != components_.end()) components_.erase(it);
}

void Widget::destroyChildren() {
    while (!children_.empty()) children_.pop_back();
}

void Widget::set(std::string_view key, Json value) {
    auto it = props_.find(key);
    // The early return on an equal value is what keeps a no-op setter from sending anything.
    if (it != props_.end() && *it == value) return;
    props_[std::string(key)] = value;
    if (attached_) session_.propertyChanged(*this, key, value);
}

void Widget::setForThisBatch(std::string_view key, Json value) {
    set(key, std::move(value));
    // set stores and sends the value first; the session is then told to drop the key after the
    // batch.
    session_.forgetAfterBatch(*this, key);
}

const Json& Widget::get(std::string_view key) const {
    auto it = props_.find(key);
    return it == props_.end() ? kNull : *it;
}

bool Widget::visible() const {
    // Only an explicit false hides: unset (null) or any other value counts as visible, and enabled
    // works the same way.
    return get("visible") != false;
}
bool Widget::enabled() const {
    return get("enabled") != false;
}

bool Widget::acceptsEvents() const {
    // Walks up to the root; even if every ancestor passes, a detached widget takes no events.
    for (const Widget* w = this; w; w = w->parent_) {
        if (!w->visible() || !w->enabled()) return false;
    }
    return attached_;
}

void Widget::on(const std::string& event, EventHandler handler) {
    // Replacing a handler keeps one entry. The events list is rebuilt in the map's sorted order,
    // so registering the same event again sends nothing.
    handlers_[event] = std::move(handler);
    Json events = Json::array();
    for (const auto& [name, h] : handlers_) events.push_back(name);
    set("events", std::move(events));
}

void Widget::setClientEvent(const std::string& event, std::string functionText) {
    // A clientEvents value that is not an object is replaced by an empty object, not merged.
    Json clientEvents = get("clientEvents").is_object() ? get("clientEvents") : Json::object();
    clientEvents[event] = std::move(functionText);
    set("clientEvents", std::move(clientEvents));
}

void Widget::addClientEvent(std::string_view definition) {
    const auto eq = definition.find('=');
    // Text without '=' is ignored. Only the first '=' splits, so "click=function(){a=1}" gives the
    // event "click".
    if (eq == std::string_view::npos) return;
    setClientEvent(std::string(definition.substr(0, eq)), std::string(definition.substr(eq + 1)));
}

void Widget::callClient(std::string method, Json args) {
    Json call{{"m", std::move(method)}, {"a", std::move(args)}};
    if (attached_) {
        session_.clientCall(*this, std::move(call));
    } else {
        pendingCalls_.push_back(std::move(call));  // sent right after the widget is created in the browser
    }
}

void Widget::onContextMenu(std::function<void(int x, int y)> handler) {
    on("contextmenu", [handler = std::move(handler)](const EventArgs& args) {
        const auto coordinate = [&](const char* key) {
            // Missing data, a non-object or a non-numeric coordinate gives 0. Numbers are
            // truncated toward zero, so 12.7 becomes 12.
            const Json& value = args.data.is_object() ? args.data.value(key, Json()) : Json();
            return value.is_number() ? static_cast<int>(value.get<double>()) : 0;
        };
        handler(coordinate("x"), coordinate("y"));
    });
}

void Widget::applyClientState(const Json& state) {
    for (const auto& [key, value] : state.items()) {
        // Undeclared keys are dropped; accepted ones go through storeState, so nothing is echoed
        // back to the browser.
        if (isClientState(key)) storeState(key, value);
    }
}

void Widget::dispatch(const EventArgs& args) {
    // An event with no handler is ignored.
    if (auto it = handlers_.find(args.event); it != handlers_.end()) it->second(args);
}

Json Widget::describe() const {
    Json description{{"op", "create"}, {"w", handle_}, {"kind", kind()}, {"name", name_}, {"id", clientId()}};
    if (parent_) {
        const auto& siblings = parent_->children_;
        auto it =
            std::find_if(siblings.begin(), siblings.end(), [&](const auto& c) { return c.get() == this; });
        description["parent"] = parent_->handle_;
        description["index"] = it - siblings.begin();
    }
    description["props"] = props_;
    return description;
}

}  // namespace corvane::framework
