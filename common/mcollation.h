#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The order in which lists and trees show texts: the user's language's collation with
// letter case ignored, as the desktop's own list controls sort ("Édith Piaf" among the
// E's, not after "Z"). One home for it, so that every sorted view agrees. Big lists'
// keys and sorts are made on the machine's cores (mrunoncores.h).

// The collation keys of many texts, in the order of their positions: the order of
// QCollator for the user's language with letter case ignored (the C locale counts as
// English), as the same ICU collator's sort keys, but kept one after another in a few big
// blocks instead of two small allocations each, so that making a million costs no
// allocator traffic and comparing two is comparing bytes.
class CollationKeys
{
public:
    CollationKeys() = default;
    // The keys of text(0) .. text(count - 1), made on the machine's cores: text is called
    // from several threads at once and must only read.
    CollationKeys(std::size_t count, const std::function<QString(std::size_t)> &text);

    std::size_t size() const { return mKeys.size(); }
    // <0, 0 or >0 as text(a) sorts before, with or after text(b).
    int compare(std::size_t a, std::size_t b) const { return std::strcmp(mKeys[a], mKeys[b]); }

private:
    std::vector<std::vector<char>> mBlocks; // one per slice of texts; keys end with a 0 byte
    std::vector<const char *> mKeys;
};

// Texts' search forms, for the language of the moment they are made: every character
// replaced by the letters it is at the collation's first level, so letter case and accents
// drop out as they do when the collation compares letters alone ("Björk", "BJORK" and
// "bjork" read alike, "ß" reads "ss", "ø" "o"; marks on their own vanish), as UTF-8. A text
// holds a word as the collation sees letters when its search form holds the word's. One
// table look-up per character; the table is made from the collator once per language. A
// letter the language treats as one of its own (Swedish "ö") keeps its own form there.
class SearchForms
{
public:
    SearchForms();
    // Appends text's search form to out; may be called from several threads at once.
    void append(QStringView text, std::string &out) const;
    std::string operator()(QStringView text) const;

    struct Table;

private:
    std::shared_ptr<const Table> mTable;
};

// What decides the collation's order on this machine now: the language, and ICU's collator
// for it with its rules' version. An order kept from another run holds while this is the same.
QByteArray CollationSignature();

// The positions 0..keys.size()-1 in the keys' order, equal keys keeping their positions'
// order; descending reverses the keys' order but not that of equal keys.
std::vector<int> CollatedOrder(const CollationKeys &keys, bool descending = false);
