/*
 * Turns dashboard filter values into SQL text and default dates, and converts filter states to and
 * from JSON text. Every value that enters SQL goes through sqlLiteral, which checks NUMERO values
 * with isPlainNumber before quoting, and expandFragment then places such literals into a filter's
 * fragment. FilterState keeps one entry per name in insertion order, and putDrillValue,
 * drillStateText and parseDrillState build on its add, find and entryNamed. The date helpers read
 * the server's local clock through serverToday and write dates day first, while regionalNumber and
 * filterControlKind interpret values taken from filter rows.
 */
#include "dashboard/FilterText.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <ctime>

#include "db/SqlText.hpp"
#include "framework/Json.hpp"

namespace corvane::dashboard {

namespace {

using namespace std::chrono;

// The cast to unsigned char keeps std::isdigit defined for bytes above 127, which are negative in
// a signed char.
bool isDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// Empty text does not count as all digits, which is what makes "-", "1." or ",5" fail
// isPlainNumber.
bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), isDigit);
}

// Digits with an optional sign and at most one decimal point or comma between digits.
bool isPlainNumber(std::string_view text) {
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
    const auto separator = text.find_first_of(".,");
    // Only the first separator splits the text, so "1.2.3" fails because "2.3" is not all digits,
    // while "-12,5" and "+7" pass.
    if (separator == std::string_view::npos) return allDigits(text);
    return allDigits(text.substr(0, separator)) && allDigits(text.substr(separator + 1));
}

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

std::string without(std::string_view text, char dropped) {
    std::string kept;
    for (char c : text)
        if (c != dropped) kept += c;
    return kept;
}

}  // namespace

std::string sqlLiteral(std::string_view value, std::string_view filterType) {
    // The number check applies only to NUMERO; values of any other type are quoted as they are.
    if (filterType == kTypeNumber && !isPlainNumber(value)) throw NotANumber(std::string(value));
    return db::quoteLiteral(value);
}

std::string sqlLiteralList(const std::vector<std::string>& values, std::string_view filterType) {
    std::string list;
    // {"3","7"} gives "'3','7'"; an empty vector gives an empty string.
    for (const auto& value : values) list += (list.empty() ? "" : ",") + sqlLiteral(value, filterType);
    return list;
}

std::optional<std::string_view> valueToken(std::string_view fragment) {
    const auto open = fragment.find('{');
    if (open == std::string_view::npos) return std::nullopt;
    const auto close = fragment.find('}', open);
    if (close == std::string_view::npos) return std::nullopt;
    // The token includes both braces, so "X = {VALOR}" yields "{VALOR}"; a "}" that comes before
    // the first "{" is ignored.
    return fragment.substr(open, close - open + 1);
}

std::string expandFragment(std::string_view fragment, std::string_view sqlText) {
    const auto token = valueToken(fragment);
    if (!token) return std::string(fragment);
    std::string expanded;
    std::size_t from = 0;
    // Each pass copies the text up to the next occurrence, then the SQL text, and resumes after
    // the token: "A={V} OR B={V}" with "'1'" becomes "A='1' OR B='1'".
    for (auto at = fragment.find(*token); at != std::string_view::npos; at = fragment.find(*token, from)) {
        expanded.append(fragment.substr(from, at - from)).append(sqlText);
        from = at + token->size();
    }
    return expanded.append(fragment.substr(from));
}

bool isUserLoginFilter(std::string_view macro) {
    return db::toUpperAscii(macro) == kUserLoginMacro;
}

bool isNoDate(std::string_view value) {
    return value.empty() || value == kNoDate;
}

std::vector<std::string> splitIds(std::string_view text) {
    std::vector<std::string> ids;
    while (true) {
        const auto comma = text.find(',');
        // For the last part find returns npos and substr clamps it to the end, so " 3, ,7," gives
        // "3" and "7".
        const auto id = trimmed(text.substr(0, comma));
        if (!id.empty()) ids.emplace_back(id);
        if (comma == std::string_view::npos) return ids;
        text.remove_prefix(comma + 1);
    }
}

// Reads the literals back, so an id holding a quote or a comma comes back whole; unquoted parts (values saved
// by hand) split at commas as before.
std::vector<std::string> savedIds(std::string_view savedValue) {
    std::vector<std::string> ids;
    std::string id;
    bool quoted = false;
    const auto finish = [&] {
        const auto kept = trimmed(id);
        if (!kept.empty()) ids.emplace_back(kept);
        id.clear();
    };
    for (std::size_t i = 0; i < savedValue.size(); ++i) {
        const char c = savedValue[i];
        // Inside a literal a doubled quote stands for one quote, so "'a''b','7'" gives "a'b" and
        // "7"; a single quote only toggles the quoted state.
        if (c == '\'' && quoted && i + 1 < savedValue.size() && savedValue[i + 1] == '\'') {
            id += c;
            ++i;
        } else if (c == '\'') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            finish();
        } else {
            id += c;
        }
    }
    // The last id has no comma after it, so it is collected here.
    finish();
    return ids;
}

