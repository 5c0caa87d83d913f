/*
 * Keeps tab sheets as children of the page control. addPage creates them, pages() picks them out
 * of the children by type, and the active sheet is the handle stored under "active", which the
 * client may also set. Closing, from the client's "close" event or from code, asks the close
 * query, moves "active" to a neighbour and only then destroys the sheet. A tab sheet accepts no
 * parent but a page control, and pageControl() relies on that.
 */
#include "framework/widgets/TUniPageControl.hpp"

#include <algorithm>
#include <stdexcept>

#include "framework/widgets/Common.hpp"

namespace corvane::framework {

TUniPageControl::TUniPageControl(Widget& parent, std::string name) : Widget(parent, std::move(name)) {
    // The client names the sheet by its handle in "w". An unknown handle or a sheet not marked
    // closable is ignored, so the client cannot close a sheet the server keeps fixed.
    on("close", [this](const EventArgs& args) {
        TUniTabSheet* page = pageByHandle(dataText(args, "w"));
        if (page && page->closable()) closePage(*page);
    });
}

TUniTabSheet& TUniPageControl::addPage(std::string caption, bool closable) {
    // The counter only grows. After "x_tab2" is closed, the next page is "x_tab3", so a child name
    // is never given twice.
    auto& page = create<TUniTabSheet>(name() + "_tab" + std::to_string(++lastPage_));
    page.setCaption(std::move(caption));
    page.setClosable(closable);
    return page;
}

std::vector<TUniTabSheet*> TUniPageControl::pages() const {
    std::vector<TUniTabSheet*> sheets;
    for (const auto& child : children()) {
        // Children that are not tab sheets are skipped, so indexes here count tab sheets only.
        if (auto* sheet = dynamic_cast<TUniTabSheet*>(child.get())) sheets.push_back(sheet);
    }
    return sheets;
}

TUniTabSheet* TUniPageControl::findPage(std::string_view caption) const {
    for (TUniTabSheet* sheet : pages()) {
        if (sheet->caption() == caption) return sheet;
    }
    return nullptr;
}

TUniTabSheet* TUniPageControl::pageByHandle(const std::string& handle) const {
    for (TUniTabSheet* sheet : pages()) {
        if (sheet->handle() == handle) return sheet;
    }
    return nullptr;
}

TUniTabSheet* TUniPageControl::activePage() const {
    return pageByHandle(textOf(get("active")));
}

void TUniPageControl::setActivePage(TUniTabSheet& page) {
    set("active", page.handle());
}

bool TUniPageControl::closePage(TUniTabSheet& page) {
    // The handle is copied first because the close query may free the page itself. Looking it up
    // again by the saved handle shows that without touching the freed sheet.
    const std::string handle = page.handle();
    if (closeQuery_ && !closeQuery_(page)) return false;
    if (!pageByHandle(handle)) return true;  // the query freed it itself
    // With sheets [a, b, c], closing the active b activates c, closing the active c activates b,
    // and closing the only sheet leaves "active" null.
    if (activePage() == &page) {
        const auto sheets = pages();
        const auto at = std::find(sheets.begin(), sheets.end(), &page);
        if (at + 1 != sheets.end()) {
            setActivePage(**(at + 1));
        } else if (at != sheets.begin()) {
            setActivePage(**(at - 1));
        } else {
            set("active", nullptr);
        }
    }
    // The sheet is destroyed after "active" has moved, so "active" never names a freed sheet.
    destroyChild(page);
    return true;
}

void TUniPageControl::onChange(std::function<void()> handler) {
    on("change", withoutArgs(std::move(handler)));
}

TUniTabSheet::TUniTabSheet(Widget& parent, std::string name) : TUniContainer(parent, std::move(name)) {
    // Throwing here means a sheet never exists under any other parent.
    if (!dynamic_cast<TUniPageControl*>(&parent))
        throw std::invalid_argument("tab sheet " + this->name() + " outside a page control");
}

TUniPageControl& TUniTabSheet::pageControl() const {
    // The constructor's check makes this cast valid.
    return static_cast<TUniPageControl&>(*parent());
}

}  // namespace corvane::framework
