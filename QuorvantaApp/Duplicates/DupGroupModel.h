// The duplicate window's group list as a Qt tree model: one top-level row per group, in the
// finder's order, and under it one row per member, in the group's order. It holds its own copy of
// the groups, so the view reads a stable list while the DupModel publishes the next one.
//
// setGroups() takes the model's new list. A list that differs only in the groups' keepers is a
// keeper change: each changed group's label and its member rows are announced with dataChanged,
// nothing is rebuilt. Any other list (a new run's result) is one model reset.
//
// The roles carry what the delegate paints (DupGroupDelegate.h); the texts are looked up when
// read, so a language change shows at the next paint.
//
// Threads: main thread.
#pragma once

#include "QuorvantaCore/query/Calendar.h"
#include "audio/dupes/DupModel.h"

#include <QAbstractItemModel>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quorvanta::app {

class DupGroupModel final : public QAbstractItemModel {
public:
    enum Role {
        // Both rows: whether the row is a group's label (bool).
        isGroupRole = Qt::UserRole + 1,
        // Group row: the symbol's name; the kind text; "3 files · 1.2 MB surplus".
        symbolRole,
        kindRole,
        countRole,
        // Member row: whether it is its group's keeper (bool); its display path; the audio line
        // (dupes::format); the size; the two-digit date; the line of the file's other names
        // (dupes::namesText, empty for a file of one name). Qt::ToolTipRole of a member row is its
        // mark's tooltip.
        keeperRole,
        pathRole,
        formatRole,
        sizeRole,
        dateRole,
        namesRole,
    };

    // `displayPath` gives a member's path as the window shows it (DupModel::displayPath);
    // `namePath` one of the member's other names as its names line shows it (dupes::namePath).
    using DisplayPath = std::function<std::string(const audio::DupMember&)>;
    using NamePath = std::function<std::string(const audio::DupMember&, const std::string&)>;

    explicit DupGroupModel(DisplayPath displayPath, NamePath namePath = {}, QObject* parent = nullptr);

    void setGroups(const std::vector<audio::DupGroup>& groups);
    const std::vector<audio::DupGroup>& groups() const { return groups_; }

    // The group of a row of either kind; null for an invalid index.
    const audio::DupGroup* groupAt(const QModelIndex& index) const;
    // The member of a member row; null for a group row.
    const audio::DupMember* memberAt(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    const DisplayPath displayPath_;
    const NamePath namePath_;
    const core::Calendar calendar_ = core::Calendar::current();
    std::vector<audio::DupGroup> groups_;
};

}  // namespace quorvanta::app
