#pragma once

#include <string>
#include <string_view>

#include "db/Query.hpp"
#include "framework/Widget.hpp"

namespace corvane::framework {

class DataSource;
class Session;

// A query a screen owns as a named component: panel.own<TUniQuery>("qrDados", connection). Freed with the
// widget that owns it; findQueryByName finds it.
class TUniQuery : public Component, public db::Query {
  public:
    TUniQuery(std::string name, db::Connection& connection)
        : Component(std::move(name)), db::Query(connection) {}
};

// The record actions of the registration screens. Their alerts go to the session; the calling screen
// refreshes its query and buttons itself afterwards. Given a data source, they work on its dataset through
// it, so the controls bound to it follow.

// Appends an empty record (insert state).
void newRecord(db::Query& query);
void newRecord(DataSource& source);
// Edit state, or the error alert "Nenhum registro selecionado!" when there is no current record.
void editRecord(db::Query& query, Session& session);
void editRecord(DataSource& source, Session& session);
// Nothing unless inserting or editing. A new record gets the next sequence value as ID first. Posts and
// shows "Registro salvo!"; a failing post is cancelled and shows "Erro ao salvar registro!" (never the
// database's message). Never throws.
void saveRecord(db::Query& query, Session& session);
void saveRecord(DataSource& source, Session& session);
// Asks "Excluir registro?" and returns at once; on "SIM" deletes the current record ("Registro excluido!",
// or "Erro ao excluir registro!"), or tells "Não há registro para excluir!". The query (or data source)
// must outlive the dialog: screens own them and the modal dialog keeps the screen open.
void confirmDeleteRecord(db::Query& query, Session& session);
void confirmDeleteRecord(DataSource& source, Session& session);

// The first query owned by the panel (or by the container when no panel is given) or by a widget inside it,
// depth first, whose name contains the fragment in any letter case; null when there is none.
TUniQuery* findQueryByName(std::string_view fragment, const Widget* panel, const Widget* container = nullptr);

}  // namespace corvane::framework
