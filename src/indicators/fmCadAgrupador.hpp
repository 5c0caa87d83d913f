/*
 * Declares the category frame, its button and filter handlers, and the one query and data source
 * that the grid and the description input share.
 */
#pragma once

#include "framework/RecordActions.hpp"
#include "framework/RecordButtons.hpp"
#include "framework/Screens.hpp"
#include "framework/data/DataSource.hpp"
#include "framework/widgets/TUniDBEdit.hpp"
#include "framework/widgets/TUniDBGrid.hpp"

namespace corvane::indicators {

// Maintains the categories (CADCATEGORIA) under which stored queries, indicators and dashboards are filed.
class TfmCadAgrupador : public framework::TUniFrame {
  public:
    explicit TfmCadAgrupador(framework::Widget& parent);
    ~TfmCadAgrupador() override;

  private:
    void btnExcluirClick();
    void gridTelasDisponiveisColumnFilter(const std::string& typed);
    void gridTelasDisponiveisClearFilters();
    void applyButtonStates();

    // Must stay declared before dsCategorias_, which is built with this query's address.
    framework::TUniQuery& qCategorias_;
    framework::DataSource dsCategorias_;
    framework::RecordButtons buttons_;
    // Set in the constructor; applyButtonStates enables it only while a row is edited.
    framework::TUniDBEdit* edDescricao_ = nullptr;
};

}  // namespace corvane::indicators
