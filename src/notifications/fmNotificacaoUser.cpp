#include "notifications/fmNotificacaoUser.hpp"

#include <cctype>

#include "db/DisplayFormat.hpp"
#include "db/Query.hpp"
#include "framework/Dialogs.hpp"
#include "framework/Session.hpp"
#include "notifications/Notificacao.hpp"
#include "notifications/TCardNotification.hpp"
#include "session/NotificationBadge.hpp"

namespace corvane::notifications {

using namespace framework;

namespace {

constexpr const char* kInboxSql =
    "SELECT \n"
    "  N.ID, \n"
    "  NL.ID AS ID_LOG,\n"
    "  N.DESCRICAO, \n"
    "  N.CORPO_MENSAGEM_MOBILE, \n"
    "  NL.DATA_EXECUCAO,\n"
    "  NU.SEQ_PLA_USUARIO,\n"
    "  NL.TIPO_NOTIFICACAO\n"
    "FROM NOTIFICACAO_LOG NL, NOTIFICACAO N, NOTIFICACAO_USER NU\n"
    "WHERE \n"
    "NL.ID_NOTIFICACAO = N.ID AND\n"
    "NU.ID_NOTIFICACAO = N.ID\n"
    "&FILTRO\n"
    "ORDER BY NL.DATA_EXECUCAO DESC";

constexpr const char* kEmailPicture = "files/Images/emailNotificao.png";
constexpr const char* kPhonePicture = "files/Images/smartphone.png";

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The tab's condition: the entry went out, the user receives the rule, and the user has (or has not) read it.
std::string tabFilter(bool read) {
    return std::string("AND ") + (read ? "" : "NOT ") + kReadByRecipient +
           " AND NL.STATUS = 'SUCESSO' AND NU.SEQ_PLA_USUARIO = :USUARIO";
}

}  // namespace

TfmNotificacaoUser::TfmNotificacaoUser(Widget& parent)
    : TUniFrame(parent, "fmNotificacaoUser"),
      module_(session::UniMainModule(session())),
      UniPageControl1(create<TUniPageControl>("UniPageControl1")),
      tabPendente(UniPageControl1.addPage("Pendente", false)),
      tabLidas(UniPageControl1.addPage("Lidas", false)),
      boxPendente(cardBox(tabPendente, "boxPendente")),
      boxLidas(cardBox(tabLidas, "boxLidas")) {
    setLayout(Layout::Vertical);
    setAlign(BoxAlign::Stretch);
    setFlex(1);
    setCls("fmNotificacaoUser");
    UniPageControl1.setFlex(1);
    UniPageControl1.setActivePage(tabPendente);
    buildTabs();
}

TUniContainerPanel& TfmNotificacaoUser::cardBox(TUniTabSheet& tab, std::string name) {
    tab.setLayout(Layout::Vertical);
    tab.setAlign(BoxAlign::Stretch);
    auto& box = tab.create<TUniContainerPanel>(std::move(name));
    box.setFlex(1);
    box.setScrollable(true);
    box.setLayout(Layout::Vertical);
    box.setAlign(BoxAlign::Stretch);
    box.setPadding("6 6 6 6");
    return box;
}

void TfmNotificacaoUser::buildTabs() {
    try {
        buildTab(boxPendente, false);
        buildTab(boxLidas, true);
    } catch (const std::exception& e) {
        toastFailure(session(), "", e.what());
    }
}

void TfmNotificacaoUser::buildTab(TUniContainerPanel& box, bool read) {
    box.destroyChildren();
    db::Query qNotificaUser(module_.UniConnection());
    qNotificaUser.setSql(kInboxSql);
    qNotificaUser.setMacro("FILTRO", tabFilter(read));
    qNotificaUser.setParam("USUARIO", module_.UserKey);
    qNotificaUser.open();
    for (qNotificaUser.first(); !qNotificaUser.eof(); qNotificaUser.next()) {
        auto& card = box.create<TCardNotification>("CardNotification" + std::to_string(++cardsMade_));
        const bool email = upper(qNotificaUser.field("TIPO_NOTIFICACAO").asString()) == "EMAIL";
        const std::string title = qNotificaUser.field("DESCRICAO").asString();
        card.setNotificacao(qNotificaUser.field("ID_LOG").asString());
        const db::Field executed = qNotificaUser.field("DATA_EXECUCAO");
        card.setLabelDataRecebido(
            executed.isNull() ? std::string() : db::formatDate(executed.asDateTime(), "dd/mm/yyyy hh:nn:ss"));
        card.setLabelTitulo(title);
        card.setLabelDescricao(email ? title : qNotificaUser.field("CORPO_MENSAGEM_MOBILE").asString());
        card.setLoadImage(email ? kEmailPicture : kPhonePicture);
        // The card goes with the rebuild its click starts, so the click runs as a task of its own.
        card.onClick([this, id = card.notificacao()] {
            session().post(whileAlive<TfmNotificacaoUser>(
                *this, [id](TfmNotificacaoUser& inbox) { inbox.cardClick(id); }));
        });
    }
}

void TfmNotificacaoUser::cardClick(const std::string& logEntryId) {
    try {
        countUnreadNotifications(logEntryId, module_.UserKey, module_.UniConnection());
        session::showNotificationBadge(
            session(), module_.NotificationBadgeName,
            countUnreadNotifications("", module_.UserKey, module_.UniConnection()));
    } catch (const std::exception& e) {
        toastFailure(session(), "", e.what());
    }
    buildTabs();
}

}  // namespace corvane::notifications
