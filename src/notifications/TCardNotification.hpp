#pragma once

#include <string>

#include "framework/widgets/TUniImage.hpp"
#include "framework/widgets/TUniLabel.hpp"
#include "framework/widgets/TUniPanel.hpp"

namespace corvane::notifications {

// One notification of the inbox: date, title (bold) and description at the left, the kind's picture at the
// right; Notificacao holds the log entry's ID. Setting a property updates the card at once.
class TCardNotification : public framework::TUniPanel {
  public:
    TCardNotification(framework::Widget& parent, std::string name);

    void setLabelTitulo(const std::string& text) { titulo_.setCaption(text); }
    void setLabelDataRecebido(const std::string& text) { dataRecebido_.setCaption(text); }
    void setLabelDescricao(const std::string& text) { descricao_.setCaption(text); }
    void setLoadImage(const std::string& url) { imagem_.setUrl(url); }
    void setNotificacao(std::string logEntryId) { notificacao_ = std::move(logEntryId); }
    const std::string& notificacao() const { return notificacao_; }

  private:
    framework::TUniContainerPanel& texts_;
    framework::TUniLabel& dataRecebido_;
    framework::TUniLabel& titulo_;
    framework::TUniLabel& descricao_;
    framework::TUniContainerPanel& pictureBox_;
    framework::TUniImage& imagem_;
    std::string notificacao_;
};

}  // namespace corvane::notifications
