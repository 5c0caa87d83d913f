#pragma once

#include <string>

namespace corvane::server {

// "15_12_2020 053212": the pt-BR short date and long time of now, made fit for a file name; the text logs
// (Log_atualizacao_*, Log_sessao_*) are named with it.
std::string logFileStamp();

}  // namespace corvane::server
