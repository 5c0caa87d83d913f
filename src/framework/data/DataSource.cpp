/*
 * Connects a dataset to the controls that show it. Each DataSource keeps a list of raw DataLink
 * pointers. Every action taken through it (open, navigate, edit, post, filter) first calls the
 * query and then sends a DataEvent to each link, synchronously on the calling thread. If the query
 * call throws, no event is sent. DataLink and DataSource each clear the other's pointer when
 * destroyed, so either may go first.
 */
#include "framework/data/DataSource.hpp"

#include <algorithm>

#include "db/DbError.hpp"

namespace corvane::framework {

// Only the events that leave the row set as it was return false. Any other enum value, including
// one added later, counts as changing rows through the default branch.
bool changesRows(DataEvent event) {
    switch (event) {
        case DataEvent::Scrolled:
        case DataEvent::Editing:
        case DataEvent::Cancelled:
            return false;
        default:
            return true;
    }
}

// ---- DataLink ----

DataLink::~DataLink() {
    // Only the source's list needs updating. A source destroyed first has already nulled source_,
    // so this is then skipped.
    if (source_) source_->unlink(*this);
}

void DataLink::setDataSource(DataSource* source) {
    // Relinking the same source does nothing and sends no event. Otherwise the link leaves the old
    // source's list, joins the new one, and gets Opened or Closed so it redraws for the new
    // dataset. Passing null unlinks and reports Closed.
    if (source == source_) return;
    if (source_) source_->unlink(*this);
    source_ = source;
    if (source_) source_->link(*this);
    dataEvent(active() ? DataEvent::Opened : DataEvent::Closed);
}

db::Query* DataLink::dataSet() const {
    return source_ ? source_->dataSet() : nullptr;
}

bool DataLink::active() const {
    return source_ && source_->active();
}

// ---- DataSource ----

DataSource::DataSource(std::string name, db::Query* query) : name_(std::move(name)), query_(query) {}

DataSource::~DataSource() {
    // Controls outlive the screen's data sources during teardown: they only forget us.
    for (DataLink* link : links_) link->source_ = nullptr;
}

void DataSource::link(DataLink& link) {
    links_.push_back(&link);
}

void DataSource::unlink(DataLink& link) {
    links_.erase(std::remove(links_.begin(), links_.end(), &link), links_.end());
}

void DataSource::notify(DataEvent event) {
    // A control may unlink others (or itself) while it handles the event.
    const std::vector<DataLink*> links = links_;
    for (DataLink* link : links) {
        // A link added during the loop gets no event this round. One removed before its turn fails
        // the find and is skipped.
        if (std::find(links_.begin(), links_.end(), link) != links_.end()) link->dataEvent(event);
    }
}

void DataSource::setDataSet(db::Query* query) {
    // Setting the same pointer sends nothing. A new query reports Opened when it is already open,
    // else Closed.
    if (query == query_) return;
    query_ = query;
    notify(active() ? DataEvent::Opened : DataEvent::Closed);
}

db::Query& DataSource::query() const {
    if (!query_) throw db::DbError("Não há consulta vinculada a " + name_);
    return *query_;
}

bool DataSource::editing() const {
    const auto s = state();
    return s == db::DatasetState::Insert || s == db::DatasetState::Edit;
}

void DataSource::open() {
    query().open();
    notify(DataEvent::Opened);
}

void DataSource::close() {
    query().close();
    notify(DataEvent::Closed);
}

void DataSource::refresh() {
    query().refresh();
    notify(DataEvent::Refreshed);
}

// Both the editing state and recNo are read before the move, so both changes can be reported. For
// example, editing at recNo 3 and calling next() makes the query post and move to 4, so links get
// Posted and then Scrolled. A move that leaves recNo unchanged sends no Scrolled.
void DataSource::navigate(const std::function<void(db::Query&)>& move) {
    db::Query& q = query();
    const bool wasEditing = editing();
    const int before = q.recNo();
    move(q);
    // Leaving an edited record posts it first.
    if (wasEditing && !editing()) notify(DataEvent::Posted);
    if (q.recNo() != before) notify(DataEvent::Scrolled);
}

void DataSource::first() {
    navigate([](db::Query& q) { q.first(); });
}

void DataSource::last() {
    navigate([](db::Query& q) { q.last(); });
}

void DataSource::next() {
    navigate([](db::Query& q) { q.next(); });
}

void DataSource::prior() {
    navigate([](db::Query& q) { q.prior(); });
}

void DataSource::moveTo(int recNo) {
    navigate([recNo](db::Query& q) { q.moveTo(recNo); });
}

bool DataSource::locate(std::string_view fieldName, const db::Value& value, bool ignoreCase) {
    bool found = false;
    // navigate returns nothing, so the result comes out through the captured reference. Scrolled
    // is still sent when locate moved.
    navigate([&](db::Query& q) { found = q.locate(fieldName, value, ignoreCase); });
    return found;
}

void DataSource::append() {
    db::Query& q = query();
    // A pending edit is written first, so links see Posted and then Editing.
    if (editing()) post();
    q.append();
    notify(DataEvent::Editing);
}

void DataSource::edit() {
    db::Query& q = query();
    // Already inserting or editing: the query is not asked to edit again and no second Editing is
    // sent.
    if (editing()) return;
    q.edit();
    notify(DataEvent::Editing);
}

void DataSource::post() {
    query().post();
    notify(DataEvent::Posted);
}

void DataSource::cancel() {
    // Without an edit or insert in progress, nothing is called and no Cancelled is sent.
    if (!editing()) return;
    query().cancel();
    notify(DataEvent::Cancelled);
}

void DataSource::remove() {
    query().remove();
    notify(DataEvent::Removed);
}

void DataSource::setIndexName(std::string name) {
    // A new index only reorders the rows and keeps the same fields, so links get Refreshed rather
    // than Opened.
    query().setIndexName(std::move(name));
    notify(DataEvent::Refreshed);
}

void DataSource::setFilter(std::function<bool(const db::RowView&)> filter) {
    query().setFilter(std::move(filter));
    notify(DataEvent::Refreshed);
}

}  // namespace corvane::framework
