/*
 * Drops everything up to the first '?' and from the first '#', then lets Boost.URL split and
 * percent-decode the pairs with '+' read as a space. A decoding error empties the whole result,
 * not just the bad pair.
 */
#include "framework/UrlQuery.hpp"

#include <boost/url/params_view.hpp>

namespace corvane::framework {

QueryParams decodeQuery(std::string_view text) {
    if (const auto mark = text.find('?'); mark != std::string_view::npos) text.remove_prefix(mark + 1);
    if (const auto fragment = text.find('#'); fragment != std::string_view::npos)
        text = text.substr(0, fragment);
    QueryParams params;
    try {
        boost::urls::encoding_opts options;
        options.space_as_plus = true;
        for (const auto& param : boost::urls::params_view(text, options))
            params.emplace_back(param.key, param.value);
    } catch (const boost::system::system_error&) {
        params.clear();
    }
    return params;
}

}  // namespace corvane::framework
