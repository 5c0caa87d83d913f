#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The text side of dashboard filters: how chosen values become SQL text, the default dates, and the two text
// forms of a filter state other screens receive. No database and no session here.
namespace corvane::dashboard {

inline constexpr std::string_view kNoDate = "01/01/1899";  // what a cleared date filter may still show
inline constexpr std::string_view kUserLoginMacro = "SEQ_PLA_USER_LOGIN";
inline constexpr std::string_view kTypeText = "TEXTO";
inline constexpr std::string_view kTypeNumber = "NUMERO";
inline constexpr std::string_view kTypeDate = "DATA";

// A value of a NUMERO filter that is no number.
class NotANumber : public std::invalid_argument {
  public:
    explicit NotANumber(const std::string& value)
        : std::invalid_argument("'" + value + "' não é um número") {}
};

// The one way a chosen value enters SQL text: a string literal, embedded quotes doubled. A NUMERO filter's
// value must read as a number first (digits, an optional sign and one decimal point or comma), else
// NotANumber: a typed "1) OR (1=1" never reaches the statement, not even quoted.
std::string sqlLiteral(std::string_view value, std::string_view filterType = kTypeText);
// Several values: their literals separated by "," without spaces.
std::string sqlLiteralList(const std::vector<std::string>& values, std::string_view filterType = kTypeText);

// The value token of a fragment: from its first "{" to the first "}" after it; none without one.
std::optional<std::string_view> valueToken(std::string_view fragment);
// The fragment with every occurrence of its token replaced by the SQL text; unchanged without a token.
std::string expandFragment(std::string_view fragment, std::string_view sqlText);

// The user-key filter, whatever the case of its name.
bool isUserLoginFilter(std::string_view macro);
// "" and "01/01/1899" both mean no date.
bool isNoDate(std::string_view value);

// Comma-separated ids with the blanks around each dropped; empty parts are left out.
std::vector<std::string> splitIds(std::string_view text);
// A saved multi-select value ('3','7', literals as sqlLiteralList writes them) back to its ids.
std::vector<std::string> savedIds(std::string_view savedValue);

// The date a named default shows on that day, as dd/mm/yyyy; none for a name outside the table.
std::optional<std::string> namedDateDefault(std::string_view name, std::chrono::year_month_day today);
std::chrono::year_month_day serverToday();
std::string formatDate(std::chrono::year_month_day day);

// A NUMERO parameter's value: double quotes dropped, decimal comma, thousands dots; 0 when empty.
// NotANumber for anything else.
double regionalNumber(std::string_view value);

// One entry of a filter state.
struct FilterEntry {
    std::string name;       // the filter's MACRO
    std::string value;      // macro filter: its fragment expanded (or empty); parameter filter: the raw value
    std::string visible;    // VISIVEL as text
    std::string macroFlag;  // TP_MACRO_PARAM as text: "1" macro filter, "0" parameter filter
    std::string filterType;

    bool isMacro() const { return macroFlag == "1"; }
};

// The entries in bar order; a name already present keeps its first entry.
class FilterState {
  public:
    void add(FilterEntry entry);
    // The entry of exactly that name; the user-key filter's entry under any spelling of its name.
    const FilterEntry* find(std::string_view name) const;
    // The entry of exactly that name, to change its value.
    FilterEntry* entryNamed(std::string_view name);
    const std::vector<FilterEntry>& entries() const { return entries_; }

  private:
    std::vector<FilterEntry> entries_;
};

// The text the chart detail window receives: {"MACRO": [{"NOME", "VALOR", "TIPO_FILTRO", "VISIVEL",
// "TP_MACRO_PARAM"}], ...}.
std::string drillStateText(const FilterState& state);
// The text back into a state: the first entry of each member, keyed by the member's name; members that are
// not arrays of objects are dropped. A text that is no JSON object throws std::invalid_argument.
FilterState parseDrillState(std::string_view text);

// A drill level puts the clicked value into the state. A filter of that exact name gets it — as an SQL
// literal in the filter's fragment (or bare literal without one) when it is a macro filter, raw when it is a
// parameter filter; any other name becomes a text parameter named by the upper-cased name. So the value
// reaches SQL text only quoted, and a bind parameter only bound.
void putDrillValue(FilterState& state, const std::string& name, const std::string& value,
                   std::string_view macroFragment);

// Filter id -> saved value, in bar order.
using SavedValues = std::vector<std::pair<std::string, std::string>>;
std::string savedValuesText(const SavedValues& values);
// Members that are not texts are dropped; a text that is no JSON object throws std::invalid_argument.
SavedValues parseSavedValues(std::string_view text);

enum class FilterControlKind { None, MultiSelect, Lookup, DatePicker };

// The control a dashboard filter gets in the bar. Numbers missing in the row count as 0.
FilterControlKind filterControlKind(std::string_view filterType, std::int64_t macroFlag,
                                    std::int64_t multiSelect, std::int64_t realtime);

// What a date filter shows before the user picks: the named default, else VALOR_PADRAO when a named default
// was given or the filter has no list query, else nothing.
std::string dateDefault(std::string_view namedDefault, std::string_view defaultValue, bool hasListQuery,
                        std::chrono::year_month_day today);

// The macro names of a statement in order of first appearance (in comments none; in literals only a literal
// that is one macro, '&NAME').
std::vector<std::string> macroNames(std::string_view sql);

}  // namespace corvane::dashboard
