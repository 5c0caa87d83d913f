#pragma once

#include <cstdint>
#include <string>

#include "db/Connection.hpp"

namespace corvane::server {

// The next value of SEQUENCIA_ID: every new row's ID comes from it.
std::int64_t nextSequenceId(db::Connection& connection);

// VALOR of the PARAMETROS_BI row with that DESCRICAO; empty when there is no such row or it is null.
std::string readBiParameter(const std::string& name, db::Connection& connection);

}  // namespace corvane::server
