// The settings' "Delete and rename" section: the switch "Ask before moving to the Trash (Delete)",
// read and written under "confirmTrash" (true when absent) and following the key, so "Don’t ask
// again" ticked in the results table's confirmation turns it off in an open window; and the hint
// naming the keys.
//
// Threads: main thread. The store and the executor must outlive the section.
#pragma once

#include "QuorvantaApp/Settings/SettingsForm.h"
#include "QuorvantaApp/Settings/StoredDefault.h"
#include "QuorvantaApp/Widgets/CoalescedRefresh.h"
#include "platform/notify/Connection.h"

class QCheckBox;

namespace quorvanta::app {

class TrashSection final : public QWidget {
public:
    static constexpr std::string_view kConfirmTrashKey = "confirmTrash";

    TrashSection(platform::Settings& store, platform::Executor& mainQueue, QWidget* parent = nullptr);

    QCheckBox* confirmSwitch() const { return confirm_; }

private:
    void refresh();

    const StoredDefault<bool> stored_;
    QCheckBox* confirm_;
    CoalescedRefresh refresh_{this, [this] { refresh(); }};
    platform::Connection storeLink_;
};

}  // namespace quorvanta::app
