#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/Json.hpp"

namespace corvane::framework {

class Session;

// What the browser reports with an event. For an ajax event (ajaxRequest in client-event texts) event is
// "ajax", name the ajax event's name and params its "k=v" texts; other events fill what they need.
struct EventArgs {
    std::string event;
    std::string name;
    std::map<std::string, std::string> params;
    Json data;

    std::string param(const std::string& key) const {
        auto it = params.find(key);
        return it == params.end() ? std::string() : it->second;
    }
};

using EventHandler = std::function<void(const EventArgs&)>;

// A non-visual part a widget owns (a query, a data source): never sent to the browser, freed with its owner
// after the owner's children, so controls bound to it go first.
class Component {
  public:
    explicit Component(std::string name) : name_(std::move(name)) {}
    virtual ~Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    const std::string& name() const { return name_; }

  private:
    std::string name_;
};

// A control mirrored in the browser. Widgets form a tree owned from the top: freeing a widget frees its
// subtree and removes it from the page. Property changes are collected by the session and reach the browser
// as one batch at the end of the event; a setter that changes nothing sends nothing.
//
// Every widget has the name the screens give it, a browser id (name + "_id") and a handle unique in the
// session that the wire protocol uses. All calls happen on the session's event queue.
class Widget {
  public:
    // A top-level widget (a page or a modal form), owned by the session.
    Widget(Session& session, std::string name);
    // A child, owned by its parent: create it with parent.create<W>(...).
    Widget(Widget& parent, std::string name);
    virtual ~Widget();
    Widget(const Widget&) = delete;
    Widget& operator=(const Widget&) = delete;

    // The browser renderer that draws this widget ("panel", "button", ...).
    virtual const char* kind() const = 0;

    const std::string& name() const { return name_; }
    std::string clientId() const { return name_ + "_id"; }
    const std::string& handle() const { return handle_; }
    Session& session() const { return session_; }
    Widget* parent() const { return parent_; }
    const std::vector<std::unique_ptr<Widget>>& children() const { return children_; }
    Widget* findChild(std::string_view name) const;  // depth-first over the subtree

    template <typename W, typename... Args>
    W& create(Args&&... args) {
        auto widget = std::make_unique<W>(*this, std::forward<Args>(args)...);
        W& created = *widget;
        adopt(std::move(widget));
        return created;
    }
    // Frees a child with its subtree.
    void destroyChild(Widget& child);
    void destroyChildren();

    // Non-visual parts, in the order created.
    template <typename C, typename... Args>
    C& own(Args&&... args) {
        auto component = std::make_unique<C>(std::forward<Args>(args)...);
        C& owned = *component;
        components_.push_back(std::move(component));
        return owned;
    }
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
    // Frees a component this widget owns; free what uses it first.
    void destroyComponent(const Component& component);

    // ---- properties sent to the browser ----
    void set(std::string_view key, Json value);
    // Sends the value with the batch being prepared only: it is not kept for a browser that draws the page
    // anew, nor read by get() once the batch went out.
    void setForThisBatch(std::string_view key, Json value);
    const Json& get(std::string_view key) const;  // null when unset
    const Json& properties() const { return props_; }

    void setVisible(bool visible) { set("visible", visible); }
    bool visible() const;
    void setEnabled(bool enabled) { set("enabled", enabled); }
    bool enabled() const;
    // Pixels (a number) or a CSS length ("100%").
    void setWidth(Json width) { set("width", std::move(width)); }
    void setHeight(Json height) { set("height", std::move(height)); }
    void setLeft(int left) { set("left", left); }
    void setTop(int top) { set("top", top); }
    void setHint(std::string hint) { set("hint", std::move(hint)); }
    void setCls(std::string cls) { set("cls", std::move(cls)); }
    void setMargins(std::string margins) { set("margins", std::move(margins)); }  // "t r b l"
    void setPadding(std::string padding) { set("padding", std::move(padding)); }
    void setFlex(int flex) { set("flex", flex); }
    void setColor(std::string htmlColor) { set("color", std::move(htmlColor)); }
    // Moves the browser's input focus to this widget.
    void setFocus() { callClient("focus"); }
    // Visible and enabled, and so is every ancestor: only such a widget takes events.
    bool acceptsEvents() const;

    // ---- events ----
    // A server handler; the browser forwards the event from then on.
    void on(const std::string& event, EventHandler handler);
    bool handles(const std::string& event) const { return handlers_.count(event) != 0; }
    // A right-button press at page position x, y (where a TUniPopupMenu pops up).
    void onContextMenu(std::function<void(int x, int y)> handler);
    // Events only the server raises (an upload's completion) are refused when a page sends them.
    virtual bool acceptsBrowserEvent(std::string_view /*event*/) const { return true; }
    // Browser-side handlers as JavaScript function texts, keyed by browser event.
    void setClientEvent(const std::string& event, std::string functionText);
    // The "event=function ..." form.
    void addClientEvent(std::string_view definition);

    // Calls a method of the browser-side object after the widget's pending changes.
    void callClient(std::string method, Json args = Json::array());

    // State the browser already shows (typed text, a ticked box...): stored without sending it back. Only
    // the keys the kind declares as state are taken.
    virtual void applyClientState(const Json& state);
    // Runs the handler of an event that came from the browser.
    virtual void dispatch(const EventArgs& args);

    // Everything the browser needs to draw this widget (without its children).
    Json describe() const;

  protected:
    // The properties the browser may report as state. Anything else in a state message is dropped, so a
    // page cannot, say, enable a control the server disabled.
    virtual bool isClientState(std::string_view /*key*/) const { return false; }
    // Stores a value the browser shows already (or is about to show by a client call), without sending it.
    void storeState(std::string_view key, Json value) { props_[std::string(key)] = std::move(value); }

  private:
    friend class Session;
    void adopt(std::unique_ptr<Widget> child);
    void attach();  // the widget and its subtree are now part of the page

    Session& session_;
    Widget* parent_ = nullptr;
    std::string name_;
    std::string handle_;
    Json props_ = Json::object();
    std::vector<std::unique_ptr<Widget>> children_;
    std::vector<std::unique_ptr<Component>> components_;
    std::map<std::string, EventHandler> handlers_;
    std::vector<Json> pendingCalls_;
    bool attached_ = false;
    bool destroying_ = false;
};

}  // namespace corvane::framework
