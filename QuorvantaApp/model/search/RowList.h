// Row lists: the rows of a result in display order, each read as a row key (RowKey.h). A list
// holds them in one of two shapes: the row keys themselves, or, when every row is of one volume
// (a search of one volume, or of several of which only one had hits), that volume's entry indexes
// and its position. The second takes half the memory, and a search's list of hits becomes its rows as it
// is, without a copy: at ten million hits that is 80 MB not written on every key typed.
//
// Threads: a RowList is a plain value. A RowListView reads a list (or a vector of row keys) that
// its holder keeps alive and unchanged.
#pragma once

#include "QuorvantaApp/model/search/RowKey.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <span>
#include <utility>
#include <vector>

namespace quorvanta::app {

class RowListView {
public:
    class Iterator;

    RowListView() = default;
    RowListView(std::span<const RowKey> keys) : keys_(keys.data()), size_(keys.size()) {}
    RowListView(const std::vector<RowKey>& keys) : RowListView(std::span<const RowKey>(keys)) {}
    RowListView(std::uint32_t position, std::span<const std::uint32_t> entries)
        : entries_(entries.data()), position_(position), size_(entries.size()) {}

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    RowKey operator[](std::size_t row) const { return keys_ ? keys_[row] : rowKey(position_, entries_[row]); }
    Iterator begin() const;
    Iterator end() const;

private:
    const RowKey* keys_ = nullptr;  // the keys, or null for entries of one position
    const std::uint32_t* entries_ = nullptr;
    std::uint32_t position_ = 0;
    std::size_t size_ = 0;
};

// Yields row keys by value: a random-access range for algorithms and range-for, an input iterator
// to the older ones (there is no stored key to refer to).
class RowListView::Iterator {
public:
    using iterator_concept = std::random_access_iterator_tag;
    using iterator_category = std::input_iterator_tag;
    using value_type = RowKey;
    using difference_type = std::ptrdiff_t;
    using reference = RowKey;

    Iterator() = default;
    Iterator(RowListView list, std::size_t at) : list_(list), at_(static_cast<difference_type>(at)) {}

    RowKey operator*() const { return list_[static_cast<std::size_t>(at_)]; }
    RowKey operator[](difference_type n) const { return list_[static_cast<std::size_t>(at_ + n)]; }
    Iterator& operator++() { return *this += 1; }
    Iterator operator++(int) { return std::exchange(*this, *this + 1); }
    Iterator& operator--() { return *this -= 1; }
    Iterator operator--(int) { return std::exchange(*this, *this - 1); }
    Iterator& operator+=(difference_type n) {
        at_ += n;
        return *this;
    }
    Iterator& operator-=(difference_type n) { return *this += -n; }
    friend Iterator operator+(Iterator it, difference_type n) { return it += n; }
    friend Iterator operator+(difference_type n, Iterator it) { return it += n; }
    friend Iterator operator-(Iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const Iterator& a, const Iterator& b) { return a.at_ - b.at_; }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.at_ == b.at_; }
    friend std::strong_ordering operator<=>(const Iterator& a, const Iterator& b) { return a.at_ <=> b.at_; }

private:
    RowListView list_;
    difference_type at_ = 0;
};

inline RowListView::Iterator RowListView::begin() const { return {*this, 0}; }
inline RowListView::Iterator RowListView::end() const { return {*this, size_}; }

// The same rows in the same order, whatever the shapes.
bool operator==(RowListView a, RowListView b);

class RowList {
public:
    RowList() = default;
    RowList(std::vector<RowKey> keys) : keys_(std::move(keys)) {}
    RowList(std::initializer_list<RowKey> keys) : keys_(keys) {}
    // Every row is of the volume at `position`: row r is rowKey(position, entries[r]).
    RowList(std::uint32_t position, std::vector<std::uint32_t> entries)
        : entries_(std::move(entries)), position_(position), byEntry_(true) {}

    RowListView view() const {
        return byEntry_ ? RowListView(position_, entries_) : RowListView(std::span<const RowKey>(keys_));
    }
    operator RowListView() const { return view(); }

    std::size_t size() const { return byEntry_ ? entries_.size() : keys_.size(); }
    bool empty() const { return size() == 0; }
    RowKey operator[](std::size_t row) const { return view()[row]; }
    RowListView::Iterator begin() const { return view().begin(); }
    RowListView::Iterator end() const { return view().end(); }
    // The stored keys; none when the list holds one volume's entries.
    std::span<const RowKey> keys() const { return keys_; }

    // Hands the list's memory to the next search (core::VectorPool) when the user asked for the
    // search it came from (`userAsked`, a resetScroll: typing, a new sort key, ...), as another
    // such search is likely to follow; the rows of a background refresh (a scan's, a tick's) go
    // back only when they were borrowed from the pool (VectorPool::giveBack), so that refreshes
    // never fill it themselves. The list is empty afterwards.
    void recycle(bool userAsked) &&;

private:
    std::vector<RowKey> keys_;
    std::vector<std::uint32_t> entries_;
    std::uint32_t position_ = 0;
    bool byEntry_ = false;
};

}  // namespace quorvanta::app
