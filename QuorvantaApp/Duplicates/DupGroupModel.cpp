#include "QuorvantaApp/Duplicates/DupGroupModel.h"

#include "QuorvantaApp/Duplicates/DupTexts.h"
#include "QuorvantaApp/Widgets/QtText.h"
#include "QuorvantaCore/lang/Lang.h"
#include "QuorvantaCore/lang/Tr.h"
#include "QuorvantaCore/util/Format.h"

#include <utility>

namespace quorvanta::app {

namespace {

// The internal ids of the rows. Qt hashes an index as (row << 4) + column + internal id, and the
// tree keeps its open groups and its rows' indexes in hash tables: ids that follow the rows' numbers
// (a group's row, then its members' row numbers on top) give tens of thousands of equal or adjacent
// hashes, and opening every group then takes seconds. So the low half of an id is the group's row
// scattered by a multiplication; the high half says what the row is: a group row has the top bit
// set, a member row holds its group's row plus one.
static_assert(sizeof(quintptr) == 8, "the ids need 64 bits");
constexpr quintptr kGroupTag = quintptr(1) << 63;

constexpr quintptr scattered(int group) {
    return static_cast<std::uint32_t>(static_cast<std::uint32_t>(group) * 0x9E3779B9u);
}

constexpr quintptr groupRowID(int group) { return kGroupTag | scattered(group); }

constexpr quintptr memberRowID(int group) { return (static_cast<quintptr>(group) + 1) << 32 | scattered(group); }

bool isGroupRow(const QModelIndex& index) { return (index.internalId() & kGroupTag) != 0; }

// The group's row of a member row.
int groupOfMember(const QModelIndex& index) { return static_cast<int>((index.internalId() >> 32) - 1); }

// Whether two lists hold the same groups and members, whatever their keepers.
bool sameButKeepers(const std::vector<audio::DupGroup>& a, const std::vector<audio::DupGroup>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto& x = a[i];
        const auto& y = b[i];
        if (x.id != y.id || x.kind != y.kind || x.confirmed != y.confirmed || x.members.size() != y.members.size())
            return false;
        for (std::size_t m = 0; m < x.members.size(); ++m) {
            const auto& p = x.members[m];
            const auto& q = y.members[m];
            if (p.vol != q.vol || p.entry != q.entry || p.path != q.path || p.size != q.size || p.mtime != q.mtime ||
                p.meta != q.meta || p.links != q.links || p.otherNames != q.otherNames)
                return false;
        }
    }
    return true;
}

}  // namespace

DupGroupModel::DupGroupModel(DisplayPath displayPath, NamePath namePath, QObject* parent)
    : QAbstractItemModel(parent), displayPath_(std::move(displayPath)), namePath_(std::move(namePath)) {}

void DupGroupModel::setGroups(const std::vector<audio::DupGroup>& groups) {
    if (!sameButKeepers(groups_, groups)) {
        beginResetModel();
        groups_ = groups;
        endResetModel();
        return;
    }
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (groups_[i].keep == groups[i].keep) continue;
        groups_[i].keep = groups[i].keep;
        const QModelIndex label = index(static_cast<int>(i), 0);
        Q_EMIT dataChanged(label, label);
        Q_EMIT dataChanged(index(0, 0, label), index(rowCount(label) - 1, 0, label));
    }
}

const audio::DupGroup* DupGroupModel::groupAt(const QModelIndex& index) const {
    if (!index.isValid()) return nullptr;
    const std::size_t row = static_cast<std::size_t>(isGroupRow(index) ? index.row() : groupOfMember(index));
    return row < groups_.size() ? &groups_[row] : nullptr;
}

const audio::DupMember* DupGroupModel::memberAt(const QModelIndex& index) const {
    if (!index.isValid() || isGroupRow(index)) return nullptr;
    const audio::DupGroup* group = groupAt(index);
    if (!group || static_cast<std::size_t>(index.row()) >= group->members.size()) return nullptr;
    return &group->members[static_cast<std::size_t>(index.row())];
}

QModelIndex DupGroupModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column != 0) return {};
    if (!parent.isValid()) {
        if (static_cast<std::size_t>(row) >= groups_.size()) return {};
        return createIndex(row, 0, groupRowID(row));
    }
    if (!isGroupRow(parent)) return {};
    const auto& group = groups_[static_cast<std::size_t>(parent.row())];
    if (static_cast<std::size_t>(row) >= group.members.size()) return {};
    return createIndex(row, 0, memberRowID(parent.row()));
}

QModelIndex DupGroupModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || isGroupRow(child)) return {};
    const int group = groupOfMember(child);
    return createIndex(group, 0, groupRowID(group));
}

int DupGroupModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return static_cast<int>(groups_.size());
    if (!isGroupRow(parent)) return 0;
    return static_cast<int>(groups_[static_cast<std::size_t>(parent.row())].members.size());
}

int DupGroupModel::columnCount(const QModelIndex&) const { return 1; }

Qt::ItemFlags DupGroupModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

QVariant DupGroupModel::data(const QModelIndex& index, int role) const {
    const audio::DupGroup* group = groupAt(index);
    if (!group) return {};
    const audio::DupMember* member = memberAt(index);
    if (role == isGroupRole) return member == nullptr;
    if (!member) {
        switch (role) {
            case Qt::DisplayRole:
                return qs(dupes::keeperName(*group));
            case symbolRole:
                return qs(dupes::groupSymbol(*group));
            case kindRole:
                return qs(dupes::kindText(*group));
            case countRole:
                return qs(dupes::countText(*group));
            default:
                return {};
        }
    }
    const bool keeper = group->keep == index.row();
    switch (role) {
        case Qt::DisplayRole:
            return qs(dupes::fileName(member->path));
        case keeperRole:
            return keeper;
        case Qt::ToolTipRole:
            return qs(keeper ? core::tr("Suggestion: keep this version") : core::tr("Mark as the version to keep"));
        case pathRole:
            return qs(displayPath_ ? displayPath_(*member) : member->path);
        case formatRole:
            return qs(dupes::format(member->meta));
        case sizeRole:
            return qs(core::Format::size(member->size, core::Lang::locale()));
        case dateRole:
            return qs(core::Format::date(member->mtime, core::Lang::locale(), calendar_));
        case namesRole:
            if (member->otherNames.empty() && member->namesOutside() == 0) return QString();
            return qs(dupes::namesText(
                *member, [&](const std::string& name) { return namePath_ ? namePath_(*member, name) : name; }));
        default:
            return {};
    }
}

}  // namespace quorvanta::app
