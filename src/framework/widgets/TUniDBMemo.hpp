#pragma once

#include "framework/data/FieldBinding.hpp"
#include "framework/widgets/TUniMemo.hpp"

namespace corvane::framework {

// A memo that shows and changes a (long text) field of the data source's current record.
class TUniDBMemo : public DataBoundText<TUniMemo> {
  public:
    using DataBoundText::DataBoundText;
};

}  // namespace corvane::framework
