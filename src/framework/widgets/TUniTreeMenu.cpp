/*
 * Holds the tree as a flat list of nodes linked by parentId. After each change, publish() sends
 * the whole tree again as nested JSON under "nodes", built by nodesUnder. Ids come from a counter
 * that only grows, so no id repeats within one menu, even across clear(). Clicks from the client
 * are checked against the current nodes before they reach the handler.
 */
#include "framework/widgets/TUniTreeMenu.hpp"

#include <algorithm>
#include <stdexcept>

#include "framework/widgets/Common.hpp"

namespace corvane::framework {

TUniTreeMenu::TUniTreeMenu(Widget& parent, std::string name) : Widget(parent, std::move(name)) {
    setMicroWidth(kMicroWidth);
    setExpandedWidth(kExpandedWidth);
    // Publishing at creation gives the client an empty array under "nodes" from the start.
    publish();
}

std::string TUniTreeMenu::addNode(std::string text, std::string icon, const std::string& parentId) {
    int level = 0;
    if (!parentId.empty()) {
        const TreeMenuNode* parent = findNode(parentId);
        if (!parent) throw std::invalid_argument("tree menu " + name() + ": no node " + parentId);
        // A child of a top-level node gets level 1, and its own child gets level 2.
        level = parent->level + 1;
    }
    // Ids run "n1", "n2", and so on. A parent must already exist, so every parent comes before its
    // children in nodes_.
    nodes_.push_back({"n" + std::to_string(++lastId_), parentId, level, std::move(text), std::move(icon)});
    publish();
    return nodes_.back().id;
}

const TreeMenuNode* TUniTreeMenu::findNode(const std::string& id) const {
    auto it = std::find_if(nodes_.begin(), nodes_.end(), [&](const TreeMenuNode& n) { return n.id == id; });
    return it == nodes_.end() ? nullptr : &*it;
}

TreeMenuNode* TUniTreeMenu::node(const std::string& id) {
    // The const_cast is sound because this overload runs only on a non-const tree.
    return const_cast<TreeMenuNode*>(findNode(id));
}

bool TUniTreeMenu::hasChildren(const std::string& id) const {
    return std::any_of(nodes_.begin(), nodes_.end(), [&](const TreeMenuNode& n) { return n.parentId == id; });
}

void TUniTreeMenu::setExpanded(const std::string& id, bool expanded) {
    // An unknown id changes nothing and publishes nothing.
    if (TreeMenuNode* found = node(id)) {
        found->expanded = expanded;
        publish();
    }
}

void TUniTreeMenu::expandAll() {
    // A leaf's flag becomes false, so after expandAll only nodes with children are marked
    // expanded.
    for (auto& n : nodes_) n.expanded = hasChildren(n.id);
    publish();
}

void TUniTreeMenu::clear() {
    nodes_.clear();  // ids are not reused: a click on a node of the old tree finds nothing
    publish();
}

// Recursion starts from "" for the top level and scans the whole list for each node's children.
// Because a parent always precedes its children, no cycle can arise, and the recursion ends.
Json TUniTreeMenu::nodesUnder(const std::string& parentId) const {
    Json list = Json::array();
    for (const auto& n : nodes_) {
        if (n.parentId != parentId) continue;
        Json entry{{"id", n.id}, {"text", n.text}, {"icon", n.icon}};
        // "expanded" is written only when true, so the client treats a missing flag as closed.
        if (n.expanded) entry["expanded"] = true;
        entry["children"] = nodesUnder(n.id);
        list.push_back(std::move(entry));
    }
    return list;
}

void TUniTreeMenu::onClick(std::function<void(const std::string& nodeId)> handler) {
    on("click", [this, handler = std::move(handler)](const EventArgs& args) {
        const std::string id = dataText(args, "id");
        // A stale id, such as one sent for a node from before clear(), fails the lookup and is
        // dropped.
        if (findNode(id)) handler(id);
    });
}

}  // namespace corvane::framework
