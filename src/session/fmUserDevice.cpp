/*
 * Lists one user's devices in a grid and lets a click on the Ativo column flip that flag and save
 * it. The user's key is read from the module's DeviceListUserKey when the query is set up and
 * cleared in the destructor. It must therefore be set again before the next form is created.
 */
#include "session/fmUserDevice.hpp"

#include "framework/Dialogs.hpp"

namespace corvane::session {

using namespace corvane::framework;

namespace {

constexpr const char* kActiveField = "ATIVO";

// Only a stored 1 counts as active; null, 0 or any other number reads as inactive. So a stored 2
// shows "Não", and a click turns it into 1.
bool isActive(const db::Field& field) {
    return !field.isNull() && field.asInteger() == 1;
}

// Shows the stored 1 / 0 of the "Ativo" column as "Sim" / "Não".
class DeviceGrid : public TUniDBGrid {
  public:
    using TUniDBGrid::TUniDBGrid;

  protected:
    std::string cellText(const GridColumn& column, const db::Field& field) override {
        if (column.fieldName() != kActiveField) return TUniDBGrid::cellText(column, field);
        return isActive(field) ? "Sim" : "Não";
    }
};

}  // namespace

TfmUserDevice::TfmUserDevice(Session& session)
    : TUniForm(session, "fmUserDevice"),
      module_(UniMainModule(session)),
      qUserDevice_(own<TUniQuery>("qUserDevice", module_.UniConnection())),
      dsUserDevice_("dsUserDevice", &qUserDevice_) {
    setCaption("Aparelhos registrados");
    setLayout(Layout::Fit);
    setWidth(760);
    setHeight(420);

    qUserDevice_.setSql(
        "SELECT UD.ID,\n"
        "UD.ATIVO,\n"
        "APELIDO,\n"
        "IMEI,\n"
        "PLATAFORMA,\n"
        "TOKEN\n"
        "FROM USER_DEVICE UD, USUARIOS U\n"
        "WHERE\n"
        "UD.SEQ_PLA_USUARIO = U.SEQ_PLA_USUARIO\n"
        "AND UD.SEQ_PLA_USUARIO = :SEQ_PLA_USUARIO");
    qUserDevice_.setUpdateTable("USER_DEVICE");
    qUserDevice_.setParam("SEQ_PLA_USUARIO", module_.DeviceListUserKey);

    auto& grid = create<DeviceGrid>("gridAparelhos");
    grid.setTitle("Lista de aparelhos");
    grid.setCls("panel-header-bi x-panel-title-bi");
    grid.setDataSource(&dsUserDevice_);
    grid.addColumn("ID", "ID").setVisible(false);
    grid.addColumn(kActiveField, "Ativo").setWidth(70);
    grid.addColumn("APELIDO", "Usuario");
    grid.addColumn("IMEI", "IMEI");
    grid.addColumn("PLATAFORMA", "Plataforma");
    grid.addColumn("TOKEN", "TOKEN").setFlex(1);
    grid.onCellClick = [this](const std::string& fieldName, const std::string&) {
        if (fieldName == kActiveField) toggleActive();
    };

    dsUserDevice_.open();
}

TfmUserDevice::~TfmUserDevice() {
    module_.DeviceListUserKey.clear();
}

void TfmUserDevice::toggleActive() {
    try {
        // Acts on the query's current record: reads the flag, writes its opposite (1 becomes 0,
        // anything else becomes 1) and posts at once.
        const bool active = isActive(qUserDevice_.field(kActiveField));
        dsUserDevice_.edit();
        qUserDevice_.field(kActiveField).setValue(active ? 0 : 1);
        dsUserDevice_.post();
    } catch (const std::exception& e) {
        // After a failed edit or post, the edit is cancelled only if the dataset is still in edit
        // mode, so the grid does not keep the unsaved value.
        if (dsUserDevice_.editing()) dsUserDevice_.cancel();
        alertError(session(), e.what());
    }
}

}  // namespace corvane::session
