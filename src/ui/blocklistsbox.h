#pragma once

#include "rules/ruleoptions.h"

#include <QComboBox>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>

namespace veltrane {

// The DNS blocklists of the spam settings: the zones the sending host is looked up in (none until
// the user adds one; two well-known ones are offered in the drop-down) and the mark a listed
// sender gets. It edits a copy: load fills it from the options, store writes it back.
class BlocklistsBox final : public QGroupBox {
    Q_OBJECT
public:
    explicit BlocklistsBox(QWidget* parent = nullptr);

    static QStringList offeredZones();

    void load(const RuleOptions& options);
    void store(RuleOptions& options) const;

    // Adds the zone typed or picked in the drop-down; false (nothing added) when it is no DNS
    // name or is in the list already.
    bool addZone();
    // Removes the selected zone.
    void removeZone();

    QListWidget* lbZones;
    QComboBox* cbZone;
    QPushButton* btAdd;
    QPushButton* btRemove;
    QRadioButton* rbQuestion;
    QRadioButton* rbCheck;

signals:
    void changed();

private:
    void updateButtons();
};

} // namespace veltrane
