/*
 * Tests the screens() registry of frames and forms. Unknown names throw ScreenNotFound. A frame
 * closed from its own button goes away with one remove operation and its owned parts destroyed. A
 * modal form passes its result to the showModal callback before it is freed. Each test frame and
 * form owns a Tracked, which raises aliveParts when built and lowers it when destroyed, so a count
 * of zero shows the screen was really freed.
 */
#include <gtest/gtest.h>

#include "framework/Screens.hpp"
#include "framework/widgets/TUniButton.hpp"
#include "framework/widgets/TUniPage.hpp"
#include "support/TestSession.hpp"

using namespace corvane;
using namespace corvane::framework;

namespace {

// Counts the parts alive, to see a screen freed with everything it owns.
struct Tracked : Component {
    explicit Tracked(int& alive) : Component("tracked"), alive_(alive) { ++alive_; }
    ~Tracked() override { --alive_; }
    int& alive_;
};

// Global and never reset, so every test in this file shares it and a screen left alive carries
// into the next test's count.
int aliveParts = 0;

class TfmTesteFrame : public TUniFrame {
  public:
    explicit TfmTesteFrame(Widget& parent) : TUniFrame(parent, "fmTesteFrame") {
        own<Tracked>(aliveParts);
        // close() runs inside the button's own click handler, which removes the frame that owns
        // the button.
        create<TUniButton>("btnFechar").onClick([this] { close(); });
    }
};

class TfmTesteForm : public TUniForm {
  public:
    explicit TfmTesteForm(Session& session) : TUniForm(session, "fmTesteForm") {
        own<Tracked>(aliveParts);
        create<TUniButton>("btnOk").onClick([this] { close(ModalResult::OK); });
    }
};

class ScreensTest : public ::testing::Test {
  protected:
    ScreensTest() {
        screens().addFrame<TfmTesteFrame>("fmTesteFrame");
        screens().addForm<TfmTesteForm>("fmTesteForm");
        // The page is created on the session's queue, then the operations are cleared so each test
        // sees only its own.
        ts.run([&] { page = &ts.session().createRoot<TUniPage>("MainForm"); });
        ts.clear();
    }

    test::TestSession ts;
    TUniPage* page = nullptr;
};

TEST_F(ScreensTest, UnknownNamesRaiseAClearError) {
    try {
        ts.run([&] { screens().openFrame("fmNaoExiste", *page); });
        FAIL();
    } catch (const ScreenNotFound& e) {
        EXPECT_STREQ(e.what(), "Tela 'fmNaoExiste' não encontrada");
    }
    // fmTesteFrame is registered with addFrame, so openForm does not find it.
    EXPECT_THROW(ts.run([&] { screens().openForm("fmTesteFrame", ts.session()); }), ScreenNotFound)
        << "a frame is no form";
}

TEST_F(ScreensTest, FrameClosedFromItsOwnHandlerIsFreedWithWhatItOwns) {
    ts.run([&] { screens().openFrame("fmTesteFrame", *page); });
    EXPECT_EQ(aliveParts, 1);
    const auto frameHandle = ts.widget("fmTesteFrame").handle();
    const auto buttonHandle = ts.widget("btnFechar").handle();
    EXPECT_EQ(ts.lastOp("create")["parent"], frameHandle);

    ts.clear();
    ts.fire("btnFechar", "click");
    EXPECT_EQ(aliveParts, 0);
    EXPECT_EQ(ts.ops("remove"), std::vector<Json>{(Json{{"op", "remove"}, {"w", frameHandle}})})
        << "one remove for the whole subtree";
    EXPECT_THROW(ts.widget("fmTesteFrame"), std::runtime_error);
    // A click aimed at the destroyed button's old handle must not throw.
    ts.fireHandle(buttonHandle, "click");  // a late click from the browser finds nothing
}

TEST_F(ScreensTest, ModalFormCallbackSeesTheResultThenTheFormIsFreed) {
    std::vector<ModalResult> results;
    bool formAliveInCallback = false;
    ts.run([&] {
        auto& form = screens().openForm("fmTesteForm", ts.session());
        // The form stays hidden until showModal, and the create operation then carries visible and
        // modal set to true.
        EXPECT_FALSE(form.visible()) << "shown by showModal";
        form.showModal([&](ModalResult result) {
            results.push_back(result);
            formAliveInCallback = ts.session().findByName("fmTesteForm") != nullptr;
        });
    });
    const Json created = ts.ops("create").at(0);
    EXPECT_EQ(created["kind"], "form");
    EXPECT_FALSE(created.contains("parent"));
    EXPECT_EQ(created["props"]["visible"], true);
    EXPECT_EQ(created["props"]["modal"], true);

    ts.fire("btnOk", "click");
    EXPECT_EQ(results, std::vector<ModalResult>{ModalResult::OK});
    // The callback runs while the form is still registered, and the form is freed afterwards.
    EXPECT_TRUE(formAliveInCallback);
    EXPECT_EQ(aliveParts, 0);
    EXPECT_EQ(ts.lastOp("remove")["w"], created["w"]);
}

TEST_F(ScreensTest, BrowserCloseButtonClosesWithCancelOnce) {
    std::vector<ModalResult> results;
    ts.run([&] {
        screens().openForm("fmTesteForm", ts.session()).showModal([&](ModalResult r) {
            results.push_back(r);
        });
    });
    const auto handle = ts.widget("fmTesteForm").handle();
    ts.run([&] {
        auto& form = dynamic_cast<TUniForm&>(*ts.session().findByName("fmTesteForm"));
        form.close(ModalResult::Cancel);
        // Together with the browser's close event below, this makes three closes, and only the
        // first Cancel reaches the callback.
        form.close(ModalResult::OK);  // a second close changes nothing
    });
    ts.fireHandle(handle, "close");
    EXPECT_EQ(results, std::vector<ModalResult>{ModalResult::Cancel});

    ts.run([&] {
        screens().openForm("fmTesteForm", ts.session()).showModal([&](ModalResult r) {
            results.push_back(r);
        });
    });
    // A close event from the browser ends the form with Cancel.
    ts.fire("fmTesteForm", "close");
    EXPECT_EQ(results, (std::vector<ModalResult>{ModalResult::Cancel, ModalResult::Cancel}));
}

}  // namespace
