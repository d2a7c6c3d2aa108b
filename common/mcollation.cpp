#include "mcollation.h"

#include <QLocale>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <system_error>
#include <thread>

void RunOnCores(std::size_t count, const std::function<void(std::size_t)> &work)
{
    std::atomic<std::size_t> next{0};
    const auto run = [&] {
        for (std::size_t i = next++; i < count; i = next++)
            work(i);
    };
    const std::size_t threads = std::min<std::size_t>(count, std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    std::vector<std::jthread> helpers;
    try {
        for (std::size_t t = 1; t < threads; ++t)
            helpers.emplace_back(run);
    } catch (const std::system_error &) {
    }
    run();
}

QCollator TextCollator()
{
    // The C locale has no collation (code-point order, case apart): the language-neutral
    // order stands in, which English's is.
    const QLocale locale = QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale();
    QCollator collator{locale};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

std::vector<int> CollatedOrder(const std::vector<QCollatorSortKey> &keys, bool descending)
{
    // A key is reached through pointers, so a plain sort of a large list spends its time
    // waiting for memory. Instead the list is split into buckets by splitter keys taken
    // from a sample (each key looked up among the few splitters, which stay in the cache),
    // and each bucket, small enough for the cache, is sorted on its own. Equal keys land in
    // one bucket in the order of their positions and keep it.
    const auto before = [&keys, descending](int a, int b) {
        const int c = keys[std::size_t(a)].compare(keys[std::size_t(b)]);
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
        const int c = keys[std::size_t(a)].compare(keys[std::size_t(b)]);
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
