#pragma once
// A program's string table: resource id → the exact text the program shows.
//
// Each program defines its table once, in its own folder, as constant data and
// names the placeholder syntax its texts use. For example, builder/strings.h:
//
//     #include "host/win/string_table.h"
//     namespace builder {
//     inline constexpr host::StringEntry kStringEntries[] = {
//         {108, "Unable to open file, %1!s!."},
//         {120, "Error reading from drive %1!c!:."},
//         {199, "Building Track %1!d! of %2!d!"},
//     };
//     inline constexpr host::StringTable kStrings{"solbuild", kStringEntries,
//                                                 host::StringSyntax::Insert};
//     static_assert(kStrings.hasUniqueIds());
//     }
//
// and shows a text with `kStrings.format(108, {path})`. The mount manager's
// table uses StringSyntax::Printf ("Unable to eject disc from %s"). Each
// program's tests call `check()` on its table so a duplicate id or a broken
// placeholder fails the build's tests instead of a user's session.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/win/format_message.h"

namespace host {

struct StringEntry {
    unsigned id;
    std::string_view text;
};

// How a table's texts mark their arguments.
enum class StringSyntax {
    Insert,  // "%1!s!", formatted by FormatMessage
    Printf,  // "%s", formatted by FormatPrintf
};

class StringTable {
public:
    // `entries` must outlive the table (a static array in practice).
    constexpr StringTable(std::string_view program, std::span<const StringEntry> entries,
                          StringSyntax syntax)
        : m_program(program), m_entries(entries), m_syntax(syntax) {}

    constexpr std::string_view program() const { return m_program; }
    constexpr StringSyntax syntax() const { return m_syntax; }
    constexpr std::size_t size() const { return m_entries.size(); }

    // The exact text of `id`, or nothing when the table has no such id.
    constexpr std::optional<std::string_view> find(unsigned id) const {
        for (const StringEntry& entry : m_entries)
            if (entry.id == id) return entry.text;
        return std::nullopt;
    }

    // True when no id appears twice; usable in a static_assert beside the table.
    constexpr bool hasUniqueIds() const {
        for (std::size_t i = 0; i < m_entries.size(); ++i)
            for (std::size_t j = i + 1; j < m_entries.size(); ++j)
                if (m_entries[i].id == m_entries[j].id) return false;
        return true;
    }

    // The exact text of `id`; a missing id gives the placeholder
    // "[solbuild: missing string 108]" so the gap is visible where it shows.
    std::string text(unsigned id) const;

    // The text of `id` with `args` filled in by the table's syntax. A missing
    // id gives the placeholder of text() (arguments unused); faults in the
    // text or the arguments behave as FormatMessage / FormatPrintf describe.
    std::string format(unsigned id, const MessageArgs& args) const;
    // The same, with the problem named (a missing id is a problem too).
    FormattedText formatChecked(unsigned id, const MessageArgs& args) const;

    // Faults of the table itself: duplicate ids and malformed placeholders,
    // one line each naming the id; empty when the table is sound.
    std::vector<std::string> check() const;

private:
    std::string_view m_program;
    std::span<const StringEntry> m_entries;
    StringSyntax m_syntax;
};

}  // namespace host
