// The results table's selection as files. A new result set replaces every row, so the table keeps
// its selection through a reload as the files the selected rows showed (selectedFiles) and selects
// again the rows of the new set that show them (rowsShowing). A file the new set no longer shows
// (removed, renamed, no longer matching) is no longer selected: the selection holds only rows that
// are shown, and what acts on it (the Trash's question and move, open, reveal, copy, drag, the
// preview) counts and takes those rows alone.
//
// Rows are ints, as the table counts them. Ranges are first..last (inclusive), ascending and apart.
//
// Threads: main thread, like the table; the functions read the sets' row keys and compare their
// volume states, never the indexes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace quorvanta::app {

class ResultSet;
class VolumeState;

// A selected row and the file it shows: the volume and its entry index.
struct SelectedFile {
    int row;
    std::shared_ptr<VolumeState> vol;
    std::uint32_t entry;
};

using RowRanges = std::vector<std::pair<int, int>>;

// The files of the first `max` rows of `ranges` in `set`, in row order; rows past the set or
// past its volumes are left out.
std::vector<SelectedFile> selectedFiles(const ResultSet& set, const RowRanges& ranges, std::size_t max);

// The rows of `set` that show `files`, ascending and each once: a file at its old row when it is
// still there, else at the first row within `window` rows of the old one that shows it. A file
// shown nowhere in that window is dropped; with none found, no row is.
std::vector<int> rowsShowing(const ResultSet& set, const std::vector<SelectedFile>& files, int window);

// `rows` (ascending) as ranges, as few as they make.
RowRanges rangesOf(const std::vector<int>& rows);

}  // namespace quorvanta::app
