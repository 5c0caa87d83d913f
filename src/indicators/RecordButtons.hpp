#pragma once

#include <functional>

#include "framework/Widget.hpp"
#include "framework/data/DataSource.hpp"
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

// "Novo", "Editar", "Salvar" and "Cancelar" run the record actions on the data source ("Salvar" re-reads it),
// then afterAction (the screen's button states); "Novo" puts the focus on firstInput. "Excluir" stays the
// screen's own: its delete rules differ.
void attachRecordActions(const RecordButtons& buttons, framework::DataSource& data,
                         framework::Widget& firstInput, std::function<void()> afterAction);

}  // namespace corvane::indicators
