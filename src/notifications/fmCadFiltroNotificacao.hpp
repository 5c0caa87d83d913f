#pragma once

#include "framework/RecordActions.hpp"
#include "framework/Screens.hpp"
#include "framework/data/DataSource.hpp"
#include "framework/widgets/TUniButton.hpp"
#include "framework/widgets/TUniDBEdit.hpp"
#include "session/MainModule.hpp"

namespace corvane::notifications {

// "Filtros da notificação": the values bound to the named parameters of one linked query
// (EditedLinkedQueryId). Parameter names are never edited here.
class TfmCadFiltroNotificacao : public framework::TUniForm {
  public:
    explicit TfmCadFiltroNotificacao(framework::Session& session);
    ~TfmCadFiltroNotificacao() override;

  private:
    void btnEditarClick();
    void btnSalvarClick();
    void applyStates(bool editing);

    session::TUniMainModule& module_;
    framework::TUniQuery& qFiltroNotiQuery_;
    framework::DataSource dsFiltroNotiQuery_;
    framework::TUniButton* btnEditar_ = nullptr;
    framework::TUniButton* btnSalvar_ = nullptr;
    framework::TUniDBEdit* edValor_ = nullptr;
};

}  // namespace corvane::notifications
