#pragma once

#include <QCollator>
#include <QCollatorSortKey>
#include <QStringView>

#include <algorithm>
#include <functional>
#include <numeric>
#include <vector>

// The order in which lists and trees show texts: the user's language's collation with
// letter case ignored, as the desktop's own list controls sort ("Édith Piaf" among the
// E's, not after "Z"). One home for it, so that every sorted view agrees.
QCollator TextCollator();

// The positions 0..keys.size()-1 in the keys' order, equal keys keeping their positions'
// order; descending reverses the keys' order but not that of equal keys.
std::vector<int> CollatedOrder(const std::vector<QCollatorSortKey> &keys, bool descending = false);

// Runs work(0) .. work(count - 1) on the machine's cores (at most 8 threads, fewer when the
// system refuses one; the calling thread works too) and returns when all are done. The
// calls must only read shared data and write their own results. Big lists' collation
// keys and sorts split this way.
void RunOnCores(std::size_t count, const std::function<void(std::size_t)> &work);
