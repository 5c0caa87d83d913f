/*
 * Builds the desktop start page: a search box, ten favourite slots laid out in rows of five, and a
 * right-click menu for the slots. Two queries are the source of truth: qDashboards_ holds the
 * user's granted options and qFavoritos_ the favourites a grant still backs, both limited to
 * module_.UserKey. Before acting, each click re-reads them and checks the slot's tag or the typed
 * caption against them, so a withdrawn grant ends in a toast instead of an open tab. Favourite
 * writes go straight to FAVORITOS through the connection and repaint only the slot concerned, and
 * user actions run inside act so that failures become alerts.
 */
#include "session/fmInicio.hpp"

#include <exception>
#include <locale>
#include <random>
#include <set>

#include "framework/Dialogs.hpp"
#include "framework/widgets/Common.hpp"
#include "session/AccessGrants.hpp"
#include "session/fmAddFavoritos.hpp"

namespace corvane::session {

using namespace framework;

namespace {

// The user's options (FILTRO: the user condition).
constexpr const char* kUserOptions =
    "SELECT \n"
    "MO.ID,\n"
    "MO.NOME_OPCAO,\n"
    "MO.FORM,\n"
    "MO.FORM_MOBILE,\n"
    "MO.ID_DASHBOARD\n"
    "FROM MENUS ME, MENU_OPCOES MO, MENU_ITENS MI\n"
    "WHERE\n"
    "ME.ID = MO.ID_MENU AND\n"
    "MO.ID = MI.ID_MENUOPCAO\n"
    "&FILTRO\n"
    "\n"
    "order by me.id, mo.id";

// The user's favourites that a granted option still shows, in the order they were added.
constexpr const char* kGrantedFavourites =
    "SELECT * FROM (\n"
    "SELECT \n"
    "FA.*,\n"
    "MO.NOME_OPCAO,\n"
    "MO.FORM \n"
    "FROM FAVORITOS FA, MENU_OPCOES MO, MENU_ITENS MI\n"
    "WHERE \n"
    "FA.ID_DASHBOARD = MO.ID_DASHBOARD\n"
    "AND MO.ID = MI.ID_MENUOPCAO\n"
    "AND FA.SEQ_PLA_USUARIO = MI.SEQ_PLA_USUARIO) FAVORITOS_USUARIO\n"
    "WHERE 1=1\n"
    "&FILTRO\n"
    "ORDER BY ID";

// randomPicture appends a number and ".png" to this folder.
constexpr const char* kPictureFolder = "files/Images/favoritos/";
constexpr const char* kEmptyPicture = "files/Images/favoritos/more.png";
constexpr const char* kEmptyCaption = "Adicionar";
constexpr const char* kAccessRemoved = "O seu acesso a essa dashboard foi removido";
constexpr const char* kAddFailed = "Erro ao adicionar favorito";
constexpr const char* kRemoveFailed = "Erro ao remover favorito";
constexpr const char* kWaitText = "Aguarde....";
// With kSlots at 10 this gives two rows: indices 0 to 4 go in UniPanelLinha1 and 5 to 9 in
// UniPanelLinha2.
constexpr int kSlotsPerRow = 5;
constexpr int kPictureSize = 64;

// One of 1.png to 4.png; 1.png comes twice as often (a draw of 0 counts as 1).
std::string randomPicture() {
    // Seeded once per thread, so threads never share a generator.
    thread_local std::mt19937 generator{std::random_device{}()};
    const int drawn = std::uniform_int_distribution<int>(0, 4)(generator);
    // Five equally likely draws, 0 to 4, where 0 and 1 both give 1.png: 1.png has a 2/5 chance and
    // each of 2, 3 and 4 has 1/5.
    return kPictureFolder + std::to_string(drawn == 0 ? 1 : drawn) + ".png";
}

// The text in lower case by the Unicode rules, whatever the process's locale; nothing for malformed UTF-8.
std::optional<std::wstring> lowerCase(std::string_view utf8) {
    // A named std::locale throws std::runtime_error when the system lacks that locale; being
    // static, it is built on the first call.
    static const std::locale unicode("C.UTF-8");
    const auto& codec = std::use_facet<std::codecvt<wchar_t, char, std::mbstate_t>>(unicode);
    // UTF-8 never yields more wide characters than it has bytes, so this buffer cannot overflow.
    // For example, "ção" is 5 bytes and converts to 3 characters, and the resize below trims the
    // unused 2.
    std::wstring wide(utf8.size(), L'\0');
    std::mbstate_t state{};
    const char* readUpTo = nullptr;
    wchar_t* writtenUpTo = nullptr;
    // Any result other than ok, including partial for a truncated multibyte sequence, means no
    // result.
    if (codec.in(state, utf8.data(), utf8.data() + utf8.size(), readUpTo, wide.data(),
                 wide.data() + wide.size(), writtenUpTo) != std::codecvt_base::ok)
        return std::nullopt;
    wide.resize(static_cast<std::size_t>(writtenUpTo - wide.data()));
    // Lowers each wide character on its own, in place; there are no one-to-many mappings.
    std::use_facet<std::ctype<wchar_t>>(unicode).tolower(wide.data(), wide.data() + wide.size());
    return wide;
}

bool sameTextIgnoringCase(std::string_view a, std::string_view b) {
    const auto lowerA = lowerCase(a);
    // If a is malformed the result is false. If b is malformed, an engaged optional compared with
    // an empty one is false. Two malformed strings therefore never match.
    return lowerA && lowerA == lowerCase(b);
}

}  // namespace

// Both queries are owned by the frame and use the main module's connection. They are declared
// after module_, so module_ is already bound when they are built.
TfmInicio::TfmInicio(Widget& parent)
    : TUniFrame(parent, "fmInicio"),
      module_(UniMainModule(session())),
      qDashboards_(own<TUniQuery>("qDashboards", module_.UniConnection())),
      qFavoritos_(own<TUniQuery>("qFavoritos", module_.UniConnection())) {
    setFlex(1);
    setLayout(Layout::Vertical);
    setAlign(BoxAlign::Center);
    setCls("cv-inicio");
    UniFrameCreate();
}

void TfmInicio::UniFrameCreate() {
    qDashboards_.setSql(kUserOptions);
    // The user condition is set on both queries before either is opened.
    filterByUser(qDashboards_, module_.UserKey);
    qFavoritos_.setSql(kGrantedFavourites);
    filterByUser(qFavoritos_, module_.UserKey);
    // The widgets are built outside the try, so the slots exist for paintEmpty even when reading
    // the queries fails.
    buildSearchBox();
    buildSlots();
    buildSlotMenu();
    try {
        readQueries();
        UniDBLookupComboBox1_->setItems(searchItems());
        paintFavourites();
    } catch (const std::exception& e) {
        // On failure every slot shows the "Adicionar" placeholder with tag 0, so a click offers to
        // add instead of opening something stale.
        for (Slot& slot : slots_) paintEmpty(slot);
        showMessage(session(), e.what());
    }
}

// ---- building ----

void TfmInicio::buildSearchBox() {
    auto& box = create<TUniLookupList>("UniDBLookupComboBox1");
    box.setPlaceholder("Procure alguma dashboard");
    box.setAnyMatch(true);
    box.setClearButton(true);
    box.setCls("comboInicio");
    box.setWidth(560);
    box.onChange([this] { UniDBLookupComboBox1Select(); });
    // Grants change while the page is open: the list is read again whenever the user opens it or types.
    box.onRemoteQuery([this](const std::string&) {
        qDashboards_.refresh();
        return searchItems();
    });
    UniDBLookupComboBox1_ = &box;
}

void TfmInicio::buildSlots() {
    auto& central = create<TUniContainerPanel>("UniPanelFavoritos");
    central.setLayout(Layout::Vertical);
    central.setCls("cv-favoritos");
    TUniContainerPanel* row = nullptr;
    for (std::size_t index = 0; index < kSlots; ++index) {
        // Index 0 satisfies this test, so row is set before the first slot is created in it.
        if (index % kSlotsPerRow == 0) {
            row = &central.create<TUniContainerPanel>("UniPanelLinha" +
                                                      std::to_string(index / kSlotsPerRow + 1));
            row->setLayout(Layout::Horizontal);
            row->setCls("cv-favoritos-linha");
        }
        const std::string number = std::to_string(index + 1);
        // slots_ is a std::array member, so the &slot captured by the handlers stays valid for the
        // frame's life.
        Slot& slot = slots_[index];
        slot.panel = &row->create<TUniPanel>("fav" + number);
        slot.panel->setLayout(Layout::Vertical);
        slot.panel->setAlign(BoxAlign::Center);
        slot.panel->setPack(BoxPack::Center);
        slot.panel->setCls("cv-favorito");
        slot.picture = &slot.panel->create<TUniImage>("imgFav" + number);
        slot.picture->setWidth(kPictureSize);
        slot.picture->setHeight(kPictureSize);
        slot.picture->setStretch(true);
        slot.caption = &slot.panel->create<TUniLabel>("lblFav" + number);
        slot.caption->setAlign(TextAlign::Center);
        slot.panel->onClick([this, &slot] { slotClick(slot); });
        slot.panel->onContextMenu([this, &slot](int x, int y) { slotRightClick(slot, x, y); });
    }
}

void TfmInicio::buildSlotMenu() {
    UniPopupMenu1_ = &create<TUniPopupMenu>("UniPopupMenu1");
    UniPopupMenu1_->addItem(
        "DeletaIndicador1", "Remover", [this] { DeletaIndicador1Click(); }, fontAwesome("trash"));
    UniPopupMenu1_->addItem(
        "Alterar1", "Alterar", [this] { Alterar1Click(); }, fontAwesome("pencil"));
}

// Close then open runs each query again from the database, which picks up grants and favourites
// changed since the last read.
void TfmInicio::readQueries() {
    qDashboards_.close();
    qDashboards_.open();
    qFavoritos_.close();
    qFavoritos_.open();
}

// An option granted twice is listed once.
std::vector<ListItem> TfmInicio::searchItems() {
    std::vector<ListItem> items;
    std::set<std::string> listed;
    for (qDashboards_.first(); !qDashboards_.eof(); qDashboards_.next()) {
        std::string optionId = qDashboards_.field("ID").asString();
        // The join with MENU_ITENS can return one option several times. An option 7 reached
        // through two items produces two rows, but only the first is added.
        if (listed.insert(optionId).second)
            items.push_back({std::move(optionId), qDashboards_.field("NOME_OPCAO").asString()});
    }
    return items;
}

// A dashboard granted through two options is one favourite all the same: it takes one slot.
void TfmInicio::paintFavourites() {
    std::set<std::int64_t> painted;
    std::size_t next = 0;
    // Stops at 10 slots even if there are more favourites. Rows for dashboards 3, 3 and 8 fill
    // slot 0 with 3 and slot 1 with 8, and slots 2 to 9 are painted empty below.
    for (qFavoritos_.first(); !qFavoritos_.eof() && next < kSlots; qFavoritos_.next()) {
        const std::int64_t dashboardId = qFavoritos_.field("ID_DASHBOARD").asInteger();
        if (!painted.insert(dashboardId).second) continue;
        paintSlot(slots_[next++], dashboardId, qFavoritos_.field("NOME_OPCAO").asString());
    }
    for (; next < kSlots; ++next) paintEmpty(slots_[next]);
}

void TfmInicio::paintSlot(Slot& slot, std::int64_t dashboardId, const std::string& caption) {
    // Later clicks check this tag against the queries before opening or changing anything.
    slot.tag = dashboardId;
    slot.caption->setCaption(caption);
    slot.picture->setUrl(randomPicture());
    slot.panel->setHint(caption);
}

void TfmInicio::paintEmpty(Slot& slot) {
    slot.tag = 0;
    slot.caption->setCaption(kEmptyCaption);
    slot.picture->setUrl(kEmptyPicture);
    slot.panel->setHint(kEmptyCaption);
}

// ---- events ----

void TfmInicio::UniDBLookupComboBox1Select() {
    const std::string typed = UniDBLookupComboBox1_->text();
    // An empty box, as after pressing the clear button, does nothing.
    if (typed.empty()) return;
    act([&] {
        // Refreshed first, so an option whose grant was withdrawn since the list was shown is no
        // longer found.
        qDashboards_.refresh();
        UniDBLookupComboBox1_->clear();
        const auto option = optionCaptioned(typed);
        if (!option) {
            // Listed before the grant was withdrawn.
            toast(session(), ToastKind::Error, kAccessRemoved, kErrorToastMs);
            return;
        }
        openMasked(*option);
    });
}

void TfmInicio::slotClick(Slot& slot) {
    // Remembered before acting, so the popup's items and the chooser work on this slot.
    remembered_ = &slot;
    act([&] {
        // Both queries are re-read so that the two checks below see current grants and favourites.
        readQueries();
        if (slot.tag == 0) {
            chooseDashboard([this, &slot](std::int64_t dashboardId) { addFavourite(slot, dashboardId); });
            return;
        }
        // The slot opens only if its dashboard is still a favourite and still among the user's
        // options; failing either check gives the access-removed toast.
        const auto option = isFavourite(slot.tag) ? optionOf(slot.tag) : std::nullopt;
        if (!option) {
            toast(session(), ToastKind::Error, kAccessRemoved, kErrorToastMs);
            return;
        }
        openMasked(*option);
    });
}

void TfmInicio::slotRightClick(Slot& slot, int x, int y) {
    remembered_ = &slot;
    UniPopupMenu1_->popup(x, y);
}

void TfmInicio::DeletaIndicador1Click() {
    // An empty remembered slot simply stays empty, since removeFavourite skips the delete when tag
    // is 0.
    if (remembered_) act([&] { removeFavourite(*remembered_); });
}

void TfmInicio::Alterar1Click() {
    // An empty slot has no favourite to change.
    if (!remembered_ || remembered_->tag == 0) return;
    Slot& slot = *remembered_;
    act([&] {
        chooseDashboard([this, &slot](std::int64_t dashboardId) { changeFavourite(slot, dashboardId); });
    });
}

// ---- favourites ----

std::optional<TfmInicio::Option> TfmInicio::optionOf(std::int64_t dashboardId) {
    // locate moves qDashboards_'s cursor to the first matching row, and the fields below are read
    // from that row.
    if (!qDashboards_.locate("ID_DASHBOARD", db::Value(dashboardId))) return std::nullopt;
    return Option{qDashboards_.field("NOME_OPCAO").asString(), qDashboards_.field("FORM").asString(),
                  qDashboards_.field("ID_DASHBOARD").asString()};
}

// The tab gets the option's own caption, so a caption typed in another case finds the tab already open.
std::optional<TfmInicio::Option> TfmInicio::optionCaptioned(const std::string& text) {
    // Scans from the first row and returns the first caption that matches, leaving the cursor
    // there.
    for (qDashboards_.first(); !qDashboards_.eof(); qDashboards_.next()) {
        const std::string caption = qDashboards_.field("NOME_OPCAO").asString();
        if (sameTextIgnoringCase(caption, text))
            return Option{caption, qDashboards_.field("FORM").asString(),
                          qDashboards_.field("ID_DASHBOARD").asString()};
    }
    return std::nullopt;
}

bool TfmInicio::isFavourite(std::int64_t dashboardId) {
    return qFavoritos_.locate("ID_DASHBOARD", db::Value(dashboardId));
}

void TfmInicio::openMasked(const Option& option) {
    // The option is captured by copy, so the callback does not depend on the caller's reference.
    waitMask(session(), kWaitText, [this, option] {
        act([&] {
            // When no handler is set, nothing opens and no error is shown.
            if (module_.openInMainTab) module_.openInMainTab(option.caption, option.form, option.dashboardId);
        });
    });
}

void TfmInicio::chooseDashboard(std::function<void(std::int64_t dashboardId)> onChosen) {
    auto& chooser = session().createRoot<TfmAddFavoritos>();
    chooser.showModal([this, &chooser, onChosen = std::move(onChosen)](ModalResult result) {
        // A cancelled dialog, or one with no dashboard chosen (0), changes nothing.
        if (result != ModalResult::OK || chooser.chosenDashboardId() == 0) return;
        act([&] { onChosen(chooser.chosenDashboardId()); });
    });
}

void TfmInicio::addFavourite(Slot& slot, std::int64_t dashboardId) {
    writeFavourite(slot, dashboardId,
                   "INSERT INTO FAVORITOS (ID, ID_DASHBOARD, SEQ_PLA_USUARIO) "
                   "VALUES (:ID, :ID_DASHBOARD, :SEQ_PLA_USUARIO)",
                   {{"ID", nextSequenceId(module_)},
                    {"ID_DASHBOARD", dashboardId},
                    {"SEQ_PLA_USUARIO", module_.UserKey}});
}

void TfmInicio::changeFavourite(Slot& slot, std::int64_t dashboardId) {
    writeFavourite(slot, dashboardId,
                   "UPDATE FAVORITOS SET ID_DASHBOARD = :NOVO "
                   "WHERE SEQ_PLA_USUARIO = :SEQ_PLA_USUARIO AND ID_DASHBOARD = :ID_DASHBOARD",
                   {{"NOVO", dashboardId}, {"SEQ_PLA_USUARIO", module_.UserKey}, {"ID_DASHBOARD", slot.tag}});
}

// Only a dashboard among the user's options becomes a favourite, whatever the answer names. The slot shows
// it even when the write failed, after the message.
void TfmInicio::writeFavourite(Slot& slot, std::int64_t dashboardId, const char* statement,
                               const db::NamedValues& values) {
    qDashboards_.refresh();
    const auto option = optionOf(dashboardId);
    // A dashboard outside the user's options is neither written nor painted; the slot keeps what
    // it showed.
    if (!option) return;
    try {
        module_.UniConnection().execute(statement, values);
    } catch (const std::exception&) {
        // The failure is reported and not rethrown, and the slot is still painted below.
        showMessage(session(), kAddFailed);
    }
    paintSlot(slot, dashboardId, option->caption);
}

void TfmInicio::removeFavourite(Slot& slot) {
    if (slot.tag != 0) {
        try {
            // Re-read, so the delete runs only if the favourite still exists in the database.
            qFavoritos_.refresh();
            if (isFavourite(slot.tag))
                module_.UniConnection().execute(
                    "DELETE FROM FAVORITOS WHERE SEQ_PLA_USUARIO = :SEQ_PLA_USUARIO AND ID_DASHBOARD = "
                    ":ID_DASHBOARD",
                    {{"SEQ_PLA_USUARIO", module_.UserKey}, {"ID_DASHBOARD", slot.tag}});
        } catch (const std::exception&) {
            showMessage(session(), kRemoveFailed);
        }
    }
    // The slot is emptied whether the delete ran, was skipped or failed.
    paintEmpty(slot);
}

void TfmInicio::act(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        alertError(session(), e.what());
    }
}

}  // namespace corvane::session
