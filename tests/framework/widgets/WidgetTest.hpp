#pragma once

#include <gtest/gtest.h>

#include "framework/widgets/TUniPage.hpp"
#include "support/TestSession.hpp"

namespace corvane::framework::testing {

// A headless session with a page to place widgets on.
class WidgetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        page = ts.eval([&] { return &ts.session().createRoot<TUniPage>("pgTeste"); });
    }

    // A browser event of the widget, with browser state for it when state is an object.
    void fire(const Widget& widget, const std::string& event, Json data = nullptr, Json state = nullptr,
              std::map<std::string, std::string> params = {}) {
        test::TestSession::Event extra;
        extra.params = std::move(params);
        extra.data = std::move(data);
        if (state.is_object()) extra.states[widget.name()] = std::move(state);
        ts.fire(widget.name(), event, std::move(extra));
    }
    // Browser state alone, as it comes along with a message about another widget.
    void sendState(const Widget& widget, Json state) {
        test::TestSession::Event extra;
        extra.states[widget.name()] = std::move(state);
        ts.fire(page->name(), "none", std::move(extra));
    }
    Json lastOps() const { return ts.batches().back()["ops"]; }
    std::size_t batchCount() const { return ts.batches().size(); }

    test::TestSession ts;
    TUniPage* page = nullptr;
};

}  // namespace corvane::framework::testing
