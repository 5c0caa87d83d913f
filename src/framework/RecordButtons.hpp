#pragma once

#include <functional>

#include "framework/Widget.hpp"
#include "framework/data/DataSource.hpp"
#include "framework/widgets/TUniButton.hpp"

namespace corvane::framework {

// The button row of the record screens, left to right "Novo", "Salvar", "Editar", "Cancelar", "Excluir",
// each with its icon, in a toolbar. The screen attaches the handlers.
struct RecordButtons {
    TUniButton* novo = nullptr;
    TUniButton* salvar = nullptr;
    TUniButton* editar = nullptr;
    TUniButton* cancelar = nullptr;
    TUniButton* excluir = nullptr;

    // While a row is inserted or edited only "Salvar" (and "Cancelar") make sense; while browsing the rest.
    void applyStates(bool editing) const;
};

RecordButtons createRecordButtons(Widget& container);

// "Novo", "Editar", "Salvar" and "Cancelar" run the record actions on the data source ("Salvar" re-reads it),
// then afterAction (the screen's button states); "Novo" puts the focus on firstInput. "Excluir" stays the
// screen's own: its delete rules differ.
void attachRecordActions(const RecordButtons& buttons, DataSource& data, Widget& firstInput,
                         std::function<void()> afterAction);

}  // namespace corvane::framework
