#pragma once

#include <string>

#include "framework/RecordActions.hpp"
#include "framework/Screens.hpp"
#include "framework/data/DataSource.hpp"

namespace corvane::session {

// The named system parameters (PARAMETROS_BI), their values edited in place. The SMTP password is shown
// masked and never sent to the browser; typing a new value replaces it.
class TfmParametros : public framework::TUniFrame {
  public:
    // What the password's cell shows instead of the stored value.
    static constexpr const char* kMaskedValue = "••••••••";

    explicit TfmParametros(framework::Widget& parent);
    ~TfmParametros() override;

  private:
    void UniDBGrid1ColumnFilter(const std::string& typed);
    void UniDBGrid1ClearFilters();

    framework::TUniQuery& qParam_;
    framework::DataSource dsParam_;
};

}  // namespace corvane::session
