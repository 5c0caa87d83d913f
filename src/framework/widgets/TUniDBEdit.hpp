#pragma once

#include "framework/data/FieldBinding.hpp"
#include "framework/widgets/TUniEdit.hpp"

namespace corvane::framework {

// An edit that shows and changes a field of the data source's current record.
class TUniDBEdit : public DataBoundText<TUniEdit> {
  public:
    using DataBoundText::DataBoundText;
};

}  // namespace corvane::framework
