/*
 * Builds the five-button toolbar of the record screens and wires four of the buttons to the record
 * actions on a data source. createRecordButtons makes the buttons, and attachRecordActions
 * installs click handlers that run their action and then the screen's afterAction, which can call
 * applyStates.
 */
#include "framework/RecordButtons.hpp"

#include "framework/RecordActions.hpp"
#include "framework/widgets/Common.hpp"
#include "framework/widgets/TUniPanel.hpp"

namespace corvane::framework {

// Cancelar's enabled state is not touched here, so it stays as the screen last set it.
void RecordButtons::applyStates(bool editing) const {
    novo->setEnabled(!editing);
    editar->setEnabled(!editing);
    excluir->setEnabled(!editing);
    salvar->setEnabled(editing);
}

RecordButtons createRecordButtons(Widget& container) {
    auto& bar = createToolbar(container, "pnlBotoes");
    const auto button = [&bar](const char* name, const char* caption, const char* icon) {
        auto& created = bar.create<TUniButton>(name);
        created.setCaption(caption);
        created.setIcon(fontAwesome(icon));
        return &created;
    };
    // The calls follow the struct's field order (novo, salvar, editar, cancelar, excluir), and a
    // braced list evaluates left to right, so the buttons are created in that order.
    return RecordButtons{button("btnNovo", "Novo", "plus"), button("btnSalvar", "Salvar", "floppy-o"),
                         button("btnEditar", "Editar", "pencil"), button("UniButton1", "Cancelar", "ban"),
                         button("btnExcluir", "Excluir", "trash")};
}

void attachRecordActions(const RecordButtons& buttons, DataSource& data, Widget& firstInput,
                         std::function<void()> afterAction) {
    // data and firstInput are captured by reference, so both must outlive the buttons' handlers.
    Session& session = firstInput.session();
    buttons.novo->onClick([&data, &firstInput, afterAction] {
        newRecord(data);
        afterAction();
        firstInput.setFocus();
    });
    buttons.editar->onClick([&data, &session, afterAction] {
        editRecord(data, session);
        afterAction();
    });
    buttons.salvar->onClick([&data, &session, afterAction] {
        saveRecord(data, session);
        // The data source is re-read whether or not the save succeeded, since saveRecord reports
        // failures only as alerts.
        data.refresh();
        afterAction();
    });
    buttons.cancelar->onClick([&data, afterAction] {
        // Cancels only while inserting or editing, so a click while browsing just runs
        // afterAction.
        if (data.editing()) data.cancel();
        afterAction();
    });
}

}  // namespace corvane::framework
