/*
 * Looks up and formats a table's texts at run time, and checks a whole table for faults by walking
 * its entries in order. Formatting goes through FormatMessageChecked or FormatPrintfChecked,
 * depending on the table's syntax.
 */
#include "host/win/string_table.h"

#include <set>

namespace host {

std::string StringTable::text(unsigned id) const {
    if (auto found = find(id)) return std::string(*found);
    // For example, id 4242 in the table "solbuild" gives "[solbuild: missing string 4242]".
    return "[" + std::string(m_program) + ": missing string " + std::to_string(id) + "]";
}

std::string StringTable::format(unsigned id, const MessageArgs& args) const {
    return formatChecked(id, args).text;
}

FormattedText StringTable::formatChecked(unsigned id, const MessageArgs& args) const {
    const auto found = find(id);
    if (!found)
        return {text(id), "no string " + std::to_string(id) + " in " + std::string(m_program)};
    // The table's syntax alone picks the formatter; for a missing id the arguments are never
    // looked at.
    return m_syntax == StringSyntax::Insert ? FormatMessageChecked(*found, args)
                                            : FormatPrintfChecked(*found, args);
}

std::vector<std::string> StringTable::check() const {
    std::vector<std::string> faults;
    std::set<unsigned> seen;
    for (const StringEntry& entry : m_entries) {
        const std::string where = std::string(m_program) + " string " + std::to_string(entry.id);
        // Only the second and later copies of an id are reported, and every entry's text is still
        // checked.
        if (!seen.insert(entry.id).second) faults.push_back(where + ": duplicate id");
        const std::string problem = m_syntax == StringSyntax::Insert
                                        ? CheckMessagePattern(entry.text)
                                        : CheckPrintfPattern(entry.text);
        if (!problem.empty()) faults.push_back(where + ": " + problem);
    }
    return faults;
}

}  // namespace host
