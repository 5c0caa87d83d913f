#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "db/Query.hpp"

namespace corvane::framework {

// What happened to a data source's dataset.
enum class DataEvent {
    Opened,     // opened or replaced: fields and rows may all be new
    Closed,     // closed or unlinked: nothing to show
    Refreshed,  // same fields, other rows (refresh, order, filter)
    Scrolled,   // another record is current
    Editing,    // an edit or an insert started
    Posted,     // the edited record was written
    Cancelled,  // the edit or insert was dropped
    Removed,    // the current record was deleted
};

// The rows a control shows may have changed.
bool changesRows(DataEvent event);

class DataSource;

// A control's end of a data source: told of every change to the dataset. Unlinks itself when destroyed,
// and is unlinked when the data source goes first.
class DataLink {
  public:
    DataLink() = default;
    virtual ~DataLink();
    DataLink(const DataLink&) = delete;
    DataLink& operator=(const DataLink&) = delete;

    void setDataSource(DataSource* source);
    DataSource* dataSource() const { return source_; }
    // The linked dataset, or null.
    db::Query* dataSet() const;
    // The dataset is open.
    bool active() const;

  protected:
    virtual void dataEvent(DataEvent event) = 0;

  private:
    friend class DataSource;
    DataSource* source_ = nullptr;
};

// Links one db::Query to the controls that show it. Screens move, edit and reload the dataset through the
// data source so every linked control follows; after changing the query directly, call notify.
class DataSource {
  public:
    explicit DataSource(std::string name = "DataSource", db::Query* query = nullptr);
    ~DataSource();
    DataSource(const DataSource&) = delete;
    DataSource& operator=(const DataSource&) = delete;

    const std::string& name() const { return name_; }
    void setDataSet(db::Query* query);
    db::Query* dataSet() const { return query_; }
    // The dataset; fails when none is linked.
    db::Query& query() const;
    bool active() const { return query_ && query_->isOpen(); }
    db::DatasetState state() const { return query_ ? query_->state() : db::DatasetState::Inactive; }
    bool editing() const;

    void open();
    void close();
    void refresh();

    void first();
    void last();
    void next();
    void prior();
    void moveTo(int recNo);
    bool locate(std::string_view fieldName, const db::Value& value, bool ignoreCase = false);

    void append();
    void edit();
    void post();
    void cancel();
    void remove();

    void setIndexName(std::string name);
    void setFilter(std::function<bool(const db::RowView&)> filter);

    // Tells every linked control what happened to the dataset.
    void notify(DataEvent event);

  private:
    friend class DataLink;
    void link(DataLink& link);
    void unlink(DataLink& link);
    // Runs a navigation and reports a scroll when the current record changed.
    void navigate(const std::function<void(db::Query&)>& move);

    std::string name_;
    db::Query* query_ = nullptr;
    std::vector<DataLink*> links_;
};

}  // namespace corvane::framework
