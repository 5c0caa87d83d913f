/*
 * Record actions for screens: new, edit, save and confirmed delete, each for a bare db::Query and
 * for a DataSource. Both kinds run through the same templates. BareQuery gives a query the same
 * query/append/edit/post/cancel/remove calls a DataSource has, and the dataset overloads let the
 * delete callback reach either one. Outcomes reach the user as success or error alerts, and
 * failures are logged. findQueryByName looks through a widget tree for a TUniQuery by a fragment
 * of its name.
 */
#include "framework/RecordActions.hpp"

#include <algorithm>
#include <cctype>
#include <functional>

#include "framework/Dialogs.hpp"
#include "framework/Session.hpp"
#include "framework/data/DataSource.hpp"
#include "server/DataRoutines.hpp"

namespace corvane::framework {

namespace {

// An empty fragment matches any non-empty text, since std::search then returns the text's start.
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

// Depth-first: a widget's own components come before its children, and children in stored order,
// so the first match in that order wins.
TUniQuery* queryInSubtree(const Widget& widget, std::string_view fragment) {
    if (TUniQuery* query = ownQuery(widget, fragment)) return query;
    for (const auto& child : widget.children()) {
        if (TUniQuery* query = queryInSubtree(*child, fragment)) return query;
    }
    return nullptr;
}

// A query changed directly, with the operations a data source offers; the data source's own operations
// also tell its controls.
struct BareQuery {
    db::Query& target;
    db::Query& query() const { return target; }
    void append() const { target.append(); }
    void edit() const { target.edit(); }
    void post() const { target.post(); }
    void cancel() const { target.cancel(); }
    void remove() const { target.remove(); }
};

// Unwraps the std::ref the delete callback holds for a data source; the template below returns a
// BareQuery as it is.
DataSource& dataset(std::reference_wrapper<DataSource> source) {
    return source.get();
}
template <typename Dataset>
Dataset& dataset(Dataset& direct) {
    return direct;
}

template <typename Dataset>
void edit(Dataset&& dataset, Session& session) {
    if (dataset.query().hasCurrentRecord())
        dataset.edit();
    else
        alertError(session, "Nenhum registro selecionado!");
}

template <typename Dataset>
void save(Dataset&& dataset, Session& session) {
    db::Query& query = dataset.query();
    const auto state = query.state();
    // Save does nothing unless the query is inserting or editing.
    if (state != db::DatasetState::Insert && state != db::DatasetState::Edit) return;
    try {
        if (state == db::DatasetState::Insert)
            query.field("ID").setValue(server::nextSequenceId(query.connection()));
        dataset.post();
    } catch (const std::exception& e) {
        logSession(spdlog::level::warn, session, "falha ao salvar registro: {}", e.what());
        dataset.cancel();
        alertError(session, "Erro ao salvar registro!");
        return;
    }
    alertSuccess(session, "Registro salvo!");
}

// The callback keeps the dataset (a BareQuery or a reference to the data source) until the answer.
template <typename Held>
void confirmDelete(Held held, Session& session) {
    // The lambda copies held, so the query reference or data source reference lasts until the user
    // answers; session is captured by reference.
    confirm(session, "Excluir registro?", [held, &session](bool yes) mutable {
        if (!yes) return;
        auto& target = dataset(held);
        // The record is checked again at answer time, because the current record may be gone by
        // then.
        if (!target.query().hasCurrentRecord()) return alertError(session, "Não há registro para excluir!");
        try {
            target.remove();
        } catch (const std::exception& e) {
            logSession(spdlog::level::warn, session, "falha ao excluir registro: {}", e.what());
            return alertError(session, "Erro ao excluir registro!");
        }
        alertSuccess(session, "Registro excluido!");
    });
}

}  // namespace

void newRecord(db::Query& query) {
    BareQuery{query}.append();
}
void newRecord(DataSource& source) {
    source.append();
}

void editRecord(db::Query& query, Session& session) {
    edit(BareQuery{query}, session);
}
void editRecord(DataSource& source, Session& session) {
    edit(source, session);
}

void saveRecord(db::Query& query, Session& session) {
    save(BareQuery{query}, session);
}
void saveRecord(DataSource& source, Session& session) {
    save(source, session);
}

void confirmDeleteRecord(db::Query& query, Session& session) {
    confirmDelete(BareQuery{query}, session);
}
void confirmDeleteRecord(DataSource& source, Session& session) {
    confirmDelete(std::ref(source), session);
}

TUniQuery* findQueryByName(std::string_view fragment, const Widget* panel, const Widget* container) {
    // The panel is searched when given, otherwise the container; with neither, the result is null.
    const Widget* owner = panel ? panel : container;
    return owner ? queryInSubtree(*owner, fragment) : nullptr;
}

}  // namespace corvane::framework
