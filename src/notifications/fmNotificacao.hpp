#pragma once

#include <memory>
#include <string>

#include "framework/RecordButtons.hpp"
#include "framework/Screens.hpp"
#include "framework/widgets/TUniComboBox.hpp"
#include "framework/widgets/TUniDBCheckBox.hpp"
#include "framework/widgets/TUniDBEdit.hpp"
#include "framework/widgets/TUniDBGrid.hpp"
#include "framework/widgets/TUniDBLookupComboBox.hpp"
#include "framework/widgets/TUniDBMemo.hpp"
#include "framework/widgets/TUniHTMLFrame.hpp"
#include "framework/widgets/TUniHTMLSourceEditor.hpp"
#include "framework/widgets/TUniLookupList.hpp"
#include "framework/widgets/TUniPageControl.hpp"
#include "notifications/ModelCadNotificacao.hpp"
#include "session/MainModule.hpp"

namespace corvane::notifications {

// "Cadastro de notificações": the rules, when they run, what they send, the stored queries that fill their
// placeholders and who receives them; "Enviar" sends a rule at once.
class TfmNotificacao : public framework::TUniFrame {
  public:
    explicit TfmNotificacao(framework::Widget& parent);
    ~TfmNotificacao() override;

  private:
    void buildList(framework::Widget& parent);
    void buildCadastro(framework::TUniTabSheet& tab);
    void buildConsulta(framework::TUniTabSheet& tab);
    void buildEmail(framework::TUniTabSheet& tab);
    void buildMobile(framework::TUniTabSheet& tab);
    framework::TUniDBCheckBox& checkBox(framework::Widget& parent, const char* name, const char* field,
                                        const char* caption);
    framework::TUniDBGrid& recipientsGrid(framework::Widget& parent, const char* name);
    framework::TUniDBGrid& availableUsersGrid(framework::Widget& parent, const char* name, const char* title,
                                              framework::DataSource& users);

    void gridNotificacoesCellClick();
    void btnNovoClick();
    void btnSalvarClick();
    void btnExcluirClick();
    void btnEnviarClick();
    void cbTipoChange();
    void ckTimerDiarioChange();
    void ckTimerHorasChange();
    void btnAddConsultaClick();
    void gridConsultasAction(int button);
    void addFiltrosClick();
    void addRecipients(framework::TUniDBGrid& available);
    void removeRecipients(framework::TUniDBGrid& chosen, framework::DataSource& available);
    void showTabsForKind();
    void loadBody();
    void applyControlStates();

    session::TUniMainModule& module_;
    std::unique_ptr<TModelCadNotificacao> model_;
    framework::RecordButtons buttons_;
    framework::TUniPageControl* pages_ = nullptr;
    framework::TUniTabSheet* tabCadastro_ = nullptr;
    framework::TUniTabSheet* tabEmail_ = nullptr;
    framework::TUniTabSheet* tabMobile_ = nullptr;
    framework::TUniTabSheet* tabDestinatarios_ = nullptr;
    framework::TUniDBEdit* edDescricao_ = nullptr;
    framework::TUniComboBox* cbTipo_ = nullptr;
    framework::TUniDBCheckBox* ckUserDest_ = nullptr;
    framework::TUniDBCheckBox* ckTimerHoras_ = nullptr;
    framework::TUniDBCheckBox* ckTimerDiario_ = nullptr;
    framework::TUniDBEdit* edHoraEspecifica_ = nullptr;
    framework::TUniLookupList* cbConsultas_ = nullptr;
    framework::TUniHTMLSourceEditor* edCorpo_ = nullptr;
    framework::TUniHTMLFrame* preview_ = nullptr;
    framework::TUniDBGrid* gridUsuarios_ = nullptr;
    framework::TUniDBGrid* gridDestinatarios_ = nullptr;
    framework::TUniDBGrid* gridUsuariosMobile_ = nullptr;
    framework::TUniDBGrid* gridDestinatariosMobile_ = nullptr;
};

}  // namespace corvane::notifications
