#pragma once

#include "framework/Widget.hpp"
#include "framework/widgets/TUniButton.hpp"

namespace corvane::indicators {

// The button row of the catalogue screens, left to right "Novo", "Salvar", "Editar", "Cancelar",
// "Excluir". The screen attaches the handlers.
struct RecordButtons {
    framework::TUniButton* novo = nullptr;
    framework::TUniButton* salvar = nullptr;
    framework::TUniButton* editar = nullptr;
    framework::TUniButton* cancelar = nullptr;
    framework::TUniButton* excluir = nullptr;

    // While a row is inserted or edited only "Salvar" (and "Cancelar") make sense; while browsing the rest.
    void applyStates(bool editing) const;
};

RecordButtons createRecordButtons(framework::Widget& container);

}  // namespace corvane::indicators
