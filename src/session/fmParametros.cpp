#include "session/fmParametros.hpp"

#include "framework/widgets/TUniDBGrid.hpp"
#include "framework/widgets/TUniLabel.hpp"
#include "session/MainModule.hpp"

namespace corvane::session {

using namespace corvane::framework;

namespace {

// In id order, so an edited row keeps its place when the grid reads the rows again.
constexpr const char* kParamSql =
    "SELECT * FROM PARAMETROS_BI\n"
    "WHERE UPPER(DESCRICAO) LIKE UPPER(:DESCRICAO)\n"
    "ORDER BY ID";
constexpr const char* kAnyDescription = "%%";
constexpr const char* kSecretParameter = "SENHA_NOTIFICACAO_EMAIL";
constexpr const char* kValueField = "VALOR";

// Masks the value of the secret parameter in every cell text it gives out (pages and exports alike), and
// takes the mask typed back unchanged for "keep the stored value".
class TParametrosGrid : public TUniDBGrid {
  public:
    using TUniDBGrid::TUniDBGrid;

  protected:
    std::string cellText(const GridColumn& column, const db::Field& field) override {
        if (isSecretValue(column)) return TfmParametros::kMaskedValue;
        return TUniDBGrid::cellText(column, field);
    }
    bool acceptEdit(const GridColumn& column, const std::string& text) override {
        return !(isSecretValue(column) && text == TfmParametros::kMaskedValue);
    }

  private:
    // The column is the value and the current record the secret parameter.
    bool isSecretValue(const GridColumn& column) const {
        return column.fieldName() == kValueField &&
               dataSet()->field("DESCRICAO").asString() == kSecretParameter;
    }
};

}  // namespace

TfmParametros::TfmParametros(Widget& parent)
    : TUniFrame(parent, "fmParametros"),
      qParam_(own<TUniQuery>("qParam", UniMainModule(session()).UniConnection())),
      dsParam_("dsParam", &qParam_) {
    setLayout(Layout::Vertical);
    setAlign(BoxAlign::Stretch);

    createScreenTitle(*this, "Parametrização do sistema");

    auto& grid = create<TParametrosGrid>("UniDBGrid1");
    grid.setFlex(1);
    grid.setDataSource(&dsParam_);
    grid.addColumn("ID", "ID").setFlex(1);
    ColumnFilter filter("Parametro");
    filter.upperCase = true;
    grid.addColumn("DESCRICAO", "Parametro").setFlex(2).setFilter(filter);
    // Only values are edited: the names are what the system looks the parameters up by.
    grid.addColumn(kValueField, "Valor").setFlex(2).setEditable(true);
    grid.onColumnFilter = [this](GridColumn&, const std::string& typed) { UniDBGrid1ColumnFilter(typed); };
    grid.onClearFilters = [this] { UniDBGrid1ClearFilters(); };

    // UniFrameCreate: each edited cell is posted (committed) at once.
    qParam_.setSql(kParamSql);
    qParam_.setUpdateTable("PARAMETROS_BI");
    qParam_.setParam("DESCRICAO", kAnyDescription);
    dsParam_.open();
}

// UniFrameDestroy
TfmParametros::~TfmParametros() {
    dsParam_.close();
}

void TfmParametros::UniDBGrid1ColumnFilter(const std::string& typed) {
    qParam_.setParam("DESCRICAO", "%" + typed + "%");
    dsParam_.refresh();
}

void TfmParametros::UniDBGrid1ClearFilters() {
    qParam_.setParam("DESCRICAO", kAnyDescription);
    dsParam_.refresh();
}

}  // namespace corvane::session
