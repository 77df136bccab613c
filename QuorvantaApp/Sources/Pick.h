// The folder picker of one drive in the sources editor: asks the dialog presenter for folders
// (several at once), starting in the home folder for the system disk and at the drive's root
// otherwise, with "Add" on its confirm button and "Folder that <app> should index on “<drive>”" as
// its message. Each chosen folder, in the chooser's order, is added to the drive's drafted folder
// list; the answer is the editor's new message: empty when all were taken, else the refusal of the
// last folder that is not on the drive. None when the user cancelled: the message stays.
//
// Threads: main thread (the chooser is modal).
#pragma once

#include "QuorvantaApp/model/drives/Candidates.h"

#include <optional>
#include <string>

class QWidget;

namespace quorvanta::app {

class DialogPresenter;
class SourceDraft;

std::optional<std::string> pick(SourceDraft& draft, const Candidate& candidate, DialogPresenter& dialogs,
                                QWidget* parent);

}  // namespace quorvanta::app
