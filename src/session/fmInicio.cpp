#include "session/fmInicio.hpp"

namespace corvane::session {

TfmInicio::TfmInicio(framework::Widget& parent) : TUniFrame(parent, "fmInicio") {
    setFlex(1);
}

}  // namespace corvane::session
