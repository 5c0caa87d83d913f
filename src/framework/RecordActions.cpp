#include "framework/RecordActions.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>

#include "framework/Dialogs.hpp"
#include "framework/Session.hpp"
#include "server/DataRoutines.hpp"

namespace corvane::framework {

namespace {

bool containsIgnoringCase(std::string_view text, std::string_view fragment) {
    const auto lower = [](unsigned char c) { return std::tolower(c); };
    return std::search(text.begin(), text.end(), fragment.begin(), fragment.end(),
                       [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

TUniQuery* ownQuery(const Widget& widget, std::string_view fragment) {
    for (const auto& component : widget.components()) {
        auto* query = dynamic_cast<TUniQuery*>(component.get());
        if (query && containsIgnoringCase(query->name(), fragment)) return query;
    }
    return nullptr;
}

TUniQuery* queryInSubtree(const Widget& widget, std::string_view fragment) {
    if (TUniQuery* query = ownQuery(widget, fragment)) return query;
    for (const auto& child : widget.children()) {
        if (TUniQuery* query = queryInSubtree(*child, fragment)) return query;
    }
    return nullptr;
}

}  // namespace

void newRecord(db::Query& query) {
    query.append();
}

void editRecord(db::Query& query, Session& session) {
    if (query.hasCurrentRecord())
        query.edit();
    else
        alertError(session, "Nenhum registro selecionado!");
}

void saveRecord(db::Query& query, Session& session) {
    const auto state = query.state();
    if (state != db::DatasetState::Insert && state != db::DatasetState::Edit) return;
    try {
        if (state == db::DatasetState::Insert)
            query.field("ID").setValue(server::nextSequenceId(query.connection()));
        query.post();
    } catch (const std::exception& e) {
        spdlog::warn("Sessão {}: falha ao salvar registro: {}", session.id(), e.what());
        query.cancel();
        alertError(session, "Erro ao salvar registro!");
        return;
    }
    alertSuccess(session, "Registro salvo!");
}

void confirmDeleteRecord(db::Query& query, Session& session) {
    confirm(session, "Excluir registro?", [&query, &session](bool yes) {
        if (!yes) return;
        if (!query.hasCurrentRecord()) return alertError(session, "Não há registro para excluir!");
        try {
            query.remove();
        } catch (const std::exception& e) {
            spdlog::warn("Sessão {}: falha ao excluir registro: {}", session.id(), e.what());
            return alertError(session, "Erro ao excluir registro!");
        }
        alertSuccess(session, "Registro excluido!");
    });
}

TUniQuery* findQueryByName(std::string_view fragment, const Widget* panel, const Widget* container) {
    const Widget* owner = panel ? panel : container;
    return owner ? queryInSubtree(*owner, fragment) : nullptr;
}

}  // namespace corvane::framework
