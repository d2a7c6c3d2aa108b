#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The song list's filter: which rows hold every typed word in one of their shown texts,
// letter case and accents ignored as the list's collation ignores them (mcollation.h's
// search forms). The rows' search forms are made once, when the filter is made (once per
// fill of the list); a typed filter then only searches them.
class CSongFilter
{
public:
    CSongFilter() = default;
    // The search forms of rows 0..count-1, each of its columns' texts (text(row, column)),
    // made on the machine's cores: text is called from several threads at once and must
    // only read.
    CSongFilter(std::size_t count, int columns, const std::function<QString(std::size_t row, int column)> &text);

    std::size_t size() const { return mRows.size(); }

    // The typed text's words (split at white space) in their search forms; none when
    // nothing but white space is typed.
    using Words = std::vector<std::string>;
    static Words WordsOf(const QString &typed);
    // True when each of wider's words lies within one of narrower's: every row narrower
    // matches, wider matches too (typing on narrows the filter).
    static bool Narrows(const Words &narrower, const Words &wider);

    // Whether the row's first text begins with the search form given.
    bool StartsWith(std::size_t row, const std::string &form) const;
    // Whether the row holds every word in one of its texts (a word never spans two).
    bool Matches(std::size_t row, const Words &words) const;
    // One flag per row, on the machine's cores. Only rows flagged in within (when given)
    // are looked at: the others are not matched.
    std::vector<char> Match(const Words &words, const std::vector<char> *within = nullptr) const;

private:
    std::vector<std::string> mBlocks; // one per slice of rows; a row's texts end with 0 each
    struct Row
    {
        std::uint32_t block;
        std::uint32_t offset;
        std::uint32_t size;
    };
    std::vector<Row> mRows;
};
