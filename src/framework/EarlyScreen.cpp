/*
 * Turns the create operations of a first screen into static HTML that copies the runtime's
 * drawing, for embedding in the page shell. describeDetached builds the widgets in a throwaway
 * Session and collects each widget's describe() parents first. earlyScreenMarkup checks every
 * operation against fixed lists of kinds and properties. It then links the operations into a tree
 * by their "w" and "parent" handles, with one page as root, and renders it recursively through
 * openTag. Client event functions become inline scripts after the markup, and any operation it
 * cannot draw makes the whole result empty instead of a partial screen.
 */
#include "framework/EarlyScreen.hpp"

#include <map>
#include <optional>
#include <regex>
#include <set>

#include "framework/HtmlText.hpp"

namespace corvane::framework {

namespace {

std::string textOf(const Json& value) {
    // Strings come back bare, numbers and booleans as their JSON text (12 reads "12", true reads
    // "true"), and anything else, null included, as empty.
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number() || value.is_boolean()) return value.dump();
    return {};
}

bool flag(const Json& props, const char* key) {
    const auto it = props.find(key);
    // Only a real JSON true counts; the string "true" or the number 1 reads false.
    return it != props.end() && it->is_boolean() && it->get<bool>();
}

std::string text(const Json& props, const char* key) {
    const auto it = props.find(key);
    return it == props.end() ? std::string() : textOf(*it);
}

// The runtime's cssLength: a number is pixels, anything else is already a CSS length.
std::string cssLength(const Json& value) {
    // A bare number such as " 120 " is trimmed of spaces and becomes "120px"; "50%" or "auto"
    // fails the pattern and passes through unchanged.
    static const std::regex kNumber(R"(^\s*-?\d+(\.\d+)?\s*$)");
    const std::string length = textOf(value);
    if (length.empty()) return {};
    if (!std::regex_match(length, kNumber)) return length;
    const auto first = length.find_first_not_of(' ');
    return length.substr(first, length.find_last_not_of(' ') - first + 1) + "px";
}

// An align or pack value outside these keys yields an empty style value, which openTag drops.
const std::map<std::string, std::string> kFlexAlign = {
    {"start", "flex-start"}, {"center", "center"}, {"end", "flex-end"}, {"stretch", "stretch"}};
const std::map<std::string, std::string> kFlexPack = {
    {"start", "flex-start"}, {"center", "center"}, {"end", "flex-end"}};

// The properties each kind may carry for its early drawing; anything else leaves the screen to the runtime.
const std::set<std::string> kCommonProps = {"width", "height", "cls",         "visible",
                                            "hint",  "events", "clientEvents"};
// Only these four kinds are drawn early; any other kind makes drawable reject the operation.
const std::map<std::string, std::set<std::string>> kKindProps = {
    {"page", {"centered", "layout", "align", "pack"}},
    {"image", {"url", "center", "stretch", "proportional"}},
    {"edit", {"text", "placeholder", "upperCase", "clearButton", "password", "readOnly", "maxLength"}},
    {"button", {"caption"}},
};
// A page layout outside these names is not drawn early.
const std::set<std::string> kBoxLayouts = {"vbox", "hbox", "fit", "auto"};

bool drawable(const Json& op) {
    if (!op.is_object() || op.value("op", "") != "create" || !op.contains("props")) return false;
    const auto kind = kKindProps.find(op.value("kind", ""));
    if (kind == kKindProps.end() || !op["props"].is_object()) return false;
    for (const auto& [key, value] : op["props"].items()) {
        if (!kCommonProps.contains(key) && !kind->second.contains(key)) return false;
        // The layout is checked by value too, so a known key with an unknown layout still rejects
        // the operation.
        if (key == "layout" && !kBoxLayouts.contains(textOf(value))) return false;
    }
    return true;
}

// Collects a tag's classes, inline style pairs and attributes; openTag writes each vector in its
// own order.
struct Element {
    std::vector<std::string> classes;
    std::vector<std::pair<std::string, std::string>> style;
    std::vector<std::pair<std::string, std::string>> attributes;
};

void addClasses(std::vector<std::string>& classes, const std::string& text) {
    std::size_t at = 0;
    // Splits on spaces, tabs and newlines, skipping runs of them, so " a  b" adds "a" and "b";
    // std::min turns a final npos into the text's end.
    while ((at = text.find_first_not_of(" \t\n", at)) != std::string::npos) {
        const auto end = std::min(text.find_first_of(" \t\n", at), text.size());
        classes.push_back(text.substr(at, end - at));
        at = end;
    }
}

std::string openTag(std::string_view tag, const Element& element) {
    std::string out = "<" + std::string(tag);
    if (!element.classes.empty()) {
        std::string classes;
        for (const auto& name : element.classes) classes += (classes.empty() ? "" : " ") + name;
        out += " class=\"" + escapeHtml(classes) + "\"";
    }
    // An empty attribute value is written bare (readonly, hidden, autofocus).
    for (const auto& [name, value] : element.attributes)
        out += " " + name + (value.empty() ? std::string() : "=\"" + escapeHtml(value) + "\"");
    std::string style;
    for (const auto& [name, value] : element.style)
        if (!value.empty()) style += name + ": " + value + "; ";
    // Style pairs with empty values are skipped, and the trailing space is cut, so width 10px
    // reads style="width: 10px;".
    if (!style.empty()) out += " style=\"" + escapeHtml(style.substr(0, style.size() - 1)) + "\"";
    return out + ">";
}

// The widget's own element, as the runtime's Widget, renderer and common properties leave it.
Element widgetElement(const Json& op) {
    const Json& props = op["props"];
    const std::string kind = op.value("kind", "");
    Element element;
    element.classes = {"cv-widget", "cv-" + kind};
    element.attributes = {{"id", op.value("id", "")}};
    if (kind == "page") {
        if (flag(props, "centered")) element.classes.push_back("cv-centered");
        element.classes.push_back("cv-container");
        // A page without layout gets cv-layout-auto; a given layout was already checked against
        // kBoxLayouts by drawable.
        element.classes.push_back("cv-layout-" + (props.contains("layout") ? text(props, "layout") : "auto"));
        const auto align = kFlexAlign.find(text(props, "align"));
        const auto pack = kFlexPack.find(text(props, "pack"));
        // Both style entries are always pushed, and openTag skips the empty one left by an unknown
        // value.
        element.style.emplace_back("align-items", align == kFlexAlign.end() ? "" : align->second);
        element.style.emplace_back("justify-content", pack == kFlexPack.end() ? "" : pack->second);
    } else if (kind == "image") {
        for (const char* key : {"stretch", "proportional", "center"})
            if (flag(props, key)) element.classes.push_back(std::string("cv-") + key);
    } else if (kind == "edit") {
        element.classes.push_back("cv-formfield");
    }
    // Only an explicit false hides the widget; a missing or non-boolean visible leaves it shown.
    if (props.contains("visible") && props["visible"] == false) element.classes.push_back("cv-hidden");
    addClasses(element.classes, text(props, "cls"));
    if (!text(props, "hint").empty()) element.attributes.emplace_back("title", text(props, "hint"));
    // A width that reads empty gives an empty style value, which openTag skips.
    if (props.contains("width")) element.style.emplace_back("width", cssLength(props["width"]));
    if (props.contains("height")) element.style.emplace_back("height", cssLength(props["height"]));
    return element;
}

// focusTaken is shared across the whole tree, so only the first field in drawing order that is not
// read-only gets autofocus.
std::string editBody(const Json& props, bool& focusTaken) {
    Element input{{"cv-input"}, {}, {{"autocomplete", "off"}}};
    if (flag(props, "upperCase")) input.classes.push_back("cv-upper");
    input.attributes.emplace_back("type", flag(props, "password") ? "password" : "text");
    input.attributes.emplace_back("placeholder", text(props, "placeholder"));
    if (flag(props, "readOnly")) input.attributes.emplace_back("readonly", "");
    // maxlength is written only for a positive integer; zero, negatives and non-integers add no
    // attribute.
    if (props.contains("maxLength") && props["maxLength"].is_number_integer() && props["maxLength"] > 0)
        input.attributes.emplace_back("maxlength", textOf(props["maxLength"]));
    if (!text(props, "text").empty()) input.attributes.emplace_back("value", text(props, "text"));
    if (!focusTaken && !flag(props, "readOnly")) {
        input.attributes.emplace_back("autofocus", "");
        focusTaken = true;
    }
    Element clear{{"cv-field-clear"}, {}, {{"type", "button"}, {"tabindex", "-1"}, {"title", "Limpar"}}};
    // The clear button is always in the markup, but hidden unless clearButton is set on a field
    // that is not read-only.
    if (!flag(props, "clearButton") || flag(props, "readOnly")) clear.attributes.emplace_back("hidden", "");
    return "<label class=\"cv-field-label\" hidden></label><div class=\"cv-field-body\">" +
           openTag("input", input) + openTag("button", clear) +
           "<i class=\"fa fa-times\" aria-hidden=\"true\"></i></button></div>";
}

// The inner markup each kind adds inside its widget div; a page adds none, and its children follow
// it.
std::string contentOf(const Json& op, bool& focusTaken) {
    const Json& props = op["props"];
    const std::string kind = op.value("kind", "");
    if (kind == "image") {
        const std::string url = text(props, "url");
        // An image without a url is drawn hidden and without src.
        return url.empty() ? "<img alt=\"\" draggable=\"false\" hidden>"
                           : "<img alt=\"\" draggable=\"false\" src=\"" + escapeHtml(url) + "\">";
    }
    if (kind == "edit") return editBody(props, focusTaken);
    if (kind == "button") {
        const std::string caption = text(props, "caption");
        // A button without a caption gets cv-icon-only and no text span.
        return std::string("<button class=\"cv-btn") + (caption.empty() ? " cv-icon-only" : "") +
               "\" type=\"button\" data-icon-align=\"left\">" +
               (caption.empty() ? "" : "<span class=\"cv-btn-text\">" + escapeHtml(caption) + "</span>") +
               "</button>";
    }
    return {};
}

// Points into the ops array, which must outlive the tree; children keep the order their operations
// came in.
struct Node {
    const Json* op;
    std::vector<const Node*> children;
};

// Depth-first: a widget's own content comes before its children's divs, and only the root carries
// data-cv-early.
std::string markupOf(const Node& node, bool& focusTaken, bool root) {
    Element element = widgetElement(*node.op);
    if (root) element.attributes.emplace_back("data-cv-early", "");
    std::string out = openTag("div", element) + contentOf(*node.op, focusTaken);
    for (const Node* child : node.children) out += markupOf(*child, focusTaken, false);
    return out + "</div>";
}

// Client events the runtime raises itself later (size and place need its layout); "beforeInit" would have
// to run before drawing, so a screen using it is left to the runtime.
const std::set<std::string> kLaterEvents = {"resize", "move", "ajax"};

// The widget's client events on its early copy, with the little of `sender` the copy has (id, name, el):
// "added" runs at once, the others listen on the element as the runtime's do. They are the server's own
// function texts, never user data.
std::optional<std::string> clientEventScript(const Json& op) {
    const Json& events = op["props"].value("clientEvents", Json::object());
    // A widget with no client events gives an empty script, which counts as success, unlike
    // nullopt.
    if (!events.is_object() || events.empty()) return std::string();
    // The id and name are JSON-dumped, so they enter the script as quoted, escaped string
    // literals.
    const std::string id = Json(op.value("id", "")).dump();
    std::string script = "<script>{const el = document.getElementById(" + id + ");const sender = {id: " + id +
                         ", name: " + Json(op.value("name", "")).dump() + ", el};";
    for (const auto& [name, value] : events.items()) {
        const std::string code = textOf(value);
        static const std::regex kEventName("^[a-z]+$");
        // A value that is not a function text, or a name outside lowercase letters, rejects the
        // screen. So does a "</" or "<!--" that could end or break the inline script element.
        if (!code.starts_with("function") || !std::regex_match(name, kEventName) ||
            code.find("</") != std::string::npos || code.find("<!--") != std::string::npos)
            return std::nullopt;
        // "added" runs inline at once with the shown arguments, and other events become listeners,
        // except resize, move and ajax, which are left out.
        if (name == "added")
            script += "try { (" + code + ")(sender, null, 0, {}); } catch (e) {}";
        else if (!kLaterEvents.contains(name))
            script += "el.addEventListener('" + name + "', (e) => (" + code + ")(sender, e));";
    }
    return script + "}</script>\n";
}

std::optional<std::string> clientEventScripts(const std::vector<const Json*>& ops) {
    std::string scripts;
    for (const Json* op : ops) {
        const auto script = clientEventScript(*op);
        // One rejected widget rejects the scripts of all of them.
        if (!script) return std::nullopt;
        scripts += *script;
    }
    return scripts;
}

}  // namespace