std::string formatDate(year_month_day day) {
    char text[16];
    // Zero-padded day and month with a four-digit year, in dd/mm/yyyy order.
    std::snprintf(text, sizeof text, "%02u/%02u/%04d", static_cast<unsigned>(day.day()),
                  static_cast<unsigned>(day.month()), static_cast<int>(day.year()));
    return text;
}

year_month_day serverToday() {
    const std::time_t now = system_clock::to_time_t(system_clock::now());
    std::tm local{};
    // The date comes from the server's local time zone.
    localtime_r(&now, &local);
    return year(local.tm_year + 1900) / month(static_cast<unsigned>(local.tm_mon + 1)) /
           day(static_cast<unsigned>(local.tm_mday));
}

std::optional<std::string> namedDateDefault(std::string_view name, year_month_day today) {
    const year_month month = today.year() / today.month();
    // Names match exactly, case and accents included; any other name gives none, so callers can
    // fall back.
    if (name == "Data Atual") return formatDate(today);
    if (name == "Primeiro dia do mes") return formatDate(month / 1d);
    // month / last resolves to the month's real last day, from 28 to 31 depending on the month and
    // leap year.
    if (name == "Ultimo dia do mes") return formatDate(year_month_day{month / last});
    if (name == "Primeiro dia do ano") return formatDate(today.year() / January / 1d);
    if (name == "Ultimo dia do ano") return formatDate(today.year() / December / 31d);
    // Adding whole days through sys_days rolls over month and year ends.
    if (name == "15 dias") return formatDate(year_month_day{sys_days(today) + days(15)});
    return std::nullopt;
}

double regionalNumber(std::string_view value) {
    std::string text = without(value, '"');
    if (text.empty()) return 0;
    // With a comma the dots group thousands; alone, one dot is the database's decimal point.
    if (text.find(',') != std::string::npos || std::count(text.begin(), text.end(), '.') > 1)
        text = without(text, '.');
    std::replace(text.begin(), text.end(), ',', '.');
    // The exception carries the original value, quotes included, not the normalized text.
    if (!isPlainNumber(text)) throw NotANumber(std::string(value));
    double number = 0;
    // A leading "+" is skipped because from_chars accepts only a minus sign.
    const char* first = text.data() + (text.front() == '+' ? 1 : 0);
    std::from_chars(first, text.data() + text.size(), number);
    return number;
}

void FilterState::add(FilterEntry entry) {
    // The duplicate check goes through find, so a second user-key entry under another spelling is
    // dropped as well.
    if (!find(entry.name)) entries_.push_back(std::move(entry));
}

const FilterEntry* FilterState::find(std::string_view name) const {
    auto it =
        std::find_if(entries_.begin(), entries_.end(), [&](const FilterEntry& e) { return e.name == name; });
    // Only the user-key filter falls back to a case-insensitive match; every other name must match
    // exactly.
    if (it == entries_.end() && isUserLoginFilter(name))
        it = std::find_if(entries_.begin(), entries_.end(),
                          [](const FilterEntry& e) { return isUserLoginFilter(e.name); });
    return it == entries_.end() ? nullptr : &*it;
}

FilterEntry* FilterState::entryNamed(std::string_view name) {
    auto it =
        std::find_if(entries_.begin(), entries_.end(), [&](const FilterEntry& e) { return e.name == name; });
    // Unlike find, there is no case-insensitive fallback here.
    return it == entries_.end() ? nullptr : &*it;
}

std::string drillStateText(const FilterState& state) {
    framework::Json text = framework::Json::object();
    for (const auto& entry : state.entries()) {
        // Each name maps to a one-element array holding its entry, with VISIVEL and TP_MACRO_PARAM
        // kept as strings; names are unique in the state, so no key is written twice.
        text[entry.name] = framework::Json::array({framework::Json{{"NOME", entry.name},
                                                                   {"VALOR", entry.value},
                                                                   {"TIPO_FILTRO", entry.filterType},
                                                                   {"VISIVEL", entry.visible},
                                                                   {"TP_MACRO_PARAM", entry.macroFlag}}});
    }
    return text.dump();
}

