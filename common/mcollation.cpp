#include "mcollation.h"

#include "mrunoncores.h"

#include <QLocale>
#include <QtGlobal>

#include <unicode/ucol.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>

namespace {
// The collation's locale. The C locale has no collation (code-point order, case apart):
// the language-neutral order stands in, which English's is.
QLocale CollationLocale()
{
    return QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale();
}

// ICU's collator for the locale, set as QCollator sets its own for a case-insensitive
// collation (so both give the same order): canonical equivalence on, secondary strength
// (accents count, case does not), digits as text, punctuation not ignored. Null when ICU
// has no collator at all.
UCollator *OpenCollator()
{
    const QByteArray name = CollationLocale().bcp47Name().toLatin1().replace('-', '_');
    UErrorCode status = U_ZERO_ERROR;
    UCollator *collator = ucol_open(name.constData(), &status);
    if (U_FAILURE(status)) {
        qWarning("Could not open the collator for %s: %s", name.constData(), u_errorName(status));
        return nullptr;
    }
    ucol_setAttribute(collator, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    ucol_setAttribute(collator, UCOL_STRENGTH, UCOL_SECONDARY, &status);
    ucol_setAttribute(collator, UCOL_NUMERIC_COLLATION, UCOL_OFF, &status);
    ucol_setAttribute(collator, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    return collator;
}

struct CloseCollator
{
    void operator()(UCollator *collator) const { ucol_close(collator); }
};
using CollatorPtr = std::unique_ptr<UCollator, CloseCollator>;

// The texts one thread keys at a time.
constexpr std::size_t kKeySlice = 4096;
} // namespace

CollationKeys::CollationKeys(std::size_t count, const std::function<QString(std::size_t)> &text)
{
    const std::size_t slices = (count + kKeySlice - 1) / kKeySlice;
    // A collator serves one thread: each slice works with its own copy. All slices have one,
    // or none has, so that every key is made the same way.
    std::vector<CollatorPtr> collators(slices);
    if (const CollatorPtr collator{OpenCollator()}) {
        for (CollatorPtr &copy : collators) {
            UErrorCode status = U_ZERO_ERROR;
            copy.reset(ucol_clone(collator.get(), &status));
            if (U_FAILURE(status) || !copy) {
                qWarning("Could not copy the collator: %s", u_errorName(status));
                collators.clear();
                collators.resize(slices);
                break;
            }
        }
    }
    mBlocks.resize(slices);
    std::vector<std::vector<std::size_t>> offsets(slices);
    RunOnCores(slices, [&](std::size_t slice) {
        const CollatorPtr &own = collators[slice];
        std::vector<char> &block = mBlocks[slice];
        std::vector<std::size_t> &starts = offsets[slice];
        const std::size_t end = std::min(count, (slice + 1) * kKeySlice);
        starts.reserve(end - slice * kKeySlice);
        std::size_t used = 0;
        for (std::size_t i = slice * kKeySlice; i < end; ++i) {
            const QString value = text(i);
            starts.push_back(used);
            if (!own) {
                // No collator: case-folded text in code-point order (UTF-8 keeps it), without
                // the zero bytes that would end the key early.
                const QByteArray folded = value.toCaseFolded().toUtf8().replace('\0', QByteArray());
                block.resize(used + std::size_t(folded.size()) + 1);
                std::memcpy(block.data() + used, folded.constData(), std::size_t(folded.size()) + 1);
                used += std::size_t(folded.size()) + 1;
                continue;
            }
            // ICU's key ends with a 0 byte and holds no other; it says how long it is when
            // the room given is short.
            const auto write = [&](std::size_t room) {
                if (block.size() < used + room)
                    block.resize(std::max(2 * block.size(), used + room));
                return std::size_t(ucol_getSortKey(own.get(), reinterpret_cast<const UChar *>(value.utf16()),
                                                   int(value.size()), reinterpret_cast<uint8_t *>(block.data() + used),
                                                   int(room)));
            };
            const std::size_t room = 16 + std::size_t(value.size()) + std::size_t(value.size()) / 4;
            std::size_t size = write(room);
            if (size > room)
                size = write(size);
            used += size;
        }
        block.resize(used);
        block.shrink_to_fit();
    });
    mKeys.reserve(count);
    for (std::size_t slice = 0; slice < slices; ++slice) {
        for (const std::size_t start : offsets[slice])
            mKeys.push_back(mBlocks[slice].data() + start);
    }
}

std::vector<int> CollatedOrder(const CollationKeys &keys, bool descending)
{
    // A key is reached through a pointer, so a plain sort of a large list spends its time
    // waiting for memory. Instead the list is split into buckets by splitter keys taken
    // from a sample (each key looked up among the few splitters, which stay in the cache),
    // and each bucket, small enough for the cache, is sorted on its own. Equal keys land in
    // one bucket in the order of their positions and keep it.
    const auto before = [&keys, descending](int a, int b) {
        const int c = keys.compare(std::size_t(a), std::size_t(b));
        return c != 0 ? (descending ? c > 0 : c < 0) : a < b;
    };
    const std::size_t n = keys.size();
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    constexpr std::size_t kBucketRows = 2048;
    if (n <= 4 * kBucketRows) {
        std::sort(order.begin(), order.end(), before);
        return order;
    }
    // Splitters: an evenly spread sample, sorted, every eighth one kept.
    const std::size_t buckets = n / kBucketRows;
    std::vector<int> sample;
    sample.reserve(buckets * 8);
    for (std::size_t i = 0; i < buckets * 8; ++i)
        sample.push_back(int(i * n / (buckets * 8)));
    std::sort(sample.begin(), sample.end(), before);
    std::vector<int> splitters;
    for (std::size_t i = 8; i < sample.size(); i += 8)
        splitters.push_back(sample[i]);
    // A row's bucket: the number of splitters that come before it, by key alone (so equal
    // keys share a bucket).
    const auto keyBefore = [&keys, descending](int a, int b) {
        const int c = keys.compare(std::size_t(a), std::size_t(b));
        return descending ? c > 0 : c < 0;
    };
    // Comparing keys only reads them, so the rows are placed, and the buckets sorted, on
    // several threads.
    std::vector<std::uint32_t> bucketOf(n);
    constexpr std::size_t kSlice = 16384;
    RunOnCores((n + kSlice - 1) / kSlice, [&](std::size_t slice) {
        for (std::size_t i = slice * kSlice; i < std::min(n, (slice + 1) * kSlice); ++i) {
            const auto at = std::upper_bound(splitters.begin(), splitters.end(), int(i),
                                             [&keyBefore](int row, int splitter) { return keyBefore(row, splitter); });
            // upper_bound finds the first splitter the row comes before: rows equal to a
            // splitter go after it, with it.
            bucketOf[i] = std::uint32_t(at - splitters.begin());
        }
    });
    std::vector<std::size_t> start(splitters.size() + 2, 0);
    for (std::size_t i = 0; i < n; ++i)
        ++start[bucketOf[i] + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<std::size_t> next(start.begin(), start.end() - 1);
    for (std::size_t i = 0; i < n; ++i)
        order[next[bucketOf[i]]++] = int(i);
    RunOnCores(start.size() - 1, [&](std::size_t b) {
        std::sort(order.begin() + std::ptrdiff_t(start[b]), order.begin() + std::ptrdiff_t(start[b + 1]), before);
    });
    return order;
}
