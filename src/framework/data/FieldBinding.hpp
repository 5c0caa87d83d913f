#pragma once

#include <functional>
#include <optional>
#include <string>

#include "framework/Widget.hpp"
#include "framework/data/DataSource.hpp"

namespace corvane::framework {

// The display text of a field value: through the field's display format (pt-BR numbers and dates) when it
// has one, else the database's text, so every data-aware control shows a value alike.
std::string fieldDisplayText(const db::Field& field);

// Ties one field of a data source to a control: the control shows the current record's value, may change
// it only while the dataset is inserting or editing, and is redrawn on every change of the dataset.
class FieldBinding : public DataLink {
  public:
    // Called whenever the control must show the field again, with what happened to the dataset.
    explicit FieldBinding(std::function<void(DataEvent)> show) : show_(std::move(show)) {}

    void setDataField(std::string name);
    const std::string& dataField() const { return dataField_; }

    // The bound field of the current record, when the dataset is open and has it.
    std::optional<db::Field> field() const;
    // The field's text; empty without a record.
    std::string text() const;
    // The dataset is inserting or editing, so the control may change the field.
    bool editable() const;
    // Writes a value the user entered; ignored unless editable (a late message from the browser).
    void write(const db::Value& value);

  protected:
    void dataEvent(DataEvent event) override { show_(event); }

  private:
    std::function<void(DataEvent)> show_;
    std::string dataField_;
};

// A form field (Base: TUniEdit, TUniCheckBox...) bound to a field of a data source. It is read-only unless
// the dataset is inserting or editing, so the browser's report of a value is taken (and written to the
// field) only then. Derived controls say how they show the field and what value a browser state stands for.
template <typename Base>
class DataBound : public Base {
  public:
    DataBound(Widget& parent, std::string name)
        : Base(parent, std::move(name)), binding_([this](DataEvent) { refresh(); }) {}

    void setDataSource(DataSource* source) { binding_.setDataSource(source); }
    DataSource* dataSource() const { return binding_.dataSource(); }
    void setDataField(std::string fieldName) { binding_.setDataField(std::move(fieldName)); }
    const std::string& dataField() const { return binding_.dataField(); }

    void applyClientState(const Json& state) override {
        Base::applyClientState(state);
        if (auto value = enteredValue(state)) binding_.write(*value);
        refresh();
    }

  protected:
    virtual void showField() = 0;
    virtual std::optional<db::Value> enteredValue(const Json& state) const = 0;

    // Call at the end of the most derived constructor, and whenever the field must be shown again.
    void refresh() {
        Base::setReadOnly(!binding_.editable());
        showField();
    }

    FieldBinding binding_;
};

// A text field bound to a field of a data source.
template <typename Base>
class DataBoundText : public DataBound<Base> {
  public:
    DataBoundText(Widget& parent, std::string name) : DataBound<Base>(parent, std::move(name)) {
        this->refresh();
    }

  protected:
    void showField() override { this->setText(this->binding_.text()); }
    std::optional<db::Value> enteredValue(const Json& state) const override {
        auto typed = state.find("text");
        if (typed == state.end() || !typed->is_string()) return std::nullopt;
        return db::Value(typed->template get<std::string>());
    }
};

}  // namespace corvane::framework
