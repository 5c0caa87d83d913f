#pragma once

#include "framework/RecordActions.hpp"
#include "framework/Screens.hpp"
#include "framework/data/DataSource.hpp"
#include "framework/widgets/TUniDBGrid.hpp"
#include "session/MainModule.hpp"

namespace corvane::session {

// The devices registered for push messages by the user whose key the opener put in DeviceListUserKey. A
// click on a device's "Ativo" cell switches it on or off and saves it at once.
class TfmUserDevice : public framework::TUniForm {
  public:
    explicit TfmUserDevice(framework::Session& session);
    ~TfmUserDevice() override;

  private:
    void toggleActive();

    TUniMainModule& module_;
    framework::TUniQuery& qUserDevice_;
    framework::DataSource dsUserDevice_;
};

}  // namespace corvane::session