Json describeDetached(WorkerPool& workers, bool phone, const std::function<void(Session&)>& build) {
    SessionInfo info;
    info.phone = phone;
    Session session("", std::move(info), workers);
    build(session);
    Json ops = Json::array();
    // Each widget is described before its children, recursively, so a parent's operation always
    // comes before its children's; earlyScreenMarkup needs that order to find each parent.
    const std::function<void(const Widget&)> describe = [&](const Widget& widget) {
        ops.push_back(widget.describe());
        for (const auto& child : widget.children()) describe(*child);
    };
    for (const auto& root : session.roots()) describe(*root);
    return ops;
}

std::string earlyScreenMarkup(const Json& ops) {
    if (!ops.is_array() || ops.empty()) return {};
    std::map<std::string, Node> nodes;
    std::vector<const Json*> order;
    const Node* root = nullptr;
    for (const Json& op : ops) {
        if (!drawable(op)) return {};
        // The "w" handle keys the tree; a missing or repeated handle rejects the screen.
        const std::string handle = textOf(op.value("w", Json()));
        if (handle.empty() || nodes.contains(handle)) return {};
        // std::map keeps node addresses stable as more are inserted, so the pointers stored in
        // children stay valid.
        Node& node = nodes[handle] = Node{&op, {}};
        order.push_back(&op);
        if (!op.contains("parent")) {
            // A second parentless operation, or a parentless one that is not a page, rejects the
            // screen.
            if (root || op.value("kind", "") != "page") return {};  // one page, drawn alone
            root = &node;
            continue;
        }
        const auto parent = nodes.find(textOf(op["parent"]));
        // A parent must have appeared earlier in ops; a parent handle not yet seen rejects the
        // screen.
        if (parent == nodes.end()) return {};
        parent->second.children.push_back(&node);  // the server describes children in order
    }
    // Scripts are built in ops order before any drawing, so a rejected event rejects the markup as
    // well.
    const auto scripts = clientEventScripts(order);
    if (!root || !scripts) return {};
    // Starts false once per screen, so at most one field in the whole tree is focused.
    bool focusTaken = false;
    return "<div class=\"cv-root\" id=\"cv-root\">" + markupOf(*root, focusTaken, true) + "</div>\n" +
           *scripts;
}

}  // namespace corvane::framework
