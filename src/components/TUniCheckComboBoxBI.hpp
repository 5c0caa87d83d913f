#pragma once

#include "db/Query.hpp"
#include "framework/widgets/TUniCheckList.hpp"

namespace corvane::components {

// The multi-select list of dashboard filters: the framework's check list plus the query whose rows its
// entries stand for. It does nothing with the query itself; the filter routines fill it and read it back.
class TUniCheckComboBoxBI : public framework::TUniCheckList {
  public:
    using TUniCheckList::TUniCheckList;

    void setDataset(db::Query* dataset) { dataset_ = dataset; }
    db::Query* Dataset() const { return dataset_; }

  private:
    db::Query* dataset_ = nullptr;
};

}  // namespace corvane::components
