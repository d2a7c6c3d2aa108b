/*
 * Makes and searches the song list's text forms: the constructor turns each row's column texts
 * into search forms, packed into one string per slice of rows. Each row records where its texts
 * sit in that string. The typed text is split into words with WordsOf, and Narrows tells whether a
 * new word list can reuse an earlier result. Match then flags rows holding every word, one slice
 * per thread. Each slice writes only its own block and its own range of rows or flags.
 */
#include "csongfilter.h"

#include "mrunoncores.h"

#include "mcollation.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {
// The rows one thread makes or matches at a time.
constexpr std::size_t kSlice = 4096;
} // namespace

// mRows is sized before the threads start, so no thread resizes a shared vector.
CSongFilter::CSongFilter(std::size_t count, int columns,
                         const std::function<QString(std::size_t row, int column)> &text)
{
    const std::size_t slices = (count + kSlice - 1) / kSlice;
    mBlocks.resize(slices);
    mRows.resize(count);
    const SearchForms forms;
    RunOnCores(slices, [&](std::size_t slice) {
        std::string &block = mBlocks[slice];
        const std::size_t end = std::min(count, (slice + 1) * kSlice);
        for (std::size_t row = slice * kSlice; row < end; ++row) {
            const std::size_t start = block.size();
            for (int column = 0; column < columns; ++column) {
                forms.append(text(row, column), block);
                block += '\0'; // a form holds no 0 byte, so no word matches across two texts
            }
            // Offsets count from the start of the slice's block and size includes the 0 bytes:
            // columns "ab" and "c" give "ab\0c\0", size 5.
            mRows[row] = Row{std::uint32_t(slice), std::uint32_t(start), std::uint32_t(block.size() - start)};
        }
        block.shrink_to_fit();
    });
}

CSongFilter::Words CSongFilter::WordsOf(const QString &typed)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    Words words;
    const SearchForms forms;
    for (const QString &word : typed.split(space, Qt::SkipEmptyParts)) {
        // Duplicates are dropped so Match searches each word once.
        std::string form = forms(word);
        // A word of marks alone has no letters to look for.
        if (!form.empty() && std::find(words.begin(), words.end(), form) == words.end())
            words.push_back(std::move(form));
    }
    return words;
}

bool CSongFilter::Narrows(const Words &narrower, const Words &wider)
{
    // For example, narrower {"beatles"} and wider {"beat"} gives true, since "beat" lies within
    // "beatles".
    return std::all_of(wider.begin(), wider.end(), [&narrower](const std::string &word) {
        return std::any_of(narrower.begin(), narrower.end(),
                           [&word](const std::string &longer) { return longer.find(word) != std::string::npos; });
    });
}

bool CSongFilter::StartsWith(std::size_t row, const std::string &form) const
{
    const Row &r = mRows[row];
    // Checking the size first keeps memcmp inside the row's own bytes.
    return form.size() <= r.size && std::memcmp(mBlocks[r.block].data() + r.offset, form.data(), form.size()) == 0;
}

bool CSongFilter::Matches(std::size_t row, const Words &words) const
{
    const Row &r = mRows[row];
    const char *texts = mBlocks[r.block].data() + r.offset;
    return std::all_of(words.begin(), words.end(), [&](const std::string &word) {
        return memmem(texts, r.size, word.data(), word.size()) != nullptr;
    });
}

std::vector<char> CSongFilter::Match(const Words &words, const std::vector<char> *within) const
{
    std::vector<char> flags(mRows.size(), 0);
    RunOnCores((mRows.size() + kSlice - 1) / kSlice, [&](std::size_t slice) {
        const std::size_t first = slice * kSlice;
        const std::size_t end = std::min(mRows.size(), first + kSlice);
        std::size_t candidates = 0;
        for (std::size_t row = first; row < end; ++row) {
            // Rows outside within start as 0 and no word can set them again.
            flags[row] = !within || (*within)[row];
            candidates += std::size_t(flags[row]);
        }
        const std::string &block = mBlocks[slice];
        std::vector<char> holds(end - first);
        for (const std::string &word : words) {
            // Example: in a full slice of 4096 rows, 500 candidates give 4000 < 4096 and each row
            // is searched alone. 600 candidates give 4800, and the whole block is scanned once.
            if (candidates * 8 < end - first) {
                // Few rows left: each is looked at alone.
                candidates = 0;
                for (std::size_t row = first; row < end; ++row) {
                    if (flags[row]) {
                        const Row &r = mRows[row];
                        flags[row] = memmem(block.data() + r.offset, r.size, word.data(), word.size()) != nullptr;
                        candidates += std::size_t(flags[row]);
                    }
                }
                continue;
            }
            // Many rows: the word is looked for through the slice's block at once, each
            // place found marking its row, the search going on from the next row.
            std::fill(holds.begin(), holds.end(), 0);
            std::size_t row = first;
            std::size_t at = 0;
            while (at < block.size()) {
                const void *found = memmem(block.data() + at, block.size() - at, word.data(), word.size());
                if (!found)
                    break;
                const std::size_t place = std::size_t(static_cast<const char *>(found) - block.data());
                // Rows lie in the block in offset order and the search only moves forward, so row
                // only advances, ending at the row holding place.
                while (row + 1 < end && mRows[row + 1].offset <= place)
                    ++row;
                holds[row - first] = 1;
                // The row already holds the word, so the search resumes at the next row's texts.
                at = row + 1 < end ? mRows[row + 1].offset : block.size();
            }
            candidates = 0;
            for (std::size_t i = first; i < end; ++i) {
                // A row stays flagged only if it was a candidate and holds this word as well.
                flags[i] = flags[i] && holds[i - first];
                candidates += std::size_t(flags[i]);
            }
        }
    });
    return flags;
}
