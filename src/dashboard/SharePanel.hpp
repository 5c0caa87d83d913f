#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/widgets/TUniButton.hpp"
#include "framework/widgets/TUniEdit.hpp"
#include "framework/widgets/TUniFileUpload.hpp"
#include "framework/widgets/TUniHTMLMemo.hpp"
#include "framework/widgets/TUniLookupList.hpp"
#include "framework/widgets/TUniMemo.hpp"
#include "framework/widgets/TUniPanel.hpp"
#include "session/MainModule.hpp"

namespace corvane::dashboard {

// The desktop viewer's share panel ("Compartilhar"): recipients found by their e-mail, a subject and an HTML
// body. "Enviar Email" has the browser draw the page (html2canvas) and post the picture to the panel's own
// upload widget; the picture is stored as a snapshot, printed into a PDF and mailed to each recipient line.
// The snapshot rows and files live only while one share runs; the viewer's close removes any left.
class SharePanel {
  public:
    struct Viewer {
        framework::Widget& frame;  // holds the upload widget, so a closed panel does not lose a picture
        framework::TUniPanel& panel;
        framework::Widget& page;  // what the picture shows
        std::int64_t dashboardId;
        std::function<std::string()> title;
        std::function<std::string()> filterText;
    };

    SharePanel(Viewer viewer, session::TUniMainModule& module);
    ~SharePanel();
    SharePanel(const SharePanel&) = delete;
    SharePanel& operator=(const SharePanel&) = delete;

    void imgCompartilhaClick();

  private:
    void build();
    std::vector<framework::ListItem> comboEmailRemoteQuery(const std::string& typed);
    void comboEmailSelect();
    void UniSFButton1Click();
    void btnEmailClick();
    void requestPageImage();
    void btnEmailAjaxEvent(const std::string& picturePath);
    void shareFailed(const framework::EventArgs& args);
    void shareStoredPicture(const std::string& picturePath, const std::vector<std::string>& recipients);
    void endShare();

    Viewer viewer_;
    session::TUniMainModule& module_;
    framework::TUniButton* btnEmail_ = nullptr;
    framework::TUniLookupList* comboEmail_ = nullptr;
    framework::TUniMemo* memoEmail_ = nullptr;
    framework::TUniEdit* edtAssunto_ = nullptr;
    framework::TUniHTMLMemo* UniHTMLMemo1_ = nullptr;
    framework::TUniFileUpload* uploadImagem_ = nullptr;
    // From the click on "Enviar Email" to the end of the share; empty: no share is waiting for a picture.
    std::vector<std::string> recipients_;
};

}  // namespace corvane::dashboard
