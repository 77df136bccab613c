// The settings section of the local API: its header, the switch that turns the API on and off
// through the host (which stores "localAPI" and starts or stops the server), the explanation of
// what the API is, and the host's last start failure in red. The switch and the failure follow
// the host: a failed start shows its text after the switch was turned; the next apply clears it.
//
// It is a stand-alone view; the settings window places it among its sections. Its texts are looked
// up when it is made (a language change rebuilds it through its LangRoot).
//
// Threads: main thread. The host must outlive the section.
#pragma once

#include "QuorvantaApp/Widgets/CoalescedRefresh.h"
#include "QuorvantaApp/model/api_host/LocalAPIHost.h"

#include <QWidget>

class QCheckBox;
class QLabel;

namespace quorvanta::app {

class ToneLabel;

class LocalAPISection final : public QWidget {
public:
    explicit LocalAPISection(LocalAPIHost& host, QWidget* parent = nullptr);

    QLabel* header() const { return header_; }
    QCheckBox* toggle() const { return toggle_; }
    ToneLabel* explanation() const { return explanation_; }
    // Shown only while the host has an error.
    ToneLabel* error() const { return error_; }

private:
    void refresh();

    LocalAPIHost& host_;
    QLabel* header_;
    QCheckBox* toggle_;
    ToneLabel* explanation_;
    ToneLabel* error_;
    CoalescedRefresh refresh_{this, [this] { refresh(); }};
};

}  // namespace quorvanta::app
