/*
 * Tests earlyScreenMarkup, which turns a JSON list of widget create operations into HTML shown
 * before the runtime starts. screen() builds a fixed screen from create(). One test checks the
 * markup drawn for that screen, one puts hostile text into five properties, and one changes the
 * screen in many ways and expects an empty string, which means the runtime draws the screen
 * instead.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/EarlyScreen.hpp"

using corvane::framework::earlyScreenMarkup;
using corvane::framework::Json;

namespace {

// Builds one create operation. The id is the name plus "_id", so "Page" gets "Page_id", which the
// first test expects in the markup.
Json create(const char* handle, const char* kind, const char* name, Json props,
            const char* parent = nullptr) {
    Json op{
        {"op", "create"}, {"w", handle}, {"kind", kind}, {"name", name}, {"id", std::string(name) + "_id"}};
    // Only child widgets get a parent, so the page stays the single root that the cases below rely
    // on.
    if (parent) op["parent"] = parent;
    op["props"] = std::move(props);
    return op;
}

// A login-like screen: a centred page, a picture, a read-only edit, two edits, a button.
Json screen() {
    // Later tests change these operations by position: index 0 is the page, 2 is Code, 3 is Name,
    // 4 is Secret and 5 is Go.
    return Json::array({
        create(
            "w1", "page", "Page",
            {{"centered", true},
             {"layout", "vbox"},
             {"align", "center"},
             {"width", 300},
             {"cls", "a b"},
             {"clientEvents", {{"keydown", "function (sender, e) {}"}, {"added", "function (sender) {}"}}}}),
        create("w2", "image", "Logo", {{"url", "files/Images/logo.png"}, {"stretch", true}}, "w1"),
        create("w3", "edit", "Code", {{"readOnly", true}, {"text", "7"}}, "w1"),
        create("w4", "edit", "Name", {{"placeholder", "Usuário"}, {"upperCase", true}, {"clearButton", true}},
               "w1"),
        create("w5", "edit", "Secret", {{"password", true}, {"maxLength", 20}}, "w1"),
        create("w6", "button", "Go", {{"caption", "Login"}, {"events", {"click"}}}, "w1"),
    });
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    // Searches again one character after each match, so overlapping matches count: "aaa" with "aa"
    // gives 2.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
    return found;
}

TEST(EarlyScreen, DrawsThePageAsTheRuntimeDoesWithTheFirstEditableFieldFocused) {
    const std::string markup = earlyScreenMarkup(screen());
    // rfind starting at position 0 can only match at 0, so this checks that the markup starts with
    // the root and page divs.
    EXPECT_EQ(
        markup.rfind("<div class=\"cv-root\" id=\"cv-root\"><div class=\"cv-widget cv-page cv-centered "
                     "cv-container cv-layout-vbox a b\" id=\"Page_id\" data-cv-early style=\"align-items: "
                     "center; width: 300px;\">",
                     0),
        0u)
        << markup;
    EXPECT_NE(markup.find("<img alt=\"\" draggable=\"false\" src=\"files/Images/logo.png\">"),
              std::string::npos);
    // A single autofocus, placed on Name: Code comes first but is read-only, so Name is the first
    // editable field.
    EXPECT_EQ(count(markup, "autofocus"), 1u);
    EXPECT_NE(markup.find("type=\"text\" placeholder=\"Usuário\" autofocus"), std::string::npos) << markup;
    EXPECT_NE(markup.find("readonly value=\"7\""), std::string::npos);
    EXPECT_NE(markup.find("type=\"password\" placeholder maxlength=\"20\""), std::string::npos);
    // Two copies of this hidden clear-button markup are expected, while only Name sets
    // clearButton.
    EXPECT_EQ(
        count(markup, "class=\"cv-field-clear\" type=\"button\" tabindex=\"-1\" title=\"Limpar\" hidden"), 2u)
        << "only the edit with a clear button shows it";
    EXPECT_NE(markup.find("<span class=\"cv-btn-text\">Login</span>"), std::string::npos);
    // The page's keydown client event is attached as a listener.
    EXPECT_NE(markup.find("el.addEventListener('keydown'"), std::string::npos);
}

TEST(EarlyScreen, TextsFromTheScreenCannotBreakOutOfTheMarkup) {
    // Holds a quote, angle brackets, a script tag and an already escaped "&amp;", to check that
    // escaping is applied to the raw text.
    const std::string hostile = "\"><script>alert('x')</script>&amp; ( % $";
    Json ops = screen();
    ops[0]["props"]["cls"] = hostile;
    ops[3]["props"]["placeholder"] = hostile;
    ops[3]["props"]["text"] = hostile;
    ops[4]["props"]["width"] = hostile;
    ops[5]["props"]["caption"] = hostile;
    const std::string markup = earlyScreenMarkup(ops);
    ASSERT_FALSE(markup.empty());
    EXPECT_EQ(markup.find("alert('x')"), std::string::npos) << markup;
    // Each of the five properties appears escaped once, and the "&" of "&amp;" is escaped again
    // into "&amp;amp;".
    EXPECT_EQ(count(markup, "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&amp;amp;"), 5u) << markup;
}

// Whatever the drawing does not know leaves the screen to the runtime rather than drawing it wrong.
TEST(EarlyScreen, LeavesToTheRuntimeWhatItCannotDrawExactly) {
    // Each case changes a fresh copy of screen(), so each failure reason is checked on its own.
    const std::vector<std::pair<const char*, std::function<void(Json&)>>> cases = {
        {"a kind it does not draw", [](Json& ops) { ops[2]["kind"] = "grid"; }},
        {"a property it does not know", [](Json& ops) { ops[3]["props"]["mask"] = "999"; }},
        {"an absolute layout", [](Json& ops) { ops[0]["props"]["layout"] = "absolute"; }},
        {"a second root", [](Json& ops) { ops[1].erase("parent"); }},
        {"a root that is not a page", [](Json& ops) { ops[0]["kind"] = "button"; }},
        {"a child before its parent", [](Json& ops) { std::swap(ops[0], ops[1]); }},
        {"a handle twice", [](Json& ops) { ops[2]["w"] = "w2"; }},
        {"another operation",
         [](Json& ops) {
             // Any operation that is not a create is enough to refuse drawing.
             ops.push_back(Json{{"op", "call"}, {"w", "w4"}, {"m", "focus"}});
         }},
        {"props that are not an object", [](Json& ops) { ops[2]["props"] = "x"; }},
        {"a client event closing the script",
         [](Json& ops) { ops[0]["props"]["clientEvents"]["added"] = "function () { '</script><b>'; }"; }},
        {"a client event that is not a function text",
         [](Json& ops) { ops[0]["props"]["clientEvents"]["keydown"] = "alert(1)"; }},
        {"a client event before drawing",
         [](Json& ops) { ops[0]["props"]["clientEvents"]["beforeInit"] = "function (sender, config) {}"; }},
        {"nothing", [](Json& ops) { ops = Json::array(); }},
        {"not a list",
         [](Json& ops) {
             // An object rather than an array.
             ops = Json{{"op", "create"}};
         }},
    };
    // The unchanged screen has to draw, or every empty result below would pass for the wrong
    // reason.
    ASSERT_FALSE(earlyScreenMarkup(screen()).empty());
    for (const auto& [name, change] : cases) {
        Json ops = screen();
        change(ops);
        EXPECT_EQ(earlyScreenMarkup(ops), "") << name;
    }
}

}  // namespace
