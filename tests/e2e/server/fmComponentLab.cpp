#include "fmComponentLab.hpp"

namespace corvane::e2e {

using namespace framework;

TfmComponentLab::TfmComponentLab(Session& session, db::Connection& connection)
    : TUniPage(session, "fmComponentLab"), connection_(connection) {
    setCaption("Laboratório de componentes");
    setLayout(Layout::Auto);
    setPadding("8 8 8 8");
    lblEventos_ = &create<TUniLabel>("lblEventos");
    lblEventos_->setCaption("-");
    lblEventos_->setFontBold(true);
    buildCards();
    buildTables();
    buildCharts();
    buildProgress();
    buildMultiSelect();
}

TUniPanel& TfmComponentLab::section(const std::string& name, const std::string& caption) {
    auto& panel = create<TUniPanel>(name);
    panel.setCaption(caption);
    panel.setLayout(Layout::Auto);
    panel.setMargins("8 0 0 0");
    panel.setPadding("6 6 6 6");
    return panel;
}

// ---- cards ----

void TfmComponentLab::buildCards() {}

// ---- tables ----

void TfmComponentLab::buildTables() {}

// ---- charts ----

void TfmComponentLab::buildCharts() {}

// ---- progress circles ----

void TfmComponentLab::buildProgress() {}

// ---- multi-select lists ----

void TfmComponentLab::buildMultiSelect() {}

}  // namespace corvane::e2e
