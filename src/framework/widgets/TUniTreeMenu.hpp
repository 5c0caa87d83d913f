#pragma once

#include <functional>
#include <string>
#include <vector>

#include "framework/Widget.hpp"

namespace corvane::framework {

struct TreeMenuNode {
    std::string id;        // given by the tree
    std::string parentId;  // "" for a top-level node
    int level = 0;         // 0 for a top-level node
    std::string text;
    std::string icon;  // CSS classes: fontAwesome("tachometer")
    bool expanded = false;
};

// A navigation tree in a side bar that folds to a strip of icons ("micro" mode).
class TUniTreeMenu : public Widget {
  public:
    static constexpr int kMicroWidth = 48;
    static constexpr int kExpandedWidth = 280;

    TUniTreeMenu(Widget& parent, std::string name);
    const char* kind() const override { return "treemenu"; }

    // Adds a node under parentId ("" adds a top-level node) and returns the new node's id. An unknown
    // parent is a programming error (std::invalid_argument).
    std::string addNode(std::string text, std::string icon = {}, const std::string& parentId = {});
    const TreeMenuNode* findNode(const std::string& id) const;
    bool hasChildren(const std::string& id) const;
    void setExpanded(const std::string& id, bool expanded);
    // Opens every node that has children.
    void expandAll();
    void clear();

    void setMicro(bool micro) { set("micro", micro); }
    bool micro() const { return get("micro") == true; }
    void setMicroWidth(int width) { set("microWidth", width); }
    void setExpandedWidth(int width) { set("expandedWidth", width); }

    // Runs with the id of the clicked node; clicks naming no node of the tree are ignored.
    void onClick(std::function<void(const std::string& nodeId)> handler);

  private:
    TreeMenuNode* node(const std::string& id);
    Json nodesUnder(const std::string& parentId) const;
    void publish() { set("nodes", nodesUnder({})); }

    std::vector<TreeMenuNode> nodes_;  // in the order added
    int lastId_ = 0;
};

}  // namespace corvane::framework
