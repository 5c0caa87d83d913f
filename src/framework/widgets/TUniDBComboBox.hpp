#pragma once

#include "framework/data/FieldBinding.hpp"
#include "framework/widgets/TUniComboBox.hpp"

namespace corvane::framework {

// A drop-down list of texts that shows and changes a text field of the data source's current record.
class TUniDBComboBox : public DataBoundText<TUniComboBox> {
  public:
    using DataBoundText::DataBoundText;
};

}  // namespace corvane::framework