namespace {

std::string memberText(const framework::Json& entry, const char* member) {
    const auto found = entry.find(member);
    // A missing or non-string member reads as empty, so a numeric VISIVEL of 1 comes back as "".
    return found != entry.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool mentions(const FilterEntry& entry, std::string_view text) {
    // A substring search over all five fields, so "REGIAO" also matches a name or fragment that
    // merely contains it.
    for (const std::string* member :
         {&entry.name, &entry.value, &entry.visible, &entry.macroFlag, &entry.filterType})
        if (member->find(text) != std::string::npos) return true;
    return false;
}

}  // namespace

FilterState parseDrillState(std::string_view text) {
    const framework::Json parsed = framework::parseUntrusted(text);
    if (!parsed.is_object()) throw std::invalid_argument("estado de filtro inválido");
    FilterState state;
    for (const auto& [name, entries] : parsed.items()) {
        // Only the first object of each array is read; later elements are ignored.
        if (!entries.is_array() || entries.empty() || !entries.front().is_object()) continue;
        const framework::Json& entry = entries.front();
        state.add({name, memberText(entry, "VALOR"), memberText(entry, "VISIVEL"),
                   memberText(entry, "TP_MACRO_PARAM"), memberText(entry, "TIPO_FILTRO")});
    }
    return state;
}

void putDrillValue(FilterState& state, const std::string& name, const std::string& value,
                   std::string_view macroFragment) {
    const std::string upperName = db::toUpperAscii(name);
    FilterEntry* entry = state.entryNamed(name);
    // An existing entry takes the value only when it has exactly this name and some entry mentions
    // the upper-cased name in any field; otherwise a visible text parameter named in upper case is
    // added.
    const bool named = entry && std::any_of(state.entries().begin(), state.entries().end(),
                                            [&](const FilterEntry& e) { return mentions(e, upperName); });
    if (!named) {
        state.add({upperName, value, "1", "0", std::string(kTypeText)});
        return;
    }
    // A parameter filter takes the raw value without quoting.
    if (!entry->isMacro()) {
        entry->value = value;
        return;
    }
    // Always quoted as text, with no number check: fragment "AND REGIAO = {V}" and value "Sul"
    // give "AND REGIAO = 'Sul'".
    const std::string literal = sqlLiteral(value);
    entry->value = macroFragment.empty() ? literal : expandFragment(macroFragment, literal);
}

std::string savedValuesText(const SavedValues& values) {
    framework::Json text = framework::Json::object();
    // A repeated filter id overwrites the earlier value in the JSON object.
    for (const auto& [filterId, value] : values) text[filterId] = value;
    return text.dump();
}

SavedValues parseSavedValues(std::string_view text) {
    const framework::Json parsed = framework::parseUntrusted(text);
    if (!parsed.is_object()) throw std::invalid_argument("valores de filtro inválidos");
    SavedValues values;
    for (const auto& [filterId, value] : parsed.items())
        if (value.is_string()) values.emplace_back(filterId, value.get<std::string>());
    return values;
}

FilterControlKind filterControlKind(std::string_view filterType, std::int64_t macroFlag,
                                    std::int64_t multiSelect, std::int64_t realtime) {
    // The checks run in order: realtime 1 always gives None, then DATA gives DatePicker whatever
    // the other flags are. TEXTO or NUMERO with macroFlag 0 gives Lookup, and with macroFlag 1
    // gives MultiSelect for multiSelect 1 or Lookup for 0. Every other combination gives None.
    if (realtime == 1) return FilterControlKind::None;
    if (filterType == kTypeDate) return FilterControlKind::DatePicker;
    if (filterType != kTypeText && filterType != kTypeNumber) return FilterControlKind::None;
    if (macroFlag == 0) return FilterControlKind::Lookup;
    if (macroFlag != 1) return FilterControlKind::None;
    if (multiSelect == 1) return FilterControlKind::MultiSelect;
    return multiSelect == 0 ? FilterControlKind::Lookup : FilterControlKind::None;
}

std::string dateDefault(std::string_view namedDefault, std::string_view defaultValue, bool hasListQuery,
                        year_month_day today) {
    if (auto named = namedDateDefault(namedDefault, today)) return *named;
    // A non-empty default is used when an unrecognized name was given or there is no list query;
    // with name "" and a list query the result is empty even when a default exists.
    if (!defaultValue.empty() && (!namedDefault.empty() || !hasListQuery)) return std::string(defaultValue);
    return {};
}

// The statement scanner knows where markers may stand; with every ":" blanked and every "&" made a ":", the
// parameters it finds are exactly the macros.
std::vector<std::string> macroNames(std::string_view sql) {
    return db::macroMarkerNames(sql);
}

}  // namespace corvane::dashboard
