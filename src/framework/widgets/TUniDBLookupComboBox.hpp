#pragma once

#include "framework/data/FieldBinding.hpp"
#include "framework/widgets/TUniLookupList.hpp"

namespace corvane::framework {

// A lookup list bound to a field: it lists the rows of another data source (the list source) by their list
// field and stores the chosen row's key field into the bound field. Only keys of the list reach the field.
class TUniDBLookupComboBox : public DataBound<TUniLookupList> {
  public:
    TUniDBLookupComboBox(Widget& parent, std::string name);

    void setListSource(DataSource* source) { list_.setDataSource(source); }
    void setKeyField(std::string fieldName);
    void setListField(std::string fieldName) { list_.setDataField(std::move(fieldName)); }

  protected:
    void showField() override { setValue(binding_.text()); }
    std::optional<db::Value> enteredValue(const Json& state) const override;

  private:
    void readItems();

    FieldBinding list_;
    std::string keyField_;
};

}  // namespace corvane::framework
