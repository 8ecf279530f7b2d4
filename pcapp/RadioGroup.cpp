/*
 * Wraps a QButtonGroup whose ids are the item positions, so checkedId serves as the index and is
 * -1 when nothing is checked.
 */
#include "pcapp/RadioGroup.h"

#include <QRadioButton>
#include <QVBoxLayout>

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent), m_buttons(this) {
    auto* layout = new QVBoxLayout(this);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        m_buttons.addButton(button, i);
        layout->addWidget(button);
    }
    // idToggled fires for both the button being unchecked and the one being checked; reacting only
    // to the checked one makes a change emit once.
    connect(&m_buttons, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked) emit ItemIndexChanged(ItemIndex());
    });
}

int TRadioGroup::ItemIndex() const { return m_buttons.checkedId(); }

void TRadioGroup::SetItemIndex(int index) {
    // An empty group has no button to check or clear.
    if (Count() == 0) return;
    if (index >= Count()) index = Count() - 1;
    if (index < 0) {
        if (ItemIndex() < 0) return;
        // An exclusive group cannot clear its last checked button.
        m_buttons.setExclusive(false);
        m_buttons.checkedButton()->setChecked(false);
        m_buttons.setExclusive(true);
        // Clearing the selection checks no button, so idToggled sends nothing and the signal is
        // emitted here directly.
        emit ItemIndexChanged(-1);
        return;
    }
    m_buttons.button(index)->setChecked(true);
}
