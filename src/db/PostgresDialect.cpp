/*
 * Renders the portable schema descriptions and the system's special statements as PostgreSQL SQL.
 * Every method builds text from its arguments: table, column, constraint and sequence names go in
 * unquoted, except the one reserved column name, while sequence names given to nextval() and
 * inserted texts go in as quoted literals. One stateless instance is shared through
 * postgresDialect().
 */
#include <array>

#include "db/Dialect.hpp"
#include "db/SqlText.hpp"

namespace corvane::db {

namespace {

std::string typeName(const SqlType& t) {
    switch (t.kind) {
        case SqlType::Number:
            // Scale 0 is left out: number(10) gives "NUMERIC(10)", number(10, 2) gives
            // "NUMERIC(10,2)".
            return "NUMERIC(" + std::to_string(t.size) + (t.scale ? "," + std::to_string(t.scale) : "") + ")";
        case SqlType::Varchar:
            return "VARCHAR(" + std::to_string(t.size) + ")";
        case SqlType::Clob:
            return "TEXT";
        case SqlType::LongRaw:
            return "BYTEA";
        case SqlType::Date:
            // Date columns keep a time of day to the whole second, not a day only.
            return "TIMESTAMP(0)";
        case SqlType::Timestamp:
            return "TIMESTAMP(" + std::to_string(t.size) + ")";
    }
    // Reached only for a Kind value outside the enumerators.
    return {};
}

class PostgresDialect final : public Dialect {
  public:
    std::string columnName(std::string_view name) const override {
        // LEFT is reserved here; it is created and named quoted (and so in lower case).
        if (toUpperAscii(name) == "LEFT") return "\"left\"";
        return std::string(name);
    }

    std::string columnDefinition(const ColumnDef& c) const {
        // Order is name, type, DEFAULT, NOT NULL; the default is pasted as SQL text, so a string
        // default must arrive already quoted.
        std::string sql = columnName(c.name) + " " + typeName(c.type);
        if (!c.defaultValue.empty()) sql += " DEFAULT " + c.defaultValue;
        if (c.notNull) sql += " NOT NULL";
        return sql;
    }

    std::string createTable(const TableDef& table) const override {
        std::string sql = "CREATE TABLE " + table.name + " (";
        for (const auto& column : table.columns) sql += columnDefinition(column) + ", ";
        // The first column becomes the key, so columns must not be empty: front() on an empty
        // vector is undefined.
        sql += "PRIMARY KEY (" + columnName(table.columns.front().name) + ")";
        for (const auto& fk : table.foreignKeys) {
            // Every foreign key points at the target table's ID column.
            sql += ", CONSTRAINT " + fk.name + " FOREIGN KEY (" + columnName(fk.column) + ") REFERENCES " +
                   fk.targetTable + " (ID)";
        }
        return sql + ")";
    }

    std::string addColumn(std::string_view table, const ColumnDef& column) const override {
        return "ALTER TABLE " + std::string(table) + " ADD " + columnDefinition(column);
    }

    std::string dropColumn(std::string_view table, std::string_view column) const override {
        return "ALTER TABLE " + std::string(table) + " DROP COLUMN " + columnName(column);
    }

    std::string dropConstraint(std::string_view table, std::string_view constraint) const override {
        return "ALTER TABLE " + std::string(table) + " DROP CONSTRAINT " + std::string(constraint);
    }

    std::string createSequence(std::string_view sequence) const override {
        // A bigint sequence: the widest a PostgreSQL sequence can count.
        return "CREATE SEQUENCE " + std::string(sequence) +
               " MINVALUE 1 NO MAXVALUE START WITH 1 INCREMENT BY 1 CACHE 1";
    }

    std::string nextSequenceValue(std::string_view sequence) const override {
        // The name travels as a literal, which nextval() resolves to the sequence when it runs.
        return "SELECT nextval(" + quoteLiteral(sequence) + ") AS ID";
    }

    std::string fillDisplayOrder(std::string_view table, std::string_view partition) const override {
        const std::string t(table), p(partition);
        // Ranks count from 1 within each partition value, in ID order, times 10: rows with IDs 4,
        // 7 and 9 in one partition get 10, 20 and 30. Ranks are taken over every row, so an unset
        // row gets the number of its place among all of them, while rows with an order keep it.
        return "MERGE INTO " + t + " T USING (SELECT DD.ID, RANK() OVER (PARTITION BY DD." + p +
               " ORDER BY DD.ID, DD." + p + ") * 10 AS ORDEM FROM " + t +
               " DD) R ON (T.ID = R.ID) WHEN MATCHED AND COALESCE(T.ID_ORDENACAO, 0) = 0 THEN UPDATE SET "
               "ID_ORDENACAO = R.ORDEM";
    }

    std::string insertSequencedTexts(std::string_view table, std::string_view idColumn,
                                     std::string_view textColumn, std::string_view sequence,
                                     const std::vector<std::string>& texts) const override {
        std::string rows;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            // Each text becomes one row numbered from 0, so the outer ORDER BY X.N can keep the
            // order given.
            rows += (i ? " UNION ALL SELECT " : "SELECT ") + std::to_string(i) + " AS N, " +
                    quoteLiteral(texts[i]) + " AS TEXTO";
        }
        return "INSERT INTO " + std::string(table) + " (" + std::string(idColumn) + ", " +
               std::string(textColumn) + ") SELECT nextval(" + quoteLiteral(sequence) + "), X.TEXTO FROM (" +
               rows + ") X ORDER BY X.N";
    }

    bool isAlreadyExists(const DbError& error) const override {
        // An empty sqlstate, a failure that never reached the server, matches none of these.
        static constexpr std::array<std::string_view, 4> kAlreadyExists{"42P07", "42701", "42710", "42P06"};
        for (auto state : kAlreadyExists) {
            if (error.sqlstate() == state) return true;
        }
        return false;
    }
};

}  // namespace

const Dialect& postgresDialect() {
    // Stateless, so one instance serves every caller.
    static const PostgresDialect dialect;
    return dialect;
}

}  // namespace corvane::db
