/*
 * Builds the share panel's widgets and runs one e-mail share, from the button click to the end
 * signal sent to the browser. A click stores the trimmed recipient lines in recipients_ and asks
 * the browser for a picture of the page. When the upload completes, the picture is stored as a
 * snapshot, printed into a PDF, mailed and cleaned up; an ajax "shareFailed" ends the share
 * instead. A non-empty recipients_ marks a share as waiting, and each path that ends a share
 * empties it before endShare disables the upload again.
 */
#include "dashboard/SharePanel.hpp"

#include <spdlog/spdlog.h>

#include <chrono>
#include <filesystem>
#include <system_error>
#include <utility>

#include "dashboard/ShareDashboard.hpp"
#include "db/Query.hpp"
#include "framework/Base64.hpp"
#include "framework/Dialogs.hpp"
#include "framework/Files.hpp"
#include "framework/Session.hpp"
#include "framework/SessionLog.hpp"
#include "framework/widgets/Common.hpp"
#include "framework/widgets/TUniLabel.hpp"
#include "server/ShareSettings.hpp"

namespace corvane::dashboard {

using namespace framework;
namespace fs = std::filesystem;

namespace {

constexpr const char* kNoRecipient = "Selecione ao menos um destinatário para enviar o email";
constexpr int kNoRecipientToastMs = 3000;
constexpr const char* kSenderName = "CorvaneBI";
constexpr std::size_t kShortestSearch = 3;

constexpr const char* kEmailSearchSql =
    " SELECT USU.SEQ_PLA_USUARIO, USU.EMAIL FROM USUARIOS USU \n"
    " WHERE \n"
    " USU.EMAIL IS NOT NULL AND \n"
    " USU.EMAIL LIKE :EMAIL";

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

void removeFile(const fs::path& file) {
    std::error_code ignored;
    fs::remove(file, ignored);
}

void addLabel(Widget& parent, const char* name, const char* caption) {
    parent.create<TUniLabel>(name).setCaption(caption);
}

}  // namespace

SharePanel::SharePanel(Viewer viewer, session::TUniMainModule& module)
    : viewer_(std::move(viewer)), module_(module) {
    build();
}

// UniFrameDestroy: no snapshot outlives its viewer.
SharePanel::~SharePanel() {
    // Deletes every row of this user and dashboard, and only logs a failure, since the destructor
    // must not throw.
    try {
        deleteSnapshots(module_.UniConnection(), module_.UserKey, viewer_.dashboardId);
    } catch (const std::exception& e) {
        spdlog::warn("{}", e.what());
    }
}

void SharePanel::build() {
    TUniPanel& panel = viewer_.panel;
    panel.setAlign(BoxAlign::Stretch);
    panel.setCls("fm-dashboard-side fm-dashboard-share");
    addLabel(panel, "labelCompartilhar", "Compartilhar dashboard");
    // The raw widget pointers kept here are how the click and upload handlers reach the widgets
    // after build returns.
    btnEmail_ = &panel.create<TUniButton>("btnEmail");
    btnEmail_->setCaption("Enviar Email");
    btnEmail_->setIcon(fontAwesome("envelope"));
    btnEmail_->setCls("cv-share-send");
    btnEmail_->onClick([this] { btnEmailClick(); });

    addLabel(panel, "labelDestinatarios", "Destinatário(s):");
    comboEmail_ = &panel.create<TUniLookupList>("comboEmail");
    comboEmail_->setPlaceholder("Digite o email");
    comboEmail_->setAnyMatch(true);
    // Each remote query is answered from the database; comboEmailRemoteQuery applies the minimum
    // length.
    comboEmail_->onRemoteQuery([this](const std::string& typed) { return comboEmailRemoteQuery(typed); });
    comboEmail_->onChange([this] { comboEmailSelect(); });

    auto& recipients = panel.create<TUniContainerPanel>("panelDestinatarios");
    recipients.setLayout(Layout::Horizontal);
    recipients.setAlign(BoxAlign::Start);
    recipients.setCls("cv-share-recipients");
    memoEmail_ = &recipients.create<TUniMemo>("memoEmail");
    memoEmail_->setReadOnly(true);
    memoEmail_->setFlex(1);
    memoEmail_->setHeight(96);
    auto& clear = recipients.create<TUniButton>("UniSFButton1");
    clear.setCaption("Limpar lista");
    clear.onClick([this] { UniSFButton1Click(); });

    addLabel(panel, "labelAssunto", "Assunto:");
    edtAssunto_ = &panel.create<TUniEdit>("edtAssunto");
    addLabel(panel, "labelCorpo", "Corpo da mensagem:");
    UniHTMLMemo1_ = &panel.create<TUniHTMLMemo>("UniHTMLMemo1");
    UniHTMLMemo1_->setFlex(1);

    // Takes the page's picture for this viewer only, and only while a share waits for it.
    uploadImagem_ = &viewer_.frame.create<TUniFileUpload>("uploadImagem");
    // The same limit is passed to the browser in requestPageImage.
    uploadImagem_->setMaxBytes(server::shareImageLimitBytes());
    uploadImagem_->setAccept("image/jpeg,image/png");
    // Enabled only in btnEmailClick and disabled again in endShare.
    uploadImagem_->setEnabled(false);
    uploadImagem_->onCompleted(
        [this](const std::string&, const std::string& path, std::uint64_t) { btnEmailAjaxEvent(path); });
    // Every ajax event of the upload arrives here; shareFailed keeps only the one it handles.
    uploadImagem_->on("ajax", [this](const EventArgs& args) { shareFailed(args); });
}

void SharePanel::imgCompartilhaClick() {
    // The subject is reset to the viewer's title on every toggle, replacing anything typed.
    edtAssunto_->setText(viewer_.title());
    viewer_.panel.setVisible(!viewer_.panel.visible());
}

std::vector<ListItem> SharePanel::comboEmailRemoteQuery(const std::string& typed) {
    const std::string text = trimmed(typed);
    std::vector<ListItem> items;
    // The trimmed text must be longer than kShortestSearch: "ana" (3) finds nothing, while "ana@"
    // (4) searches LIKE '%ana@%'.
    if (text.size() <= kShortestSearch) return items;
    db::Query qQueryEmail(module_.UniConnection());
    qQueryEmail.setSql(kEmailSearchSql);
    qQueryEmail.setParam("EMAIL", "%" + text + "%");
    try {
        qQueryEmail.open();
    } catch (const std::exception& e) {
        // A failing search shows a toast and offers no items instead of throwing into the widget.
        toastFailure(viewer_.frame.session(), "", e.what());
        return items;
    }
    for (qQueryEmail.first(); !qQueryEmail.eof(); qQueryEmail.next()) {
        const std::string email = qQueryEmail.field("EMAIL").asString();
        // The address serves as both value and caption.
        items.push_back({email, email});
    }
    return items;
}

void SharePanel::comboEmailSelect() {
    const std::string email = comboEmail_->text();
    // An empty text adds nothing to the recipient list.
    if (email.empty()) return;
    memoEmail_->addLine(email);
    comboEmail_->clear();
}

void SharePanel::UniSFButton1Click() {
    memoEmail_->setText("");
}

void SharePanel::btnEmailClick() {
    std::vector<std::string> recipients;
    for (const auto& line : memoEmail_->lines())
        if (!trimmed(line).empty()) recipients.push_back(trimmed(line));
    // Without a recipient nothing is armed: the upload stays disabled and no picture is requested.
    if (recipients.empty())
        return toast(viewer_.frame.session(), ToastKind::Info, kNoRecipient, kNoRecipientToastMs);
    // From here until the upload completes or fails, a non-empty recipients_ marks the waiting
    // share.
    recipients_ = std::move(recipients);
    uploadImagem_->setEnabled(true);
    requestPageImage();
}

// The browser draws the page at 144 dpi and posts the JPEG to the upload widget; the button says
// "Enviando..." until the share ends.
void SharePanel::requestPageImage() {
    // The arguments are, in order: the button, the page to draw, where to post, the size limit and
    // the upload widget.
    const Json args = Json::array({btnEmail_->handle(), viewer_.page.handle(), uploadUrl(*uploadImagem_),
                                   server::shareImageLimitBytes(), uploadImagem_->handle()});
    std::string call = "CorvaneShare.requestPageImage(";
    // dump turns each value into a JSON literal that the script reads as a JavaScript value, so
    // handles and the URL arrive quoted and escaped.
    for (std::size_t i = 0; i < args.size(); ++i) call += (i ? "," : "") + args[i].dump();
    viewer_.frame.session().sendScript(call + ");");
}

void SharePanel::btnEmailAjaxEvent(const std::string& picturePath) {
    // A picture that arrives with no share waiting is deleted and nothing else happens.
    if (recipients_.empty()) return removeFile(picturePath);  // no share is waiting for it
    // recipients_ is emptied before the work, so a later upload or "shareFailed" finds nothing
    // waiting.
    const std::vector<std::string> recipients = std::exchange(recipients_, {});
    shareStoredPicture(picturePath, recipients);
    // The picture file is removed whatever the share's outcome; shareStoredPicture reports its own
    // failures.
    removeFile(picturePath);
    endShare();
}

void SharePanel::shareStoredPicture(const std::string& picturePath,
                                    const std::vector<std::string>& recipients) {
    Session& session = viewer_.frame.session();
    db::Connection& connection = module_.UniConnection();
    const std::string& user = module_.UserKey;
    const std::int64_t dashboardId = viewer_.dashboardId;
    // Cleanup shared by the failure and success paths; a failure of the cleanup itself is only
    // toasted.
    const auto dropSnapshots = [&] {
        try {
            deleteSnapshots(connection, user, dashboardId);
        } catch (const std::exception& e) {
            toastFailure(session, "", e.what());
        }
    };
    try {
        storeSnapshot(connection, user, dashboardId, viewer_.title(),
                      base64Encode(readWholeFile(picturePath)), viewer_.filterText());
    } catch (const std::exception& e) {
        // When storing fails, the error is shown as an alert, the user's rows for the dashboard
        // are deleted, and no PDF or mail is attempted.
        alertFailure(session, "", e.what());
        return dropSnapshots();
    }
    const auto stored = std::chrono::steady_clock::now();
    const fs::path pdf = session.files().newTempFile();
    try {
        exportReportPdf(connection, user, dashboardId, pdf);
    } catch (const std::exception& e) {
        // A PDF failure is only shown. Whether the mail below is sent depends only on whether the
        // file exists.
        toastFailure(session, "Erro ao gerar o PDF do dashboard: ", e.what());
    }
    const auto printed = std::chrono::steady_clock::now();
    if (fs::exists(pdf)) {
        try {
            sendShareEmail(edtAssunto_->text(), kSenderName, UniHTMLMemo1_->html(), recipients, pdf,
                           connection, module_.config().notifications);
        } catch (const std::exception& e) {
            // A mail failure is shown for kErrorToastMs; its message already names who received
            // the mail.
            toastFailure(session, "", e.what(), kErrorToastMs);
        }
    }
    const auto sent = std::chrono::steady_clock::now();
    // Every path that got past storing removes both the PDF and the snapshot rows.
    removeFile(pdf);
    dropSnapshots();
    // Durations are milliseconds as a double and are logged with one decimal, so 1234.56 ms prints
    // as 1234.6.
    const auto ms = [](auto from, auto to) {
        return std::chrono::duration<double, std::milli>(to - from).count();
    };
    logSession(spdlog::level::info, session,
               "compartilhamento: {} destinatário(s), PDF {:.1f} ms, envio {:.1f} ms", recipients.size(),
               ms(stored, printed), ms(printed, sent));
}

// The browser could not draw or post the picture: the share ends, told by the browser's reason.
void SharePanel::shareFailed(const EventArgs& args) {
    // Other ajax events are ignored, and so is a failure with no share waiting.
    if (args.name != "shareFailed" || recipients_.empty()) return;
    recipients_.clear();
    toastFailure(viewer_.frame.session(), "Erro ao gerar a imagem do dashboard: ", args.param("motivo"));
    endShare();
}

void SharePanel::endShare() {
    uploadImagem_->setEnabled(false);
    // Passes the button's handle so the browser script can end its "Enviando..." state on that
    // button.
    viewer_.frame.session().sendScript("CorvaneShare.finished(" + Json(btnEmail_->handle()).dump() + ");");
}

}  // namespace corvane::dashboard
