/*
 * Checks that the blocklist box edits the zone list and the delete choice, and that store() and
 * load() carry both through RuleOptions unchanged.
 */
#include "ui/blocklistsbox.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace veltrane {
namespace {

QStringList zones(const BlocklistsBox& box) {
    QStringList list;
    for (int i = 0; i < box.lbZones->count(); ++i)
        list << box.lbZones->item(i)->text();
    return list;
}

TEST(BlocklistsBox, EditsTheZonesAndTheMarkAndStoresThem) {
    BlocklistsBox box;
    RuleOptions options;
    box.load(options);
    EXPECT_TRUE(zones(box).isEmpty()) << "no zone unless the user adds one";
    EXPECT_TRUE(box.rbQuestion->isChecked());
    EXPECT_FALSE(box.btRemove->isEnabled());
    EXPECT_EQ(box.cbZone->count(), 2) << "the two well-known zones are offered";

    QSignalSpy changed(&box, &BlocklistsBox::changed);
    box.cbZone->setCurrentIndex(0);
    box.btAdd->click();
    // Spaces, capitals and the trailing dot are dropped, so Enter adds this text as
    // my.zone.example, as the Add button would.
    box.cbZone->setEditText(" My.Zone.Example. ");
    box.cbZone->lineEdit()->returnPressed();
    EXPECT_EQ(zones(box), (QStringList{BlocklistsBox::offeredZones()[0], "my.zone.example"}));

    // Neither a name given twice nor text that is no DNS name is added.
    box.cbZone->setEditText("MY.zone.example");
    // Names are compared without case, so this is the name already listed and Add turns off.
    EXPECT_FALSE(box.btAdd->isEnabled());
    EXPECT_FALSE(box.addZone());
    box.cbZone->setEditText("two words");
    EXPECT_FALSE(box.addZone());
    EXPECT_EQ(zones(box).size(), 2);

    box.lbZones->setCurrentRow(0);
    box.btRemove->click();
    EXPECT_EQ(zones(box), QStringList{"my.zone.example"});
    box.rbCheck->setChecked(true);
    // Two adds, one removal and the switch to rbCheck, one signal each.
    EXPECT_EQ(changed.count(), 4);

    box.store(options);
    EXPECT_EQ(options.blocklistZones, std::vector<std::string>{"my.zone.example"});
    // Choosing rbCheck is stored as blocklistDeletes set to true.
    EXPECT_TRUE(options.blocklistDeletes);

    // Loading again shows exactly what is stored.
    BlocklistsBox again;
    again.load(options);
    EXPECT_EQ(zones(again), QStringList{"my.zone.example"});
    EXPECT_TRUE(again.rbCheck->isChecked());
}

} // namespace
} // namespace veltrane
