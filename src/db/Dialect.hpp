#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/DbError.hpp"

namespace corvane::db {

// Column types as the schema is described (the portable names); the dialect renders them.
struct SqlType {
    enum Kind { Number, Varchar, Clob, LongRaw, Date, Timestamp };
    Kind kind;
    int size = 0;   // precision, length or fractional digits
    int scale = 0;  // Number only
};

inline SqlType number(int precision, int scale = 0) {
    return {SqlType::Number, precision, scale};
}
inline SqlType varchar(int length) {
    return {SqlType::Varchar, length};
}
inline SqlType clob() {
    return {SqlType::Clob};
}
inline SqlType longRaw() {
    return {SqlType::LongRaw};
}
inline SqlType date() {
    return {SqlType::Date};
}
inline SqlType timestamp(int digits) {
    return {SqlType::Timestamp, digits};
}

struct ColumnDef {
    std::string name;
    SqlType type;
    bool notNull = false;
    std::string defaultValue;  // SQL text, empty for none
};

struct ForeignKeyDef {
    std::string name;
    std::string column;
    std::string targetTable;
};

struct TableDef {
    std::string name;
    std::vector<ColumnDef> columns;  // the first one, ID, is the primary key
    std::vector<ForeignKeyDef> foreignKeys = {};
};

// Everything in the system's SQL that differs between database products.
class Dialect {
  public:
    virtual ~Dialect() = default;

    virtual std::string columnName(std::string_view name) const = 0;
    virtual std::string createTable(const TableDef& table) const = 0;
    virtual std::string addColumn(std::string_view table, const ColumnDef& column) const = 0;
    virtual std::string dropColumn(std::string_view table, std::string_view column) const = 0;
    virtual std::string dropConstraint(std::string_view table, std::string_view constraint) const = 0;
    virtual std::string createSequence(std::string_view sequence) const = 0;
    // A one-row query returning the next value of the sequence as column ID.
    virtual std::string nextSequenceValue(std::string_view sequence) const = 0;
    // A statement that sets ID_ORDENACAO to 10, 20, 30... per partition, in ID order, where it is null or 0.
    virtual std::string fillDisplayOrder(std::string_view table, std::string_view partitionColumn) const = 0;
    // INSERT ... SELECT giving each text its own row with an ID from the sequence, in the order given.
    virtual std::string insertSequencedTexts(std::string_view table, std::string_view idColumn,
                                             std::string_view textColumn, std::string_view sequence,
                                             const std::vector<std::string>& texts) const = 0;
    // True when creating or adding failed only because the object is there already.
    virtual bool isAlreadyExists(const DbError& error) const = 0;
};

const Dialect& postgresDialect();

}  // namespace corvane::db
