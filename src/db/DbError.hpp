#pragma once

#include <stdexcept>
#include <string>

namespace corvane::db {

// A failure reported by the database server or by the client library. The message is the server's own text;
// sqlstate is empty when the failure never reached the server (no connection, protocol error).
class DbError : public std::runtime_error {
  public:
    DbError(const std::string& message, std::string sqlstate = {})
        : std::runtime_error(message), sqlstate_(std::move(sqlstate)) {}

    const std::string& sqlstate() const { return sqlstate_; }

  private:
    std::string sqlstate_;
};

}  // namespace corvane::db
