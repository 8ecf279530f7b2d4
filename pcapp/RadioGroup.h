#pragma once

#include <QButtonGroup>
#include <QGroupBox>
#include <QStringList>

// A captioned group of exclusive choices whose selection is an index: 0 for the first choice,
// -1 for none.
class TRadioGroup : public QGroupBox {
    Q_OBJECT

public:
    TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent = nullptr);

    int ItemIndex() const;
    // An index above the last choice selects the last one; an index below 0 selects none.
    void SetItemIndex(int index);
    int Count() const { return static_cast<int>(m_buttons.buttons().size()); }

signals:
    // The selection changed, by the user or by SetItemIndex.
    void ItemIndexChanged(int index);

private:
    QButtonGroup m_buttons;
};
