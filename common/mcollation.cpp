#include "mcollation.h"

#include <QLocale>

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
    std::vector<int> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&keys, descending](int a, int b) {
        const int c = keys[std::size_t(a)].compare(keys[std::size_t(b)]);
        return descending ? c > 0 : c < 0;
    });
    return order;
}
