/*
 * Maps the table's selected row ranges to the files they show, and back again in a new result set.
 * selectedFiles decodes each row key into a volume state and entry index, rowsShowing finds those
 * files near their old rows, and rangesOf folds the found rows into ranges.
 */
#include "QuorvantaApp/model/search/ResultSelection.h"

#include "QuorvantaApp/model/search/ResultSet.h"

#include <algorithm>

namespace quorvanta::app {

std::vector<SelectedFile> selectedFiles(const ResultSet& set, const RowRanges& ranges, std::size_t max) {
    std::vector<SelectedFile> files;
    const int rows = static_cast<int>(set.rows().size());
    for (const auto& [top, bottom] : ranges) {
        // Ranges are clipped to the set: (-2, 5) over 3 rows visits rows 0 to 2.
        for (int row = std::max(top, 0); row <= std::min(bottom, rows - 1); ++row) {
            if (files.size() == max) return files;
            const RowKey key = set.rows()[static_cast<std::size_t>(row)];
            // A row whose position lies past the set's volumes is skipped.
            if (rowPosition(key) < set.vols().size())
                files.push_back({row, set.vols()[rowPosition(key)], rowEntry(key)});
        }
    }
    return files;
}

std::vector<int> rowsShowing(const ResultSet& set, const std::vector<SelectedFile>& files, int window) {
    const int rows = static_cast<int>(set.rows().size());
    const auto shows = [&](int row, const SelectedFile& file) {
        const RowKey key = set.rows()[static_cast<std::size_t>(row)];
        return rowEntry(key) == file.entry && rowPosition(key) < set.vols().size() &&
               set.vols()[rowPosition(key)] == file.vol;
    };
    std::vector<int> found;
    for (const SelectedFile& file : files) {
        if (file.row >= 0 && file.row < rows && shows(file.row, file)) {
            found.push_back(file.row);
            continue;
        }
        const int last = std::min(file.row + window, rows - 1);
        // The window is scanned from its lowest row: old row 10 with window 3 scans rows 7 to 13,
        // clipped to the set.
        for (int row = std::max(file.row - window, 0); row <= last; ++row) {
            if (shows(row, file)) {
                found.push_back(row);
                break;
            }
        }
    }
    // Two files can land on the same row, so duplicates are removed.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

RowRanges rangesOf(const std::vector<int>& rows) {
    RowRanges ranges;
    for (const int row : rows) {
        // Each row one past the last range extends it: rows 3, 4, 5, 8 give (3,5) and (8,8).
        if (!ranges.empty() && row == ranges.back().second + 1)
            ranges.back().second = row;
        else
            ranges.emplace_back(row, row);
    }
    return ranges;
}

}  // namespace quorvanta::app
