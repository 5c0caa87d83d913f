#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "db/Connection.hpp"

namespace corvane::db {

// Connections for server-level work (registry, HTTP commands, notifications). A lease gives one thread a
// connection of its own and returns it on every path; at most `size` connections exist.
class ConnectionPool {
  public:
    class Lease {
      public:
        Lease(ConnectionPool& pool, std::unique_ptr<Connection> connection)
            : pool_(&pool), connection_(std::move(connection)) {}
        Lease(Lease&&) = default;
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        Connection& operator*() const { return *connection_; }
        Connection* operator->() const { return connection_.get(); }

      private:
        ConnectionPool* pool_;
        std::unique_ptr<Connection> connection_;
    };

    ConnectionPool(ConnectionSettings settings, std::size_t size);

    Lease acquire();  // waits while every connection is in use
    const ConnectionSettings& settings() const { return settings_; }

  private:
    void release(std::unique_ptr<Connection> connection);

    ConnectionSettings settings_;
    std::size_t size_;
    std::size_t created_ = 0;
    std::mutex mutex_;
    std::condition_variable available_;
    std::vector<std::unique_ptr<Connection>> idle_;
};

}  // namespace corvane::db
