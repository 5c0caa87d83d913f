#pragma once

#include "framework/Screens.hpp"
#include "framework/widgets/TUniDBGrid.hpp"
#include "session/ControleSessao.hpp"

namespace corvane::session {

// The administrator's view of the session registry: the active sessions (each can be deleted from the
// list) beside every login name's last access, and a button that ends every session but this one.
class TfmControleSessao : public framework::TUniFrame {
  public:
    explicit TfmControleSessao(framework::Widget& parent);
    ~TfmControleSessao() override;

  private:
    void buildSessionGrid(framework::Widget& container);
    void buildAccessLogGrid(framework::Widget& container);
    void clearAllSessions();
    void confirmDeleteSession();
    void redraw();

    TUniMainModule& module_;
    TModelControleSessao& model_;
    framework::TUniDBGrid* gridSessaoAtiva_ = nullptr;
    framework::TUniDBGrid* gridLogAcesso_ = nullptr;
};

}  // namespace corvane::session
