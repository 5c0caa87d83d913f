#pragma once

#include "framework/data/FieldBinding.hpp"
#include "framework/widgets/TUniLabel.hpp"

namespace corvane::framework {

// A label showing a field of the data source's current record, in the display text every data-aware
// control shows; it follows the dataset and is never edited.
class TUniDBText : public TUniLabel {
  public:
    TUniDBText(Widget& parent, std::string name)
        : TUniLabel(parent, std::move(name)), binding_([this](DataEvent) { setCaption(binding_.text()); }) {
        setCaption("");
    }

    void setDataSource(DataSource* source) { binding_.setDataSource(source); }
    void setDataField(std::string fieldName) { binding_.setDataField(std::move(fieldName)); }
    const std::string& dataField() const { return binding_.dataField(); }

  private:
    FieldBinding binding_;
};

}  // namespace corvane::framework
